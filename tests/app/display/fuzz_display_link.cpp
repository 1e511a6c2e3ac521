// libFuzzer harness for what the display link reads from outside: the till's line reader with
// its greeting check, the display's line reader, and the frame reader. Whatever bytes arrive,
// in whatever pieces, reading must end in lines, a refusal or one of our exceptions, never in a
// crash or undefined behaviour.
//
// The first byte chooses how the rest is cut into pieces (as a socket hands them over). The
// app_unit_tests program runs the harness over its seeds and a few thousand mutations of them on
// every test run. For a fuzzing run, with clang, from the repository root (as one command):
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Iapp -Ilibs/base/include
//     $(pkg-config --cflags Qt6Core) -fPIC tests/app/display/fuzz_display_link.cpp app/display/line_reader.cpp
//     app/display/display_frame.cpp app/data/display_settings.cpp app/data/json_read.cpp
//     libs/base/src/json.cpp -o fuzz_display_link $(pkg-config --libs Qt6Core libcrypto)
// then: ./fuzz_display_link -max_total_time=60 -max_len=70000
#include "display/display_frame.h"
#include "display/line_reader.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dm;
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 64;
  const QByteArrayView bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
  const QString token = QStringLiteral("0123456789abcdef0123456789abcdef");

  const auto readLine = [&](QByteArrayView line) {
    const Json object = parseJsonOrDiscarded(std::string_view(line.data(), size_t(line.size())));
    if (!object.is_object()) return true;
    (void)helloMatches(object, token);
    const auto frame = object.find("frame");
    if (frame != object.end() && frame->is_object()) {
      try {
        (void)DisplayFrame::fromJson(*frame).toJson().dump();
      } catch (const TypeError&) {
      }
    }
    return true;
  };
  for (const qsizetype cap : {qsizetype(64 * 1024), qsizetype(256)}) {
    LineReader reader(cap);
    for (qsizetype at = 0; at < bytes.size(); at += qsizetype(piece))
      if (reader.feed(bytes.sliced(at, std::min(qsizetype(piece), bytes.size() - at)), readLine) !=
          LineReader::Status::Ok)
        break;
  }
  // The till's reader: a short cap until the first line, a longer one after it.
  LineReader host(1024);
  bool greeted = false;
  for (qsizetype at = 0; at < bytes.size(); at += qsizetype(piece))
    if (host.feed(bytes.sliced(at, std::min(qsizetype(piece), bytes.size() - at)), [&](QByteArrayView line) {
          if (!greeted) host.setMaxLine(64 * 1024);
          greeted = true;
          return readLine(line);
        }) != LineReader::Status::Ok)
      break;
  // The whole input as a frame, as the display reads the "frame" member.
  const Json whole = parseJsonOrDiscarded(std::string_view(bytes.data(), size_t(bytes.size())));
  if (whole.is_object()) {
    try {
      (void)DisplayFrame::fromJson(whole).pieces();
    } catch (const TypeError&) {
    }
  }
  return 0;
}
