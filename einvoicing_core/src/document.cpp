/*
 * Turns the fields of one sale into rounded totals, a list of problem codes and the invoice XML.
 * The ZatcaDocument constructor does the arithmetic once, in integers (halalas, thousandths of a
 * unit, basis points), and later calls only read those results. problems() names what is missing
 * or malformed but blocks nothing: rendering neither calls it nor depends on it. renderXml()
 * writes the text used for the hash and records two byte offsets in it; finalForm() then splices
 * the signature parts and the QR reference in at those offsets, leaving the hashed text itself
 * unchanged.
 */
#include "document.h"

#include "exemptions.h"
#include "xml.h"

#include <QLocale>
#include <QStringDecoder>
#include <QTimeZone>

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace dm::einv {
namespace {

// Only elements written through leaf() take their currency from here. writeLine() and some fixed
// runs in renderXml() spell SAR out in their markup, so the places have to change together.
const XmlAttributes kSarAttr = {{"currencyID", u"SAR"}};
const XmlAttributes kPceAttr = {{"unitCode", u"PCE"}};
const XmlAttributes kTextPlain = {{"mimeCode", u"text/plain"}};

// Blank and empty differ: a text of spaces is blank but not empty. For an optional, a missing
// value counts as both.
bool isBlank(const QString& s) { return s.trimmed().isEmpty(); }
bool isBlank(const std::optional<QString>& s) { return !s || isBlank(*s); }
bool isEmpty(const std::optional<QString>& s) { return !s || s->isEmpty(); }

// Accepts ASCII digits only, so Arabic-Indic digits fail, which QChar::isDigit() would let
// through. An empty text passes, which is why callers check the length as well.
bool allDigits(const QString& s) {
  for (QChar c : s)
    if (c < u'0' || c > u'9') return false;
  return true;
}
bool digitsOfLength(const QString& s, qsizetype n) { return s.size() == n && allDigits(s); }

// ^3[0-9]{13}3$
bool validVat(const std::optional<QString>& vat) {
  // The length test comes before front() and back(), so neither is called on an empty text.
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

// Keeps the order in which codes were first found. Two rules may report the same code: buyer_id
// can come from the export check and again from the standard invoice check.
void addOnce(QStringList& list, const QString& code) {
  if (!list.contains(code)) list.append(code);
}

// a * m / b rounded half away from zero, with a 128-bit product: a large line total times 10000
// or a large taxable amount times its rate must not overflow on the way.
int64_t mulDiv(int64_t a, int64_t m, int64_t b) {
  // Sale-sized values fit in 64 bits all the way, where division is several times cheaper.
  constexpr int64_t kSmall = int64_t(1) << 30;
  // With both factors below 2^30 the product stays under 2^60, so doubling it and adding b still
  // fits in 64 bits.
  if (a > -kSmall && a < kSmall && m > -kSmall && m < kSmall && b > 0 && b < kSmall) {
    int64_t q = a * m;
    const bool neg = q < 0;
    // Adding half the divisor rounds to nearest, and working on the magnitude makes halves move
    // away from zero on both sides. For 333 * 1500 / 10000 this is (999000 + 10000) / 20000 = 50,
    // for an exact value of 49.95.
    q = (2 * (neg ? -q : q) + b) / (2 * b);
    return neg ? -q : q;
  }
  // The same formula for large values. The divisor has to be positive, which callers ensure by
  // passing 10000 or a divisor held to at least 1.
  __int128 p = __int128(a) * m;
  const bool neg = p < 0;
  if (neg) p = -p;
  const __int128 q = (2 * p + b) / (2 * __int128(b));
  return int64_t(neg ? -q : q);
}

// Pads on the left and never cuts: a number longer than the width keeps all its digits.
QString padded(int64_t v, int width) { return QString::number(v).rightJustified(width, u'0'); }

// A number's text on the stack: the renderer writes thousands of them per large document, and
// none needs a string of its own.
class NumText {
 public:
  // The view points into this object's own buffer, so it must not outlive the NumText. Passing a
  // temporary straight to leaf() or text() is fine, since it lives until the call ends.
  std::string_view view() const { return {buf_, len_}; }
  operator std::string_view() const { return view(); }

  static NumText integer(int64_t v) {
    NumText t;
    // The longest 64-bit value takes 20 characters with its sign, so the buffer is large enough
    // and the error code of to_chars need not be read.
    t.len_ = size_t(std::to_chars(t.buf_, t.buf_ + sizeof t.buf_, v).ptr - t.buf_);
    return t;
  }
  // sign, whole part, then `places` decimals; trailing zero decimals (and a bare point) dropped
  // when `trim` is set.
  template <int places, bool trim>
  static NumText scaled(int64_t v) {
    constexpr uint64_t unit = places == 2 ? 100 : 1000;
    static_assert(places == 2 || places == 3);
    NumText t;
    char* p = t.buf_;
    const bool neg = v < 0;
    // Negating in unsigned arithmetic is defined even for the smallest int64_t, whose positive
    // counterpart does not exist as a signed value.
    const uint64_t a = neg ? uint64_t(0) - uint64_t(v) : uint64_t(v);
    // The sign is written separately because a whole part of zero would lose it: -5 with two
    // places has to read -0.05.
    if (neg) *p++ = '-';
    p = std::to_chars(p, t.buf_ + sizeof t.buf_, a / unit).ptr;
    uint64_t frac = a % unit;
    if (!(trim && frac == 0)) {
      *p++ = '.';
      char* digits = p;
      // Filled from the right so that the fraction keeps its leading zeros: 5 out of 100 becomes
      // 05.
      for (int i = places - 1; i >= 0; --i, frac /= 10) digits[i] = char('0' + frac % 10);
      p += places;
      // With trim set, this point is reached only for a non-zero fraction, so the loop stops at a
      // digit before it gets to the point. 1500 thousandths become 1.5, and 2000 skipped this
      // block and read 2.
      if (trim)
        while (p[-1] == '0') --p;
    }
    t.len_ = size_t(p - t.buf_);
    return t;
  }

 private:
  char buf_[32];
  size_t len_ = 0;
};

NumText moneyText(int64_t halalas) { return NumText::scaled<2, false>(halalas); }
NumText quantityText(int64_t thousandths) { return NumText::scaled<3, true>(thousandths); }
NumText percentText(int64_t bp) { return NumText::scaled<2, false>(bp); }

void writeTaxCategory(CanonicalXml& x, std::string_view element, const QString& category, int64_t rate,
                      const std::optional<QString>& code, const std::optional<QString>& reason, bool schemes) {
  x.open(element);
  if (schemes) {
    x.leaf("cbc:ID", category, {{"schemeAgencyID", u"6"}, {"schemeID", u"UN/ECE 5305"}});
  } else {
    x.leaf("cbc:ID", category);
  }
  x.leaf("cbc:Percent", percentText(rate));
  // Category S never carries an exemption, even if the line gave a code. For other categories a
  // missing reason text is replaced by the code itself.
  if (schemes && category != u"S" && !isEmpty(code)) {
    x.leaf("cbc:TaxExemptionReasonCode", *code);
    x.leaf("cbc:TaxExemptionReason", reason ? *reason : *code);
  }
  x.open("cac:TaxScheme");
  if (schemes) {
    x.leaf("cbc:ID", "VAT", {{"schemeAgencyID", u"6"}, {"schemeID", u"UN/ECE 5153"}});
  } else {
    x.leaf("cbc:ID", "VAT");
  }
  x.close("cac:TaxScheme");
  x.close(element);
}

void writeParty(CanonicalXml& x, const ZParty& p, bool isBuyer) {
  x.open("cac:Party");
  // An identifier is written only when both its scheme and its value are there; half of the pair
  // is dropped silently.
  if (p.idScheme && !isEmpty(p.idValue)) {
    x.open("cac:PartyIdentification");
    x.leaf("cbc:ID", *p.idValue, {{"schemeID", *p.idScheme}});
    x.close("cac:PartyIdentification");
  }
  if (p.address) {
    const ZAddress& a = *p.address;
    x.open("cac:PostalAddress");
    // Blank parts leave their element out instead of writing an empty one, so an incomplete
    // address still renders. ZAddress::problems() is what reports the gap.
    const auto field = [&x](std::string_view name, const QString& v) {
      const QString t = v.trimmed();
      if (!t.isEmpty()) x.leaf(name, t);
    };
    field("cbc:StreetName", a.street);
    field("cbc:BuildingNumber", a.buildingNo);
    if (a.additionalNo) field("cbc:PlotIdentification", *a.additionalNo);
    field("cbc:CitySubdivisionName", a.district);
    field("cbc:CityName", a.city);
    field("cbc:PostalZone", a.postalCode);
    x.open("cac:Country");
    x.leaf("cbc:IdentificationCode", a.country);
    x.close("cac:Country");
    x.close("cac:PostalAddress");
  }
  if (!isEmpty(p.vatNumber)) {
    x.open("cac:PartyTaxScheme");
    x.leaf("cbc:CompanyID", *p.vatNumber);
    // This run also closes the cac:PartyTaxScheme opened above, so no close() follows it.
    x.raw("<cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme>");
  } else if (isBuyer) {
    // A buyer without a VAT number still gets the tax scheme, only without a CompanyID. A seller
    // without one gets no such element at all.
    x.raw("<cac:PartyTaxScheme><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme>");
  }
  x.open("cac:PartyLegalEntity");
  x.leaf("cbc:RegistrationName", p.name);
  x.close("cac:PartyLegalEntity");
  x.close("cac:Party");
}

// A line is the bulk of a large document: its fixed markup is written in runs rather than tag
// by tag. The result is the same as writing each element with leaf().
void writeLine(CanonicalXml& x, const LineAmounts& a) {
  const ZLine& l = a.line;
  x.raw("<cac:InvoiceLine><cbc:ID>");
  x.text(NumText::integer(l.lineNo));
  x.raw("</cbc:ID><cbc:InvoicedQuantity unitCode=\"PCE\">");
  x.text(quantityText(l.quantity));
  x.raw("</cbc:InvoicedQuantity><cbc:LineExtensionAmount currencyID=\"SAR\">");
  x.text(moneyText(a.net));
  x.raw("</cbc:LineExtensionAmount><cac:TaxTotal><cbc:TaxAmount currencyID=\"SAR\">");
  x.text(moneyText(a.vat));
  x.raw("</cbc:TaxAmount><cbc:RoundingAmount currencyID=\"SAR\">");
  // Net plus VAT, not the line total the sale came with; the two can differ by a halala after
  // rounding.
  x.text(moneyText(a.net + a.vat));
  x.raw("</cbc:RoundingAmount></cac:TaxTotal><cac:Item><cbc:Name>");
  x.text(l.name);
  x.raw("</cbc:Name><cac:ClassifiedTaxCategory><cbc:ID>");
  x.text(l.vatCategory);
  x.raw("</cbc:ID><cbc:Percent>");
  x.text(percentText(l.vatRate));
  x.raw(
      "</cbc:Percent><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:ClassifiedTaxCategory></cac:Item>"
      "<cac:Price><cbc:PriceAmount currencyID=\"SAR\">");
  // The unit price must multiply back to the line net exactly; when it cannot, the price is
  // given for the whole quantity. A quantity of zero (an incomplete line) takes the second form
  // rather than dividing by it.
  const __int128 net1000 = __int128(a.net) * 1000;
  // Below 2^50 the net times 1000 stays under 2^60, so the cheaper 64-bit division gives the same
  // answer as the 128-bit one.
  const bool small = a.net > -(int64_t(1) << 50) && a.net < (int64_t(1) << 50);
  // The quantity is in thousandths, hence the factor 1000. A net of 900 for quantity 3000 gives
  // exactly 300, a price of 3.00. A net of 1000 leaves a remainder, so the price is written as
  // 10.00 with a base quantity of 3.
  if (l.quantity > 0 && (small ? (a.net * 1000) % l.quantity : net1000 % l.quantity) == 0) {
    x.text(moneyText(small ? a.net * 1000 / l.quantity : int64_t(net1000 / l.quantity)));
    x.raw("</cbc:PriceAmount>");
  } else {
    x.text(moneyText(a.net));
    x.raw("</cbc:PriceAmount><cbc:BaseQuantity unitCode=\"PCE\">");
    x.text(quantityText(l.quantity));
    x.raw("</cbc:BaseQuantity>");
  }
  x.raw("</cac:Price></cac:InvoiceLine>");
}

}  // namespace

// ---- small formats ------------------------------------------------------------------------

QString docKindCode(DocKind kind) {
  // Without a default branch a compiler can warn when a new enumerator is not handled. A value
  // outside the enumeration gives an empty text.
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

// Rounds halves away from zero by flipping the sign first: -5 / 2 gives -3. It stays in 64 bits
// and needs a positive b, so 2 * a + b has to fit; mulDiv() is the one for large products.
int64_t roundDiv(int64_t a, int64_t b) {
  if (a < 0) return -roundDiv(-a, b);
  return (2 * a + b) / (2 * b);
}

// Matching is exact and case-sensitive, and any method not listed here falls through to code 1.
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
    // Gives the shortest digits that read back as the same double, so 4.5 stays 4.5 and shows no
    // binary rounding tail.
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
  }
  if (v.is_boolean()) return v.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
  if (v.is_null()) return {};
  // Arrays and objects come out as compact JSON text, so unexpected input stays visible instead of
  // turning empty.
  return dm::qstr(v.dump());
}

// Folds a missing key, a JSON null and a text of white space into nullopt, so callers have one
// case to test. Anything else comes back trimmed.
std::optional<QString> blank(const Json* value) {
  if (!value || value->is_null()) return std::nullopt;
  const QString t = jsonText(*value).trimmed();
  if (t.isEmpty()) return std::nullopt;
  return t;
}

QString money(int64_t halalas) { return QString::fromLatin1(moneyText(halalas).view()); }

QString quantity(int64_t v) { return QString::fromLatin1(quantityText(v).view()); }

// Basis points print like halalas: a whole part and exactly two decimals.
QString percent(int64_t bp) { return QString::fromLatin1(percentText(bp).view()); }

// Shifts the clock by a fixed three hours but leaves the value marked as UTC. Use the result for
// its date and time fields only, not as an instant: 22:30 UTC reads 01:30 on the next day.
QDateTime riyadh(const QDateTime& instant) {
  QDateTime utc = instant.toUTC();
  utc = utc.addSecs(3 * 3600);
  return utc;
}

// Prints the fields as they stand, without any zone conversion, so the caller has to pass a time
// already moved by riyadh().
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
  // Anything but a JSON object yields a default address, which leaves the complaint to problems().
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
  // The presence of the first key decides, not its value: a building_no that is null gives an
  // empty text and does not fall back to building. The additional number below works the same way.
  a.buildingNo = get("building_no") ? text("building_no") : text("building");
  a.additionalNo = get("additional_no") ? blank(get("additional_no")) : blank(get("additional"));
  a.district = text("district");
  a.city = text("city");
  a.postalCode = text("postal_code");
  // A missing or blank country becomes SA, which also puts the address under the stricter Saudi
  // checks in problems().
  a.country = blank(get("country")).value_or(QStringLiteral("SA"));
  return a;
}

