#include "document.h"

#include "exemptions.h"
#include "xml.h"

#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <stdexcept>

namespace dm::einv {
namespace {

const QString kSar = QStringLiteral("SAR");
const XmlAttributes kSarAttr = {{QStringLiteral("currencyID"), QStringLiteral("SAR")}};
const XmlAttributes kPceAttr = {{QStringLiteral("unitCode"), QStringLiteral("PCE")}};

bool isBlank(const QString& s) { return s.trimmed().isEmpty(); }
bool isBlank(const std::optional<QString>& s) { return !s || isBlank(*s); }
bool isEmpty(const std::optional<QString>& s) { return !s || s->isEmpty(); }

bool allDigits(const QString& s) {
  for (QChar c : s)
    if (c < u'0' || c > u'9') return false;
  return true;
}
bool digitsOfLength(const QString& s, qsizetype n) { return s.size() == n && allDigits(s); }

// ^3[0-9]{13}3$
bool validVat(const std::optional<QString>& vat) {
  return vat && digitsOfLength(*vat, 15) && vat->front() == u'3' && vat->back() == u'3';
}

// ^[A-Za-z0-9]{1,50}$
bool validForeignId(const std::optional<QString>& v) {
  if (!v || v->isEmpty() || v->size() > 50) return false;
  for (QChar c : *v) {
    const char16_t u = c.unicode();
    if (!((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9'))) return false;
  }
  return true;
}

void addOnce(QStringList& list, const QString& code) {
  if (!list.contains(code)) list.append(code);
}

// a * m / b rounded half away from zero, with a 128-bit product: a large line total times 10000
// or a large taxable amount times its rate must not overflow on the way.
int64_t mulDiv(int64_t a, int64_t m, int64_t b) {
  __int128 p = __int128(a) * m;
  const bool neg = p < 0;
  if (neg) p = -p;
  const __int128 q = (2 * p + b) / (2 * __int128(b));
  return int64_t(neg ? -q : q);
}

QString padded(int64_t v, int width) { return QString::number(v).rightJustified(width, u'0'); }

void writeTaxCategory(CanonicalXml& x, const QString& element, const QString& category, int64_t rate,
                      const std::optional<QString>& code, const std::optional<QString>& reason, bool schemes) {
  x.open(element);
  if (schemes) {
    x.leaf(u"cbc:ID", category,
           {{QStringLiteral("schemeAgencyID"), QStringLiteral("6")}, {QStringLiteral("schemeID"), QStringLiteral("UN/ECE 5305")}});
  } else {
    x.leaf(u"cbc:ID", category);
  }
  x.leaf(u"cbc:Percent", percent(rate));
  if (schemes && category != u"S" && !isEmpty(code)) {
    x.leaf(u"cbc:TaxExemptionReasonCode", *code);
    x.leaf(u"cbc:TaxExemptionReason", reason ? *reason : *code);
  }
  x.open(u"cac:TaxScheme");
  if (schemes) {
    x.leaf(u"cbc:ID", u"VAT",
           {{QStringLiteral("schemeAgencyID"), QStringLiteral("6")}, {QStringLiteral("schemeID"), QStringLiteral("UN/ECE 5153")}});
  } else {
    x.leaf(u"cbc:ID", u"VAT");
  }
  x.close(u"cac:TaxScheme");
  x.close(element);
}

void writeParty(CanonicalXml& x, const ZParty& p, bool isBuyer) {
  x.open(u"cac:Party");
  if (p.idScheme && !isEmpty(p.idValue)) {
    x.open(u"cac:PartyIdentification");
    x.leaf(u"cbc:ID", *p.idValue, {{QStringLiteral("schemeID"), *p.idScheme}});
    x.close(u"cac:PartyIdentification");
  }
  if (p.address) {
    const ZAddress& a = *p.address;
    x.open(u"cac:PostalAddress");
    const auto field = [&x](QStringView name, const QString& v) {
      const QString t = v.trimmed();
      if (!t.isEmpty()) x.leaf(name, t);
    };
    field(u"cbc:StreetName", a.street);
    field(u"cbc:BuildingNumber", a.buildingNo);
    if (a.additionalNo) field(u"cbc:PlotIdentification", *a.additionalNo);
    field(u"cbc:CitySubdivisionName", a.district);
    field(u"cbc:CityName", a.city);
    field(u"cbc:PostalZone", a.postalCode);
    x.open(u"cac:Country");
    x.leaf(u"cbc:IdentificationCode", a.country);
    x.close(u"cac:Country");
    x.close(u"cac:PostalAddress");
  }
  if (!isEmpty(p.vatNumber)) {
    x.open(u"cac:PartyTaxScheme");
    x.leaf(u"cbc:CompanyID", *p.vatNumber);
    x.open(u"cac:TaxScheme");
    x.leaf(u"cbc:ID", u"VAT");
    x.close(u"cac:TaxScheme");
    x.close(u"cac:PartyTaxScheme");
  } else if (isBuyer) {
    x.open(u"cac:PartyTaxScheme");
    x.open(u"cac:TaxScheme");
    x.leaf(u"cbc:ID", u"VAT");
    x.close(u"cac:TaxScheme");
    x.close(u"cac:PartyTaxScheme");
  }
  x.open(u"cac:PartyLegalEntity");
  x.leaf(u"cbc:RegistrationName", p.name);
  x.close(u"cac:PartyLegalEntity");
  x.close(u"cac:Party");
}

void writeLine(CanonicalXml& x, const LineAmounts& a) {
  const ZLine& l = a.line;
  x.open(u"cac:InvoiceLine");
  x.leaf(u"cbc:ID", QString::number(l.lineNo));
  x.leaf(u"cbc:InvoicedQuantity", quantity(l.quantity), kPceAttr);
  x.leaf(u"cbc:LineExtensionAmount", money(a.net), kSarAttr);
  x.open(u"cac:TaxTotal");
  x.leaf(u"cbc:TaxAmount", money(a.vat), kSarAttr);
  x.leaf(u"cbc:RoundingAmount", money(a.net + a.vat), kSarAttr);
  x.close(u"cac:TaxTotal");
  x.open(u"cac:Item");
  x.leaf(u"cbc:Name", l.name);
  writeTaxCategory(x, QStringLiteral("cac:ClassifiedTaxCategory"), l.vatCategory, l.vatRate, std::nullopt,
                   std::nullopt, false);
  x.close(u"cac:Item");
  x.open(u"cac:Price");
  // The unit price must multiply back to the line net exactly; when it cannot, the price is
  // given for the whole quantity. A quantity of zero (an incomplete line) takes the second form
  // rather than dividing by it.
  if (l.quantity > 0 && (__int128(a.net) * 1000) % l.quantity == 0) {
    x.leaf(u"cbc:PriceAmount", money(int64_t(__int128(a.net) * 1000 / l.quantity)), kSarAttr);
  } else {
    x.leaf(u"cbc:PriceAmount", money(a.net), kSarAttr);
    x.leaf(u"cbc:BaseQuantity", quantity(l.quantity), kPceAttr);
  }
  x.close(u"cac:Price");
  x.close(u"cac:InvoiceLine");
}

}  // namespace

// ---- small formats ------------------------------------------------------------------------

QString docKindCode(DocKind kind) {
  switch (kind) {
    case DocKind::invoice: return QStringLiteral("388");
    case DocKind::creditNote: return QStringLiteral("381");
    case DocKind::debitNote: return QStringLiteral("383");
  }
  return {};
}

QString docKindToString(DocKind kind) {
  switch (kind) {
    case DocKind::invoice: return QStringLiteral("DocKind.invoice");
    case DocKind::creditNote: return QStringLiteral("DocKind.creditNote");
    case DocKind::debitNote: return QStringLiteral("DocKind.debitNote");
  }
  return {};
}

int64_t roundDiv(int64_t a, int64_t b) {
  if (a < 0) return -roundDiv(-a, b);
  return (2 * a + b) / (2 * b);
}

QString paymentMeansCode(const QString& method) {
  if (method == u"cash") return QStringLiteral("10");
  if (method == u"mada" || method == u"credit_card" || method == u"applepay") return QStringLiteral("48");
  if (method == u"transfer") return QStringLiteral("42");
  return QStringLiteral("1");
}

QString jsonText(const Json& v) {
  if (v.is_string()) return dm::qstr(v.get_ref<const std::string&>());
  if (v.is_number_integer()) return QString::number(v.get<int64_t>());
  if (v.is_number_unsigned()) return QString::number(v.get<uint64_t>());
  if (v.is_number_float()) {
    const double d = v.get<double>();
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
  }
  if (v.is_boolean()) return v.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
  if (v.is_null()) return {};
  return dm::qstr(v.dump());
}

std::optional<QString> blank(const Json* value) {
  if (!value || value->is_null()) return std::nullopt;
  const QString t = jsonText(*value).trimmed();
  if (t.isEmpty()) return std::nullopt;
  return t;
}

QString money(int64_t halalas) {
  const bool neg = halalas < 0;
  const uint64_t a = neg ? uint64_t(0) - uint64_t(halalas) : uint64_t(halalas);
  QString s = neg ? QStringLiteral("-") : QString();
  s += QString::number(a / 100);
  s += u'.';
  s += QString::number(a % 100).rightJustified(2, u'0');
  return s;
}

QString quantity(int64_t v) {
  const bool neg = v < 0;
  const uint64_t a = neg ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  QString s = neg ? QStringLiteral("-") : QString();
  s += QString::number(a / 1000);
  if (a % 1000 != 0) {
    QString frac = QString::number(a % 1000).rightJustified(3, u'0');
    while (frac.endsWith(u'0')) frac.chop(1);
    s += u'.';
    s += frac;
  }
  return s;
}

// Basis points print like halalas: a whole part and exactly two decimals.
QString percent(int64_t bp) { return money(bp); }

QDateTime riyadh(const QDateTime& instant) {
  QDateTime utc = instant.toUTC();
  utc = utc.addSecs(3 * 3600);
  return utc;
}

QString isoDate(const QDateTime& t) {
  const QDate d = t.date();
  return padded(d.year(), 4) + u'-' + padded(d.month(), 2) + u'-' + padded(d.day(), 2);
}

QString isoTime(const QDateTime& t) {
  const QTime tm = t.time();
  return padded(tm.hour(), 2) + u':' + padded(tm.minute(), 2) + u':' + padded(tm.second(), 2);
}

// ---- address ------------------------------------------------------------------------------

ZAddress ZAddress::fromJson(const Json& map) {
  ZAddress a;
  if (!map.is_object()) return a;
  const auto get = [&map](const char* key) -> const Json* {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
  };
  const auto text = [&](const char* key) -> QString {
    const Json* v = get(key);
    return v ? jsonText(*v) : QString();
  };
  a.street = text("street");
  a.buildingNo = get("building_no") ? text("building_no") : text("building");
  a.additionalNo = get("additional_no") ? blank(get("additional_no")) : blank(get("additional"));
  a.district = text("district");
  a.city = text("city");
  a.postalCode = text("postal_code");
  a.country = blank(get("country")).value_or(QStringLiteral("SA"));
  return a;
}

QStringList ZAddress::problems() const {
  QStringList p;
  if (country != u"SA") {
    if (isBlank(street)) p << QStringLiteral("street");
    if (isBlank(city)) p << QStringLiteral("city");
    const bool twoCaps = country.size() == 2 && country[0] >= u'A' && country[0] <= u'Z' && country[1] >= u'A' &&
                         country[1] <= u'Z';
    if (!twoCaps) p << QStringLiteral("country");
    return p;
  }
  if (isBlank(street)) p << QStringLiteral("street");
  if (!digitsOfLength(buildingNo, 4)) p << QStringLiteral("building_no");
  if (additionalNo && !digitsOfLength(*additionalNo, 4)) p << QStringLiteral("additional_no");
  if (isBlank(district)) p << QStringLiteral("district");
  if (isBlank(city)) p << QStringLiteral("city");
  if (!digitsOfLength(postalCode, 5)) p << QStringLiteral("postal_code");
  return p;
}

// ---- totals -------------------------------------------------------------------------------

namespace {
void setOnce(std::optional<int64_t>& slot, int64_t v, const char* name) {
  if (slot) throw std::logic_error(name);
  slot = v;
}
}  // namespace

void Totals::setLineExtension(int64_t v) { setOnce(lineExtension_, v, "lineExtension"); }
void Totals::setTax(int64_t v) { setOnce(tax_, v, "tax"); }
void Totals::setPayable(int64_t v) { setOnce(payable_, v, "payable"); }

ZatcaDocument::ZatcaDocument(DocumentFields fields) : f_(std::move(fields)) {
  int64_t lineExtension = 0;
  int64_t grossSum = 0;
  totals_.amounts.reserve(f_.lines.size());
  for (const ZLine& l : f_.lines) {
    // A rate of -100 % or below has no meaning; it is kept from dividing by zero or less.
    const int64_t divisor = std::max<int64_t>(l.vatRate + 10000, 1);
    LineAmounts a{l, mulDiv(l.lineTotal, 10000, divisor), 0};
    a.vat = mulDiv(l.vatRate, a.net, 10000);
    const QString key = l.vatCategory + u'|' + QString::number(l.vatRate) + u'|' + l.exemptionCode.value_or(QString());
    auto it = std::find_if(totals_.categories.begin(), totals_.categories.end(),
                           [&key](const auto& e) { return e.first == key; });
    if (it == totals_.categories.end()) {
      totals_.categories.push_back({key, CategoryTotal{l.vatCategory, l.vatRate, l.exemptionCode, l.exemptionReason, 0}});
      it = std::prev(totals_.categories.end());
    }
    it->second.taxable += a.net;
    lineExtension += a.net;
    grossSum += l.lineTotal;
    totals_.amounts.push_back(std::move(a));
  }
  totals_.setLineExtension(lineExtension);
  int64_t tax = 0;
  for (const auto& [key, c] : totals_.categories) tax += mulDiv(c.taxable, c.rate, 10000);
  totals_.setTax(tax);
  totals_.setPayable(f_.payableHalalas.value_or(grossSum));
}

QStringList ZatcaDocument::problems() const {
  QStringList p;
  const ZParty& seller = f_.seller;
  if (f_.lines.empty()) addOnce(p, QStringLiteral("no_lines"));
  if (!validVat(seller.vatNumber)) addOnce(p, QStringLiteral("seller_vat"));
  if (seller.name.toUtf8().size() > 255) addOnce(p, QStringLiteral("seller_name_too_long"));

  const auto hasLine = [this](auto pred) {
    return std::any_of(f_.lines.begin(), f_.lines.end(), pred);
  };
  const bool exportLine = hasLine([](const ZLine& l) { return l.exemptionCode && isExportCode(*l.exemptionCode); });
  if (f_.exportInvoice) {
    if (!f_.standard) addOnce(p, QStringLiteral("export_simplified"));
    if (f_.kind == DocKind::invoice && !exportLine) addOnce(p, QStringLiteral("export_line"));
    if (f_.buyer) {
      if (!isEmpty(f_.buyer->vatNumber)) addOnce(p, QStringLiteral("export_buyer_vat"));
      static const QStringList schemes = {"TIN", "CRN", "MOM", "MLS", "700", "SAG", "NAT", "GCC", "IQA", "PAS", "OTH"};
      if (!f_.buyer->idScheme || !schemes.contains(*f_.buyer->idScheme) || !validForeignId(f_.buyer->idValue))
        addOnce(p, QStringLiteral("buyer_id"));
    }
  } else if (exportLine) {
    addOnce(p, QStringLiteral("export_flag"));
  }

  // Within one non-standard category every line must give the same exemption code.
  {
    std::vector<std::pair<QString, std::optional<QString>>> seen;
    for (const ZLine& l : f_.lines) {
      if (l.vatCategory == u"S") continue;
      for (const auto& [cat, code] : seen) {
        if (cat == l.vatCategory && code != l.exemptionCode) {
          addOnce(p, QStringLiteral("vat_reasons_mixed"));
          break;
        }
      }
      seen.emplace_back(l.vatCategory, l.exemptionCode);
    }
  }

  if (!seller.address) {
    addOnce(p, QStringLiteral("seller_address"));
  } else {
    for (const QString& c : seller.address->problems()) addOnce(p, u"seller_" + c);
  }
  if (!seller.idScheme || isEmpty(seller.idValue)) addOnce(p, QStringLiteral("seller_id"));

  if (hasLine([](const ZLine& l) { return l.exemptionCode && needsNationalId(*l.exemptionCode); })) {
    if (!f_.buyer || isBlank(f_.buyer->name)) addOnce(p, QStringLiteral("buyer_name"));
    if (!f_.buyer || f_.buyer->idScheme != u"NAT" || !isCitizenId(f_.buyer->idValue))
      addOnce(p, QStringLiteral("buyer_national_id"));
  }

  if (f_.standard) {
    if (!f_.buyer) {
      addOnce(p, QStringLiteral("buyer"));
    } else {
      if (!f_.buyer->address) {
        addOnce(p, QStringLiteral("buyer_address"));
      } else {
        for (const QString& c : f_.buyer->address->problems()) addOnce(p, u"buyer_" + c);
      }
      if (isEmpty(f_.buyer->vatNumber) && isEmpty(f_.buyer->idValue)) addOnce(p, QStringLiteral("buyer_id"));
    }
  }

  if (f_.kind != DocKind::invoice) {
    if (isEmpty(f_.billingReference)) addOnce(p, QStringLiteral("billing_reference"));
    if (isBlank(f_.reason)) addOnce(p, QStringLiteral("reason"));
  }

  for (const ZLine& l : f_.lines) {
    const QString n = QString::number(l.lineNo);
    if (l.lineTotal < 1 || l.quantity < 1) p << (u"line_" + n + u"_amount");
    if (l.vatCategory != u"S" && isEmpty(l.exemptionCode)) p << (u"line_" + n + u"_exemption");
  }
  return p;
}

QDateTime ZatcaDocument::localTime() const { return riyadh(f_.issuedAt); }
QString ZatcaDocument::issueDate() const { return isoDate(localTime()); }
QString ZatcaDocument::issueTime() const { return isoTime(localTime()); }
QString ZatcaDocument::timestamp() const { return issueDate() + u'T' + issueTime(); }

QString ZatcaDocument::render(const RenderOptions& o) const {
  CanonicalXml x;
  x.reserve(3000 + qsizetype(f_.lines.size()) * 900 + (o.ublExtensions ? o.ublExtensions->size() : 0));
  const bool final = !o.forHash;
  const QString date = issueDate();

  if (final) x.raw(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  x.open(u"Invoice",
         {{QStringLiteral("xmlns"), QStringLiteral("urn:oasis:names:specification:ubl:schema:xsd:Invoice-2")},
          {QStringLiteral("xmlns:cac"),
           QStringLiteral("urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2")},
          {QStringLiteral("xmlns:cbc"), QStringLiteral("urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2")},
          {QStringLiteral("xmlns:ext"),
           QStringLiteral("urn:oasis:names:specification:ubl:schema:xsd:CommonExtensionComponents-2")}});
  if (final && o.ublExtensions) x.raw(*o.ublExtensions);
  x.leaf(u"cbc:ProfileID", u"reporting:1.0");
  x.leaf(u"cbc:ID", f_.number);
  x.leaf(u"cbc:UUID", f_.uuid);
  x.leaf(u"cbc:IssueDate", date);
  x.leaf(u"cbc:IssueTime", issueTime());
  const QString typeName = !f_.standard ? QStringLiteral("0200000")
                           : f_.exportInvoice ? QStringLiteral("0100100")
                                              : QStringLiteral("0100000");
  x.leaf(u"cbc:InvoiceTypeCode", docKindCode(f_.kind), {{QStringLiteral("name"), typeName}});
  x.leaf(u"cbc:DocumentCurrencyCode", kSar);
  x.leaf(u"cbc:TaxCurrencyCode", kSar);
  if (f_.kind != DocKind::invoice) {
    x.open(u"cac:BillingReference");
    x.open(u"cac:InvoiceDocumentReference");
    x.leaf(u"cbc:ID", f_.billingReference.value_or(QString()));
    x.close(u"cac:InvoiceDocumentReference");
    x.close(u"cac:BillingReference");
  }
  const XmlAttributes textPlain = {{QStringLiteral("mimeCode"), QStringLiteral("text/plain")}};
  x.open(u"cac:AdditionalDocumentReference");
  x.leaf(u"cbc:ID", u"ICV");
  x.leaf(u"cbc:UUID", QString::number(f_.icv));
  x.close(u"cac:AdditionalDocumentReference");
  x.open(u"cac:AdditionalDocumentReference");
  x.leaf(u"cbc:ID", u"PIH");
  x.open(u"cac:Attachment");
  x.leaf(u"cbc:EmbeddedDocumentBinaryObject", f_.previousHash, textPlain);
  x.close(u"cac:Attachment");
  x.close(u"cac:AdditionalDocumentReference");
  if (final && o.qr) {
    x.open(u"cac:AdditionalDocumentReference");
    x.leaf(u"cbc:ID", u"QR");
    x.open(u"cac:Attachment");
    x.leaf(u"cbc:EmbeddedDocumentBinaryObject", *o.qr, textPlain);
    x.close(u"cac:Attachment");
    x.close(u"cac:AdditionalDocumentReference");
  }
  if (final && o.ublExtensions) {
    x.open(u"cac:Signature");
    x.leaf(u"cbc:ID", u"urn:oasis:names:specification:ubl:signature:Invoice");
    x.leaf(u"cbc:SignatureMethod", u"urn:oasis:names:specification:ubl:dsig:enveloped:xades");
    x.close(u"cac:Signature");
  }
  x.open(u"cac:AccountingSupplierParty");
  writeParty(x, f_.seller, false);
  x.close(u"cac:AccountingSupplierParty");
  x.open(u"cac:AccountingCustomerParty");
  if (f_.buyer) writeParty(x, *f_.buyer, true);
  x.close(u"cac:AccountingCustomerParty");
  if (f_.standard) {
    x.open(u"cac:Delivery");
    x.leaf(u"cbc:ActualDeliveryDate", date);
    x.close(u"cac:Delivery");
  }

  QStringList codes;
  for (const QString& c : f_.paymentCodes)
    if (!codes.contains(c)) codes << c;
  if (codes.isEmpty()) codes << QStringLiteral("10");
  for (qsizetype i = 0; i < codes.size(); ++i) {
    x.open(u"cac:PaymentMeans");
    x.leaf(u"cbc:PaymentMeansCode", codes[i]);
    if (i == 0 && f_.kind != DocKind::invoice) x.leaf(u"cbc:InstructionNote", f_.reason.value_or(QString()).trimmed());
    x.close(u"cac:PaymentMeans");
  }

  const Totals& t = totals_;
  x.open(u"cac:TaxTotal");
  x.leaf(u"cbc:TaxAmount", money(t.tax()), kSarAttr);
  x.close(u"cac:TaxTotal");
  x.open(u"cac:TaxTotal");
  x.leaf(u"cbc:TaxAmount", money(t.tax()), kSarAttr);
  for (const auto& [key, c] : t.categories) {
    x.open(u"cac:TaxSubtotal");
    x.leaf(u"cbc:TaxableAmount", money(c.taxable), kSarAttr);
    x.leaf(u"cbc:TaxAmount", money(mulDiv(c.taxable, c.rate, 10000)), kSarAttr);
    writeTaxCategory(x, QStringLiteral("cac:TaxCategory"), c.category, c.rate, c.exemptionCode, c.exemptionReason, true);
    x.close(u"cac:TaxSubtotal");
  }
  x.close(u"cac:TaxTotal");

  x.open(u"cac:LegalMonetaryTotal");
  x.leaf(u"cbc:LineExtensionAmount", money(t.lineExtension()), kSarAttr);
  x.leaf(u"cbc:TaxExclusiveAmount", money(t.lineExtension()), kSarAttr);
  x.leaf(u"cbc:TaxInclusiveAmount", money(t.taxInclusive()), kSarAttr);
  x.leaf(u"cbc:AllowanceTotalAmount", u"0.00", kSarAttr);
  x.leaf(u"cbc:PrepaidAmount", u"0.00", kSarAttr);
  if (t.payable() != t.lineExtension() + t.tax()) x.leaf(u"cbc:PayableRoundingAmount", money(t.rounding()), kSarAttr);
  x.leaf(u"cbc:PayableAmount", money(t.payable()), kSarAttr);
  x.close(u"cac:LegalMonetaryTotal");

  for (const LineAmounts& a : t.amounts) writeLine(x, a);
  x.close(u"Invoice");
  return x.toString();
}

}  // namespace dm::einv
