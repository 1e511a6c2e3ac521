/*
 * Turns a sale's JSON into a checked ZatcaDocument or throws. documentFromJson fills a
 * DocumentFields with the kind, lines, buyer, payments, identity and seller, builds the document
 * from it, asks it for its problems and compares its computed totals with the stored ones. The
 * readers above it look members up through at(), which gives a shared null for anything missing,
 * so the reader of a field decides whether absence is allowed. Numbers pass through Decimal, which
 * keeps the written digits until they are scaled to integers.
 */
#include "mapping.h"

#include "der.h"
#include "exemptions.h"

#include <QTimeZone>

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <string_view>

namespace dm::einv {
namespace {

// at() returns this by reference for a missing member, so it must outlive the call; a temporary
// would leave callers with a dangling reference.
const Json kNull;

// Keys are passed with their length, so that a lookup passes over members of another length
// without comparing text.
const Json& at(const Json& map, std::string_view key) {
  if (!map.is_object()) return kNull;
  const auto it = map.find(key);
  return it == map.end() ? kNull : *it;
}

// The value as a map, or an empty map.
const Json& asMap(const Json& v) {
  static const Json emptyMap = Json::object();
  return v.is_object() ? v : emptyMap;
}

QString errorText(const Json& v) { return v.is_null() ? QStringLiteral("null") : jsonText(v); }

// A text field: absent or null is nothing, a string is itself, anything else is refused.
std::optional<QString> optText(const Json& map, std::string_view key) {
  const Json& v = at(map, key);
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) throw JsonTypeError("expected text for \"" + std::string(key) + "\"");
  return dm::qstr(v.get_ref<const std::string&>());
}

// As optText, with an empty text counted as absent: a buyer's blank VAT number must not hide
// its registration number.
std::optional<QString> optNonEmpty(const Json& map, std::string_view key) {
  auto v = optText(map, key);
  if (v && v->isEmpty()) return std::nullopt;
  return v;
}

// Text is refused even when it holds digits, and so is null, which makes line_no and icv
// mandatory. A fraction is dropped: 7.9 gives 7 and -7.9 gives -7.
int64_t intOf(const Json& v, const char* what) {
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_unsigned()) return int64_t(v.get<uint64_t>());
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // Comparing d with itself catches NaN. The limits lie just inside the 64-bit range of about
    // 9.22e18, because converting a double from outside that range is undefined behaviour.
    if (d != d || d > 9.2e18 || d < -9.2e18) throw JsonTypeError(std::string("\"") + what + "\" is out of range");
    return int64_t(d);  // cut toward zero
  }
  throw JsonTypeError(std::string("expected a number for \"") + what + "\"");
}

// A decimal number read exactly: value = sign * digits * 10^exp.
struct Decimal {
  bool negative = false;
  std::string digits;
  int exp = 0;

  bool isZero() const { return digits.find_first_not_of('0') == std::string::npos; }

  // value * 10^places, rounded half away from zero; nothing when it does not fit in 64 bits.
  std::optional<int64_t> scaled(int places) const {
    // Example with 0.145 and two places: the digits are 0145 and e is -3 + 2 = -1, so one digit is
    // cut. It is a 5, which sets roundUp; 014 remains, is read as 14 and raised to 15. The sign
    // comes last, so -0.145 gives -15.
    std::string_view d = digits;
    int e = exp + places;
    bool roundUp = false;
    if (e < 0) {
      const size_t cut = size_t(-int64_t(e));
      if (cut > d.size()) {
        // With more places to cut than digits, the value is below a tenth of a unit and becomes
        // zero: 9e-4 at two places is 0.09.
        d = {};
      } else {
        // The first dropped digit alone decides the rounding. When the whole number is cut, this
        // is its leading digit: 5e-3 at two places leaves no digits, yet rounds up to 1.
        roundUp = d[d.size() - cut] >= '5';
        d.remove_suffix(cut);
      }
      e = 0;
    }
    // strip leading zeros to judge the size
    while (!d.empty() && d.front() == '0') d.remove_prefix(1);
    // At most 18 digits can come out, so neither the multiplications below nor the final increment
    // can overflow.
    if (int64_t(d.size()) + e > 18) return std::nullopt;
    int64_t v = 0;
    for (char c : d) v = v * 10 + (c - '0');
    for (int i = 0; i < e; ++i) v *= 10;
    if (roundUp) ++v;
    return negative ? -v : v;
  }
};

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Sign, digits with at most one point, an optional exponent; ASCII only, already trimmed.
std::optional<Decimal> parseDecimal(std::string_view s) {
  Decimal d;
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) d.negative = s[i++] == '-';
  const auto digitRun = [&s, &i] {
    const size_t from = i;
    while (i < s.size() && isAsciiDigit(s[i])) ++i;
    return s.substr(from, i - from);
  };
  const std::string_view whole = digitRun();
  std::string_view fraction;
  if (i < s.size() && s[i] == '.') {
    ++i;
    fraction = digitRun();
  }
  if (whole.empty() && fraction.empty()) return std::nullopt;
  d.digits.reserve(whole.size() + fraction.size());
  d.digits.append(whole).append(fraction);
  // Fractional digits lower the exponent, and a written exponent is added to it later: 1.5e3
  // becomes digits 15 with exponent -1 + 3 = 2, that is 1500.
  d.exp = -int(fraction.size());
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    int e = 0;
    bool expDigits = false;
    while (i < s.size() && isAsciiDigit(s[i])) {
      e = e * 10 + (s[i++] - '0');
      expDigits = true;
      // Stopping here keeps e from overflowing on a long run of exponent digits, whichever sign it
      // has.
      if (e > 400) return std::nullopt;
    }
    if (!expDigits) return std::nullopt;
    d.exp += neg ? -e : e;
  }
  if (i != s.size()) return std::nullopt;
  return d;
}

