#pragma once

// The values the kill test's writer stores: {"seq": n, "len": l, "pad": text}, the pad l
// characters made from n, so that any value read back can be checked whole.

#include "dm/json.h"

#include <optional>
#include <string>

namespace dm::test {

inline std::string writerPad(long long seq, size_t length) {
  std::string pad(length, ' ');
  for (size_t i = 0; i < length; ++i) pad[i] = char('a' + (seq * 7 + (long long)i) % 26);
  return pad;
}

inline Json writerValue(long long seq, size_t length) {
  return Json{{"seq", seq}, {"len", length}, {"pad", writerPad(seq, length)}};
}

// The value's sequence number when it is a whole writer value, else nothing.
inline std::optional<long long> intactWriterValue(const Json& value) {
  if (!value.is_object() || value.size() != 3 || !value.contains("seq") || !value.contains("len") ||
      !value.contains("pad"))
    return std::nullopt;
  if (!value["seq"].is_number_integer() || !value["len"].is_number_unsigned() || !value["pad"].is_string())
    return std::nullopt;
  const auto seq = value["seq"].get<long long>();
  const auto& pad = value["pad"].get_ref<const std::string&>();
  if (pad.size() != value["len"].get<size_t>() || pad != writerPad(seq, pad.size())) return std::nullopt;
  return seq;
}

}  // namespace dm::test