QStringList ZAddress::problems() const {
  QStringList p;
  // Outside SA only street, city and the form of the country code are checked. The comparison is
  // exact, so a lower-case sa lands here and is reported as a bad country.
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
  // The additional number may be absent, but once given it must have four digits.
  if (additionalNo && !digitsOfLength(*additionalNo, 4)) p << QStringLiteral("additional_no");
  if (isBlank(district)) p << QStringLiteral("district");
  if (isBlank(city)) p << QStringLiteral("city");
  if (!digitsOfLength(postalCode, 5)) p << QStringLiteral("postal_code");
  return p;
}

// ---- totals -------------------------------------------------------------------------------

namespace {
// Each total can be set only once; a second attempt throws std::logic_error with the name of the
// total. This keeps a figure from changing after others were derived from it.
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
  // One buffer for the key of a line that starts a category; a line of a known category is
  // matched on its fields, which give the same answer since equal fields make equal keys and
  // no two categories share a key.
  QString key;
  for (const ZLine& l : f_.lines) {
    // A rate of -100 % or below has no meaning; it is kept from dividing by zero or less.
    const int64_t divisor = std::max<int64_t>(l.vatRate + 10000, 1);
    // The line total includes VAT, so the net is total * 10000 / (10000 + rate). At 1500 basis
    // points a total of 11500 gives a net of 10000.
    LineAmounts a{l, mulDiv(l.lineTotal, 10000, divisor), 0};
    // Taken from the rounded net, not as total minus net. A total of 1000 at 1500 basis points
    // gives net 870 and VAT 131, which add up to 1001.
    a.vat = mulDiv(l.vatRate, a.net, 10000);
    auto it = std::find_if(totals_.categories.begin(), totals_.categories.end(), [&l](const auto& e) {
      return e.second.rate == l.vatRate && e.second.category == l.vatCategory &&
             e.second.exemptionCode == l.exemptionCode;
    });
    if (it == totals_.categories.end()) {
      key.resize(0);
      key += l.vatCategory;
      key += u'|';
      key += QLatin1StringView(NumText::integer(l.vatRate).view());
      key += u'|';
      if (l.exemptionCode) key += *l.exemptionCode;
      // The second search is still needed: a missing exemption code and an empty one compare as
      // different fields but make the same key, and they must share one category.
      it = std::find_if(totals_.categories.begin(), totals_.categories.end(),
                        [&key](const auto& e) { return e.first == key; });
    }
    if (it == totals_.categories.end()) {
      // Categories keep the order in which they first appear, which is also their order in the
      // XML. The reason text comes from the first line; later lines do not replace it.
      totals_.categories.push_back({key, CategoryTotal{l.vatCategory, l.vatRate, l.exemptionCode, l.exemptionReason, 0}});
      // push_back() may move the list's storage, so the iterator is fetched again.
      it = std::prev(totals_.categories.end());
    }
    it->second.taxable += a.net;
    lineExtension += a.net;
    grossSum += l.lineTotal;
    // The amounts are moved away here, so the sums above have to be updated first.
    totals_.amounts.push_back(std::move(a));
  }
  totals_.setLineExtension(lineExtension);
  int64_t tax = 0;
  // Tax is rounded once per category, not per line. Three lines of net 870 at 1500 basis points
  // give 392 from their sum of 2610, while their own VAT amounts of 131 add up to 393.
  for (const auto& [key, c] : totals_.categories) tax += mulDiv(c.taxable, c.rate, 10000);
  totals_.setTax(tax);
  // Without an explicit payable amount the customer pays the sum of the line totals. Its gap to
  // net plus tax shows up in renderXml() as the rounding amount.
  totals_.setPayable(f_.payableHalalas.value_or(grossSum));
}

