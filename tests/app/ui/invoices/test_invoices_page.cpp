// The invoice list against the development backend: what each permission set gets (filters,
// the branch drop-down, branch names on rows, the branch it sends), the search's wait, the rows'
// pills and marks, and pictures in both languages.

#include "invoices_fixture.h"

#include "ui/invoices/invoice_list_model.h"
#include "ui/invoices/invoices_page.h"
#include "ui/invoices/tile_list.h"

#include <QComboBox>

namespace dm {
namespace {

using test::InvoicesFixture;
using test::kCashier;
using test::kManager;

// Opening a route and loading its rows both take time, so the current page is looked up again on
// each try until it is an invoices page with rows. The result is null if another page is showing
// when the wait ends, which is why callers check it.
InvoicesPage* invoicesPage(reactive::Container& c) {
  InvoicesPage* p = nullptr;
  test::waitUntil([&] {
    p = dynamic_cast<InvoicesPage*>(c.read(routerProvider)->currentPage());
    return p && p->model() && p->model()->rowCount() > 0;
  });
  return p;
}

// Gives -1 for a number that is not in the list. Callers that pass the result on to tileAt must
// know that the row has arrived.
int rowOf(InvoiceListModel* m, const QString& number) {
  for (int i = 0; i < m->rowCount(); ++i)
    if (m->at(i).invoiceNo == number) return i;
  return -1;
}

TEST_F(InvoicesFixture, EachPermissionSetGetsItsFiltersBranchesAndRows) {
  struct Case {
    test::Account who;
    QStringList filters;
    bool dropDown;
    bool branchOnRows;
  };
  const QStringList base{"all", "paid", "credit", "returns"};
  for (const Case& k : std::vector<Case>{{kManager, base + QStringList({"debit", "b2b", "review"}), true, true},
                                         {kCashier, base, false, false}}) {
    // Names the account in any failure, since both cases run through the same checks.
    SCOPED_TRACE(k.who.email);
    auto& c = at(k.who, QStringLiteral("/invoices"));
    InvoicesPage* page = invoicesPage(c);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->filterKeys(), k.filters);
    // The branch list may come after the rows.
    EXPECT_TRUE(test::waitUntil([&] { return page->branchBox()->isVisible() == k.dropDown; }));
    // The page sends no branch until one is chosen; the server keeps a tied cashier to B1.
    const std::vector<Json> calls = rpc("list_invoices");
    ASSERT_FALSE(calls.empty());
    // The oldest call is the one made on opening the page, before anything was chosen, so it shows
    // the defaults: no branch, the first 120 rows and the filter "all".
    EXPECT_TRUE(calls.front()["p_branch"].is_null());
    EXPECT_EQ(calls.front()["p_limit"], 120);
    EXPECT_EQ(calls.front()["p_filter"], "all");
    // A branch name, when shown, is part of the first text line of the tile. The names are looked
    // for in Arabic because this test does not switch the language.
    const auto branchOnFirstRow = [&] {
      const QString line = page->model()->tileAt(0).lines.front().text;
      return line.contains(QStringLiteral("الفرع الرئيسي")) || line.contains(QStringLiteral("فرع العليا"));
    };
    // Names may reach the rows after the rows themselves, so the manager's case needs the wait.
    // For the cashier the condition holds as soon as no name is there.
    EXPECT_TRUE(test::waitUntil([&] { return branchOnFirstRow() == k.branchOnRows; }, std::chrono::seconds(3)))
        << page->model()->tileAt(0).lines.front().text.toStdString();
    // This compares pointers, not texts. It works because the case holds a copy of kCashier, whose
    // email points at the same literal.
    if (k.who.email == kCashier.email) {
      for (int i = 0; i < page->model()->rowCount(); ++i) EXPECT_EQ(page->model()->at(i).branchId, test::kBranch1);
    }
    // Uses the part of the address before the @, which gives names such as invoices_cashier.
    shot(root.get(), QStringLiteral("invoices_") + QString::fromLatin1(k.who.email).section(u'@', 0, 0));

    if (k.dropDown) {
      // Choosing a branch sends it and takes the branch names off the rows.
      page->branchBox()->setCurrentIndex(2);
      // Qt sends activated only when a person picks an entry, not when the index is set from code,
      // so the signal is sent by hand.
      emit page->branchBox()->activated(2);
      ASSERT_TRUE(test::waitUntil([&] { return rpc("list_invoices").back()["p_branch"] == str(test::kBranch2); }));
      // With one branch chosen the names on the rows would all be the same, so the model stops
      // showing them. The row count is part of the wait because the list is loaded again.
      ASSERT_TRUE(test::waitUntil([&] { return !page->model()->showBranch() && page->model()->rowCount() > 0; }));
      page->chooseFilter(QStringLiteral("review"));
      ASSERT_TRUE(test::waitUntil([&] { return rpc("list_invoices").back()["p_filter"] == "review"; }));
    }
    // The window goes before the next account signs in. Page pointers taken in this pass are dead
    // from here on.
    root.reset();
  }
}

TEST_F(InvoicesFixture, RowsCarryTheirPillsAndMarks) {
  auto& c = at(kManager, QStringLiteral("/invoices"));
  InvoicesPage* page = invoicesPage(c);
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(test::waitUntil([&] { return rowOf(page->model(), "CN-B1-000001") >= 0; }));
  // Looks the row up by number on each call, so the checks don't depend on the order of the list.
  // The order of the pills does count: marks such as review or b2b come first and the state pill
  // last.
  const auto pills = [&](const char* number) {
    QStringList out;
    for (const TilePill& p : page->model()->tileAt(rowOf(page->model(), number)).pills) out << p.text;
    return out;
  };
  EXPECT_EQ(pills("CN-B1-000001"), QStringList{t("st_cn")});
  EXPECT_EQ(pills("DN-B1-000001"), QStringList{t("st_dn")});
  EXPECT_EQ(pills("INV-B1-000103"), QStringList{t("st_partial")});
  EXPECT_EQ(pills("INV-B1-000104"), QStringList{t("st_returned")});
  EXPECT_EQ(pills("INV-B1-000102"), QStringList{t("st_credit")});
  EXPECT_EQ(pills("INV-B1-000101"), QStringList{t("st_paid")});
  EXPECT_EQ(pills("INV-B1-T1-000002"), QStringList({t("st_review"), t("st_paid")}));
  EXPECT_EQ(pills("INV-B2-T2-000001"), QStringList({t("st_b2b"), t("st_paid")}));
  const Tile offline = page->model()->tileAt(rowOf(page->model(), "INV-B1-T1-000002"));
  EXPECT_EQ(offline.offlineTip, t("offline_issued"));
  const Tile note = page->model()->tileAt(rowOf(page->model(), "CN-B1-000001"));
  EXPECT_TRUE(note.negative);
  // The credit note names the invoice it was made from, the same one whose pill says partly
  // returned above.
  EXPECT_TRUE(note.lines.front().text.contains(QStringLiteral("INV-B1-000103")));
  // The size is asserted before the first method is read. This sale was paid in two ways, with the
  // exchange credit listed first.
  ASSERT_EQ(page->model()->tileAt(rowOf(page->model(), "INV-B2-000105")).methods.size(), 2u);
  EXPECT_EQ(page->model()->tileAt(rowOf(page->model(), "INV-B2-000105")).methods[0].second, t("m_exchange"));

  // The checks above compare with texts in the starting language, so the switch to English comes
  // after them and serves only the pictures.
  inEnglish();
  QApplication::processEvents();
  shot(root.get(), QStringLiteral("invoices_manager_en"));
  root->resize(600, 760);
  QApplication::processEvents();
  shot(root.get(), QStringLiteral("invoices_narrow_en"));
}

TEST_F(InvoicesFixture, TheSearchWaitsForTheTypingToStop) {
  // The fake clock is put in place before the page opens, so that the page's typing delay follows
  // it and the test can stop one millisecond short of the limit.
  FakeClock& clock = useFakeClock();
  auto& c = at(kManager, QStringLiteral("/invoices"));
  InvoicesPage* page = invoicesPage(c);
  ASSERT_NE(page, nullptr);
  // Lists the search text of each list call, oldest first; a call that carries none counts as an
  // empty search.
  const auto searches = [&] {
    std::vector<std::string> out;
    for (const Json& b : rpc("list_invoices")) out.push_back(b.value("p_search", ""));
    return out;
  };
  // Typed and cleared within 300 ms: no search at all.
  type(page->searchField(), QStringLiteral("INV"));
  clock.advance(std::chrono::milliseconds(200));
  page->searchField()->clear();
  // By now 500 ms have passed since the typing. A delay started by "INV" and not replaced by the
  // clearing would have fired at 300 ms and shown up as a search.
  clock.advance(std::chrono::milliseconds(300));
  QApplication::processEvents();
  for (const std::string& s : searches()) EXPECT_EQ(s, "");
  EXPECT_EQ(page->search(), QString());

  type(page->searchField(), QStringLiteral(" 000101 "));
  // At 299 ms nothing has happened, and one more millisecond starts the search. The spaces around
  // the number are trimmed before it is used.
  clock.advance(std::chrono::milliseconds(299));
  QApplication::processEvents();
  EXPECT_EQ(page->search(), QString());
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(page->search(), QStringLiteral("000101"));
  // The page takes over the text as soon as the clock moves, but the request and its answer still
  // travel to the backend, so these two are waited for.
  ASSERT_TRUE(test::waitUntil([&] { return searches().back() == "000101"; }));
  ASSERT_TRUE(test::waitUntil([&] { return page->model()->rowCount() == 1; }));
  EXPECT_EQ(page->model()->at(0).invoiceNo, QStringLiteral("INV-B1-000101"));
}

}  // namespace
}  // namespace dm
