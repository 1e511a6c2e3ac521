/*
 * Builds the sales records from the backend's JSON and derives the few figures a receipt needs
 * beyond what was sent. InvoiceDoc::fromJson drives the parsing of a document: it reads its own
 * keys and hands the seller, lines, payments, buyer and tax state to the fromJson of those types.
 * Amounts are taken as the answer gives them; discounts and the total before discount are computed
 * afterwards from the parsed lines, so they hold no state of their own.
 */
#include "data/sales_models.h"

#include "core/format.h"
#include "data/management_models.h"

namespace dm {
using namespace field;

Buyer Buyer::fromJson(const Json& j) {
  Buyer b;
  b.name = text(j, "name");
  b.vatNumber = optText(j, "vat_number");
  b.crNumber = optText(j, "cr_number");
  b.address = optText(j, "address");
  b.phone = optText(j, "phone");
  b.idScheme = optText(j, "id_scheme");
  b.idValue = optText(j, "id_value");
  b.country = optText(j, "country");
  return b;
}

Seller Seller::fromJson(const Json& j) {
  Seller s;
  s.name = text(j, "name");
  s.nameEn = optText(j, "name_en");
  s.vatRegistered = booleanUnlessFalse(j, "vat_registered");
  s.vatNumber = optText(j, "vat_number");
  s.crNumber = optText(j, "cr_number");
  s.address = optText(j, "address");
  s.phone = optText(j, "phone");
  s.footer = optText(j, "footer");
  s.terms = termsFrom(at(j, "terms"));
  s.logoPath = optText(j, "logo_path");
  return s;
}

ZatcaState ZatcaState::fromJson(const Json& j) {
  ZatcaState z;
  // With "pending" as the default, an answer without a status is neither ready nor a problem, so
  // the document waits instead of counting as printable.
  z.status = text(j, "status", QStringLiteral("pending"));
  z.qr = optText(j, "qr");
  z.standard = boolean(j, "standard");
  return z;
}

InvoiceLine InvoiceLine::fromJson(const Json& j) {
  InvoiceLine l;
  l.id = reqText(j, "id");
  l.name = reqText(j, "name");
  l.nameEn = optText(j, "name_en");
  l.listPrice = d(at(j, "list_price"));
  l.unitPrice = d(at(j, "unit_price"));
  l.quantity = d(at(j, "quantity"));
  l.vatRate = d(at(j, "vat_rate"));
  l.lineTotal = d(at(j, "line_total"));
  l.returnedQuantity = d(at(j, "returned_quantity"));
  l.lineVat = dn(at(j, "line_vat"));
  l.vatCategory = optText(j, "vat_category");
  l.vatExemptionCode = optText(j, "vat_exemption_code");
  l.vatExemptionReason = optText(j, "vat_exemption_reason");
  return l;
}

double InvoiceLine::discount() const {
  // A price cut must exceed 0.004, so differences below half a cent are not shown as discounts.
  // List 10.00, unit 9.00, quantity 3 and line total 27.00 give gross 30.00 and discount 3.00.
  // When the unit price equals or exceeds the list price, gross is the line total itself and the
  // discount is 0, never negative.
  const double gross = listPrice - unitPrice > 0.004 ? round2(listPrice * quantity) : lineTotal;
  return round2(gross - lineTotal);
}

Payment Payment::fromJson(const Json& j) {
  Payment p;
  p.method = reqText(j, "method");
  p.amount = d(at(j, "amount"));
  p.received = dn(at(j, "received"));
  p.change = dn(at(j, "change"));
  p.reference = optText(j, "reference");
  return p;
}

InvoiceDoc InvoiceDoc::fromJson(const Json& j) {
  InvoiceDoc doc;
  doc.id = reqText(j, "id");
  doc.kind = reqText(j, "kind");
  doc.invoiceNo = reqText(j, "invoice_no");
  // A document without a readable issue time gets the device's current time, so parsing the same
  // answer twice can give two different times. The original document's time below has no such
  // fallback and stays empty.
  doc.issuedAt = date(at(j, "issued_at")).value_or(QDateTime::currentDateTime());
  doc.branchId = reqText(j, "branch_id");
  doc.branchName = text(j, "branch_name");
  doc.customerId = optText(j, "customer_id");
  doc.customerName = optText(j, "customer_name");
  doc.customerVat = optText(j, "customer_vat");
  doc.customerPhone = optText(j, "customer_phone");
  doc.cashierName = text(j, "cashier_name");
  doc.subtotal = d(at(j, "subtotal"));
  doc.vatTotal = d(at(j, "vat_total"));
  doc.total = d(at(j, "total"));
  doc.returnState = text(j, "return_state", QStringLiteral("none"));
  doc.qr = text(j, "qr");
  doc.originalInvoiceNo = optText(j, "original_invoice_no");
  doc.originalIssuedAt = date(at(j, "original_issued_at"));
  doc.seller = Seller::fromJson(map(at(j, "seller")));
  for (const auto& e : list(at(j, "lines"))) doc.lines.push_back(InvoiceLine::fromJson(e));
  for (const auto& e : list(at(j, "payments"))) doc.payments.push_back(Payment::fromJson(e));
  doc.invoiceType = text(j, "invoice_type", QStringLiteral("simplified"));
  // Buyer and tax state are parsed when the value is an object; otherwise they stay empty, which
  // lets callers tell "none sent" from a record full of defaults. The seller, by contrast, is
  // always built.
  if (const Json& b = at(j, "buyer"); b.is_object()) doc.buyer = Buyer::fromJson(b);
  doc.pendingSync = boolean(j, "pending_sync");
  doc.review = textList(j, "review");
  doc.reviewDoneAt = date(at(j, "review_done_at"));
  doc.reviewNote = optText(j, "review_note");
  if (const Json& z = at(j, "zatca"); z.is_object()) doc.zatca = ZatcaState::fromJson(z);
  doc.isExport = boolean(j, "export");
  doc.reason = optText(j, "reason");
  return doc;
}

// Adds line discounts that are already rounded, so the sum matches the lines as shown. The last
// rounding removes binary residue: 0.1 + 0.2 comes back as 0.3. A document without lines gives 0.
double InvoiceDoc::discountTotal() const {
  double sum = 0;
  for (const auto& l : lines) sum += l.discount();
  return round2(sum);
}

double InvoiceDoc::totalBeforeDiscount() const { return round2(total + discountTotal()); }

// Sales have no printed reason. For notes a reason that was sent wins; without one a credit note
// gets the fixed bilingual text, while a debit note gets nothing, since no default wording fits it
// here.
std::optional<QString> InvoiceDoc::printedReason() const {
  if (!isNote()) return std::nullopt;
  if (reason) return reason;
  if (isCreditNote()) return QStringLiteral("إرجاع بضاعة | Goods returned");
  return std::nullopt;
}

InvoiceRow InvoiceRow::fromJson(const Json& j) {
  InvoiceRow r;
  r.id = reqText(j, "id");
  r.kind = reqText(j, "kind");
  r.invoiceNo = reqText(j, "invoice_no");
  r.issuedAt = date(at(j, "issued_at")).value_or(QDateTime::currentDateTime());
  r.branchId = reqText(j, "branch_id");
  r.branchName = text(j, "branch_name");
  r.customerName = optText(j, "customer_name");
  r.cashierName = text(j, "cashier_name");
  r.total = d(at(j, "total"));
  r.creditAmount = d(at(j, "credit_amount"));
  r.returnState = text(j, "return_state", QStringLiteral("none"));
  r.methods = textList(j, "methods");
  r.originalInvoiceNo = optText(j, "original_invoice_no");
  r.invoiceType = text(j, "invoice_type", QStringLiteral("simplified"));
  r.offline = boolean(j, "offline");
  r.review = textList(j, "review");
  // Taken from the answer because a row does not carry the time the review was done, from which
  // InvoiceDoc works out the same state.
  r.reviewOpen = boolean(j, "review_open");
  return r;
}

const QStringList& Customer::nationalAddressKeys() {
  static const QStringList keys = {"street", "building_no", "additional_no", "district", "city", "postal_code"};
  return keys;
}

bool Customer::hasBusinessDetails() const {
  if (isForeign()) {
    // An absent key gives an empty optional from the map, and value_or then covers both that and a
    // key present without a value. Trimming makes a street or city of spaces count as missing.
    const auto street = nationalAddress.value(QStringLiteral("street")).value_or(QString()).trimmed();
    const auto city = nationalAddress.value(QStringLiteral("city")).value_or(QString()).trimmed();
    return !otherId.value_or(QString()).isEmpty() && !street.isEmpty() && !city.isEmpty();
  }
  // Domestic customers are judged by the VAT number and the single address text; the national
  // address parts play no role here, unlike in the foreign branch.
  return !vatNumber.value_or(QString()).isEmpty() && !address.value_or(QString()).trimmed().isEmpty();
}

Customer Customer::fromJson(const Json& j) {
  Customer c;
  c.id = reqText(j, "id");
  c.name = reqText(j, "name");
  c.phone = optText(j, "phone");
  c.vatNumber = optText(j, "vat_number");
  c.balance = d(at(j, "balance"));
  c.address = optText(j, "address");
  c.crNumber = optText(j, "cr_number");
  c.nationalId = optText(j, "national_id");
  c.country = text(j, "country", QStringLiteral("SA"));
  c.otherIdScheme = optText(j, "other_id_scheme");
  c.otherId = optText(j, "other_id");
  c.paymentTermsDays = strictInt(j, "payment_terms_days", 30);
  c.autoRemind = optBool(j, "auto_remind");
  c.nationalAddress = nationalAddressFrom(j);
  return c;
}

Product Product::fromJson(const Json& j) {
  Product p;
  p.id = reqText(j, "id");
  p.categoryId = optText(j, "category_id");
  p.name = reqText(j, "name");
  p.nameEn = optText(j, "name_en");
  p.barcode = optText(j, "barcode");
  p.price = d(at(j, "price"));
  p.vatRate = d(at(j, "vat_rate"));
  p.isService = boolean(j, "is_service");
  p.color = optText(j, "color");
  const auto stock = list(at(j, "branch_stock"));
  // Takes the first stock row without checking its branch, so the query must already have narrowed
  // the rows to the wanted one. An empty list gives 0; rows with quantities 7 and 2 give 7, not 9.
  p.quantity = stock.empty() ? 0.0 : d(at(stock.front(), "quantity"));
  p.modelId = optText(j, "model_id");
  p.options = textList(j, "options");
  p.optionsEn = textList(j, "options_en");
  p.vatCategory = text(j, "vat_category", QStringLiteral("S"));
  p.vatExemptionCode = optText(j, "vat_exemption_code");
  p.vatExemptionNote = optText(j, "vat_exemption_note");
  p.imagePath = optText(j, "image_path");
  return p;
}

Category Category::fromJson(const Json& j) {
  return {reqText(j, "id"), reqText(j, "name"), optText(j, "name_en"), optText(j, "icon")};
}

// Values are matched to members by position, so this order must follow the struct's declaration.
// Swapping two members of the same type, such as nameEn and categoryId, would still compile and
// silently mix up the data. Category above is filled the same way.
ProductModelInfo ProductModelInfo::fromJson(const Json& j) {
  return {reqText(j, "id"),          reqText(j, "name"),         optText(j, "name_en"),
          optText(j, "category_id"), textList(j, "option_names"), optText(j, "image_path"),
          textList(j, "option_names_en")};
}

CashSummary CashSummary::fromJson(const Json& j) {
  CashSummary c;
  c.enabled = boolean(j, "enabled");
  c.open = boolean(j, "open");
  c.sessionId = optText(j, "session_id");
  c.openedAt = date(at(j, "opened_at"));
  c.openedBy = optText(j, "opened_by");
  c.openingAmount = d(at(j, "opening_amount"));
  c.cashIn = d(at(j, "cash_in"));
  c.cashOut = d(at(j, "cash_out"));
  c.expenses = d(at(j, "expenses"));
  // The expected amount is the server's figure, not a sum of the fields above, so the two need not
  // be reconciled here.
  c.expected = d(at(j, "expected"));
  return c;
}

}  // namespace dm
