#pragma once

#include <QString>
#include <QStringView>

#include <utility>
#include <vector>

namespace dm::einv {

using XmlAttribute = std::pair<QString, QString>;
using XmlAttributes = std::vector<XmlAttribute>;

// A streaming writer whose output is already in Canonical XML 1.1 form (without comments): no
// white space between elements, attributes in canonical order, canonical escaping, empty
// elements as a start tag and an end tag. The invoice and the signed properties are hashed
// exactly as written here, so no XML is ever parsed or re-canonicalised.
//
// The writer neither checks well-formedness nor tracks namespaces: callers open and close in
// order and pass namespace declarations as attributes where they first apply.
class CanonicalXml {
 public:
  // "<name attrs>" with the attributes in canonical order.
  void open(QStringView name, const XmlAttributes& attributes = {});
  // "</name>".
  void close(QStringView name);
  // A start tag, the escaped text and the end tag (an empty text still writes both tags).
  void leaf(QStringView name, QStringView text, const XmlAttributes& attributes = {});
  // A self-closing "<name attrs/>"; only the hash form of the signed properties uses it.
  void empty(QStringView name, const XmlAttributes& attributes);
  // Appends text unescaped: the declaration, or a block written by another writer.
  void raw(QStringView text);

  const QString& toString() const { return out_; }
  void reserve(qsizetype chars) { out_.reserve(chars); }

  // Canonical text escaping: & < > and carriage return; quotes, tabs and line feeds stay.
  static QString escapeText(QStringView text);
  // Canonical attribute escaping: & < " tab, line feed and carriage return; > and ' stay.
  static QString escapeAttr(QStringView value);
  // Drops what XML 1.0 cannot carry at all, not even as a character reference: the C0
  // controls other than tab, line feed and carriage return, U+FFFE, U+FFFF, and unpaired
  // surrogates (which have no UTF-8 form). Such characters could never survive a parser, so a
  // signed document keeping them would not verify anywhere else.
  static QString clean(QStringView text);
  // Default namespace first, then prefixed declarations by prefix, then the other attributes by
  // name (compared on UTF-16 code units).
  static XmlAttributes sortAttributes(XmlAttributes attributes);

 private:
  void writeAttributes(const XmlAttributes& attributes);
  QString out_;
};

}  // namespace dm::einv
