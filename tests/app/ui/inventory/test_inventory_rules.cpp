// The inventory screens' rules without a window: purchase amounts and what the purchase screen
// offers, takes over and sends; supplier returns; the reorder list's groups, quantities and the
// order message with its chat link; transfers; the count's autosave on a fake clock; suppliers'
// VAT numbers; the quantity control; the item search; the tabs a member sees.

#include "core/format.h"
#include "core/l10n.h"
#include "core/theme.h"
#include "dm/clock.h"
#include "dm/test/async.h"
#include "ui/inventory/count_session.h"
#include "ui/inventory/inventory_page.h"
#include "ui/inventory/inventory_shared.h"
#include "ui/inventory/item_scan_field.h"
#include "ui/inventory/purchase_rules.h"
#include "ui/inventory/qty_stepper.h"
#include "ui/inventory/reorder_rules.h"
#include "ui/inventory/supplier_rules.h"
#include "ui/inventory/transfer_rules.h"
#include "ui/inventory/transfers_tab.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <coroutine>
#include <utility>
#include <QUrlQuery>

namespace dm {
namespace {

// Calls the rules directly with small hand-made data: item() and branch() build products and
// branches, and the other rows are parsed from JSON. Many tests lead one draft object through a
// chain of changes, so a later expectation depends on the calls before it. The autosave tests
// share a fixture that ties a fake clock, a list of sent snapshots and a gate to one session, so a
// save can be timed to the millisecond, made to fail or held open. Texts are expected in Arabic
// except while an English object is alive.
Product item(const QString& id, double stock = 0, double rate = 15, std::optional<QString> barcode = std::nullopt,
             QString name = QStringLiteral("صنف"), std::optional<QString> nameEn = std::nullopt) {
  Product p;
  p.id = id;
  p.name = name;
  p.nameEn = nameEn;
  p.quantity = stock;
  p.vatRate = rate;
  p.barcode = barcode;
  return p;
}

// Keep it in a named variable: an unnamed one would end at once and take the language back with
// it. The destructor sets Arabic rather than whatever was set before, so two of these must not be
// nested.
struct English {
  English() { applyLanguage(QStringLiteral("en")); }
  ~English() { applyLanguage(QStringLiteral("ar")); }
};

// ---- purchases -------------------------------------------------------------------------------

TEST(PurchaseRules, AmountsRoundAtEveryStep) {
  struct Case {
    const char* what;
    std::vector<PurchaseLine> lines;
    bool claims, inclusive;
    double subtotal, vat, total;
  };
  const Product p15 = item("a"), p0 = item("b", 0, 0);
  // 2 x 57.50 is 115.00. With VAT included that splits into 115 / 1.15 = 100.00 and 15.00; on top
  // it adds 115 x 0.15 = 17.25. Without a claim the whole 115.00 is cost, even with the inclusive
  // flag set. In the row of unreadable costs only the Arabic-digit 3.50 counts: 0.525 of VAT
  // rounds up to 0.53, which makes 4.03.
  const Case cases[] = {
      {"2 x 57.50, VAT included", {{p15, 2, "57.50"}}, true, true, 100.00, 15.00, 115.00},
      {"2 x 57.50, VAT on top", {{p15, 2, "57.50"}}, true, false, 115.00, 17.25, 132.25},
      {"no claim: the rate is ignored", {{p15, 2, "57.50"}}, false, true, 115.00, 0, 115.00},
      {"1.90 at 15 %: 0.285 is half a halala up", {{p15, 1, "1.90"}}, true, false, 1.90, 0.29, 2.19},
      {"a zero-rated line carries no VAT", {{p0, 3, "10"}, {p15, 1, "10"}}, true, false, 40.00, 1.50, 41.50},
      {"an unreadable cost counts 0", {{p15, 2, "abc"}, {p15, 1, ""}, {p15, 1, "٣٫٥٠"}}, true, false, 3.50, 0.53, 4.03},
      {"grouping commas", {{p15, 1, "1,250.00"}}, false, false, 1250.00, 0, 1250.00},
  };
  for (const Case& c : cases) {
    const PurchaseAmounts a = purchaseTotals(c.lines, c.claims, c.inclusive);
    // The amounts are doubles and sums such as 1.90 + 0.29 need not be exact, so they are compared
    // with sameAmount() and not with ==.
    EXPECT_TRUE(sameAmount(a.subtotal, c.subtotal)) << c.what << ": " << a.subtotal;
    EXPECT_TRUE(sameAmount(a.vat, c.vat)) << c.what << ": " << a.vat;
    EXPECT_TRUE(sameAmount(a.total, c.total)) << c.what << ": " << a.total;
  }
}

TEST(PurchaseRules, SuppliersOfferedAndWhenVatIsClaimed) {
  const auto rows = Json::parse(R"([
      {"id": "s1", "name": "A", "vat_number": "311111111111113", "is_active": true},
      {"id": "s2", "name": "B", "vat_number": null, "is_active": true},
      {"id": "s3", "name": "C", "vat_number": "311111111111113", "is_active": false},
      {"id": "s4", "name": "D", "vat_number": null}])");
  const std::vector<Json> all(rows.begin(), rows.end());
  const auto ids = [](const std::vector<Json>& list) {
    QStringList out;
    for (const Json& s : list) out << textOf(s, "id");
    return out;
  };
  // s3 is inactive and s4 has no is_active at all; a missing flag counts as not active.
  EXPECT_EQ(ids(offeredSuppliers(all, std::nullopt)), (QStringList{"s1", "s2"}));
  // The supplier already chosen stays on offer although inactive, and the list keeps its order.
  EXPECT_EQ(ids(offeredSuppliers(all, QStringLiteral("s3"))), (QStringList{"s1", "s2", "s3"}));
  const auto offered = offeredSuppliers(all, QStringLiteral("s3"));
  // A claim needs three things together: the flag, a chosen supplier, and a VAT number on that
  // supplier's row in the offered list. Each refusal below takes one of them away.
  EXPECT_TRUE(purchaseClaims(true, QStringLiteral("s1"), offered));
  EXPECT_TRUE(purchaseClaims(true, QStringLiteral("s3"), offered));  // the chosen inactive one
  EXPECT_FALSE(purchaseClaims(false, QStringLiteral("s1"), offered));
  EXPECT_FALSE(purchaseClaims(true, QStringLiteral("s2"), offered));
  EXPECT_FALSE(purchaseClaims(true, std::nullopt, offered));
  EXPECT_FALSE(purchaseClaims(true, QStringLiteral("new"), offered));  // not loaded yet
  // Choosing no supplier counts as known, even against an empty list. Otherwise the id only has to
  // be in the rows, active or not, as s4 shows.
  EXPECT_TRUE(supplierKnown(std::nullopt, {}));
  EXPECT_FALSE(supplierKnown(QStringLiteral("new"), all));
  EXPECT_TRUE(supplierKnown(QStringLiteral("s4"), all));
  // The year less two, from its first day: 2026 gives 1 January 2024.
  EXPECT_EQ(earliestInvoiceDay(QDate(2026, 3, 7)), QDate(2024, 1, 1));
}

TEST(PurchaseRules, ScansAddLinesAndTheBranchLocks) {
  PurchaseDraft d;
  EXPECT_TRUE(d.inclusive);
  EXPECT_FALSE(d.branchLocked());
  d.add(item("a"));
  d.add(item("b"));
  // A repeated scan adds 1 to the line that is there and leaves it in place: "a" becomes 2 and
  // stays below "b".
  d.add(item("a"));
  ASSERT_EQ(d.lines.size(), 2u);
  EXPECT_EQ(d.lines[0].product.id, "b");  // a new product goes to the top
  EXPECT_EQ(d.lines[1].quantity, 2);
  EXPECT_TRUE(d.branchLocked());
  // It is all or nothing: one line without a usable cost holds back the whole list, so no purchase
  // goes out with lines left off.
  EXPECT_FALSE(d.requestLines().has_value());  // no costs yet
  d.lines[0].cost = QStringLiteral("-2.5");
  d.lines[1].cost = QStringLiteral("3");
  EXPECT_FALSE(d.requestLines().has_value());  // nor a cost below nothing
  // Arabic digits with the Arabic decimal sign are read like Latin ones and leave as the plain
  // number 2.5.
  d.lines[0].cost = QStringLiteral("٢٫٥");
  d.lines[1].cost = QStringLiteral("3");
  EXPECT_EQ(*d.requestLines(), Json::parse(R"([{"product_id":"b","quantity":1.0,"unit_cost":2.5},
                                               {"product_id":"a","quantity":2.0,"unit_cost":3.0}])"));
  // The second line moves up to index 0 after the first removal, so the same call twice empties
  // the draft, and the branch is free again.
  d.remove(0);
  d.remove(0);
  EXPECT_FALSE(d.branchLocked());
}

TEST(PurchaseRules, AnOrdersLinesAreTakenOverOnceAndThoseTheBranchLacksAreNamed) {
  // Three kinds of line: "a" is complete, "x" is missing from the branch's items below, and "b"
  // has its quantity as text and no cost.
  const Json order = Json::parse(R"({"id": "o1", "order_no": "PO-1", "branch_id": "b2", "supplier_id": "s1",
      "lines": [{"product_id": "a", "name": "حليب", "quantity": 12, "unit_cost": 1250},
                {"product_id": "x", "name": "شاي", "name_en": "Tea", "quantity": 3, "unit_cost": 2},
                {"product_id": "b", "name": "لبن", "quantity": "4", "unit_cost": null}]})");
  PurchaseDraft d(order);
  EXPECT_TRUE(d.receiving());
  // A draft made from an order starts with VAT on top, while an empty one starts with VAT
  // included.
  EXPECT_FALSE(d.inclusive);
  EXPECT_EQ(d.branch, QStringLiteral("b2"));
  EXPECT_EQ(d.supplier, QStringLiteral("s1"));
  EXPECT_TRUE(d.branchLocked());  // the receipt goes to the order's branch
  // An empty list must not use up the one takeover: if it did, all the order's lines would be
  // skipped as unknown to the branch.
  EXPECT_FALSE(d.seed(ProductList()));       // items still loading: nothing yet
  EXPECT_TRUE(d.seed(ProductList({item("a"), item("b")})));
  // The second call changes nothing; without that, items loading again would double the lines or
  // undo what was typed.
  EXPECT_FALSE(d.seed(ProductList({item("a"), item("b")})));
  ASSERT_EQ(d.lines.size(), 2u);
  // The cost becomes text as the field shows it, with a grouping comma, a form purchaseTotals()
  // also reads. A null cost becomes empty text, not 0.
  EXPECT_EQ(d.lines[0].cost, "1,250.00");
  EXPECT_EQ(d.lines[0].quantity, 12);
  EXPECT_EQ(d.lines[1].cost, "");
  // The skipped line is reported by its name, not by its id "x", so it can be shown to the member
  // as it is.
  EXPECT_EQ(d.skipped(), QStringList{"شاي"});
  EXPECT_FALSE(d.requestLines().has_value());  // the line without a cost stops the save
}

