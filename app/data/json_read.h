#pragma once

// Field readers: how every shared record turns a JSON value into a field. Numbers are read
// leniently (a JSON number or numeric text); texts that a record needs are strict and fail the
// whole read with a TypeError.

#include "dm/json.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <vector>

namespace dm {

class TypeError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

namespace field {

// The member `key` of `obj`, or JSON null when `obj` is not an object or lacks it.
const Json& at(const Json& obj, const char* key);

std::optional<double> num(const Json& v);             // number or numeric text, else none
std::optional<long long> integer(const Json& v);      // num truncated toward zero; none out of range
double d(const Json& v);                              // num, else 0
std::optional<double> dn(const Json& v);              // none for null, else d
std::optional<QDateTime> date(const Json& v);         // ISO 8601 text to local time
Json map(const Json& v);                              // an object, else {}
std::vector<Json> list(const Json& v);                // objects of a list; TypeError otherwise
QStringList termsFrom(const Json& v);                 // trimmed non-empty texts of a list
QMap<QString, bool> booleanMap(const Json& v);        // the entries of an object that are JSON booleans
// The text form of a value for showing: text as it is, null (or missing) as empty, anything else
// (a number, a flag, a list) as its JSON.
QString textOf(const Json& v);
inline QString textOf(const Json& obj, const char* key) { return textOf(at(obj, key)); }

// Reading rules of the records, on the member `key` of `obj`.
QString reqText(const Json& obj, const char* key);
std::optional<QString> optText(const Json& obj, const char* key);
QString text(const Json& obj, const char* key, const QString& fallback = {});
bool boolean(const Json& obj, const char* key);           // true only for JSON true
bool booleanUnlessFalse(const Json& obj, const char* key);  // false only for JSON false
std::optional<bool> optBool(const Json& obj, const char* key);
QStringList textList(const Json& obj, const char* key);
// A JSON number truncated toward zero; null or missing gives `fallback`; anything else, or a
// number outside the range of long long, is a TypeError.
long long strictInt(const Json& obj, const char* key, long long fallback);

}  // namespace field
}  // namespace dm
