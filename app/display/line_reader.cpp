/*
 * Cuts a byte stream into checked text lines, recognises the greeting and writes messages out.
 * LineReader::feed carries the unfinished line, a just-seen "\r" and the first failure from call
 * to call, so chunks must arrive in stream order. Each complete line passes isUtf8 before the
 * handler gets it. lineOf serves the other direction and ends a message with the "\n" that feed
 * cuts at.
 */
#include "display/line_reader.h"

#include <openssl/crypto.h>

namespace dm {

// find on a JSON value that is not an object gives end(), so it may run before the is_object test.
bool isHello(const Json& object) {
  const auto type = object.find("type");
  return object.is_object() && type != object.end() && type->is_string() &&
         type->get_ref<const std::string&>() == "hello";
}

bool helloMatches(const Json& object, const QString& token) {
  if (!isHello(object)) return false;
  const auto given = object.find("token");
  if (given == object.end() || !given->is_string()) return false;
  const std::string& a = given->get_ref<const std::string&>();
  const QByteArray b = token.toUtf8();
  // The length is no secret (always 32); the digits are compared without an early exit.
  return a.size() == size_t(b.size()) && CRYPTO_memcmp(a.data(), b.constData(), a.size()) == 0;
}

QByteArray lineOf(const Json& message) {
  // A text that is not UTF-8 must not stop the sale's picture: it is sent with replacements.
  return QByteArray::fromStdString(message.dump(-1, ' ', false, Json::error_handler_t::replace)) + '\n';
}

bool isUtf8(QByteArrayView bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const qsizetype n = bytes.size();
  qsizetype i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    // Counts the bytes after the first. Only the second byte has a narrowed range: E0 80 fails
    // because 0x80 is below 0xA0, and F4 90 because 0x90 is above 0x8F.
    int more = 0;
    unsigned lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c == 0xE0) {
      more = 2, lo = 0xA0;
    } else if (c == 0xED) {
      more = 2, hi = 0x9F;  // U+D800..U+DFFF are not characters
    } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
      more = 2;
    } else if (c == 0xF0) {
      more = 3, lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
      more = 3;
    } else if (c == 0xF4) {
      more = 3, hi = 0x8F;
    } else {
      return false;
    }
    // A sequence needs more + 1 bytes: E2 82 at the very end leaves 2 with more at 2, so it is
    // refused.
    if (n - i <= more) return false;
    if (s[i + 1] < lo || s[i + 1] > hi) return false;
    for (int k = 2; k <= more; ++k)
      if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
    i += more + 1;
  }
  return true;
}

LineReader::Status LineReader::feed(QByteArrayView bytes, const std::function<bool(QByteArrayView)>& onLine) {
  if (spent_ != Status::Ok) return spent_;
  const auto finish = [&](QByteArrayView line) {
    if (!isUtf8(line)) return spent_ = Status::NotUtf8;
    if (!onLine(line)) return spent_ = Status::Stopped;
    return Status::Ok;
  };
  qsizetype start = 0;
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    // The "\r" has already ended its line; without this skip the "\n" after it would end a second,
    // empty one.
    if (afterCr_) {
      afterCr_ = false;
      if (c == '\n') {
        start = i + 1;
        continue;
      }
    }
    if (c != '\n' && c != '\r') continue;
    afterCr_ = c == '\r';
    const QByteArrayView piece = bytes.sliced(start, i - start);
    start = i + 1;
    // max_ is read again for each line, so a setMaxLine called from onLine already holds for the
    // next line of the same chunk.
    if (partial_.size() + piece.size() > max_) return spent_ = Status::TooLong;
    Status s;
    if (partial_.isEmpty()) {
      s = finish(piece);
    } else {
      partial_.append(piece);
      // The line moves to a local first, so partial_ is empty and pending() gives 0 while the
      // handler runs.
      const QByteArray line = std::move(partial_);
      partial_.clear();
      s = finish(line);
    }
    if (s != Status::Ok) return s;
  }
  const QByteArrayView rest = bytes.sliced(start);
  // The unfinished rest counts against the cap too; otherwise a line without an end would grow
  // partial_ without limit.
  if (partial_.size() + rest.size() > max_) return spent_ = Status::TooLong;
  partial_.append(rest);
  return Status::Ok;
}

}  // namespace dm