TEST(PurchaseRules, ReturnsChooseWithinWhatIsLeftAndAreWorthTheirShare) {
  // What is left is quantity less returned: 10 - 4 = 6 for "a", and 2 - 2 = 0 for "b", which drops
  // out.
  const Json one = Json::parse(R"({"lines": [
      {"product_id": "a", "quantity": 10, "returned": 4, "subtotal": 100, "vat": 15},
      {"product_id": "b", "quantity": 2, "returned": 2, "subtotal": 20, "vat": 3}]})");
  ReturnDraft single(one);
  ASSERT_EQ(single.lines().size(), 1u);  // the wholly returned line does not show
  EXPECT_EQ(single.lines()[0].left, 6);
  EXPECT_EQ(single.quantity("a"), 6);  // a single line starts with all of it
  single.setQuantity("a", 4);
  // The share is taken of the whole line with its VAT, over the quantity bought and not over what
  // is left: (100 + 15) x 4 / 10 = 46.00.
  EXPECT_TRUE(sameAmount(single.value(), 46.00));
  EXPECT_EQ(n2(single.value()), "46.00");

  const Json two = Json::parse(R"({"lines": [
      {"product_id": "a", "quantity": 10, "returned": 0, "subtotal": 100, "vat": 0},
      {"product_id": "b", "quantity": 5, "returned": 2.5, "subtotal": 50, "vat": 7.5}]})");
  ReturnDraft many(two);
  // With more than one line to choose from, none is chosen at the start.
  EXPECT_FALSE(many.any());
  EXPECT_EQ(many.lines()[1].left, 2.5);
  // Toggling a line in takes all that is left of it, here 5 - 2.5 = 2.5.
  many.toggle("b");
  EXPECT_EQ(many.quantity("b"), 2.5);
  many.setQuantity("a", 4);
  // "a" gives 100 x 4 / 10 = 40.00 and "b" gives 57.50 x 2.5 / 5 = 28.75.
  EXPECT_TRUE(sameAmount(many.value(), 40.00 + 28.75));
  many.toggle("b");
  EXPECT_EQ(many.chosen(), (std::vector<std::pair<QString, double>>{{"a", 4.0}}));
}

