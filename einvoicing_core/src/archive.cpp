#include "archive.h"

#include <QRegularExpression>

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

std::optional<QString> firstCapture(const QRegularExpression& re, const QString& text) {
  const auto m = re.match(text);
  if (!m.hasMatch()) return std::nullopt;
  return m.captured(1);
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
  static const QRegularExpression supplier(
      QStringLiteral("<cac:AccountingSupplierParty>([\\s\\S]*?)</cac:AccountingSupplierParty>"));
  static const QRegularExpression vatRe(
      QStringLiteral("<cac:PartyTaxScheme>\\s*<cbc:CompanyID>([^<]+)</cbc:CompanyID>"));
  static const QRegularExpression numberRe(
      QStringLiteral("<cbc:ProfileID>[^<]*</cbc:ProfileID>\\s*<cbc:ID>([^<]+)</cbc:ID>"));
  static const QRegularExpression dateRe(QStringLiteral("<cbc:IssueDate>([^<]+)</cbc:IssueDate>"));
  static const QRegularExpression timeRe(QStringLiteral("<cbc:IssueTime>([^<]+)</cbc:IssueTime>"));

  const auto block = firstCapture(supplier, xml);
  if (!block) return std::nullopt;
  const auto vat = firstCapture(vatRe, block->trimmed());
  const auto number = firstCapture(numberRe, xml);
  const auto date = firstCapture(dateRe, xml);
  const auto time = firstCapture(timeRe, xml);
  if (!vat || !number || !date || !time) return std::nullopt;
  return archiveFileName(vat->trimmed(), date->trimmed(), time->trimmed(), number->trimmed());
}

}  // namespace dm::einv
