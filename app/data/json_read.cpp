/*
 * Reads JSON values into the fields of records, leniently for numbers and strictly for texts. The
 * keyed readers fetch their member through `at`, which answers JSON null for anything it cannot
 * find, so a missing key and an explicit null are treated alike. Numeric readers build on `num`,
 * which accepts text only when `parseNumber` does; readers that refuse a value throw a TypeError,
 * the keyed ones through `typeError` so that the message names the field.
 */
#include "data/json_read.h"

#include <QRegularExpression>

#include <cmath>
#include <cstdint>
#include <limits>

namespace dm::field {
namespace {
// `at` returns a reference, so a missing member needs a null that outlives the call.
const Json kNull;

std::optional<double> parseNumber(const std::string& s) {
  static const QRegularExpression number(QStringLiteral(R"(^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$)"));
  const QString q = qstr(s);
  if (!number.match(q).hasMatch()) return std::nullopt;
  bool ok = false;
  const double v = q.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

// A double as an integer, truncated toward zero; none outside the range of long long, where the
// conversion has no defined result. -2^63 is exact in a double and 2^63 is the first value past
// the range; NaN fails both tests.
std::optional<long long> truncated(double v) {
  if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) return std::nullopt;
  return static_cast<long long>(std::trunc(v));
}

// A JSON integer that does not fit a long long (a large unsigned one) has none.
bool fitsLongLong(const Json& v) {
  return !v.is_number_unsigned() || v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<long long>::max());
}

[[noreturn]] void typeError(const char* key, const char* want, const Json& v) {
  throw TypeError(std::string("field \"") + key + "\": expected " + want + ", got " + v.type_name());
}
}  // namespace

// The result points into `obj` or at kNull: it must not be kept longer than `obj`, nor across a
// change to it.
const Json& at(const Json& obj, const char* key) {
  if (!obj.is_object()) return kNull;
  const auto it = obj.find(key);
  return it == obj.end() ? kNull : *it;
}

std::optional<double> num(const Json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) return parseNumber(v.get<std::string>());
  return std::nullopt;
}

// JSON integers skip the double, which would round those past 2^53: 9007199254740993 stays exact
// here, but the same digits as text go through `num` and lose the last one. "-3.7" gives -3.
std::optional<long long> integer(const Json& v) {
  if (v.is_number_integer()) return fitsLongLong(v) ? std::optional<long long>(v.get<long long>()) : std::nullopt;
  const auto n = num(v);
  if (!n) return std::nullopt;
  return truncated(*n);
}

double d(const Json& v) { return num(v).value_or(0.0); }

// Only null is none. Text that is no number, such as "abc", still gives 0.
std::optional<double> dn(const Json& v) {
  if (v.is_null()) return std::nullopt;
  return d(v);
}

std::optional<QDateTime> date(const Json& v) {
  if (!v.is_string()) return std::nullopt;
  QString s = qstr(v.get_ref<const std::string&>()).trimmed();
  if (s.isEmpty()) return std::nullopt;
  // Accept what the database writes as well as strict ISO 8601: a blank between date and
  // time, fractions beyond milliseconds and "+03" offsets.
  static const QRegularExpression shape(
      QStringLiteral(R"(^(\d{4}-\d{2}-\d{2})(?:[T ](\d{2}:\d{2}(?::\d{2})?)(?:\.(\d+))?)?\s*(Z|z|[+-]\d{2}(?::?\d{2})?)?$)"));
  const auto m = shape.match(s);
  if (!m.hasMatch()) return std::nullopt;
  // The pattern checks digits, not the calendar: "2024-02-31" gets this far and is refused as an
  // invalid day.
  const QDate day = QDate::fromString(m.captured(1), Qt::ISODate);
  if (!day.isValid()) return std::nullopt;
  QTime time(0, 0);
  if (!m.captured(2).isEmpty()) {
    time = QTime::fromString(m.captured(2), m.captured(2).size() == 5 ? QStringLiteral("HH:mm") : QStringLiteral("HH:mm:ss"));
    if (!time.isValid()) return std::nullopt;
    // The fraction is cut or padded to three digits before it is read as milliseconds: "5" becomes
    // "500", and "123456" becomes "123".
    if (!m.captured(3).isEmpty()) time = time.addMSecs(m.captured(3).left(3).leftJustified(3, u'0').toInt());
  }
  const QString zone = m.captured(4);
  // Without a zone the clock time is taken as local already; a date alone means local midnight.
  if (zone.isEmpty()) return QDateTime(day, time, Qt::LocalTime);
  int offset = 0;
  if (zone != u"Z" && zone != u"z") {
    // With the colon gone, both spellings read by position: "+05:30" becomes "+0530", 5 h and 30
    // min, 19800 seconds. The sign is applied to the sum, so minutes count the same way as hours.
    const QString digits = QString(zone).remove(u':');
    const int hh = digits.mid(1, 2).toInt();
    const int mm = digits.size() >= 5 ? digits.mid(3, 2).toInt() : 0;
    offset = (hh * 3600 + mm * 60) * (zone.startsWith(u'-') ? -1 : 1);
  }
  return QDateTime(day, time, Qt::OffsetFromUTC, offset).toLocalTime();
}