// ---- reorder ----------------------------------------------------------------------------------

TEST(ReorderRules, GroupsKeepTheirFirstRowsOrderAndOnlySuggestedRows) {
  // p3 has its suggestion as text and still counts; p4 suggests 0 and is dropped; p5 joins p1's
  // group although other groups began between them.
  const auto rows = Json::parse(R"([
      {"product_id": "p1", "branch_id": "B1", "supplier_id": "s1", "suggested": 3},
      {"product_id": "p2", "branch_id": "B1", "suggested": 2},
      {"product_id": "p3", "branch_id": "B2", "supplier_id": "s1", "suggested": "4"},
      {"product_id": "p4", "branch_id": "B1", "supplier_id": "s1", "suggested": 0},
      {"product_id": "p5", "branch_id": "B1", "supplier_id": "s1", "suggested": 1}])");
  const auto groups = reorderGroups({rows.begin(), rows.end()});
  ASSERT_EQ(groups.size(), 3u);
  // The key is branch and supplier with a bar between. p2 has no supplier, so its right side is
  // empty and it forms a group apart from "B1|s1".
  EXPECT_EQ(groups[0].key, "B1|s1");
  EXPECT_EQ(groups[0].rows.size(), 2u);
  EXPECT_EQ(groups[1].key, "B1|");
  EXPECT_EQ(groups[2].key, "B2|s1");
  // A negative suggestion is dropped like 0, and a group without rows is not made.
  EXPECT_TRUE(reorderGroups({Json::parse(R"({"product_id": "p", "suggested": -1})")}).empty());
}

