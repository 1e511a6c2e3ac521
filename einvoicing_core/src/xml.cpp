#include "xml.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace dm::einv {
namespace {

using Mode = CanonicalXml::Mode;

// What one ASCII character becomes: itself (nullptr), an entity, or nothing at all ("").
const char* asciiEscape(char16_t c, Mode mode) {
  switch (c) {
    case u'&':
      return "&amp;";
    case u'<':
      return "&lt;";
    case u'>':
      return mode == Mode::Text ? "&gt;" : nullptr;
    case u'"':
      return mode == Mode::Attr ? "&quot;" : nullptr;
    case u'\t':
      return mode == Mode::Attr ? "&#x9;" : nullptr;
    case u'\n':
      return mode == Mode::Attr ? "&#xA;" : nullptr;
    case u'\r':
      return "&#xD;";
    default:
      return c < 0x20 ? "" : nullptr;  // the other C0 controls are not representable in XML 1.0
  }
}

// Which characters are copied as they are, per mode, for every byte and every UTF-16 unit below
// 0x100: everything from 0x80 up is (a part of) a character that needs no escaping.
constexpr std::array<bool, 256> plainTable(Mode mode) {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x100; ++c) t[size_t(c)] = true;
  t[size_t('&')] = t[size_t('<')] = false;
  if (mode == Mode::Text) {
    t[size_t('>')] = false;
    t[size_t('\t')] = t[size_t('\n')] = true;
  } else {
    t[size_t('"')] = false;
  }
  return t;
}
constexpr std::array<bool, 256> kPlainText = plainTable(Mode::Text);
constexpr std::array<bool, 256> kPlainAttr = plainTable(Mode::Attr);

// Whether any of the eight bytes of `w` may need more than a copy in `mode`: a control
// character, or one of the escaped signs. It never misses one; a byte it flags by mistake is
// only looked at again.
bool mayNeedCare(uint64_t w, Mode mode) {
  constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  const auto hasZero = [](uint64_t v) { return (v - ones) & ~v & highs; };
  const uint64_t below20 = (w - ones * 0x20) & ~w & highs;
  const uint64_t third = mode == Mode::Text ? hasZero(w ^ (ones * '>')) : hasZero(w ^ (ones * '"'));
  return (below20 | hasZero(w ^ (ones * '&')) | hasZero(w ^ (ones * '<')) | third) != 0;
}

bool isNamespace(std::string_view name) { return name == "xmlns" || name.starts_with("xmlns:"); }

// Canonical order: namespace declarations first (the default one, then by prefix), then the
// other attributes by name.
bool attributeBefore(const XmlAttribute& a, const XmlAttribute& b) {
  const bool na = isNamespace(a.name), nb = isNamespace(b.name);
  if (na != nb) return na;
  if (na) return a.name.substr(std::min<size_t>(a.name.size(), 6)) < b.name.substr(std::min<size_t>(b.name.size(), 6));
  return a.name < b.name;
}

}  // namespace

// Cleans, escapes and encodes as UTF-8 in one pass: every character is looked at once, so an
// entity written here is never escaped again. Written through a pointer into room made up
// front (no character takes more than six bytes), in slices so that a long text never asks
// for six times its size at once. Runs of plain ASCII, the bulk of any text here, are copied in
// a loop of their own.
void CanonicalXml::escape(QStringView in, Mode mode) {
  const std::array<bool, 256>& plain = mode == Mode::Text ? kPlainText : kPlainAttr;
  constexpr qsizetype kSlice = 4096;
  const char16_t* p = in.utf16();
  const qsizetype n = in.size();
  for (qsizetype i = 0; i < n;) {
    // One more unit than the slice: a surrogate pair may straddle its end.
    const qsizetype stop = std::min(n, i + kSlice);
    char* const start = room(size_t(stop - i + 1) * 6);
    char* w = start;
    while (i < stop) {
      while (i < stop && p[i] < 0x80 && plain[p[i]]) *w++ = char(p[i++]);
      if (i == stop) break;
      const char16_t c = p[i];
      if (c < 0x80) {
        if (const char* e = asciiEscape(c, mode))
          while (*e) *w++ = *e++;
      } else if (c < 0x800) {
        *w++ = char(0xC0 | (c >> 6));
        *w++ = char(0x80 | (c & 0x3F));
      } else if (QChar::isHighSurrogate(c)) {
        if (i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
          const char32_t u = QChar::surrogateToUcs4(c, p[i + 1]);
          *w++ = char(0xF0 | (u >> 18));
          *w++ = char(0x80 | ((u >> 12) & 0x3F));
          *w++ = char(0x80 | ((u >> 6) & 0x3F));
          *w++ = char(0x80 | (u & 0x3F));
          ++i;
        }
      } else if (QChar::isLowSurrogate(c) || c == 0xFFFE || c == 0xFFFF) {
        // no UTF-8 form, or not a character XML 1.0 allows
      } else {
        *w++ = char(0xE0 | (c >> 12));
        *w++ = char(0x80 | ((c >> 6) & 0x3F));
        *w++ = char(0x80 | (c & 0x3F));
      }
      ++i;
    }
    used_ += size_t(w - start);
  }
}

