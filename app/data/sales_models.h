/*
 * Holds the records that selling works with: full documents, rows for document lists, customers,
 * products with their models and categories, and the cash drawer. JSON enters through a type's
 * static fromJson, or through listFromJson for a whole reply, and the small methods then answer
 * questions from the stored fields. Member initializers give a default-built record sensible
 * values. InvoiceDoc nests the seller, buyer, line, payment and tax state types, while InvoiceRow
 * stays flat and carries no lines.
 */
#pragma once

// The sales records: plain values read from the backend's JSON and never written back (the
// read-through cache keeps the server's raw answers).

#include "data/json_read.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace dm {

struct Buyer {
  QString name;
  std::optional<QString> vatNumber, crNumber, address, phone, idScheme, idValue, country;
  static Buyer fromJson(const Json& j);
};

struct Seller {
  QString name;
  std::optional<QString> nameEn;
  bool vatRegistered = true;
  std::optional<QString> vatNumber, crNumber, address, phone, footer;
  QStringList terms;
  std::optional<QString> logoPath;
  static Seller fromJson(const Json& j);
};

// The state is kept as the text received, and the methods compare it exactly. An unknown status
// therefore makes them all false: not signed, not ready and no problem.
struct ZatcaState {
  QString status = QStringLiteral("pending");
  std::optional<QString> qr;
  bool standard = false;

  // "cleared" is not included, though ready() accepts it. With status "reported", a document with
  // standard false is ready, while one with standard true is not: that kind has to reach
  // "cleared".
  bool isSigned() const { return status == u"signed" || status == u"reported"; }
  // The document may be printed and handed over.
  bool ready() const { return status == u"cleared" || (!standard && isSigned()); }
  // False does not mean finished: "pending" is neither a problem nor ready.
  bool problem() const { return status == u"rejected" || status == u"failed"; }
  static ZatcaState fromJson(const Json& j);
};

struct InvoiceLine {
  QString id, name;
  std::optional<QString> nameEn;
  double listPrice = 0, unitPrice = 0, quantity = 0, vatRate = 0, lineTotal = 0, returnedQuantity = 0;
  std::optional<double> lineVat;
  std::optional<QString> vatCategory, vatExemptionCode, vatExemptionReason;

  // The discount a receipt shows for the line.
  double discount() const;
  static InvoiceLine fromJson(const Json& j);
};

struct Payment {
  QString method;
  double amount = 0;
  std::optional<double> received, change;
  std::optional<QString> reference;
  static Payment fromJson(const Json& j);
};

// One type serves sales, credit notes and debit notes; kind tells them apart, and the original
// document's fields are optional because a plain sale has none to name.
struct InvoiceDoc {
  QString id, kind, invoiceNo;
  QDateTime issuedAt;
  QString branchId, branchName;
  std::optional<QString> customerId, customerName, customerVat, customerPhone;
  QString cashierName;
  double subtotal = 0, vatTotal = 0, total = 0;
  QString returnState = QStringLiteral("none");
  QString qr;
  std::optional<QString> originalInvoiceNo;
  std::optional<QDateTime> originalIssuedAt;
  Seller seller;
  std::vector<InvoiceLine> lines;
  std::vector<Payment> payments;
  QString invoiceType = QStringLiteral("simplified");
  std::optional<Buyer> buyer;
  bool pendingSync = false;
  QStringList review;
  std::optional<QDateTime> reviewDoneAt;
  std::optional<QString> reviewNote;
  std::optional<ZatcaState> zatca;
  bool isExport = false;
  std::optional<QString> reason;

  bool isCreditNote() const { return kind == u"credit_note"; }
  bool isDebitNote() const { return kind == u"debit_note"; }
  bool isNote() const { return isCreditNote() || isDebitNote(); }
  bool isStandard() const { return invoiceType == u"standard"; }
  // Notes print no terms, even when the seller sent some.
  QStringList printedTerms() const { return isNote() ? QStringList() : seller.terms; }
  double discountTotal() const;
  double totalBeforeDiscount() const;
  std::optional<QString> printedReason() const;
  // Needs both a review entry and no completion time. One entry without a time is open; setting
  // the time closes it though the entries remain, and an empty list is never open.
  bool reviewOpen() const { return !review.isEmpty() && !reviewDoneAt; }
  static InvoiceDoc fromJson(const Json& j);
};

