#include "archive.h"

namespace dm::einv {
namespace {

QString safePart(QString s) {
  for (QChar& c : s) {
    const char16_t u = c.unicode();
    const bool ok = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9');
    if (!ok) c = u'-';
  }
  return s;
}

// The parts are read in one pass over the tags rather than with a search per part: the name is
// taken from every signed document, and a document is tens of kilobytes of text. Each part keeps
// the meaning of a first match of its pattern (given with each reader below) over the whole text.

// ASCII white space as a regular expression's \s reads it.
bool isSpace(QChar c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

qsizetype skipSpace(QStringView s, qsizetype at) {
  while (at < s.size() && isSpace(s[at])) ++at;
  return at;
}

// At `at`: the text up to the next '<' followed by `close`; nothing when `close` does not
// follow, or when the text is empty and `mayBeEmpty` is not set.
std::optional<QStringView> textBefore(QStringView s, qsizetype at, QStringView close, bool mayBeEmpty = false) {
  qsizetype end = s.indexOf(u'<', at);
  if (end < 0 || (end == at && !mayBeEmpty) || !s.mid(end).startsWith(close)) return std::nullopt;
  return s.mid(at, end - at);
}

// `<cac:PartyTaxScheme>\s*<cbc:CompanyID>([^<]+)</cbc:CompanyID>` at `at`.
std::optional<QStringView> companyIdAt(QStringView s, qsizetype at) {
  static constexpr QStringView open = u"<cac:PartyTaxScheme>";
  static constexpr QStringView id = u"<cbc:CompanyID>";
  const qsizetype next = skipSpace(s, at + open.size());
  if (!s.mid(next).startsWith(id)) return std::nullopt;
  return textBefore(s, next + id.size(), u"</cbc:CompanyID>");
}

// `<cbc:ProfileID>[^<]*</cbc:ProfileID>\s*<cbc:ID>([^<]+)</cbc:ID>` at `at`.
std::optional<QStringView> numberAt(QStringView s, qsizetype at) {
  static constexpr QStringView open = u"<cbc:ProfileID>";
  static constexpr QStringView close = u"</cbc:ProfileID>";
  static constexpr QStringView id = u"<cbc:ID>";
  const auto profile = textBefore(s, at + open.size(), close, true);
  if (!profile) return std::nullopt;
  const qsizetype next = skipSpace(s, at + open.size() + profile->size() + close.size());
  if (!s.mid(next).startsWith(id)) return std::nullopt;
  return textBefore(s, next + id.size(), u"</cbc:ID>");
}

}  // namespace

QString archiveFileName(const QString& vat, const QString& date, const QString& time, const QString& number) {
  QString d = date;
  d.remove(u'-');
  QString t = time;
  t.remove(u':');
  return safePart(vat) + u'_' + safePart(d) + u'T' + safePart(t) + u'_' + safePart(number) + u".xml";
}

std::optional<QString> archiveNameFromXml(const QString& xml) {
  static constexpr QStringView supplierOpen = u"<cac:AccountingSupplierParty>";
  static constexpr QStringView supplierClose = u"</cac:AccountingSupplierParty>";
  static constexpr QStringView dateOpen = u"<cbc:IssueDate>";
  static constexpr QStringView timeOpen = u"<cbc:IssueTime>";
  const QStringView s(xml);
  const qsizetype n = s.size();
  std::optional<QStringView> vat, number, date, time;
  // The supplier block runs from its first start tag to the first end tag after it
  // (`<cac:AccountingSupplierParty>([\s\S]*?)</cac:AccountingSupplierParty>`); the VAT number
  // is looked for inside it only.
  bool inSupplier = false, supplierSeen = false;
  for (qsizetype at = s.indexOf(u'<'); at >= 0; at = s.indexOf(u'<', at + 1)) {
    // Only tags of the cbc and cac prefixes matter; the rest are passed over on a few characters.
    const bool closing = at + 1 < n && s[at + 1] == u'/';
    const qsizetype p = at + 1 + (closing ? 1 : 0);
    if (p + 4 > n || s[p] != u'c' || (s[p + 1] != u'b' && s[p + 1] != u'a') || s[p + 2] != u'c' || s[p + 3] != u':')
      continue;
    const QStringView tag = s.mid(at);
    if (closing) {
      if (inSupplier && tag.startsWith(supplierClose)) {
        inSupplier = false;
        if (!vat) return std::nullopt;
      }
    } else if (!date && tag.startsWith(dateOpen)) {
      date = textBefore(s, at + dateOpen.size(), u"</cbc:IssueDate>");
    } else if (!time && tag.startsWith(timeOpen)) {
      time = textBefore(s, at + timeOpen.size(), u"</cbc:IssueTime>");
    } else if (!number && tag.startsWith(u"<cbc:ProfileID>")) {
      number = numberAt(s, at);
    } else if (!supplierSeen && tag.startsWith(supplierOpen)) {
      supplierSeen = inSupplier = true;
    } else if (inSupplier && !vat && tag.startsWith(u"<cac:PartyTaxScheme>")) {
      vat = companyIdAt(s, at);
    }
    if (vat && !inSupplier && number && date && time) break;
  }
  // A supplier block never closed holds no VAT number either.
  if (inSupplier || !vat || !number || !date || !time) return std::nullopt;
  return archiveFileName(vat->trimmed().toString(), date->trimmed().toString(), time->trimmed().toString(),
                         number->trimmed().toString());
}

}  // namespace dm::einv
