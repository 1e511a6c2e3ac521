/*
 * Turns permissions, rows and documents into plain values for the invoice screens to show or act
 * on. No function keeps state between calls, and the current time is passed in, but texts follow
 * the current language. Return quantities are capped by returnable, held in ReturnQuantities and
 * priced by returnTotal; debit amounts go from kept characters through debitValues to debitTotal.
 */
#include "ui/invoices/invoice_rules.h"

#include "core/format.h"
#include "core/l10n.h"
#include "ui/pos/pos.h"
#include "ui/widgets/bidi.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace dm {

namespace {
bool can(const StoreContext& store, const char* key) { return store.can(QString::fromLatin1(key)); }
}  // namespace

bool canSeeInvoices(const StoreContext& store) {
  return can(store, "invoices.view") || can(store, "invoices.view_all");
}

bool choosesBranch(const StoreContext& store) { return can(store, "invoices.view_all") || !store.branchId; }

QStringList invoiceFilters(const StoreContext& store) {
  QStringList out{QStringLiteral("all"), QStringLiteral("paid"), QStringLiteral("credit"), QStringLiteral("returns")};
  if (can(store, "invoices.debit_note")) out << QStringLiteral("debit");
  if (can(store, "invoices.b2b")) out << QStringLiteral("b2b");
  if (can(store, "invoices.review")) out << QStringLiteral("review");
  return out;
}

QString rowTime(const QDateTime& at, const QDateTime& now) {
  // Both moments become local before their days are compared: at UTC+3 a document of 22:30 UTC
  // belongs to the next day, at 01:30.
  const QDateTime local = at.toLocalTime(), today = now.toLocalTime();
  if (sameDay(local, today)) return fmtTime(local, l10n().ar());
  if (sameDay(local, today.addSecs(-24 * 3600)))
    return t(QStringLiteral("yesterday")) + u' ' + fmtTime(local, l10n().ar());
  return fmtDateTime(local);
}

QString finderTime(const QDateTime& at, const QDateTime& now) {
  const QDateTime local = at.toLocalTime(), today = now.toLocalTime();
  if (sameDay(local, today)) return t(QStringLiteral("today")) + u' ' + fmtTime(local, l10n().ar());
  // Today is already handled, so rowTime can only add "yesterday" or the full date here.
  return rowTime(at, now);
}

QString branchShort(const QString& name) {
  // Without a separator indexOf gives -1 and the whole name is kept.
  const qsizetype cut = name.indexOf(QStringLiteral(" · "));
  return cut < 0 ? name : name.left(cut);
}

QString invoiceSubtitle(const InvoiceRow& row, const QDateTime& now, bool showBranch) {
  // Each part keeps its own direction inside the line: times, names and numbers of either script.
  // The time reads in the screen's direction (its marks are Arabic in both languages).
  const QChar timeIsolate(Language::instance().direction() == Qt::RightToLeft ? 0x2067 : 0x2066);
  // The first mark opens an isolate in the screen's direction and 0x2069 closes it; left open, it
  // would also take in the parts that follow.
  QStringList parts{timeIsolate + rowTime(row.issuedAt, now) + QChar(0x2069),
                    isolated(row.customerName.value_or(t(QStringLiteral("walk_in"))))};
  if (showBranch) parts << isolated(branchShort(row.branchName));
  if ((row.isCreditNote() || row.isDebitNote()) && row.originalInvoiceNo)
    parts << t(QStringLiteral("ref_no"), {{QStringLiteral("n"), ltrRun(*row.originalInvoiceNo)}});
  return parts.join(QStringLiteral(" · "));
}

// The order decides when several conditions hold. A note's kind comes before its return state, and
// returns come before credit: an invoice with creditAmount 50 and returnState "partial" reads
// "st_partial", not "st_credit".
PillSpec statePill(const InvoiceRow& row) {
  if (row.isCreditNote()) return {QStringLiteral("st_cn"), Tone::Bad};
  if (row.isDebitNote()) return {QStringLiteral("st_dn"), Tone::Warning};
  if (row.returnState == u"full") return {QStringLiteral("st_returned"), Tone::Bad};
  if (row.returnState == u"partial") return {QStringLiteral("st_partial"), Tone::Warning};
  if (row.creditAmount > 0) return {QStringLiteral("st_credit"), Tone::Warning};
  return {QStringLiteral("st_paid"), Tone::Good};
}

// One exchange payment is enough, so a refund split between cash and exchange qualifies.
bool offersExchange(const StoreContext& store, const InvoiceDoc& doc) {
  return doc.isCreditNote() && !doc.pendingSync && can(store, "pos.sell") &&
         std::any_of(doc.payments.begin(), doc.payments.end(),
                     [](const Payment& p) { return p.method == u"exchange"; });
}

bool canIssueDebitNote(const StoreContext& store, const InvoiceDoc& doc) {
  if (doc.kind != u"invoice" || doc.pendingSync || !doc.seller.vatRegistered) return false;
  if (!can(store, "invoices.debit_note")) return false;
  // A member fixed to branch A without "invoices.view_all" is refused for a document of branch B.
  return can(store, "invoices.view_all") || !store.branchId || *store.branchId == doc.branchId;
}

std::optional<QString> finderBranch(const QString& query, const std::optional<QString>& given,
                                    const StoreContext& store) {
  // Text of spaces alone does not count as a search, so the branch still applies.
  if (!query.trimmed().isEmpty()) return std::nullopt;
  return given ? given : store.branchId;
}

