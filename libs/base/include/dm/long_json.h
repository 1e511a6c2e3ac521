#pragma once

// Reading an answer that may be a whole table (100,000 products, 40 MB): a list at the top is
// read in slices on several threads of its own, as strictly as parseJson reads it (the same
// nesting cap; text refused by one is refused by the other) and into the same value, key order
// kept. For a caller that is not itself one of several readers running at once.

#include "dm/json.h"

#include <QByteArray>

#include <string_view>

namespace dm {

// Malformed text and nesting deeper than `maxDepth` throw as parseJson does.
Json parseLongJson(std::string_view text, int maxDepth = kMaxJsonDepth);
// A discarded value (`is_discarded()`) for anything refused.
Json parseLongJsonOrDiscarded(std::string_view text, int maxDepth = kMaxJsonDepth);
inline Json parseLongJsonOrDiscarded(const QByteArray& b, int maxDepth = kMaxJsonDepth) {
  return parseLongJsonOrDiscarded(std::string_view(b.constData(), size_t(b.size())), maxDepth);
}

}  // namespace dm