TEST(ReorderRules, ACardsOrderTogglesSendsOnlyChosenLinesAndRenewsItsIdAfterAnOrder) {
  const auto json = Json::parse(R"([
      {"product_id": "p1", "supplier_id": "s1", "suggested": 3, "unit_cost": 2.5},
      {"product_id": "p2", "supplier_id": "s1", "suggested": 2.5},
      {"product_id": "p3", "supplier_id": "s1", "suggested": 1, "unit_cost": null}])");
  const std::vector<Json> rows(json.begin(), json.end());
  // All three rows start chosen at their suggested quantities, which is why the first toggle of a
  // row takes it out.
  SupplierOrder order(rows);
  const QString first = order.clientId();
  // 36 characters is the length of a UUID written with its hyphens.
  EXPECT_EQ(first.size(), 36);
  order.setQuantity("p1", 7);
  order.toggle(rows[0]);  // a chosen item goes out ...
  EXPECT_EQ(order.quantity("p1"), 0);
  order.toggle(rows[0]);  // ... and comes back at its suggestion, not at the 7 typed
  EXPECT_EQ(order.quantity("p1"), 3);
  order.toggle(rows[2]);
  // The order holds the quantities; supplier and cost come from the rows passed in. p3 was toggled
  // out, and p2's missing cost is sent as null.
  EXPECT_EQ(order.lines(rows), Json::parse(R"([{"product_id":"p1","quantity":3.0,"supplier_id":"s1","unit_cost":2.5},
                                               {"product_id":"p2","quantity":2.5,"supplier_id":"s1","unit_cost":null}])"));
  order.toggle(rows[0]);
  order.toggle(rows[1]);
  EXPECT_FALSE(order.any());
  // A failed order keeps the id; a made one does not, and offers nothing until rows read after
  // it refill the quantities.
  EXPECT_EQ(order.clientId(), first);
  // Something has to be chosen again first, or any() being false after ordered() would prove
  // nothing.
  order.toggle(rows[0]);
  order.ordered();
  EXPECT_NE(order.clientId(), first);
  EXPECT_FALSE(order.any());
  order.refill(rows);
  EXPECT_EQ(order.quantity("p1"), 3);
}

TEST(ReorderRules, TheOrderMessageAndItsChatLink) {
  const English english;
  // The texts hold "&", "#" and "+" on purpose. Left bare in a link they would end the parameter,
  // start the fragment and turn into a space.
  const Json order = Json::parse(R"({"order_no": "PO-000007", "supplier_phone": "00966 55 111 2233",
      "lines": [{"name": "حليب", "name_en": "Milk & cream", "quantity": 2.5},
                {"name": "قهوة #1", "name_en": "", "quantity": 3}]})");
  const QString message = purchaseOrderMessage(order, QStringLiteral("Al Nakhla + Co"));
  // A whole quantity is written without decimals, a broken one with two. An empty name_en falls
  // back to the Arabic name, even in an English message.
  EXPECT_EQ(message, QStringLiteral("Hello, purchase order from Al Nakhla + Co, number PO-000007:\n"
                                    "• Milk & cream × 2.50\n"
                                    "• قهوة #1 × 3\n"
                                    "Please confirm availability and delivery date. Thank you."));
  // The phone loses its leading 00 and its spaces: "00966 55 111 2233" becomes 966551112233.
  const QUrl link = chatLink(QStringLiteral("https://wa.me/"), waPhone(textOf(order, "supplier_phone")), message);
  // toEncoded() gives the link with its escapes in place; QUrl's display forms may decode some of
  // them and hide a mistake.
  const QString encoded = QString::fromLatin1(link.toEncoded());
  EXPECT_TRUE(encoded.startsWith(QStringLiteral("https://wa.me/966551112233?text="))) << encoded.toStdString();
  EXPECT_FALSE(encoded.contains(u'&'));  // "&", "#" and "+" inside the text are encoded
  EXPECT_FALSE(encoded.contains(u'#'));
  EXPECT_FALSE(encoded.mid(encoded.indexOf(u'?')).contains(u'+'));
  // An independent reader gets the message back exactly.
  QProcess py;
  // Needs python3 on the path. The script writes UTF-8 bytes straight to the output buffer, so the
  // machine's locale cannot change the Arabic text.
  py.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                       QStringLiteral("import sys,urllib.parse as u;q=u.urlsplit(sys.argv[1]);"
                                                      "sys.stdout.buffer.write((q.path+'\\n'+u.parse_qs(q.query)['text'][0]).encode())"),
                                       encoded});
  // False if python3 does not start or takes more than ten seconds, so the test stops here and
  // does not compare empty output.
  ASSERT_TRUE(py.waitForFinished(10000));
  EXPECT_EQ(QString::fromUtf8(py.readAllStandardOutput()), QStringLiteral("/966551112233\n") + message);
  // Without a usable phone the link has no number.
  const QUrl none = chatLink(QStringLiteral("https://wa.me"), waPhone(QStringLiteral("12345")), QStringLiteral("x"));
  // The base comes without its final slash this time, and the link still gets exactly one.
  EXPECT_EQ(none.toEncoded(), QByteArray("https://wa.me/?text=x"));
}