QStringList ZatcaDocument::problems() const {
  QStringList p;
  const ZParty& seller = f_.seller;
  if (f_.lines.empty()) addOnce(p, QStringLiteral("no_lines"));
  if (!validVat(seller.vatNumber)) addOnce(p, QStringLiteral("seller_vat"));
  // The limit counts UTF-8 bytes, not characters: an Arabic letter takes two, so 128 of them are
  // already too long.
  if (seller.name.toUtf8().size() > 255) addOnce(p, QStringLiteral("seller_name_too_long"));

  const auto hasLine = [this](auto pred) {
    return std::any_of(f_.lines.begin(), f_.lines.end(), pred);
  };
  const bool exportLine = hasLine([](const ZLine& l) { return l.exemptionCode && isExportCode(*l.exemptionCode); });
  if (f_.exportInvoice) {
    if (!f_.standard) addOnce(p, QStringLiteral("export_simplified"));
    // Only an invoice must contain an export line; a credit or debit note flagged as export may go
    // without one.
    if (f_.kind == DocKind::invoice && !exportLine) addOnce(p, QStringLiteral("export_line"));
    if (f_.buyer) {
      if (!isEmpty(f_.buyer->vatNumber)) addOnce(p, QStringLiteral("export_buyer_vat"));
      static const QStringList schemes = {"TIN", "CRN", "MOM", "MLS", "700", "SAG", "NAT", "GCC", "IQA", "PAS", "OTH"};
      if (!f_.buyer->idScheme || !schemes.contains(*f_.buyer->idScheme) || !validForeignId(f_.buyer->idValue))
        addOnce(p, QStringLiteral("buyer_id"));
    }
  } else if (exportLine) {
    // The reverse check: an export exemption code on a line requires the invoice to be flagged as
    // export.
    addOnce(p, QStringLiteral("export_flag"));
  }

  // Within one non-standard category every line must give the same exemption code: each line is
  // held against the first line of its category, so a long sale stays one pass.
  {
    // Holds pointers into f_.lines, which stay valid because nothing changes the lines during this
    // const call.
    std::vector<const ZLine*> firstOfCategory;
    for (const ZLine& l : f_.lines) {
      if (l.vatCategory == u"S") continue;
      const auto first = std::find_if(firstOfCategory.begin(), firstOfCategory.end(),
                                      [&l](const ZLine* f) { return f->vatCategory == l.vatCategory; });
      if (first == firstOfCategory.end()) {
        firstOfCategory.push_back(&l);
      } else if ((*first)->exemptionCode != l.exemptionCode) {
        addOnce(p, QStringLiteral("vat_reasons_mixed"));
        break;
      }
    }
  }

  if (!seller.address) {
    addOnce(p, QStringLiteral("seller_address"));
  } else {
    // The address reports bare field names and the prefix tells the parties apart: street becomes
    // seller_street here and buyer_street further down.
    for (const QString& c : seller.address->problems()) addOnce(p, u"seller_" + c);
  }
  if (!seller.idScheme || isEmpty(seller.idValue)) addOnce(p, QStringLiteral("seller_id"));

  // Applies to simplified invoices too, since the exemption code on a line and not the invoice
  // type calls for the buyer's name and national ID.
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
      // Either a VAT number or another identifier is enough to identify the buyer.
      if (isEmpty(f_.buyer->vatNumber) && isEmpty(f_.buyer->idValue)) addOnce(p, QStringLiteral("buyer_id"));
    }
  }

  if (f_.kind != DocKind::invoice) {
    if (isEmpty(f_.billingReference)) addOnce(p, QStringLiteral("billing_reference"));
    if (isBlank(f_.reason)) addOnce(p, QStringLiteral("reason"));
  }

  // These codes carry the line number, so each faulty line is reported on its own. Total and
  // quantity must be at least one halala and one thousandth.
  for (const ZLine& l : f_.lines) {
    if (l.lineTotal < 1 || l.quantity < 1) p << (u"line_" + QString::number(l.lineNo) + u"_amount");
    if (l.vatCategory != u"S" && isEmpty(l.exemptionCode)) p << (u"line_" + QString::number(l.lineNo) + u"_exemption");
  }
  return p;
}

