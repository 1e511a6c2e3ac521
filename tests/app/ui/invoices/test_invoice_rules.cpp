// The invoice screens' rules without a window: filters by permission, the rows' times, subtitle
// and state pill, who may issue a debit note, the finder's branch and rows, and what the return
// and debit-note dialogs count and send.

#include "../widgets/theme_fixture.h"
#include "core/format.h"
#include "ui/invoices/invoice_list_model.h"
#include "ui/invoices/invoice_rules.h"
#include "ui/widgets/bidi.h"

#include <QTimeZone>

namespace dm {
namespace {

using InvoiceRules = test::ThemeTest;

// Builds a member of tenant t1 holding just the given permissions. Leaving out the branch means
// the member is tied to none, which the tests below treat differently from being tied to b1:
// choosesBranch is true for an untied member with plain invoices.view and false for a tied one.
StoreContext member(std::initializer_list<const char*> keys, std::optional<QString> branch = std::nullopt) {
  StoreContext s;
  s.tenantId = QStringLiteral("t1");
  s.branchId = std::move(branch);
  for (const char* k : keys) s.permissions.insert(QString::fromLatin1(k), std::nullopt);
  return s;
}

// The defaults describe a plain paid invoice: nothing returned and nothing owed. Each row sits in
// branch b1, which the finder test relies on when it compares rows with a cashier tied to b1.
InvoiceRow row(const char* kind, const char* returnState = "none", double credit = 0) {
  InvoiceRow r;
  r.id = QStringLiteral("i1");
  r.kind = QString::fromLatin1(kind);
  r.invoiceNo = QStringLiteral("INV-B1-000001");
  r.returnState = QString::fromLatin1(returnState);
  r.creditAmount = credit;
  r.branchId = QStringLiteral("b1");
  return r;
}

// Adds one payment per method, in the order given, so a repeated method gives two payments. The
// seller is left at its default, and the debit-note test needs that default to be a VAT-registered
// one: it expects the unchanged document to be accepted and the unregistered copy to be refused.
InvoiceDoc doc(std::initializer_list<const char*> methods, std::optional<QString> customer = std::nullopt) {
  InvoiceDoc d;
  d.id = QStringLiteral("d1");
  d.kind = QStringLiteral("invoice");
  d.branchId = QStringLiteral("b1");
  d.customerId = std::move(customer);
  for (const char* m : methods) {
    Payment p;
    p.method = QString::fromLatin1(m);
    d.payments.push_back(p);
  }
  return d;
}

TEST_F(InvoiceRules, FiltersFollowThePermissions) {
  const QStringList base{"all", "paid", "credit", "returns"};
  EXPECT_EQ(invoiceFilters(member({"invoices.view"})), base);
  // The permissions are passed as review, debit note, b2b, yet the filters come back as debit,
  // b2b, review. The order of the filters is fixed by invoiceFilters and does not follow the order
  // in which permissions were granted.
  EXPECT_EQ(invoiceFilters(member({"invoices.review", "invoices.debit_note", "invoices.b2b"})),
            base + QStringList({"debit", "b2b", "review"}));
  EXPECT_EQ(invoiceFilters(member({"invoices.review"})), base + QStringList({"review"}));
  EXPECT_TRUE(canSeeInvoices(member({"invoices.view_all"})));
  EXPECT_FALSE(canSeeInvoices(member({"pos.sell"})));
  // A member tied to a branch gets no choice of branch with invoices.view alone. Either
  // invoices.view_all or having no branch of one's own gives the choice.
  EXPECT_FALSE(choosesBranch(member({"invoices.view"}, QStringLiteral("b1"))));
  EXPECT_TRUE(choosesBranch(member({"invoices.view_all"}, QStringLiteral("b1"))));
  EXPECT_TRUE(choosesBranch(member({"invoices.view"})));
}

TEST_F(InvoiceRules, RowTimesSubtitleAndPills) {
  const QDateTime now(QDate(2026, 3, 10), QTime(9, 0), Qt::LocalTime);
  // The clock format is a setting shared beyond this test and the expected strings are in 24-hour
  // form, so it is switched on before the cases and put back after them.
  setUse24h(true);
  struct Case {
    QDateTime at;
    QString row, finder;
  };
  // Days are counted by the calendar, not by hours passed. With now at 9:00 on 10 March, 23:50 on
  // the 9th is only 9 hours 10 minutes earlier and still reads as yesterday; 23:50 on the 8th
  // already gets its full date. The two formats differ only for today, where the row leaves the
  // word out and the finder keeps it.
  for (const Case& c : std::vector<Case>{
           {QDateTime(QDate(2026, 3, 10), QTime(0, 30), Qt::LocalTime), "00:30", t("today") + " 00:30"},
           {QDateTime(QDate(2026, 3, 9), QTime(23, 50), Qt::LocalTime), t("yesterday") + " 23:50",
            t("yesterday") + " 23:50"},
           {QDateTime(QDate(2026, 3, 8), QTime(23, 50), Qt::LocalTime), "2026-03-08 23:50", "2026-03-08 23:50"}}) {
    EXPECT_EQ(rowTime(c.at, now), c.row);
    EXPECT_EQ(finderTime(c.at, now), c.finder);
  }
  setUse24h(false);

  // The branch name contains the subtitle's own separator. Only its first part, Main, may appear,
  // or the rest would read as a further item of the subtitle. The note has no customer, so the
  // walk-in text stands in its place.
  InvoiceRow note = row("credit_note");
  note.issuedAt = now;
  note.branchName = QStringLiteral("Main · North");
  note.originalInvoiceNo = QStringLiteral("INV-7");
  const QString subtitle = invoiceSubtitle(note, now, true);
  // Only the end is compared: customer, branch, then the number of the original invoice. Whatever
  // comes before the customer is left open here. With false as the last argument the branch drops
  // out.
  EXPECT_TRUE(subtitle.endsWith(QStringLiteral(" · ") + isolated(t("walk_in")) + QStringLiteral(" · ") +
                                isolated(QStringLiteral("Main")) + QStringLiteral(" · ") +
                                t("ref_no", {{"n", ltrRun(QStringLiteral("INV-7"))}})))
      << subtitle.toStdString();
  EXPECT_FALSE(invoiceSubtitle(note, now, false).contains(QStringLiteral("Main")));

  struct PillCase {
    InvoiceRow r;
    PillSpec pill;
  };
  // The order of the checks shows in the third case: an invoice returned in full that still has 30
  // on credit reads as returned, not as credit. One hundredth on credit is enough to keep an
  // invoice from reading as paid.
  for (const PillCase& c : std::vector<PillCase>{{row("credit_note"), {"st_cn", Tone::Bad}},
                                                 {row("debit_note"), {"st_dn", Tone::Warning}},
                                                 {row("invoice", "full", 30), {"st_returned", Tone::Bad}},
                                                 {row("invoice", "partial"), {"st_partial", Tone::Warning}},
                                                 {row("invoice", "none", 0.01), {"st_credit", Tone::Warning}},
                                                 {row("invoice"), {"st_paid", Tone::Good}}})
    EXPECT_EQ(statePill(c.r), c.pill) << c.r.kind.toStdString() << " " << c.r.returnState.toStdString();

  // A credit note of 50: red, with the minus mark, and its state pill last.
  note.total = 50;
  // The total is stored as a positive 50. The negative mark and the red ink come from the kind of
  // the document, not from the sign of its total.
  const Tile tile = InvoiceListModel::tileOf(note, now, false);
  EXPECT_TRUE(tile.negative);
  EXPECT_EQ(tile.amountColor.color(), toneInk(Tone::Bad).color.color());
  EXPECT_EQ(tile.pills.back().text, t("st_cn"));
  // The expected mark is the typographic minus sign, not the ASCII hyphen, so a comparison with a
  // typed hyphen would fail.
  EXPECT_EQ(Money::amountRun(50, true), QStringLiteral("−50.00"));
}

TEST_F(InvoiceRules, DebitNotesOnlyOnRegisteredInvoicesForTheRightMember) {
  InvoiceDoc invoice = doc({"cash"});
  const StoreContext own = member({"invoices.debit_note"}, QStringLiteral("b1"));
  EXPECT_TRUE(canIssueDebitNote(own, invoice));
  // The invoice belongs to b1, so a member tied to b2 is refused. Seeing all branches lifts that,
  // and so does having no branch; but invoices.view_all without invoices.debit_note gives nothing.
  EXPECT_FALSE(canIssueDebitNote(member({"invoices.debit_note"}, QStringLiteral("b2")), invoice));
  EXPECT_TRUE(canIssueDebitNote(member({"invoices.debit_note", "invoices.view_all"}, QStringLiteral("b2")), invoice));
  EXPECT_TRUE(canIssueDebitNote(member({"invoices.debit_note"}), invoice));
  EXPECT_FALSE(canIssueDebitNote(member({"invoices.view_all"}), invoice));
  // Each change breaks one condition on a fresh copy of the invoice. The member asked about holds
  // both permissions and is tied to no branch, so a refusal can only come from the changed field.
  for (const auto& change : std::vector<std::function<void(InvoiceDoc&)>>{
           [](InvoiceDoc& d) { d.kind = QStringLiteral("credit_note"); },
           [](InvoiceDoc& d) { d.kind = QStringLiteral("debit_note"); }, [](InvoiceDoc& d) { d.pendingSync = true; },
           [](InvoiceDoc& d) { d.seller.vatRegistered = false; }}) {
    InvoiceDoc other = invoice;
    change(other);
    EXPECT_FALSE(canIssueDebitNote(member({"invoices.debit_note", "invoices.view_all"}), other));
  }
  // The exchange action: a credit note refunded as exchange credit, for a seller, not waiting for sync.
  InvoiceDoc credit = doc({"exchange"});
  credit.kind = QStringLiteral("credit_note");
  EXPECT_TRUE(offersExchange(member({"pos.sell"}), credit));
  EXPECT_FALSE(offersExchange(member({"invoices.view"}), credit));
  // Changes one field of the document that was accepted two checks above, so the refusal is due to
  // the pending sync alone.
  credit.pendingSync = true;
  EXPECT_FALSE(offersExchange(member({"pos.sell"}), credit));
}

TEST_F(InvoiceRules, TheFinderSearchesEveryBranchAndKeepsWhatMayBeReturned) {
  const StoreContext cashier = member({"returns.create"}, QStringLiteral("b1"));
  // The branch searched is settled in steps. Any search text lifts the limit, even when a branch
  // was chosen; without text the chosen branch counts, then the member's own, and with neither
  // there is no limit.
  EXPECT_EQ(finderBranch(QString(), std::nullopt, cashier), QStringLiteral("b1"));
  EXPECT_EQ(finderBranch(QString(), QStringLiteral("b2"), cashier), QStringLiteral("b2"));
  EXPECT_EQ(finderBranch(QStringLiteral("000"), QStringLiteral("b2"), cashier), std::nullopt);
  EXPECT_EQ(finderBranch(QString(), std::nullopt, member({"returns.create"})), std::nullopt);
  InvoiceRow other = row("invoice");
  other.branchId = QStringLiteral("b2");
  const std::vector<InvoiceRow> rows{row("invoice"),         row("credit_note"),        row("debit_note"),
                                     row("invoice", "full"), row("invoice", "partial"), other};
  // Two of six rows remain for the cashier: the plain invoice and the partly returned one, both in
  // b1. The two notes and the fully returned invoice can't be returned, and the last row belongs
  // to b2. With returns.any_branch that last row comes back, making three. With false as the last
  // argument nothing is filtered.
  EXPECT_EQ(finderRows(rows, cashier, true).size(), 2u);
  EXPECT_EQ(finderRows(rows, member({"returns.any_branch"}), true).size(), 3u);
  EXPECT_EQ(finderRows(rows, cashier, false).size(), rows.size());
}

TEST_F(InvoiceRules, ReturnQuantitiesTotalsAndMethods) {
  InvoiceDoc d = doc({"mada"}, QStringLiteral("c1"));
  InvoiceLine gone, three;
  // This line has 2 sold and 2 returned, so nothing is left and it must not be offered. The other
  // has 4 sold and 1 returned, which leaves 3.
  gone.id = QStringLiteral("l1");
  gone.quantity = 2;
  gone.returnedQuantity = 2;
  gone.unitPrice = 10;
  three.id = QStringLiteral("l2");
  three.quantity = 4;
  three.returnedQuantity = 1;
  three.unitPrice = 1.005;
  d.lines = {gone, three};
  ASSERT_EQ(returnableLines(d).size(), 1u);
  EXPECT_EQ(returnable(returnableLines(d).front()), 3);

  ReturnQuantities q;
  q.all(d);
  EXPECT_EQ(q.of(QStringLiteral("l2")), 3);
  q.minus(three);
  EXPECT_EQ(q.of(QStringLiteral("l2")), 2);
  // Two pieces at 1.005 are multiplied first and rounded afterwards. Rounding the unit price first
  // would give 2.00 or 2.02.
  EXPECT_DOUBLE_EQ(returnTotal(d, q), 2.01);  // 2.01 exactly, not 2.0099999
  q.plus(three);
  q.plus(three);
  EXPECT_EQ(q.of(QStringLiteral("l2")), 3);  // never past what is left
  // Three of the five steps bring the quantity from 3 to 0 and the other two change nothing: it
  // stops at zero and never goes negative.
  for (int i = 0; i < 5; ++i) q.minus(three);
  EXPECT_EQ(q.of(QStringLiteral("l2")), 0);
  EXPECT_EQ(returnTotal(d, q), 0);
  // Quantities keep the order in which lines were first set.
  ReturnQuantities order;
  order.set(QStringLiteral("b"), 1, 5);
  order.set(QStringLiteral("a"), 1, 5);
  // Setting b again replaces its amount but keeps its place ahead of a.
  order.set(QStringLiteral("b"), 2, 5);
  EXPECT_EQ(order.entries(), (OrderedAmounts{{"b", 2}, {"a", 1}}));

  struct MethodCase {
    InvoiceDoc invoice;
    QString method;
  };
  // The refund goes back the way the money came when there was a single method, and mada counts as
  // card. Two payments by mada are still one method, but mada with cash falls back to cash. Credit
  // goes to the balance only when the invoice names a customer; without one there is no balance to
  // lower, so it becomes cash.
  for (const MethodCase& c : std::vector<MethodCase>{{doc({"mada"}), "card"},
                                                     {doc({"mada", "cash"}), "cash"},
                                                     {doc({"mada", "mada"}), "card"},
                                                     {doc({"credit"}, QStringLiteral("c1")), "balance"},
                                                     {doc({"credit"}), "cash"},
                                                     {doc({"exchange"}), "cash"}})
    EXPECT_EQ(defaultRefundMethod(c.invoice), c.method);
  // With a customer on the invoice and a member who may sell, all four methods are offered. With
  // neither, cash and card remain.
  EXPECT_EQ(refundMethods(member({"pos.sell"}), doc({}, QStringLiteral("c1"))),
            (QStringList{"cash", "card", "balance", "exchange"}));
  EXPECT_EQ(refundMethods(member({}), doc({})), (QStringList{"cash", "card"}));

  // The reason "other" has to be explained, and the note is measured after trimming: two letters
  // or three spaces fail, while " abc " leaves three letters and passes. A named reason needs no
  // note.
  for (const auto& [reason, note, ok] : std::vector<std::tuple<QString, QString, bool>>{
           {"other", "ab", false}, {"other", "   ", false}, {"other", " abc ", true}, {"returned", "", true}})
    EXPECT_EQ(reasonOk(reason, note), ok) << reason.toStdString() << "/" << note.toStdString();
  EXPECT_EQ(noteMaxLength(QStringLiteral("other")), 300);
  EXPECT_EQ(noteMaxLength(QStringLiteral("price")), 150);
  EXPECT_EQ(reasonCodes(QStringLiteral("debit_note")), (QStringList{"price", "changed", "info", "other"}));
}

TEST_F(InvoiceRules, DebitAmountsParseLikeAPersonTypesThem) {
  // This is only a filter on characters. Western and Arabic-Indic digits, point, comma and the
  // Arabic decimal separator stay exactly as typed; letters and spaces go. Turning the text into a
  // number is left to debitValues.
  EXPECT_EQ(keepAmountChars(QStringLiteral("a1٢.٣,4٫5 x")), QStringLiteral("1٢.٣,4٫5"));
  struct Case {
    QString typed;
    std::optional<double> kept;
  };
  // A comma groups thousands and is dropped, so "12,5" is 125 and not 12.5. An amount that rounds
  // to 0.00, such as 0.004, counts as no amount. A text with two points is refused whole instead
  // of being read up to the second one.
  for (const Case& c : std::vector<Case>{{QStringLiteral("١٢٫٥٠"), 12.5},
                                         {QStringLiteral("1,250.5"), 1250.5},
                                         {QStringLiteral("12,5"), 125},
                                         {QStringLiteral("0.004"), std::nullopt},
                                         {QStringLiteral("."), std::nullopt},
                                         {QStringLiteral("1.2.3"), std::nullopt},
                                         {QStringLiteral(""), std::nullopt},
                                         {QStringLiteral("2.345"), 2.35}}) {
    // A line without a usable amount is missing from the result, not present with zero, so an
    // empty result means there is nothing to charge.
    const OrderedAmounts v = debitValues({{QStringLiteral("l1"), c.typed}});
    if (c.kept) {
      ASSERT_EQ(v.size(), 1u) << c.typed.toStdString();
      EXPECT_DOUBLE_EQ(v[0].second, *c.kept) << c.typed.toStdString();
    } else {
      EXPECT_TRUE(v.empty()) << c.typed.toStdString();
    }
  }
  // Line c rounds away before the sum. Added as typed, it would make the total 0.304.
  EXPECT_DOUBLE_EQ(debitTotal(debitValues({{"a", "0.1"}, {"b", "0.2"}, {"c", "0.004"}})), 0.3);
  // Selling on credit needs both the permission and a customer on the invoice. The two checks
  // below take away one of them each, and each time only the four other methods remain.
  EXPECT_EQ(debitMethods(member({"customers.credit"}), doc({}, QStringLiteral("c1"))),
            (QStringList{"cash", "mada", "credit_card", "transfer", "credit"}));
  EXPECT_EQ(debitMethods(member({}), doc({}, QStringLiteral("c1"))).size(), 4);
  EXPECT_EQ(debitMethods(member({"customers.credit"}), doc({})).size(), 4);
  // A reference typed earlier is dropped for cash and for credit, and kept for a method such as
  // mada.
  EXPECT_EQ(debitReference(QStringLiteral("cash"), QStringLiteral("T1")), QString());
  EXPECT_EQ(debitReference(QStringLiteral("credit"), QStringLiteral("T1")), QString());
  EXPECT_EQ(debitReference(QStringLiteral("mada"), QStringLiteral("T1")), QStringLiteral("T1"));
}

}  // namespace
}  // namespace dm