// ---- transfers --------------------------------------------------------------------------------

BranchInfo branch(const char* id, bool active = true) {
  BranchInfo b;
  b.id = QString::fromLatin1(id);
  b.name = b.id;
  b.isActive = active;
  return b;
}

TEST(TransferRules, BranchesPiecesAndShortages) {
  const std::vector<BranchInfo> active{branch("B1"), branch("B2"), branch("B3")};
  TransferDraft d;
  // An empty source takes the first branch of the first list, B1; the destination takes the first
  // branch of the second list that is not the source, B2.
  d.resolve({branch("B1"), branch("B2")}, active);
  EXPECT_EQ(d.source, QStringLiteral("B1"));
  EXPECT_EQ(d.destination, QStringLiteral("B2"));
  d.source = QStringLiteral("B2");  // switched to the destination: it moves on
  d.resolve({branch("B1"), branch("B2")}, active);
  EXPECT_EQ(d.destination, QStringLiteral("B1"));
  TransferDraft lonely;
  // The only other branch is inactive, so the destination stays empty.
  lonely.resolve({branch("B1")}, {branch("B1"), branch("B9", false)});
  EXPECT_FALSE(lonely.destination.has_value());

  // add() returns nothing when the piece went in, and the stock in the branch when it did not: 0
  // for an item that has run out, 2 when a third piece of "two" is asked for.
  EXPECT_EQ(d.add(item("none", 0)), std::optional<double>(0));
  EXPECT_EQ(d.add(item("two", 2)), std::nullopt);
  EXPECT_EQ(d.add(item("two", 2)), std::nullopt);
  EXPECT_EQ(d.add(item("two", 2)), std::optional<double>(2));
  // The refused third scan has left the draft as it was.
  EXPECT_EQ(d.pieces("two"), 2);
  EXPECT_TRUE(d.sourceLocked());
  // With pieces in the draft the flag decides, and true blocks the sending. Below, once the draft
  // is empty, false is not enough either.
  EXPECT_TRUE(d.canSend(false));
  EXPECT_FALSE(d.canSend(true));
  d.remove("two");
  EXPECT_FALSE(d.sourceLocked());
  EXPECT_FALSE(d.canSend(false));

  const auto lines = Json::parse(R"([{"product_id": "a", "quantity": 2}, {"product_id": "b", "quantity": 3},
                                     {"product_id": "c", "quantity": 1}])");
  const std::vector<Json> sent(lines.begin(), lines.end());
  // Stock equal to the quantity sent is enough; a line is short only when the branch has less.
  EXPECT_FALSE(transferShortages(sent, {{"a", 2}, {"b", 3}, {"c", 1}}).has_value());
  // The pair carries what the branch has, 1, not the 2 pieces that are missing.
  EXPECT_EQ(transferShortages(sent, {{"a", 2}, {"b", 1}, {"c", 1}}),
            (std::optional<std::vector<std::pair<QString, double>>>({{"b", 1}})));
  EXPECT_EQ(transferShortages(sent, {{"a", 0}, {"b", 3}, {"c", 1}})->front(), (std::pair<QString, double>{"a", 0}));
}

TEST(TransferRules, TheRouteReadsFromTheSendingBranchToTheOtherInEitherLanguage) {
  const Json transfer{{"from_name", "الفرع الرئيسي"}, {"from_name_en", "Main branch"},
                      {"to_name", "فرع العليا"}, {"to_name_en", "Olaya branch"}};
  // U+2068 and U+2069 isolate each name's direction, so an English name in an Arabic line, or the
  // reverse, cannot pull the arrow or the other name out of place.
  const auto iso = [](const char* s) -> QString { return QChar(0x2068) + QString::fromUtf8(s) + QChar(0x2069); };
  {
    English english;
    EXPECT_EQ(transferRoute(transfer), iso("Main branch") + QStringLiteral(" → ") + iso("Olaya branch"));
  }
  // The English object has ended with its block. Read from right to left the sending branch stands
  // on the right, so the arrow must point left; arrow characters are not mirrored by the text
  // direction.
  EXPECT_EQ(transferRoute(transfer), iso("الفرع الرئيسي") + QStringLiteral(" ← ") + iso("فرع العليا"));
}