std::vector<InvoiceRow> finderRows(const std::vector<InvoiceRow>& rows, const StoreContext& store, bool returnsMode) {
  if (!returnsMode) return rows;
  std::vector<InvoiceRow> out;
  for (const InvoiceRow& r : rows)
    if (canReturnInvoice(store, r.branchId, r.kind, r.returnState)) out.push_back(r);
  return out;
}

QStringList reasonCodes(const QString& noteKind) {
  if (noteKind == u"debit_note")
    return {QStringLiteral("price"), QStringLiteral("changed"), QStringLiteral("info"), QStringLiteral("other")};
  return {QStringLiteral("returned"), QStringLiteral("cancelled"), QStringLiteral("changed"),
          QStringLiteral("price"),    QStringLiteral("info"),      QStringLiteral("other")};
}

// Spaces around the note do not count: " ab " is refused, "abc" passes.
bool reasonOk(const QString& reason, const QString& note) { return reason != u"other" || note.trimmed().size() >= 3; }

int noteMaxLength(const QString& reason) { return reason == u"other" ? 300 : 150; }

// The floor of 0 keeps a line with more returned than sold from giving a negative remainder.
double returnable(const InvoiceLine& line) { return std::max(0.0, line.quantity - line.returnedQuantity); }

std::vector<InvoiceLine> returnableLines(const InvoiceDoc& doc) {
  std::vector<InvoiceLine> out;
  for (const InvoiceLine& l : doc.lines)
    if (returnable(l) > 0) out.push_back(l);
  return out;
}

QStringList refundMethods(const StoreContext& store, const InvoiceDoc& doc) {
  QStringList out{QStringLiteral("cash"), QStringLiteral("card")};
  if (doc.customerId) out << QStringLiteral("balance");
  if (can(store, "pos.sell")) out << QStringLiteral("exchange");
  return out;
}

QString defaultRefundMethod(const InvoiceDoc& doc) {
  // A set counts methods, not payments: two mada payments still give "card", while mada with cash
  // gives "cash". Credit is tested first, so credit with cash gives "balance" when there is a
  // customer. No payments at all gives "cash".
  std::set<QString> methods;
  for (const Payment& p : doc.payments) methods.insert(p.method);
  if (methods.count(QStringLiteral("credit")) && doc.customerId) return QStringLiteral("balance");
  if (methods.size() == 1 && *methods.begin() == u"mada") return QStringLiteral("card");
  return QStringLiteral("cash");
}

// A line that was never set reads as 0, which lets plus and minus work on it straight away.
double ReturnQuantities::of(const QString& lineId) const {
  for (const auto& [id, q] : entries_)
    if (id == lineId) return q;
  return 0;
}

void ReturnQuantities::set(const QString& lineId, double quantity, double available) {
  // The upper bound is raised to at least 0 because std::clamp needs its bounds in order. With 1.5
  // available, plus from 1 asks for 2 and stores 1.5; minus from 0.5 asks for -0.5 and stores 0.
  const double q = std::clamp(quantity, 0.0, std::max(0.0, available));
  for (auto& [id, value] : entries_)
    if (id == lineId) {
      value = q;
      return;
    }
  // A quantity of 0 is stored like any other, so entries() can hold lines with nothing chosen.
  entries_.push_back({lineId, q});
}

void ReturnQuantities::all(const InvoiceDoc& doc) {
  for (const InvoiceLine& l : returnableLines(doc)) set(l.id, returnable(l), returnable(l));
}

double returnTotal(const InvoiceDoc& doc, const ReturnQuantities& quantities) {
  double sum = 0;
  // The document's lines drive the sum, so an entry whose id is not in the document adds nothing.
  // Rounding waits for the end: 3 at 0.334 make 1.002, then 1.00, where rounding the price first
  // would give 0.99.
  for (const InvoiceLine& l : doc.lines) sum += l.unitPrice * quantities.of(l.id);
  return round2(sum);
}

QString keepAmountChars(const QString& typed) {
  QString out;
  for (QChar c : typed) {
    const char16_t u = c.unicode();
    // Characters are judged one at a time: "-5" becomes "5", and "1.2.3" stays whole, leaving the
    // parsing to debitValues.
    if ((u >= u'0' && u <= u'9') || (u >= 0x0660 && u <= 0x0669) || u == u'.' || u == u',' || u == 0x066B) out += c;
  }
  return out;
}

OrderedAmounts debitValues(const std::vector<std::pair<QString, QString>>& fieldTexts) {
  OrderedAmounts out;
  for (const auto& [lineId, text] : fieldTexts) {
    const std::optional<double> amount = parseAmount(text);
    if (!amount || !std::isfinite(*amount)) continue;
    const double rounded = round2(*amount);
    // Rounding comes before the test, so 0.004 becomes 0 and is dropped instead of being sent as a
    // zero amount.
    if (rounded > 0) out.push_back({lineId, rounded});
  }
  return out;
}

double debitTotal(const OrderedAmounts& values) {
  double sum = 0;
  for (const auto& v : values) sum += v.second;
  // Adding doubles leaves small residues, as 0.1 + 0.2 does; rounding the sum removes them.
  return round2(sum);
}

QStringList debitMethods(const StoreContext& store, const InvoiceDoc& doc) {
  QStringList out{QStringLiteral("cash"), QStringLiteral("mada"), QStringLiteral("credit_card"),
                  QStringLiteral("transfer")};
  if (doc.customerId && can(store, "customers.credit")) out << QStringLiteral("credit");
  return out;
}

QString debitReference(const QString& method, const QString& text) {
  // Text left over from another method is dropped here, whatever the field still holds.
  return method == u"cash" || method == u"credit" ? QString() : text;
}

}  // namespace dm