// Text as QString::trimmed() leaves it, then parsed; a number can only be ASCII, so anything
// else left after trimming is no number.
std::optional<Decimal> parseDecimalText(std::string_view utf8) {
  const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!utf8.empty() && space(utf8.front())) utf8.remove_prefix(1);
    while (!utf8.empty() && space(utf8.back())) utf8.remove_suffix(1);
    return parseDecimal(utf8);
  }
  // Unicode white space (a no-break space, say) may surround the digits.
  const QString t = QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).trimmed();
  for (QChar c : t)
    if (c.unicode() >= 0x80) return std::nullopt;
  return parseDecimal(t.toLatin1().toStdString());
}

Decimal decimalOf(const Json& v) {
  std::optional<Decimal> d;
  char buf[24];
  if (v.is_string()) {
    d = parseDecimalText(v.get_ref<const std::string&>());
  } else if (v.is_number_integer()) {
    d = parseDecimal({buf, size_t(std::to_chars(buf, buf + sizeof buf, v.get<int64_t>()).ptr - buf)});
  } else if (v.is_number_unsigned()) {
    d = parseDecimal({buf, size_t(std::to_chars(buf, buf + sizeof buf, v.get<uint64_t>()).ptr - buf)});
  } else if (v.is_number()) {
    // A float is read from the shortest text that gives it back, as it is shown elsewhere.
    d = parseDecimal(jsonText(v).toStdString());
  }
  // d is also empty for null, booleans, arrays and objects, so a missing amount is an error and
  // does not count as zero.
  if (d) return *d;
  throw FormatError(errorText(v).toStdString());
}

// Amounts, quantities and rates far beyond any sale (10^15 units of the scaled value, ten
// trillion riyals) are refused as unreadable rather than carried into sums that could overflow.
constexpr int64_t kMaxScaled = 1'000'000'000'000'000;

// Gives the number as an integer count of units of 10^-places: a quantity of 1.5 read with three
// places becomes 1500. The two limits themselves are still accepted.
int64_t scaledOf(const Json& v, int places) {
  const auto s = decimalOf(v).scaled(places);
  if (!s || *s > kMaxScaled || *s < -kMaxScaled) throw FormatError(errorText(v).toStdString());
  return *s;
}

std::optional<ZAddress> addressOf(const Json& v) {
  const Json& m = asMap(v);
  if (m.empty()) return std::nullopt;
  return ZAddress::fromJson(m);
}

// An ISO 8601 instant. Also takes the forms the database writes ("2024-03-01 21:30:00.123456+00")
// so that a sale read straight from it maps; a text without a zone is taken as UTC, since the
// machine's own zone must never shift an e-invoice's time.
QDateTime instantOf(const Json& v) {
  if (!v.is_string()) throw FormatError(errorText(v).toStdString());
  QString s = dm::qstr(v.get_ref<const std::string&>()).trimmed();
  // Example: 2024-03-01 21:30:00.123456+00 gets its T here, its zone becomes +00:00 next, and its
  // fraction is cut to .123 before Qt parses it.
  if (s.size() > 10 && s[10] == u' ') s[10] = u'T';
  const auto digits = [&s](qsizetype from, qsizetype count) {
    for (qsizetype i = from; i < from + count; ++i)
      if (s[i] < u'0' || s[i] > u'9') return false;
    return true;
  };
  // A zone written short at the very end: "+03" -> "+03:00", "+0300" -> "+03:00".
  const qsizetype n = s.size();
  // Position 19 is where a date and time with seconds ends. Looking for the sign from there on
  // keeps the dashes of the date from being taken for a zone, and a colon after it means the zone
  // is already long.
  if (n > 19 && !QStringView(s).mid(19).contains(u':')) {
    const auto sign = [&s](qsizetype at) { return s[at] == u'+' || s[at] == u'-'; };
    if (n - 5 >= 19 && sign(n - 5) && digits(n - 4, 4)) {
      s.insert(n - 2, u':');
    } else if (n - 3 >= 19 && sign(n - 3) && digits(n - 2, 2)) {
      s.append(u":00");
    }
  }
  // Qt keeps milliseconds; longer fractions are cut to three digits first.
  if (s.size() > 23 && s[19] == u'.' && digits(20, 4) && !QStringView(s).left(19).contains(u'\n')) {
    qsizetype end = 24;
    while (end < s.size() && s[end] >= u'0' && s[end] <= u'9') ++end;
    s.remove(23, end - 23);
  }
  QDateTime t = QDateTime::fromString(s, Qt::ISODateWithMs);
  if (!t.isValid()) throw FormatError(errorText(v).toStdString());
  // setTimeSpec keeps the clock reading and relabels it as UTC, whereas toUTC() alone would first
  // read it in the machine's zone. Times with an offset skip this and are converted below.
  if (t.timeSpec() == Qt::LocalTime) t.setTimeSpec(Qt::UTC);
  return t.toUTC();
}