QDateTime ZatcaDocument::localTime() const { return riyadh(f_.issuedAt); }
QString ZatcaDocument::issueDate() const { return isoDate(localTime()); }
QString ZatcaDocument::issueTime() const { return isoTime(localTime()); }
QString ZatcaDocument::timestamp() const { return issueDate() + u'T' + issueTime(); }

QString ZatcaDocument::render(const RenderOptions& o) const {
  const InvoiceXml x = renderXml();
  // The hash form wins over the other options: a QR text or extensions passed along with it are
  // ignored.
  if (o.forHash) return QString::fromStdString(x.hashForm);
  // finalForm() receives only a view of these bytes, so the string has to live until that call
  // returns.
  const std::string ext = o.ublExtensions ? o.ublExtensions->toStdString() : std::string();
  return x.finalForm(o.qr ? std::optional<QStringView>(*o.qr) : std::nullopt,
                     o.ublExtensions ? std::optional<std::string_view>(ext) : std::nullopt);
}

QString InvoiceXml::finalForm(std::optional<QStringView> qr, std::optional<std::string_view> ublExtensions) const {
  static constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // Collects what belongs at the second offset: first the QR reference, then the signature
  // element, which is written only together with the extensions.
  CanonicalXml refs;
  if (qr) {
    refs.raw("<cac:AdditionalDocumentReference><cbc:ID>QR</cbc:ID><cac:Attachment>");
    refs.leaf("cbc:EmbeddedDocumentBinaryObject", *qr, kTextPlain);
    refs.raw("</cac:Attachment></cac:AdditionalDocumentReference>");
  }
  if (ublExtensions) {
    refs.raw(
        "<cac:Signature><cbc:ID>urn:oasis:names:specification:ubl:signature:Invoice</cbc:ID>"
        "<cbc:SignatureMethod>urn:oasis:names:specification:ubl:dsig:enveloped:xades</cbc:SignatureMethod>"
        "</cac:Signature>");
  }
  const std::string_view hash = hashForm;
  // The pieces are views into hashForm and refs, so neither may change until decoding is done.
  // Both offsets must lie within the hash form in ascending order, as renderXml() records them.
  const std::string_view pieces[] = {
      kDeclaration,
      hash.substr(0, extensionsAt),
      ublExtensions.value_or(std::string_view()),
      hash.substr(extensionsAt, referencesAt - extensionsAt),
      refs.utf8(),
      hash.substr(referencesAt),
  };
  // Decoded piece by piece into the text, so that a large document is not copied once more as
  // bytes. Every piece ends on a character boundary; UTF-8 never needs more UTF-16 units than
  // it has bytes.
  size_t bytes = 0;
  for (std::string_view p : pieces) bytes += p.size();
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString out(utf8.requiredSpace(qsizetype(bytes)), Qt::Uninitialized);
  QChar* end = out.data();
  for (std::string_view p : pieces) end = utf8.appendToBuffer(end, QByteArrayView(p.data(), qsizetype(p.size())));
  // Cuts the text to what was really written; Arabic letters, for instance, take two bytes but a
  // single UTF-16 unit.
  out.resize(end - out.constData());
  return out;
}

