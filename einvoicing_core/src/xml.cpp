#include "xml.h"

#include <algorithm>

namespace dm::einv {
namespace {

enum class Mode { Text, Attr };

// One pass does what the sequence "clean, then & first, then the others" does: every character
// is looked at once, so an entity written here is never escaped again.
void appendEscaped(QString& out, QStringView in, Mode mode) {
  const qsizetype n = in.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = in[i].unicode();
    if (QChar::isHighSurrogate(c)) {
      if (i + 1 < n && QChar::isLowSurrogate(in[i + 1].unicode())) {
        out.append(in[i]);
        out.append(in[i + 1]);
        ++i;
      }
      continue;
    }
    if (QChar::isLowSurrogate(c)) continue;
    if (c < 0x20) {
      switch (c) {
        case u'\t':
          if (mode == Mode::Attr) out.append(u"&#x9;");
          else out.append(QChar(c));
          break;
        case u'\n':
          if (mode == Mode::Attr) out.append(u"&#xA;");
          else out.append(QChar(c));
          break;
        case u'\r': out.append(u"&#xD;"); break;
        default: break;  // not representable in XML 1.0
      }
      continue;
    }
    switch (c) {
      case u'&': out.append(u"&amp;"); break;
      case u'<': out.append(u"&lt;"); break;
      case u'>':
        if (mode == Mode::Text) out.append(u"&gt;");
        else out.append(QChar(c));
        break;
      case u'"':
        if (mode == Mode::Attr) out.append(u"&quot;");
        else out.append(QChar(c));
        break;
      case 0xFFFE:
      case 0xFFFF: break;
      default: out.append(QChar(c));
    }
  }
}

QString sortKey(const QString& name) {
  if (name == u"xmlns") return QStringLiteral("0");
  if (name.startsWith(u"xmlns:")) return u'0' + name.mid(6);
  return u'1' + name;
}

}  // namespace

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
  QString out;
  out.reserve(text.size());
  appendEscaped(out, text, Mode::Text);
  return out;
}

QString CanonicalXml::escapeAttr(QStringView value) {
  QString out;
  out.reserve(value.size());
  appendEscaped(out, value, Mode::Attr);
  return out;
}

XmlAttributes CanonicalXml::sortAttributes(XmlAttributes attributes) {
  std::stable_sort(attributes.begin(), attributes.end(), [](const XmlAttribute& a, const XmlAttribute& b) {
    // QString's operator< compares UTF-16 code units, which is the order canonical XML asks for.
    return sortKey(a.first) < sortKey(b.first);
  });
  return attributes;
}

void CanonicalXml::writeAttributes(const XmlAttributes& attributes) {
  const auto write = [this](const XmlAttribute& a) {
    out_.append(u' ');
    out_.append(a.first);
    out_.append(u"=\"");
    appendEscaped(out_, a.second, Mode::Attr);
    out_.append(u'"');
  };
  if (attributes.size() <= 1) {
    for (const auto& a : attributes) write(a);
  } else {
    for (const auto& a : sortAttributes(attributes)) write(a);
  }
}

void CanonicalXml::open(QStringView name, const XmlAttributes& attributes) {
  out_.append(u'<');
  out_.append(name);
  writeAttributes(attributes);
  out_.append(u'>');
}

void CanonicalXml::close(QStringView name) {
  out_.append(u"</");
  out_.append(name);
  out_.append(u'>');
}

void CanonicalXml::leaf(QStringView name, QStringView text, const XmlAttributes& attributes) {
  open(name, attributes);
  appendEscaped(out_, text, Mode::Text);
  close(name);
}

void CanonicalXml::empty(QStringView name, const XmlAttributes& attributes) {
  out_.append(u'<');
  out_.append(name);
  writeAttributes(attributes);
  out_.append(u"/>");
}

void CanonicalXml::raw(QStringView text) { out_.append(text); }

}  // namespace dm::einv
