// libFuzzer harness for the reading of the authority's answers: whatever body arrives, reading
// it as JSON, quoting it, masking its secrets and taking a credential from it must end in a
// result or one of our exceptions, never in a crash.
//
// An input starting with 'N' and two more bytes is wrapped in that many (big-endian) levels of
// nesting, objects for an even count and arrays for an odd one, so that the fuzzer reaches the
// deep nesting that overflows a reader's stack without inputs of hundreds of kilobytes. The
// einvoicing_api_tests program runs the harness on its seeds with every test run.
//
// Not part of the regular build as a fuzzer. With clang, from the repository root after a
// debug build (which generates dm/build_settings.h), as one command:
//   S=einvoicing_core/src; clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined
//     -I$S -Ilibs/base/include -Ibuild/debug/generated -I/usr/include/qcoro6 -I/usr/include/qcoro6/qcoro
//     -I/usr/include/qcoro6/QCoro $(pkg-config --cflags Qt6Network) -fPIC tests/einvoicing_core/fuzz_answer.cpp $S/api.cpp
//     $S/csr.cpp $S/der.cpp $S/keys.cpp libs/base/src/json.cpp libs/base/src/clock.cpp -o fuzz_answer
//     $(pkg-config --libs Qt6Network libcrypto libsecp256k1) -lQCoro6Network -lQCoro6Core
// then: ./fuzz_answer -max_total_time=60 -max_len=4096 corpus/
#include "api.h"

#include <cstdint>
#include <string>

namespace {

std::string bodyOf(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  if (size < 3 || in[0] != 'N') return in;
  const int levels = (int(data[1]) << 8) | int(data[2]);
  const bool objects = levels % 2 == 0;
  std::string out;
  out.reserve(size_t(levels) * 6 + size);
  for (int i = 0; i < levels; ++i) out += objects ? "{\"a\":" : "[";
  out.append(in, 3);
  for (int i = 0; i < levels; ++i) out += objects ? '}' : ']';
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dm::einv;
  const std::string body = bodyOf(data, size);
  const FatooraResponse r{400, QString::fromUtf8(body.data(), qsizetype(body.size())), {}};
  const auto json = r.json();
  if (json) (void)json->dump();
  (void)r.messages();
  (void)r.loggable().dump();
  (void)r.toString();
  (void)r.redacted();
  (void)explainResponse(r);
  try {
    (void)Csid::fromJson(json.value_or(dm::Json()));
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