// The same for UTF-8 of our own: bytes from 0x80 up are parts of characters and stay as they are.
// Our own texts are mostly long runs that need nothing (base64, the certificate), passed over
// eight bytes at a time.
void CanonicalXml::escape(std::string_view in, Mode mode) {
  const std::array<bool, 256>& plain = mode == Mode::Text ? kPlainText : kPlainAttr;
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const size_t n = in.size();
  for (size_t i = 0; i < n;) {
    const size_t run = i;
    for (;;) {
      uint64_t w;
      while (i + 8 <= n && (std::memcpy(&w, p + i, 8), !mayNeedCare(w, mode))) i += 8;
      const size_t end = std::min(n, i + 8);
      while (i < end && plain[p[i]]) ++i;
      if (i < end || i == n) break;
    }
    raw(in.substr(run, i - run));
    if (i == n) break;
    raw(asciiEscape(p[i], mode));
    ++i;
  }
}

void CanonicalXml::grow(size_t n) { buf_.resize(std::max(buf_.size() * 2, used_ + n + 256)); }

QString CanonicalXml::clean(QStringView text) {
  QString out;
  out.reserve(text.size());
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = text[i].unicode();
    if (QChar::isHighSurrogate(c)) {
      if (i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
        out.append(text[i]);
        out.append(text[i + 1]);
        ++i;
      }
      continue;
    }
    if (QChar::isLowSurrogate(c)) continue;
    if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') continue;
    if (c == 0xFFFE || c == 0xFFFF) continue;
    out.append(QChar(c));
  }
  return out;
}

QString CanonicalXml::escapeText(QStringView text) {
  CanonicalXml x;
  x.escape(text, Mode::Text);
  return x.toString();
}

QString CanonicalXml::escapeAttr(QStringView value) {
  CanonicalXml x;
  x.escape(value, Mode::Attr);
  return x.toString();
}

std::vector<XmlAttribute> CanonicalXml::sortAttributes(std::vector<XmlAttribute> attributes) {
  std::stable_sort(attributes.begin(), attributes.end(), attributeBefore);
  return attributes;
}

void CanonicalXml::writeAttribute(const XmlAttribute& a) {
  raw(" ");
  raw(a.name);
  raw("=\"");
  escape(a.value, Mode::Attr);
  raw("\"");
}

void CanonicalXml::startTag(std::string_view name, XmlAttributes attributes) {
  raw("<");
  raw(name);
  if (attributes.size() > 8) {  // never for our own elements
    for (const XmlAttribute& a : sortAttributes({attributes.begin(), attributes.end()})) writeAttribute(a);
    return;
  }
  // A handful at most: sorted on the stack, in order of appearance where names are equal.
  std::array<const XmlAttribute*, 8> sorted{};
  size_t n = 0;
  for (const XmlAttribute& a : attributes) {
    size_t at = n++;
    for (; at > 0 && attributeBefore(a, *sorted[at - 1]); --at) sorted[at] = sorted[at - 1];
    sorted[at] = &a;
  }
  for (size_t i = 0; i < n; ++i) writeAttribute(*sorted[i]);
}

void CanonicalXml::open(std::string_view name, XmlAttributes attributes) {
  startTag(name, attributes);
  raw(">");
}

void CanonicalXml::close(std::string_view name) {
  raw("</");
  raw(name);
  raw(">");
}

void CanonicalXml::leaf(std::string_view name, QStringView text, XmlAttributes attributes) {
  open(name, attributes);
  escape(text, Mode::Text);
  close(name);
}

void CanonicalXml::leaf(std::string_view name, std::string_view utf8Text, XmlAttributes attributes) {
  open(name, attributes);
  escape(utf8Text, Mode::Text);
  close(name);
}

void CanonicalXml::empty(std::string_view name, XmlAttributes attributes) {
  startTag(name, attributes);
  raw("/>");
}

}  // namespace dm::einv
