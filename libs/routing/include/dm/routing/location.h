#pragma once

// Location texts: "/path/segments?key=value&...". Screens navigate by these texts, so their
// parsing and encoding live in one place.

#include <QList>
#include <QMap>
#include <QString>

#include <utility>

namespace dm::routing {

// A location split into its parts. `path` is normalised: it always begins with "/", a
// trailing "/" is dropped (except for the root) and any "#fragment" is ignored.
struct ParsedLocation {
  QString path;
  QString query;                     // the raw query text after "?", without the "?"
  QMap<QString, QString> queryParams;  // decoded; the first occurrence of a key wins
};

ParsedLocation parseLocation(const QString& location);

// path + ("?" + query when there is one): the form the router keeps and compares.
QString normaliseLocation(const QString& location);

// Percent-encodes `value` so that it travels as one query component: everything but
// A-Z a-z 0-9 "-" "." "_" "~" is encoded as UTF-8 bytes ("/home" gives "%2Fhome").
QString encodeQueryComponent(const QString& value);

// The inverse of encodeQueryComponent. A "+" stays a "+": values such as phone numbers are
// often put into locations unencoded, and reading "+966..." as " 966..." would corrupt them.
QString decodeQueryComponent(const QString& component);

// path + "?" + k1=v1&k2=v2 with every key and value encoded; the path alone when `query` is empty.
QString buildLocation(const QString& path, const QList<std::pair<QString, QString>>& query);

}  // namespace dm::routing
