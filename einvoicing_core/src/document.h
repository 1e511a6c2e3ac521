#pragma once

#include <dm/json.h>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The e-invoice document model and its UBL 2.1 rendering.
//
// Amounts are whole halalas, quantities thousandths of a unit and VAT rates basis points
// (15 % = 1500); no floating point is used once a document exists.

namespace dm::einv {

// The document kind; its code is the UBL invoice type code.
enum class DocKind { invoice, creditNote, debitNote };
QString docKindCode(DocKind kind);      // "388", "381", "383"
QString docKindToString(DocKind kind);  // "DocKind.invoice", ...

// A national address.
struct ZAddress {
  QString street;
  QString buildingNo;
  std::optional<QString> additionalNo;
  QString district;
  QString city;
  QString postalCode;
  QString country = QStringLiteral("SA");

  // Reads "street", "building_no" (or "building"), "additional_no" (or "additional"),
  // "district", "city", "postal_code" and "country" (blank gives "SA"). Not trimmed.
  static ZAddress fromJson(const Json& map);
  // Problem codes such as "building_no" or "postal_code"; empty when complete.
  QStringList problems() const;
};

// A seller or buyer.
struct ZParty {
  QString name;
  std::optional<QString> vatNumber;
  std::optional<QString> idScheme;  // "CRN", "NAT", ...
  std::optional<QString> idValue;
  std::optional<ZAddress> address;
};

// One line as sold.
struct ZLine {
  int64_t lineNo = 0;
  QString name;
  int64_t quantity = 0;   // thousandths of a unit
  int64_t lineTotal = 0;  // halalas including VAT
  int64_t vatRate = 0;    // basis points
  QString vatCategory = QStringLiteral("S");  // "S", "Z", "E" or "O"
  std::optional<QString> exemptionCode;
  std::optional<QString> exemptionReason;
};

struct LineAmounts {
  ZLine line;
  int64_t net = 0;
  int64_t vat = 0;
};

struct CategoryTotal {
  QString category;
  int64_t rate = 0;
  std::optional<QString> exemptionCode;
  std::optional<QString> exemptionReason;
  int64_t taxable = 0;
};

// The totals of a document, fixed once while it is built.
class Totals {
 public:
  std::vector<LineAmounts> amounts;
  // Insertion-ordered: the key is category|rate|exemption code, e.g. "S|1500|".
  std::vector<std::pair<QString, CategoryTotal>> categories;

  int64_t lineExtension() const { return lineExtension_.value_or(0); }
  int64_t tax() const { return tax_.value_or(0); }
  int64_t payable() const { return payable_.value_or(0); }
  int64_t rounding() const { return payable() - lineExtension() - tax(); }
  int64_t taxInclusive() const { return lineExtension() + tax(); }

  // Each may be set once; a second set throws std::logic_error naming the field.
  void setLineExtension(int64_t v);
  void setTax(int64_t v);
  void setPayable(int64_t v);

 private:
  std::optional<int64_t> lineExtension_, tax_, payable_;
};

// Everything a document is built from. `exportInvoice` is the UBL export flag; `payableHalalas`
// only decides the payable total (by default the sum of the line totals).
struct DocumentFields {
  QString number;
  QString uuid;
  QDateTime issuedAt;
  DocKind kind = DocKind::invoice;
  bool standard = false;
  int64_t icv = 0;
  QString previousHash;
  ZParty seller;
  std::optional<ZParty> buyer;
  std::vector<ZLine> lines;
  std::optional<QString> billingReference;
  std::optional<QString> reason;
  QStringList paymentCodes = {QStringLiteral("10")};
  bool exportInvoice = false;
  std::optional<int64_t> payableHalalas;
};

struct RenderOptions {
  bool forHash = false;                  // leaves out the declaration and the signature parts
  std::optional<QString> qr;             // base64 QR text (final form only)
  std::optional<QString> ublExtensions;  // the ext:UBLExtensions block (final form only)