// ---- the count's autosave ---------------------------------------------------------------------

// Holds a call open until the test lets it end. (The awaiter points at the gate: a coroutine's
// promise may take an awaitable by value.)
struct Gate {
  // The suspended call, or null when none is waiting.
  std::coroutine_handle<> waiting;
  struct Wait {
    Gate* gate;
    // The call suspends each time it gets here. The gate does not remember an open() that came
    // before the wait.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { gate->waiting = h; }
    void await_resume() const noexcept {}
  };
  Wait wait() { return Wait{this}; }
  void open() {
    // Cleared before resuming: the resumed call may reach the gate again and store a new handle,
    // which clearing afterwards would lose. With nobody waiting, open() does nothing.
    auto h = std::exchange(waiting, nullptr);
    if (h) h.resume();
  }
};

// The order of the members matters. The clock is replaced before the session is made, and the
// session comes last because its save function uses the members above it; it is also destroyed
// before them.
struct CountAutosave : ::testing::Test {
  ScopedFakeClock fake;
  std::vector<CountSnapshot> sent;
  // How many of the next calls are to fail; each failure counts it down.
  int failNext = 0;
  bool hold = false;  // keep the call running until the gate opens
  Gate gate;
  std::shared_ptr<CountSession> session = std::make_shared<CountSession>(
      Json::parse(R"({"id": "c1", "branch_id": "B1", "lines": [{"product_id": "old", "name": "قديم", "counted": 5}]})"),
      [this](CountSnapshot snap) -> QCoro::Task<void> {
        // Recorded before the call waits or fails, so sent counts the attempts and not the
        // successes.
        sent.push_back(snap);
        // Read once, when the call starts. Clearing hold later does not release a call already
        // waiting; only the gate does.
        if (hold) co_await gate.wait();
        if (failNext > 0) {
          --failNext;
          throw std::runtime_error("Connection refused");
        }
        co_return;
      });
  CountAutosave() {
    // The session keeps onTimer, so a shared pointer captured in it would make the session own
    // itself and it would not be freed.
    std::weak_ptr<CountSession> weak = session;
    session->onTimer = [weak] {
      if (auto s = weak.lock()) CountSession::save(s);
    };
  }
  // The tests look at sent straight after this, so they rely on timers that fall due having run
  // when it returns.
  void advance(int ms) { fake.clock.advance(std::chrono::milliseconds(ms)); }
};

TEST_F(CountAutosave, ARunOfScansIsSavedOnceAfterTheLastOne) {
  EXPECT_EQ(session->size(), 1);
  EXPECT_EQ(session->name("old"), "قديم");
  // Each scan starts the 1200 ms wait again. The last one is at 2000, so at 3000 only 1000 ms have
  // passed, and the 200 more below bring the save.
  for (int i = 0; i < 3; ++i) {
    session->scan(item("p"), QStringLiteral("صنف"));
    advance(1000);
  }
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(session->order().back(), "p");  // the last set is on top
  advance(200);
  ASSERT_EQ(sent.size(), 1u);
  // Only what changed is sent, as the total of the three scans. The line "old", loaded with the
  // count, is not sent again.
  EXPECT_EQ(sent[0].lines, (std::vector<std::pair<QString, double>>{{"p", 3.0}}));
  EXPECT_TRUE(sent[0].removed.isEmpty());
  EXPECT_FALSE(session->pending());
}

TEST_F(CountAutosave, RemovalsWaitLessAndTheLatestWaitCounts) {
  session->set("a", 0);  // kept in the count with 0
  advance(1100);
  session->remove("old");  // 600 ms from now
  // This is at 1699 ms, well past the 1200 at which the first change alone would have been saved:
  // the removal replaced that wait and did not run beside it.
  advance(599);
  EXPECT_TRUE(sent.empty());
  advance(1);
  ASSERT_EQ(sent.size(), 1u);
  // Counting 0 is a result and travels with the lines; removing an item travels in the other list.
  EXPECT_EQ(sent[0].lines, (std::vector<std::pair<QString, double>>{{"a", 0.0}}));
  EXPECT_EQ(sent[0].removed, QStringList{"old"});
  session->remove("a");
  session->scan(item("a"), QStringLiteral("a"));  // back in, out of the removals: 1200 ms again
  // The removal's 600 ms would end here. Nothing is sent, so the scan's longer wait has taken its
  // place.
  advance(600);
  EXPECT_EQ(sent.size(), 1u);
  advance(600);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].lines, (std::vector<std::pair<QString, double>>{{"a", 1.0}}));
  EXPECT_TRUE(sent[1].removed.isEmpty());
}

