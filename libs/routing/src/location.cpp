/*
 * Splits location texts into path and query, and encodes and decodes the query parts. Parsing
 * works on the raw text and decodes last, so encoded separators stay inside their values. The
 * router compares the normalised form, which keeps the query as it was written.
 */
#include "dm/routing/location.h"

#include <QByteArray>
#include <QUrl>

namespace dm::routing {

namespace {

QString normalisePath(QString path) {
  // "home/" becomes "/home", and both "" and "///" become "/".
  if (!path.startsWith(u'/')) path.prepend(u'/');
  while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
  return path;
}

}  // namespace

ParsedLocation parseLocation(const QString& location) {
  QString text = location.trimmed();
  const qsizetype hash = text.indexOf(u'#');
  // Cut before "?" is looked for: "/a#x?b=1" has the path "/a" and no query.
  if (hash >= 0) text.truncate(hash);

  ParsedLocation out;
  const qsizetype q = text.indexOf(u'?');
  out.path = normalisePath(q >= 0 ? text.left(q) : text);
  if (q < 0) return out;

  out.query = text.mid(q + 1);
  const auto pairs = QStringView(out.query).split(u'&', Qt::SkipEmptyParts);
  for (const auto& pair : pairs) {
    const qsizetype eq = pair.indexOf(u'=');
    // Decoded after the split, so "q=a%26b" gives "a&b" for q. The first "=" separates, so "k=a=b"
    // gives "a=b".
    const QString key = decodeQueryComponent((eq >= 0 ? pair.left(eq) : pair).toString());
    const QString value = eq >= 0 ? decodeQueryComponent(pair.mid(eq + 1).toString()) : QString();
    if (!out.queryParams.contains(key)) out.queryParams.insert(key, value);
  }
  return out;
}

QString normaliseLocation(const QString& location) {
  // An empty query loses its "?": "/a/?" becomes "/a". Escapes are not unified, so "x=%41" and
  // "x=A" stay different locations.
  const ParsedLocation p = parseLocation(location);
  return p.query.isEmpty() ? p.path : p.path + u'?' + p.query;
}

QString encodeQueryComponent(const QString& value) {
  return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString decodeQueryComponent(const QString& component) {
  // Byte-wise over UTF-8; a "%" not followed by two hex digits is kept as written rather
  // than turned into a stray byte.
  const QByteArray in = component.toUtf8();
  QByteArray out;
  out.reserve(in.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (qsizetype i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && hex(in[i + 1]) >= 0 && hex(in[i + 2]) >= 0) {
      // For "%2F" this is 2 * 16 + 15 = 47, the byte of "/".
      out += char(hex(in[i + 1]) * 16 + hex(in[i + 2]));
      i += 2;
    } else {
      out += in[i];
    }
  }
  // Converted once at the end, since one character may span several escapes: "%C3%A9" is two bytes
  // but one letter.
  return QString::fromUtf8(out);
}

QString buildLocation(const QString& path, const QList<std::pair<QString, QString>>& query) {
  // The path is taken as it is; encoding its segments is left to the caller.
  QString out = path;
  QChar sep = u'?';
  for (const auto& [key, value] : query) {
    out += sep + encodeQueryComponent(key) + u'=' + encodeQueryComponent(value);
    sep = u'&';
  }
  return out;
}

}  // namespace dm::routing
