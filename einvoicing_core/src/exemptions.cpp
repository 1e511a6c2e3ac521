/*
 * Holds the fixed table of VAT exemption reasons, finds entries by code and checks identity
 * numbers. The table is built on first use and lookups return pointers into it, while the two code
 * predicates compare with literals and never consult it. The citizen test builds on the checksum
 * test; the scheme test looks at length, digits and first digit but computes no checksum. Bad
 * input gives false or nullptr rather than an exception.
 */
#include "exemptions.h"

#include <algorithm>

namespace dm::einv {

const std::vector<VatExemption>& vatExemptionReasons() {
  // Being static and const, the table never moves or changes after the first call, so the pointers
  // vatExemption hands out stay usable and must not be deleted by the caller.
  static const std::vector<VatExemption> table = {
      {"VATEX-SA-29", "E", "Financial services mentioned in Article 29 of the VAT Regulations",
       QStringLiteral("الخدمات المالية")},
      {"VATEX-SA-29-7", "E", "Life insurance services mentioned in Article 29 of the VAT Regulations",
       QStringLiteral("عقد تأمين على الحياة")},
      {"VATEX-SA-30", "E", "Real estate transactions mentioned in Article 30 of the VAT Regulations",
       QStringLiteral("التوريدات العقارية المعفاة من الضريبة")},
      {"VATEX-SA-32", "Z", "Export of goods", QStringLiteral("صادرات السلع من المملكة")},
      {"VATEX-SA-33", "Z", "Export of services", QStringLiteral("صادرات الخدمات من المملكة")},
      {"VATEX-SA-34-1", "Z", "The international transport of Goods", QStringLiteral("النقل الدولي للسلع")},
      {"VATEX-SA-34-2", "Z", "international transport of passengers", QStringLiteral("النقل الدولي للركاب")},
      {"VATEX-SA-34-3", "Z",
       "services directly connected and incidental to a Supply of international passenger transport",
       QStringLiteral("الخدمات المرتبطة مباشرة أو عرضياً بتوريد النقل الدولي للركاب")},
      {"VATEX-SA-34-4", "Z", "Supply of a qualifying means of transport",
       QStringLiteral("توريد وسائل النقل المؤهلة")},
      {"VATEX-SA-34-5", "Z",
       "Any services relating to Goods or passenger transportation, as defined in article twenty five of "
       "these Regulations",
       QStringLiteral("الخدمات ذات الصلة بنقل السلع أو الركاب، وفقاً للتعريف الوارد في المادة الخامسة "
                      "والعشرين من اللائحة التنفيذية لنظام ضريبة القيمة المضافة")},
      {"VATEX-SA-35", "Z", "Medicines and medical equipment", QStringLiteral("الأدوية والمعدات الطبية")},
      {"VATEX-SA-36", "Z", "Qualifying metals", QStringLiteral("المعادن المؤهلة")},
      {"VATEX-SA-EDU", "Z", "Private education to citizen",
       QStringLiteral("الخدمات التعليمية الخاصة للمواطنين")},
      {"VATEX-SA-HEA", "Z", "Private healthcare to citizen", QStringLiteral("الخدمات الصحية الخاصة للمواطنين")},
      {"VATEX-SA-MLTRY", "Z", "supply of qualified military goods",
       QStringLiteral("توريد السلع العسكرية المؤهلة")},
      {"VATEX-SA-OOS", "O", "Reason is free text, to be provided by the taxpayer on case to case basis.",
       QStringLiteral("السبب يتم تزويده من قبل المكلف على أساس كل حالة على حدة")},
  };
  return table;
}

const VatExemption* vatExemption(const QString& code) {
  const auto& t = vatExemptionReasons();
  // The whole code must match, including case: "VATEX-SA-29" does not find "VATEX-SA-29-7".
  const auto it = std::find_if(t.begin(), t.end(), [&](const VatExemption& e) { return e.code == code; });
  return it == t.end() ? nullptr : &*it;
}

// These literals repeat the table's spelling, so a code changed there must be changed here too.
bool needsNationalId(const QString& code) { return code == u"VATEX-SA-EDU" || code == u"VATEX-SA-HEA"; }

bool isExportCode(const QString& code) { return code == u"VATEX-SA-32" || code == u"VATEX-SA-33"; }

bool saudiIdChecksumOk(const QString& text) {
  if (text.size() != 10) return false;
  int sum = 0;
  for (int i = 0; i < 10; ++i) {
    const QChar c = text[i];
    // A range test instead of QChar::isDigit, which also accepts Arabic-Indic digits; for those
    // the subtraction below would not give 0 to 9.
    if (c < u'0' || c > u'9') return false;
    const int d = c.unicode() - u'0';
    if (i % 2 == 0) {  // 1st, 3rd, ... counting from 1
      // A doubled digit counts as the sum of its own digits: 7 gives 14, which adds 1 + 4 = 5.
      const int p = 2 * d;
      sum += p / 10 + p % 10;
    } else {
      sum += d;
    }
  }
  // For "1000000008" the leading 1 adds 2 and the final 8 adds 8, giving 10, which passes.
  return sum % 10 == 0;
}

bool isCitizenId(const std::optional<QString>& text) {
  // The size test must come before front(), which needs a non-empty string.
  return text && text->size() == 10 && text->front() == u'1' && saudiIdChecksumOk(*text);
}

bool schemeIdFormatOk(const QString& scheme, const QString& value) {
  char first = 0;  // the digit the value must begin with, 0 for any
  if (scheme == u"TIN") first = '3';
  else if (scheme == u"700") first = '7';
  else if (scheme == u"NAT") first = '1';
  else if (scheme == u"IQA") first = '2';
  else if (scheme != u"CRN") return true;
  if (value.size() != 10) return false;
  for (const QChar c : value)
    if (c < u'0' || c > u'9') return false;
  // The size test above guarantees that front() exists. CRN arrives here with first still 0, so
  // its leading digit is free.
  return first == 0 || value.front() == QLatin1Char(first);
}

}  // namespace dm::einv
