#pragma once

#include <QString>
#include <QStringView>

#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace dm::einv {

// One attribute: an ASCII name of our own and its value.
struct XmlAttribute {
  std::string_view name;
  QStringView value;
};
// Attributes are passed in place: `{{"currencyID", u"SAR"}}`. The values are views, so a list
// must not outlive the texts it points at.
using XmlAttributes = std::initializer_list<XmlAttribute>;

// A streaming writer whose output is already in Canonical XML 1.1 form (without comments): no
// white space between elements, attributes in canonical order, canonical escaping, empty
// elements as a start tag and an end tag. The invoice and the signed properties are hashed
// exactly as written here, so no XML is ever parsed or re-canonicalised.
//
// It writes UTF-8 straight away: the bytes it holds are the bytes that are hashed and signed,
// with no second conversion of the whole document.
//
// The writer neither checks well-formedness nor tracks namespaces: callers open and close in
// order and pass namespace declarations as attributes where they first apply. Element names
// are our own ASCII names.
class CanonicalXml {
 public:
  // "<name attrs>" with the attributes in canonical order.
  void open(std::string_view name, XmlAttributes attributes = {});
  // "</name>".
  void close(std::string_view name);
  // A start tag, the escaped text and the end tag (an empty text still writes both tags).
  void leaf(std::string_view name, QStringView text, XmlAttributes attributes = {});
  // The same for text that is already UTF-8 (numbers, codes and other texts of our own): it is
  // escaped, and must not hold characters that XML 1.0 cannot carry.
  void leaf(std::string_view name, std::string_view utf8Text, XmlAttributes attributes = {});
  // A self-closing "<name attrs/>"; only the hash form of the signed properties uses it.
  void empty(std::string_view name, XmlAttributes attributes);
  // Escaped text alone, for callers that write the markup around it with raw().
  void text(QStringView text) { escape(text, Mode::Text); }
  void text(std::string_view utf8Text) { escape(utf8Text, Mode::Text); }
  // Appends UTF-8 unescaped: the declaration, fixed markup, or a block written by another writer.
  // Inline, so that fixed markup becomes a plain copy of known length.
  void raw(std::string_view utf8) {
    if (utf8.empty()) return;
    std::memcpy(room(utf8.size()), utf8.data(), utf8.size());
    used_ += utf8.size();
  }

  std::string_view utf8() const { return {buf_.data(), used_}; }
  std::string take() {
    buf_.resize(used_);
    used_ = 0;
    return std::move(buf_);
  }
  QString toString() const { return QString::fromUtf8(buf_.data(), qsizetype(used_)); }
  void reserve(size_t bytes) {
    if (bytes > buf_.size()) buf_.resize(bytes);
  }
  size_t size() const { return used_; }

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
  // name (compared byte by byte, which for ASCII names is the order canonical XML asks for).
  static std::vector<XmlAttribute> sortAttributes(std::vector<XmlAttribute> attributes);

  // How text is escaped: as element text or as an attribute value.
  enum class Mode { Text, Attr };

 private:
  void escape(QStringView text, Mode mode);
  void escape(std::string_view utf8Text, Mode mode);
  void startTag(std::string_view name, XmlAttributes attributes);
  void writeAttribute(const XmlAttribute& a);
  // Where `n` more bytes go; the caller advances used_ by what it wrote.
  char* room(size_t n) {
    if (buf_.size() - used_ < n) grow(n);
    return buf_.data() + used_;
  }
  void grow(size_t n);

  std::string buf_;  // the bytes written (the first used_), then room to write more
  size_t used_ = 0;
};

}  // namespace dm::einv