InvoiceXml ZatcaDocument::renderXml() const {
  CanonicalXml x;
  // An estimate that only saves reallocations; a document that outgrows it still renders
  // correctly.
  x.reserve(3000 + f_.lines.size() * 900);
  const QString date = issueDate();
  InvoiceXml r;

  x.raw(
      "<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\" "
      "xmlns:cac=\"urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2\" "
      "xmlns:cbc=\"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2\" "
      "xmlns:ext=\"urn:oasis:names:specification:ubl:schema:xsd:CommonExtensionComponents-2\">");
  // The extensions go directly behind the opening Invoice tag, so the offset has to be taken
  // before anything else is written.
  r.extensionsAt = x.size();
  x.raw("<cbc:ProfileID>reporting:1.0</cbc:ProfileID>");
  x.leaf("cbc:ID", f_.number);
  x.leaf("cbc:UUID", f_.uuid);
  x.leaf("cbc:IssueDate", date);
  x.leaf("cbc:IssueTime", issueTime());
  // The simplified type is tested first, so the export form of the name appears only on standard
  // invoices.
  const char16_t* typeName = !f_.standard ? u"0200000" : f_.exportInvoice ? u"0100100" : u"0100000";
  x.leaf("cbc:InvoiceTypeCode", docKindCode(f_.kind), {{"name", typeName}});
  x.raw("<cbc:DocumentCurrencyCode>SAR</cbc:DocumentCurrencyCode><cbc:TaxCurrencyCode>SAR</cbc:TaxCurrencyCode>");
  if (f_.kind != DocKind::invoice) {
    x.raw("<cac:BillingReference><cac:InvoiceDocumentReference>");
    x.leaf("cbc:ID", f_.billingReference.value_or(QString()));
    x.raw("</cac:InvoiceDocumentReference></cac:BillingReference>");
  }
  x.raw("<cac:AdditionalDocumentReference><cbc:ID>ICV</cbc:ID>");
  x.leaf("cbc:UUID", NumText::integer(f_.icv));
  x.raw("</cac:AdditionalDocumentReference><cac:AdditionalDocumentReference><cbc:ID>PIH</cbc:ID><cac:Attachment>");
  x.leaf("cbc:EmbeddedDocumentBinaryObject", f_.previousHash, kTextPlain);
  x.raw("</cac:Attachment></cac:AdditionalDocumentReference>");
  // The second insertion point, after the ICV and PIH references and before the supplier. Moving
  // elements across it would move the QR reference and signature in the final document.
  r.referencesAt = x.size();

  x.open("cac:AccountingSupplierParty");
  writeParty(x, f_.seller, false);
  x.close("cac:AccountingSupplierParty");
  x.open("cac:AccountingCustomerParty");
  if (f_.buyer) writeParty(x, *f_.buyer, true);
  // The customer element is written even without a buyer and then stays empty.
  x.close("cac:AccountingCustomerParty");
  if (f_.standard) {
    x.open("cac:Delivery");
    x.leaf("cbc:ActualDeliveryDate", date);
    x.close("cac:Delivery");
  }

  // Repeated codes are written once, in order of first use. A sale without any gets 10, the code
  // that paymentMeansCode() gives for cash.
  QStringList codes;
  for (const QString& c : f_.paymentCodes)
    if (!codes.contains(c)) codes << c;
  if (codes.isEmpty()) codes << QStringLiteral("10");
  // The authority rejects a note whose payment means lack the reason, so each one of a note carries it,
  // not only the first.
  const QString note = f_.reason.value_or(QString()).trimmed();
  for (const QString& code : codes) {
    x.open("cac:PaymentMeans");
    x.leaf("cbc:PaymentMeansCode", code);
    if (f_.kind != DocKind::invoice) x.leaf("cbc:InstructionNote", note);
    x.close("cac:PaymentMeans");
  }

  const Totals& t = totals_;
  const NumText tax = moneyText(t.tax());
  // The tax amount appears in two totals: the first holds it alone, the second adds the breakdown
  // by category.
  x.raw("<cac:TaxTotal>");
  x.leaf("cbc:TaxAmount", tax, kSarAttr);
  x.raw("</cac:TaxTotal><cac:TaxTotal>");
  x.leaf("cbc:TaxAmount", tax, kSarAttr);
  for (const auto& [key, c] : t.categories) {
    x.open("cac:TaxSubtotal");
    x.leaf("cbc:TaxableAmount", moneyText(c.taxable), kSarAttr);
    // Must stay the same formula as in the constructor, or the subtotals would no longer add up to
    // the tax total.
    x.leaf("cbc:TaxAmount", moneyText(mulDiv(c.taxable, c.rate, 10000)), kSarAttr);
    writeTaxCategory(x, "cac:TaxCategory", c.category, c.rate, c.exemptionCode, c.exemptionReason, true);
    x.close("cac:TaxSubtotal");
  }
  x.close("cac:TaxTotal");

  const NumText lineExtension = moneyText(t.lineExtension());
  x.open("cac:LegalMonetaryTotal");
  x.leaf("cbc:LineExtensionAmount", lineExtension, kSarAttr);
  x.leaf("cbc:TaxExclusiveAmount", lineExtension, kSarAttr);
  x.leaf("cbc:TaxInclusiveAmount", moneyText(t.taxInclusive()), kSarAttr);
  x.raw(
      "<cbc:AllowanceTotalAmount currencyID=\"SAR\">0.00</cbc:AllowanceTotalAmount>"
      "<cbc:PrepaidAmount currencyID=\"SAR\">0.00</cbc:PrepaidAmount>");
  // Written only when there is a difference. A single line of 10.00 at 15 % gives 8.70 plus 1.31,
  // one halala more than the 10.00 to be paid.
  if (t.payable() != t.lineExtension() + t.tax())
    x.leaf("cbc:PayableRoundingAmount", moneyText(t.rounding()), kSarAttr);
  x.leaf("cbc:PayableAmount", moneyText(t.payable()), kSarAttr);
  x.close("cac:LegalMonetaryTotal");

  for (const LineAmounts& a : t.amounts) writeLine(x, a);
  x.close("Invoice");
  // The recorded offsets count bytes from the start of this text, so nothing may be added or
  // removed in front of them afterwards.
  r.hashForm = x.take();
  return r;
}

}  // namespace dm::einv
