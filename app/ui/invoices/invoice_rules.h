#pragma once

// The rules of the invoice screens, kept apart from the widgets so that each can be checked
// without a window: which filters and actions a member gets, how a row's time, subtitle and
// state read, and what the return and debit-note dialogs send.
//
//   invoiceFilters(store)                 // {"all", "paid", "credit", "returns", "debit", ...}
//   rowTime(at, now)                      // "10:05 ص" today; "Yesterday 23:50"; else date and time
//   statePill(row)                        // {"st_partial", Tone::Warning}

#include "data/sales_api.h"
#include "data/sales_models.h"
#include "data/store_context.h"
#include "ui/widgets/common.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace dm {

// ---- invoice list -----------------------------------------------------------------------------

// "invoices.view" or "invoices.view_all".
bool canSeeInvoices(const StoreContext& store);
// Whether the member may choose among the store's branches ("invoices.view_all", or no fixed branch).
bool choosesBranch(const StoreContext& store);
// "all", "paid", "credit", "returns", then "debit", "b2b" and "review" for the members who hold
// "invoices.debit_note", "invoices.b2b" and "invoices.review".
QStringList invoiceFilters(const StoreContext& store);

// The time of a row: the time alone today, "yesterday" and the time on the day before (the
// calendar day of the instant 24 hours before now), else date and time.
QString rowTime(const QDateTime& at, const QDateTime& now);
// The finder's form: "today" and the time, "yesterday" and the time, else date and time.
QString finderTime(const QDateTime& at, const QDateTime& now);
// A branch name up to its first " · " ("Main · North" -> "Main").
QString branchShort(const QString& name);
// Time, customer (or "walk_in"), the short branch name when `showBranch`, and "ref_no" for a
// note that names its invoice, joined by " · ", each part isolated for display.
QString invoiceSubtitle(const InvoiceRow& row, const QDateTime& now, bool showBranch);

struct PillSpec {
  QString key;
  Tone tone;
  bool operator==(const PillSpec&) const = default;
};
// The one state pill of a row: credit note, debit note, returned, partly returned, credit, paid.
PillSpec statePill(const InvoiceRow& row);

// ---- opening a document -----------------------------------------------------------------------

// A credit note (not waiting for sync) refunded as exchange credit, for a member with "pos.sell".
bool offersExchange(const StoreContext& store, const InvoiceDoc& doc);
// An invoice, not pending sync, of a VAT-registered seller, for a member with
// "invoices.debit_note" who sees every branch, has none of their own, or is of its branch.
bool canIssueDebitNote(const StoreContext& store, const InvoiceDoc& doc);

// ---- the invoice finder -----------------------------------------------------------------------

// The branch of the finder's list: none while searching (a search covers every branch), else
// the given branch, else the member's own.
std::optional<QString> finderBranch(const QString& query, const std::optional<QString>& given,
                                    const StoreContext& store);
// In returns mode only the rows canReturnInvoice allows; in look-up mode every row.
std::vector<InvoiceRow> finderRows(const std::vector<InvoiceRow>& rows, const StoreContext& store, bool returnsMode);

// ---- notes: reasons -----------------------------------------------------------------------------

// The reason codes of a note kind, in the picker's order.
QStringList reasonCodes(const QString& noteKind);
// False only for "other" with fewer than 3 characters once trimmed.
bool reasonOk(const QString& reason, const QString& note);
// 300 characters for "other", else 150.
int noteMaxLength(const QString& reason);

// ---- returns --------------------------------------------------------------------------------------

// What is left to return of a line: quantity minus returned quantity.
double returnable(const InvoiceLine& line);
// The lines with something left to return, in the invoice's order.
std::vector<InvoiceLine> returnableLines(const InvoiceDoc& doc);
// "cash", "card", "balance" (an invoice with a customer), "exchange" (a member with "pos.sell").
QStringList refundMethods(const StoreContext& store, const InvoiceDoc& doc);
// "balance" for a credit sale with a customer, "card" for a sale paid by mada alone, else "cash".
QString defaultRefundMethod(const InvoiceDoc& doc);

// The chosen return quantities, in the order each line was first set.
class ReturnQuantities {
public:
  double of(const QString& lineId) const;
  // Sets a line's quantity, clamped to [0, available].
  void set(const QString& lineId, double quantity, double available);
  void plus(const InvoiceLine& line) { set(line.id, of(line.id) + 1, returnable(line)); }
  void minus(const InvoiceLine& line) { set(line.id, of(line.id) - 1, returnable(line)); }
  // Every returnable line at its exact remainder.
  void all(const InvoiceDoc& doc);
  const OrderedAmounts& entries() const { return entries_; }

private:
  OrderedAmounts entries_;
};
// Σ unit price × chosen quantity, rounded to two decimals.
double returnTotal(const InvoiceDoc& doc, const ReturnQuantities& quantities);

// ---- debit notes ------------------------------------------------------------------------------------

// What an amount field keeps: 0-9, Arabic-Indic digits, ".", "," and the Arabic decimal separator.
QString keepAmountChars(const QString& typed);
// The amounts that count, in the fields' order: parsed, rounded to two decimals, above 0.
OrderedAmounts debitValues(const std::vector<std::pair<QString, QString>>& fieldTexts);
double debitTotal(const OrderedAmounts& values);
// "cash", "mada", "credit_card", "transfer", and "credit" for an invoice with a customer and a
// member with "customers.credit".
QStringList debitMethods(const StoreContext& store, const InvoiceDoc& doc);
// The reference sent: none for "cash" and "credit", else the text (the API trims it).
QString debitReference(const QString& method, const QString& text);

}  // namespace dm
