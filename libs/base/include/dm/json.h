#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <string_view>

namespace dm {

// Ordered everywhere: several formats fix their key order (authority bodies, sale files,
// display frames), and keeping insertion order costs nothing elsewhere.
using Json = nlohmann::ordered_json;

inline QString qstr(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
inline std::string str(const QString& s) { return s.toStdString(); }
inline QByteArray bytes(const Json& j) { return QByteArray::fromStdString(j.dump()); }

// The deepest nesting of arrays and objects taken from outside input. Copying, printing and
// freeing a value recurse once per level, so a hostile answer of 50,000 nested arrays would
// otherwise overflow the stack long after it parsed.
inline constexpr int kMaxJsonDepth = 128;

// How deeply arrays and objects nest in JSON text, counted without parsing (strings skipped).
int jsonDepth(std::string_view text);

// Every reader of outside JSON goes through these. Malformed text and nesting deeper than
// `maxDepth` throw Json::parse_error.
Json parseJson(std::string_view text, int maxDepth = kMaxJsonDepth);
inline Json parseJson(const QByteArray& b, int maxDepth = kMaxJsonDepth) {
  return parseJson(std::string_view(b.constData(), size_t(b.size())), maxDepth);
}
inline Json parseJson(const std::string& s, int maxDepth = kMaxJsonDepth) {
  return parseJson(std::string_view(s), maxDepth);
}
inline Json parseJson(const char* s, int maxDepth = kMaxJsonDepth) { return parseJson(std::string_view(s), maxDepth); }
// The same without exceptions: a discarded value (`is_discarded()`) for anything refused.
Json parseJsonOrDiscarded(std::string_view text, int maxDepth = kMaxJsonDepth);
inline Json parseJsonOrDiscarded(const QByteArray& b, int maxDepth = kMaxJsonDepth) {
  return parseJsonOrDiscarded(std::string_view(b.constData(), size_t(b.size())), maxDepth);
}
inline Json parseJsonOrDiscarded(const std::string& s, int maxDepth = kMaxJsonDepth) {
  return parseJsonOrDiscarded(std::string_view(s), maxDepth);
}
inline Json parseJsonOrDiscarded(const char* s, int maxDepth = kMaxJsonDepth) {
  return parseJsonOrDiscarded(std::string_view(s), maxDepth);
}

}  // namespace dm

#if defined(_WIN32)
#include <QtCore/qtypeinfo.h>
class QDebug;
// On Windows QtCore declares a QDebug stream operator for the system's window message, a type it
// leaves incomplete. Qt asks of every type in a signal whether it streams to QDebug, and for a Json
// that question would try to convert the Json into the incomplete type, which does not compile. A
// Json is not streamed to QDebug.
template <>
struct QTypeTraits::has_ostream_operator<QDebug, dm::Json, void> : std::false_type {};
#endif
