#pragma once

// The lines of the display link: a byte stream cut into lines of UTF-8 text, the greeting that
// opens a connection, and the bytes of one message. Both ends read with it, the till with a
// small cap (it only ever hears greetings) and the display with a large one (pictures travel as
// one line of base64).
//
//   LineReader reader(64 * 1024);
//   const auto status = reader.feed(socket->readAll(), [&](QByteArrayView line) {
//     handle(line);
//     return true;  // false stops reading: the connection is gone
//   });
//   if (status != LineReader::Status::Ok) destroy(socket);

#include "dm/json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

namespace dm {

// The greeting line's object is {"type": "hello", "token": exactly `token`}; further members and
// their order do not matter. The token is compared in constant time.
bool isHello(const Json& object);
bool helloMatches(const Json& object, const QString& token);
// The bytes of one message on the link: compact JSON and "\n".
QByteArray lineOf(const Json& message);

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF.
bool isUtf8(QByteArrayView bytes);

class LineReader {
public:
  enum class Status {
    Ok,
    TooLong,  // a line grew past the cap before its end arrived
    NotUtf8,  // a line held bytes that are not UTF-8
    Stopped,  // the line handler asked to stop
  };

  explicit LineReader(qsizetype maxLine) : max_(maxLine) {}

  // Cuts `bytes`, after what came before, at "\n", "\r\n" and "\r" (a "\r" at the end of one
  // chunk and a "\n" at the start of the next are one break) and hands every complete line,
  // without its break, to `onLine`. Stops at the first line that breaks a rule; the reader is
  // then spent and every later feed gives the same status.
  Status feed(QByteArrayView bytes, const std::function<bool(QByteArrayView line)>& onLine);

  // Bytes of the line still waiting for its end.
  qsizetype pending() const { return partial_.size(); }
  // The cap for the lines from now on, also the one being read (a connection that has greeted
  // may send longer lines than one that has not).
  void setMaxLine(qsizetype maxLine) { max_ = maxLine; }

private:
  QByteArray partial_;
  qsizetype max_;
  bool afterCr_ = false;
  Status spent_ = Status::Ok;
};

}  // namespace dm