  static RenderOptions hashForm() { return {true, std::nullopt, std::nullopt}; }
  static RenderOptions finalForm(std::optional<QString> qr, std::optional<QString> ublExtensions) {
    return {false, std::move(qr), std::move(ublExtensions)};
  }
};

// A document's XML as UTF-8, rendered once: the hash form exactly as it is hashed, and the two
// places where the final form puts back what the hash form leaves out.
struct InvoiceXml {
  std::string hashForm;
  size_t extensionsAt = 0;  // just after the root's start tag: ext:UBLExtensions goes here
  size_t referencesAt = 0;  // just after the PIH reference: the QR reference and cac:Signature

  // The final form: the declaration, then the hash form with the UBL extensions (when given),
  // the QR reference (when given) and cac:Signature (with the extensions) put back.
  QString finalForm(std::optional<QStringView> qr, std::optional<std::string_view> ublExtensions) const;
};

// One tax invoice, credit note or debit note. Immutable once built.
class ZatcaDocument {
 public:
  explicit ZatcaDocument(DocumentFields fields);

  const QString& number() const { return f_.number; }
  const QString& uuid() const { return f_.uuid; }
  const QDateTime& issuedAt() const { return f_.issuedAt; }
  DocKind kind() const { return f_.kind; }
  bool standard() const { return f_.standard; }
  int64_t icv() const { return f_.icv; }
  const QString& previousHash() const { return f_.previousHash; }
  const ZParty& seller() const { return f_.seller; }
  const std::optional<ZParty>& buyer() const { return f_.buyer; }
  const std::vector<ZLine>& lines() const { return f_.lines; }
  const std::optional<QString>& billingReference() const { return f_.billingReference; }
  const std::optional<QString>& reason() const { return f_.reason; }
  const QStringList& paymentCodes() const { return f_.paymentCodes; }
  bool isExport() const { return f_.exportInvoice; }
  const Totals& totals() const { return totals_; }

  // What keeps the document from being a complete phase-2 document, as short codes in a fixed
  // order ("no_lines", "seller_vat", ...). Empty when complete.
  QStringList problems() const;

  // The UBL 2.1 XML, already canonical. The hash form has no declaration, UBL extensions, QR
  // reference or cac:Signature and is hashed as written; the final form puts them back.
  QString render(const RenderOptions& options = {}) const;
  // The same as UTF-8, once for both forms: what the signer hashes and then completes.
  InvoiceXml renderXml() const;

  QDateTime localTime() const;  // Riyadh wall clock
  QString issueDate() const;    // 2024-03-01
  QString issueTime() const;    // 14:05:09
  QString timestamp() const;    // 2024-03-01T14:05:09

 private:
  DocumentFields f_;
  Totals totals_;
};

// a / b (b > 0) rounded to the nearest integer, halves away from zero.
int64_t roundDiv(int64_t a, int64_t b);

// UN/ECE 4461 code of a payment method: cash 10; mada, credit_card, applepay 48; transfer 42; else 1.
QString paymentMeansCode(const QString& method);

// Nothing for an absent or null value, else its text form trimmed, nothing when that is empty.
std::optional<QString> blank(const Json* value);

// Text form of a JSON scalar: a string as is, a number by its digits, null as empty.
QString jsonText(const Json& value);

// 123456 -> "1234.56", -5 -> "-0.05".
QString money(int64_t halalas);
// 1500 -> "1.5", 2 -> "0.002".
QString quantity(int64_t thousandths);
// 1250 -> "12.50".
QString percent(int64_t basisPoints);
// The instant moved to Riyadh's wall clock (UTC+3, no daylight saving), as a UTC-spec value
// whose fields read as local time; the machine's zone is never consulted.
QDateTime riyadh(const QDateTime& instant);
QString isoDate(const QDateTime& t);
QString isoTime(const QDateTime& t);

}  // namespace dm::einv