TEST_F(CountAutosave, AFailedSaveKeepsItsChangesForTheNextOne) {
  failNext = 1;
  session->set("a", 2);
  advance(1200);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(session->pending());
  EXPECT_TRUE(session->error());
  session->set("b", 1);
  advance(1200);
  ASSERT_EQ(sent.size(), 2u);
  // The "a" from the failed call is still waiting and goes out together with "b". The success then
  // clears the error as well.
  EXPECT_EQ(sent[1].lines, (std::vector<std::pair<QString, double>>{{"a", 2.0}, {"b", 1.0}}));
  EXPECT_FALSE(session->error());
  EXPECT_FALSE(session->pending());
}

TEST_F(CountAutosave, ChangesDuringASaveGoOutRightAfterIt) {
  hold = true;
  session->set("a", 1);
  advance(1200);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(session->saving());
  // save() answers false while another call runs and sends nothing itself, so two snapshots cannot
  // overtake each other.
  EXPECT_FALSE(test::run(CountSession::save(session)));  // one at a time
  session->set("a", 2);  // changed while the call runs
  // Must come before the gate opens: the follow-up save reads hold as it starts, and would
  // otherwise stop at the gate with nobody left to open it.
  hold = false;
  gate.open();
  // The fake clock is not moved, so the second save does not wait another 1200 ms.
  ASSERT_TRUE(test::waitUntil([&] { return sent.size() == 2 && !session->saving(); }));
  // The end of the first call must not mark the newer value as saved: that call carried 1, and the
  // 2 set meanwhile is still owed.
  EXPECT_EQ(sent[1].lines, (std::vector<std::pair<QString, double>>{{"a", 2.0}}));
  EXPECT_FALSE(session->pending());
}

TEST_F(CountAutosave, ShortAndOverAgainstTheBranch) {
  session->set("x", 3);
  session->set("y", 7);
  session->set("z", 1);  // not in the branch's list: system 0
  // The two sums are kept apart and not set against each other: x is short by 5 - 3 = 2; y is over
  // by 7 - 5 = 2 and z by 1 - 0 = 1, together 3. "old" was counted at 5 and matches.
  const ShortOver so = session->shortOver({{"old", 5}, {"x", 5}, {"y", 5}});
  EXPECT_EQ(so.shortBy, 2);
  EXPECT_EQ(so.overBy, 3);
}

// ---- suppliers, stepper, search, tabs ---------------------------------------------------------

TEST(SupplierRules, VatNumbersAndFields) {
  // Fifteen digits with 3 at both ends. The refused ones have, in turn, 14 digits, 16 digits, a
  // wrong first digit, a wrong last digit, and a space inside.
  const struct {
    const char* vat;
    bool ok;
  } cases[] = {{"311111111111113", true},  {"31111111111113", false}, {"3111111111111113", false},
               {"211111111111113", false}, {"311111111111112", false}, {"31111111 1111113", false}};
  for (const auto& c : cases) EXPECT_EQ(vatNumberOk(QString::fromLatin1(c.vat)), c.ok) << c.vat;
  // Arabic digits are refused here, although costs and quantities accept them.
  EXPECT_FALSE(vatNumberOk(QStringLiteral("٣١١١١١١١١١١١١١٣")));
  SupplierDraft d{QStringLiteral("  مورد  "), QStringLiteral(" 311111111111113 "), QStringLiteral("  "), QString(), QStringLiteral("ن"), false};
  // The number is judged without the spaces around it, the same way it is sent.
  EXPECT_FALSE(supplierVatProblem(d));
  // The second argument decides whether is_active is included. Without it the draft's false is
  // left out, which is how a new supplier is sent.
  EXPECT_EQ(supplierFields(d, false),
            Json::parse(R"({"name":"مورد","vat_number":"311111111111113","phone":null,"address":null,"note":"ن"})"));
  EXPECT_EQ(supplierFields(d, true)["is_active"], false);
  d.vat = QStringLiteral("123");
  EXPECT_EQ(supplierVatProblem(d), QStringLiteral("err_vat_bad"));
}

TEST(StepperRules, BoundsAndTypedQuantities) {
  // The second value is the bound. A step is 1: 0.5 less 1 would pass below 0 and is held there,
  // and 2.5 cannot go up because 3.5 would pass 3, while 2 may reach 3 exactly.
  EXPECT_FALSE(stepper::minusEnabled(1, 1));
  EXPECT_EQ(stepper::minus(0.5, 0), 0);
  EXPECT_FALSE(stepper::plusEnabled(2.5, 3.0));
  EXPECT_TRUE(stepper::plusEnabled(2, 3.0));
  // Typed numbers are pulled into the range, -4 up to 0 and 9 down to 3. Text that is no number
  // gives nothing at all, so the caller can tell it from a typed minimum.
  EXPECT_EQ(stepper::typed(QStringLiteral("٣٫٥"), 0, std::nullopt), 3.5);
  EXPECT_EQ(stepper::typed(QStringLiteral("-4"), 0, std::nullopt), 0);
  EXPECT_EQ(stepper::typed(QStringLiteral("9"), 1, 3.0), 3);
  EXPECT_FALSE(stepper::typed(QStringLiteral("abc"), 0, std::nullopt).has_value());
}