struct InvoiceRow {
  QString id, kind, invoiceNo;
  QDateTime issuedAt;
  QString branchId, branchName;
  std::optional<QString> customerName;
  QString cashierName;
  double total = 0, creditAmount = 0;
  QString returnState = QStringLiteral("none");
  QStringList methods;
  std::optional<QString> originalInvoiceNo;
  QString invoiceType = QStringLiteral("simplified");
  bool offline = false;
  QStringList review;
  bool reviewOpen = false;

  bool isCreditNote() const { return kind == u"credit_note"; }
  bool isDebitNote() const { return kind == u"debit_note"; }
  bool isStandard() const { return invoiceType == u"standard"; }
  static InvoiceRow fromJson(const Json& j);
};

struct Customer {
  QString id, name;
  std::optional<QString> phone, vatNumber;
  double balance = 0;
  std::optional<QString> address, crNumber, nationalId;
  QString country = QStringLiteral("SA");
  std::optional<QString> otherIdScheme, otherId;
  long long paymentTermsDays = 30;
  // Three states: an empty value means the customer has no setting of their own, which differs
  // from an explicit false.
  std::optional<bool> autoRemind;
  // "street", "building_no", "additional_no", "district", "city", "postal_code": every key present.
  QMap<QString, std::optional<QString>> nationalAddress;

  static const QStringList& nationalAddressKeys();
  // The comparison is exact, so any text other than "SA" selects the foreign rules in
  // hasBusinessDetails().
  bool isForeign() const { return country != u"SA"; }
  bool hasBusinessDetails() const;
  static Customer fromJson(const Json& j);
};

// A store's customers: tens of thousands, shared rather than copied.
using CustomerRows = std::shared_ptr<const std::vector<Customer>>;

struct Product {
  QString id;
  std::optional<QString> categoryId;
  QString name;
  std::optional<QString> nameEn, barcode;
  double price = 0, vatRate = 0;
  bool isService = false;
  std::optional<QString> color;
  // Stock from the first branch row of the reply; 0 also stands for a product without such a row.
  double quantity = 0;
  std::optional<QString> modelId;
  QStringList options;    // the variant's option values, in the order of its model's option names
  QStringList optionsEn;  // their English forms, where the store gave them
  QString vatCategory = QStringLiteral("S");
  std::optional<QString> vatExemptionCode, vatExemptionNote, imagePath;
  static Product fromJson(const Json& j);
};

struct Category {
  QString id, name;
  std::optional<QString> nameEn, icon;
  static Category fromJson(const Json& j);
};

// fromJson fills this by position, so a member added, removed or moved here needs the same change
// there.
struct ProductModelInfo {
  QString id, name;
  std::optional<QString> nameEn, categoryId;
  QStringList optionNames;
  std::optional<QString> imagePath;
  QStringList optionNamesEn;  // the English forms of the option names, where the store gave them
  static ProductModelInfo fromJson(const Json& j);
};

struct CashSummary {
  bool enabled = false, open = false;
  std::optional<QString> sessionId;
  std::optional<QDateTime> openedAt;
  std::optional<QString> openedBy;
  double openingAmount = 0, cashIn = 0, cashOut = 0, expenses = 0, expected = 0;
  static CashSummary fromJson(const Json& j);
};

// Reads every element of a list reply with T::fromJson; a non-list or a non-object element fails.
template <typename T>
std::vector<T> listFromJson(const Json& j) {
  // Order and duplicates are kept as received, and an empty list gives an empty vector. A failing
  // element abandons the whole result, so callers never get a partly read list.
  std::vector<T> out;
  for (const auto& e : field::list(j)) out.push_back(T::fromJson(e));
  return out;
}

}  // namespace dm