Json map(const Json& v) { return v.is_object() ? v : Json::object(); }

std::vector<Json> list(const Json& v) {
  std::vector<Json> out;
  if (v.is_null()) return out;
  if (!v.is_array()) throw TypeError(std::string("expected a list of objects, got ") + v.type_name());
  out.reserve(v.size());
  for (const auto& e : v) {
    if (!e.is_object()) throw TypeError(std::string("expected an object in the list, got ") + e.type_name());
    out.push_back(e);
  }
  return out;
}

// Entries that are no text are skipped, where `textList` fails on them.
QStringList termsFrom(const Json& v) {
  QStringList out;
  if (!v.is_array()) return out;
  for (const auto& e : v) {
    if (!e.is_string()) continue;
    const QString t = qstr(e.get_ref<const std::string&>()).trimmed();
    if (!t.isEmpty()) out << t;
  }
  return out;
}

QMap<QString, bool> booleanMap(const Json& v) {
  QMap<QString, bool> out;
  if (!v.is_object()) return out;
  for (auto it = v.begin(); it != v.end(); ++it)
    if (it.value().is_boolean()) out.insert(qstr(it.key()), it.value().get<bool>());
  return out;
}

QString textOf(const Json& v) {
  if (v.is_null() || v.is_discarded()) return {};
  return v.is_string() ? qstr(v.get<std::string>()) : qstr(v.dump());
}

QString reqText(const Json& obj, const char* key) {
  const Json& v = at(obj, key);
  if (!v.is_string()) typeError(key, "text", v);
  return qstr(v.get_ref<const std::string&>());
}

std::optional<QString> optText(const Json& obj, const char* key) {
  const Json& v = at(obj, key);
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) typeError(key, "text or null", v);
  return qstr(v.get_ref<const std::string&>());
}

QString text(const Json& obj, const char* key, const QString& fallback) {
  return optText(obj, key).value_or(fallback);
}

bool boolean(const Json& obj, const char* key) {
  const Json& v = at(obj, key);
  return v.is_boolean() && v.get<bool>();
}

bool booleanUnlessFalse(const Json& obj, const char* key) {
  const Json& v = at(obj, key);
  return !(v.is_boolean() && !v.get<bool>());
}

std::optional<bool> optBool(const Json& obj, const char* key) {
  const Json& v = at(obj, key);
  if (v.is_null()) return std::nullopt;
  if (!v.is_boolean()) typeError(key, "boolean or null", v);
  return v.get<bool>();
}

QStringList textList(const Json& obj, const char* key) {
  const Json& v = at(obj, key);
  QStringList out;
  if (v.is_null()) return out;
  if (!v.is_array()) typeError(key, "a list of texts", v);
  for (const auto& e : v) {
    if (!e.is_string()) typeError(key, "a list of texts", e);
    out << qstr(e.get_ref<const std::string&>());
  }
  return out;
}

// Unlike `integer`, numeric text is refused. 7.9 gives 7; an unsigned value past the range of long
// long is no float either, so it ends in the range error.
long long strictInt(const Json& obj, const char* key, long long fallback) {
  const Json& v = at(obj, key);
  if (v.is_null()) return fallback;
  if (!v.is_number()) typeError(key, "a number", v);
  if (v.is_number_integer() && fitsLongLong(v)) return v.get<long long>();
  const auto n = v.is_number_float() ? truncated(v.get<double>()) : std::nullopt;
  if (!n) typeError(key, "an integer within range", v);
  return *n;
}

}  // namespace dm::field