TEST(ItemSearch, ExactBarcodesFirstThenNamesAndBarcodesContaining) {
  // Items 2 and 3 share a barcode on purpose, and only item 1 has an English name.
  const ItemIndex index({item("1", 0, 15, QStringLiteral("ABC123"), QStringLiteral("حليب"), QStringLiteral("Fresh Milk")),
                         item("2", 0, 15, QStringLiteral("628100"), QStringLiteral("لبن")),
                         item("3", 0, 15, QStringLiteral("628100"), QStringLiteral("حليب طازج"))});
  EXPECT_EQ(index.byBarcode(QStringLiteral("628100"))->id, "2");  // the earlier of two
  EXPECT_EQ(index.byBarcode(QStringLiteral("ABC123"))->id, "1");
  // A barcode must match exactly, capitals included.
  EXPECT_EQ(index.byBarcode(QStringLiteral("abc123")), nullptr);
  // The query is trimmed and lowered before it is compared with the names. The results are
  // positions in the list, not ids: 0 is the item with id "1".
  EXPECT_EQ(index.search(QStringLiteral("  MILK ")), std::vector<int>{0});
  EXPECT_EQ(index.search(QStringLiteral("حليب")), (std::vector<int>{0, 2}));
  EXPECT_EQ(index.search(QStringLiteral("6281")), (std::vector<int>{1, 2}));
  EXPECT_TRUE(index.search(QStringLiteral("ABC")).empty());  // the query is lowered, barcodes are not
  EXPECT_EQ(index.search(QString()).size(), 3u);
  std::vector<Product> many;
  for (int i = 0; i < 250; ++i) many.push_back(item(QString::number(i)));
  // An empty query matches everything, but no more than 200 results come back.
  EXPECT_EQ(ItemIndex(many).search(QString()).size(), 200u);
}

TEST(InventoryPageRules, TabsFollowThePermissions) {
  const auto keys = [](std::initializer_list<const char*> permissions) {
    StoreContext store;
    for (const char* p : permissions) store.permissions.insert(QString::fromLatin1(p), std::nullopt);
    QStringList out;
    for (const auto& tab : inventoryTabs(store)) out << tab.key;
    return out;
  };
  EXPECT_EQ(keys({"inventory.count"}), QStringList{"inv_tab_counts"});
  // The tabs keep the page's own order. The counts tab is missing because neither of these
  // permissions opens it.
  EXPECT_EQ(keys({"purchases.manage", "inventory.transfer"}),
            (QStringList{"inv_tab_reorder", "inv_tab_purchases", "inv_tab_transfers", "inv_tab_suppliers"}));
  EXPECT_TRUE(keys({"pos.sell"}).isEmpty());
}

TEST(SharedRules, BranchesLabelsAndStatus) {
  // A context without a branch is free to use them all; the other is tied to B2, which is inactive
  // in the list below.
  StoreContext free, fixed;
  fixed.branchId = QStringLiteral("B2");
  const std::vector<BranchInfo> all{branch("B1"), branch("B2", false), branch("B3")};
  EXPECT_EQ(branchesFor(all, free).size(), 2u);
  // A tied member gets an empty list and is not moved over to B1 or B3.
  EXPECT_TRUE(branchesFor(all, fixed).empty());  // the member's own branch is inactive
  // Only the ids are compared here, so an inactive branch still counts as the member's own.
  EXPECT_TRUE(worksIn(fixed, QStringLiteral("B2")));
  EXPECT_FALSE(worksIn(fixed, QStringLiteral("B1")));
  const Json row = Json::parse(R"({"from_name": "الرئيسي", "from_name_en": "", "to_name": "العليا", "to_name_en": "Olaya"})");
  {
    const English english;
    // The English name is empty, so the Arabic one is shown instead of a blank.
    EXPECT_EQ(branchLabel(row, QStringLiteral("from")), "الرئيسي");
    EXPECT_EQ(branchLabel(row, QStringLiteral("to")), "Olaya");
    // A key without a text comes back as it is, so an unknown status still shows something; its
    // tone below is Neutral.
    EXPECT_EQ(t(QStringLiteral("inv_st_archived")), "inv_st_archived");
  }
  EXPECT_EQ(branchLabel(row, QStringLiteral("to")), "العليا");
  EXPECT_EQ(docStatusTone(QStringLiteral("open")), Tone::Warning);
  EXPECT_EQ(docStatusTone(QStringLiteral("posted")), Tone::Good);
  EXPECT_EQ(docStatusTone(QStringLiteral("cancelled")), Tone::Bad);
  EXPECT_EQ(docStatusTone(QStringLiteral("archived")), Tone::Neutral);
}

}  // namespace
}  // namespace dm