QString nameOf(const Json& buyer, const Json& inv) {
  const Json& n = at(buyer, "name");
  if (!n.is_null()) return jsonText(n);
  return jsonText(at(inv, "customer_name"));
}

}  // namespace

// The base class is initialised first, so its text is composed from c and m before they are moved
// into the members.
MappingError::MappingError(QString c, QString m)
    : std::runtime_error(QString(u"MappingError(" + c + u": " + m + u")").toStdString()), code(std::move(c)),
      message(std::move(m)) {}

Json MappingError::toJson() const { return Json{{"code", dm::str(code)}, {"message", dm::str(message)}}; }

QString MappingError::toString() const { return u"MappingError(" + code + u": " + message + u")"; }

int64_t halalasOf(const Json& value) { return scaledOf(value, 2); }

// Stops at the first value it cannot use, so one refusal can hide later ones; the document's own
// problem codes are reported together.
ZatcaDocument documentFromJson(const Json& input) {
  const Json& inv = asMap(at(input, "invoice"));
  const Json& sel = asMap(at(inv, "seller"));
  // Only a JSON true counts here and for "export" below; the text "true" or the number 1 reads as
  // false.
  const bool standard = at(input, "standard").is_boolean() && at(input, "standard").get<bool>();

  DocumentFields f;
  f.standard = standard;
  const Json& kind = at(inv, "kind");
  const QString kindText = jsonText(kind);
  if (kind.is_string() && kindText == u"invoice") f.kind = DocKind::invoice;
  else if (kind.is_string() && kindText == u"credit_note") f.kind = DocKind::creditNote;
  else if (kind.is_string() && kindText == u"debit_note") f.kind = DocKind::debitNote;
  else throw MappingError(QStringLiteral("unknown_kind"), errorText(kind));

  const Json& lines = at(inv, "lines");
  if (lines.is_array()) {
    f.lines.reserve(lines.size());
    for (const Json& raw : lines) {
      const Json& l = asMap(raw);
      ZLine line;
      const Decimal rate = decimalOf(at(l, "vat_rate"));
      if (rate.isZero()) {
        // A zero rate has to be explained: the category must be given, must not be S and must be
        // the one the exemption code belongs to. The refusal carries the line's item name.
        const QString category = jsonText(at(l, "vat_category"));
        const auto code = optText(l, "vat_exemption_code");
        const VatExemption* ex = code ? vatExemption(*code) : nullptr;
        const auto refuse = [&l]() {
          return MappingError(QStringLiteral("zero_rated_needs_reason"), jsonText(at(l, "name")));
        };
        if (category.isEmpty() || category == u"S" || !ex || ex->category != category) throw refuse();
        std::optional<QString> reason;
        // This code takes its reason from the sale, and a blank one is refused below. Other codes
        // use the exemption's own textEn, whatever reason the sale gives.
        if (*code == u"VATEX-SA-OOS") {
          if (auto r = optText(l, "vat_exemption_reason")) reason = r->trimmed();
        } else {
          reason = ex->textEn;
        }
        if (!reason || reason->isEmpty()) throw refuse();
        line.vatCategory = category;
        line.exemptionCode = code;
        line.exemptionReason = reason;
      } else {
        line.vatCategory = QStringLiteral("S");
      }
      line.lineNo = intOf(at(l, "line_no"), "line_no");
      line.name = jsonText(at(l, "name"));
      line.quantity = scaledOf(at(l, "quantity"), 3);
      line.lineTotal = halalasOf(at(l, "line_total"));
      const auto bp = rate.scaled(2);
      if (!bp || *bp > kMaxScaled || *bp < -kMaxScaled) throw FormatError(errorText(at(l, "vat_rate")).toStdString());
      line.vatRate = *bp;
      f.lines.push_back(std::move(line));
    }
  }

  const bool needsNational = std::any_of(f.lines.begin(), f.lines.end(), [](const ZLine& l) {
    return l.exemptionCode && needsNationalId(*l.exemptionCode);
  });
  std::optional<QString> nationalId = optText(inv, "customer_national_id");
  if (nationalId) nationalId = nationalId->trimmed();
  f.exportInvoice = at(inv, "export").is_boolean() && at(inv, "export").get<bool>();

  const Json& b = asMap(at(inv, "buyer"));
  // The order of the branches matters: an export sale takes the first one even when it is also
  // standard or needs a national id, and carries the buyer's id fields as given. A simplified sale
  // that needs no national id sets no buyer.
  if (f.exportInvoice) {
    ZParty buyer;
    buyer.name = nameOf(b, inv);
    buyer.idScheme = optText(b, "id_scheme");
    buyer.idValue = optText(b, "id_value");
    buyer.address = addressOf(at(inv, "customer_national_address"));
    f.buyer = std::move(buyer);
  } else if (standard) {
    ZParty buyer;
    buyer.vatNumber = optNonEmpty(b, "vat_number");
    if (!buyer.vatNumber) buyer.vatNumber = optNonEmpty(inv, "customer_vat");
    auto cr = optNonEmpty(b, "cr_number");
    if (!cr) cr = optNonEmpty(inv, "customer_cr");
    buyer.name = nameOf(b, inv);
    // A required national id goes before any other identification. Otherwise the registration
    // number is used only when neither source gave a VAT number, so a buyer with a VAT number gets
    // no scheme and cr is dropped.
    if (needsNational) {
      buyer.idScheme = QStringLiteral("NAT");
      buyer.idValue = nationalId;
    } else if (!buyer.vatNumber) {
      if (cr) buyer.idScheme = QStringLiteral("CRN");
      buyer.idValue = cr;
    }
    buyer.address = addressOf(at(inv, "customer_national_address"));
    f.buyer = std::move(buyer);
  } else if (needsNational) {
    ZParty buyer;
    buyer.name = jsonText(at(inv, "customer_name"));
    buyer.idScheme = QStringLiteral("NAT");
    buyer.idValue = nationalId;
    f.buyer = std::move(buyer);
  }

  f.paymentCodes.clear();
  const Json& payments = at(inv, "payments");
  if (payments.is_array()) {
    for (const Json& p : payments) f.paymentCodes << paymentMeansCode(jsonText(at(asMap(p), "method")));
  }

  f.number = jsonText(at(inv, "invoice_no"));
  f.uuid = jsonText(at(inv, "id"));
  f.issuedAt = instantOf(at(inv, "issued_at"));
  f.icv = intOf(at(input, "icv"), "icv");
  f.previousHash = jsonText(at(input, "previous_hash"));

  f.seller.name = jsonText(at(sel, "name"));
  f.seller.vatNumber = optText(sel, "vat_number");
  f.seller.idScheme = QStringLiteral("CRN");
  f.seller.idValue = optText(sel, "cr_number");
  f.seller.address = addressOf(at(sel, "national_address"));

  if (f.kind != DocKind::invoice) {
    f.billingReference = optText(inv, "original_invoice_no");
    const Json& reason = at(inv, "reason");
    const QString r = reason.is_string() ? dm::qstr(reason.get_ref<const std::string&>()).trimmed() : QString();
    f.reason = r.isEmpty() ? QStringLiteral("إرجاع بضاعة | Goods returned") : r;
  }
  f.payableHalalas = halalasOf(at(inv, "total"));

  // f is moved from here, so the checks below read from doc. Problems come first, so that an
  // incomplete document is not reported as a totals mismatch.
  ZatcaDocument doc(std::move(f));
  const QStringList problems = doc.problems();
  if (!problems.isEmpty()) throw MappingError(QStringLiteral("incomplete_document"), problems.join(u", "));

  const Json& subtotal = at(inv, "subtotal");
  const Json& vatTotal = at(inv, "vat_total");
  // The comparison is exact, with no tolerance: a stored vat_total of 15.00 is read as 1500 and a
  // computed 1501 is refused.
  if (halalasOf(vatTotal) != doc.totals().tax() || halalasOf(subtotal) != doc.totals().lineExtension()) {
    throw MappingError(QStringLiteral("totals_mismatch"), u"db " + jsonText(subtotal) + u"/" + jsonText(vatTotal) +
                                                              u" xml " + money(doc.totals().lineExtension()) + u"/" +
                                                              money(doc.totals().tax()));
  }
  return doc;
}

}  // namespace dm::einv
