// The review queue against the development backend: the flagged offline invoices and each till's
// missing numbers, an invoice opened and its review closed leaving the list and the home notice.

#include "invoices_fixture.h"

#include "data/review_api.h"
#include "ui/invoices/review_badge.h"
#include "ui/invoices/review_page.h"
#include "ui/invoices/tile_list.h"
#include "ui/widgets/common.h"

namespace dm {
namespace {

using test::InvoicesFixture;
using test::kManager;

TEST(ReviewTexts, FlagsAndMissingNumbers) {
  EXPECT_EQ(flagText(QStringLiteral("foo")), QStringLiteral("foo"));
  EXPECT_EQ(flagText(QStringLiteral("late")), t("flag_late"));
  TillStatus till;
  till.code = QStringLiteral("T2");
  till.branchCode = QStringLiteral("B1");
  till.missing = {42, 1234567};
  EXPECT_EQ(missingNumbers(till), QStringLiteral("INV-B1-T2-000042، INV-B1-T2-1234567"));
}

TEST_F(InvoicesFixture, ReviewShowsFlaggedInvoicesAndMissingTillNumbers) {
  auto& c = at(kManager, QStringLiteral("/review"));
  ReviewPage* page = nullptr;
  ASSERT_TRUE(test::waitUntil([&] {
    page = dynamic_cast<ReviewPage*>(c.read(routerProvider)->currentPage());
    return page && page->flagged() && page->flagged()->rowCount() == 2 && page->tills()->rowCount() == 2;
  }));
  const auto text = [](const Tile& tile) {
    QStringList lines{tile.title};
    for (const TileText& l : tile.lines) lines << l.text;
    return lines.join(u'\n');
  };
  const Tile t1 = page->tills()->tileAt(0);
  EXPECT_TRUE(text(t1).contains(QStringLiteral("INV-B1-T1-000004"))) << text(t1).toStdString();
  EXPECT_EQ(t1.icon, Icon::Hourglass);
  EXPECT_TRUE(text(page->tills()->tileAt(1)).contains(t("review_all_arrived")));
  const Tile flagged = page->flagged()->tileAt(1);
  EXPECT_EQ(flagged.title, QStringLiteral("INV-B1-T1-000002"));
  EXPECT_EQ(flagged.lines.back().text, QStringLiteral("• ") + t("flag_price"));
  shot(root.get(), QStringLiteral("review_page"));

  // The home notice counts the same.
  const auto context = c.read(storeContextProvider);
  const StoreContext store = **context.valueOrNull();
  ReviewBadge badge(c, store);
  badge.show();
  ASSERT_TRUE(test::waitUntil([&] { return badge.notice() != nullptr; }));
  EXPECT_EQ(badge.notice()->text(), t("review_banner", {{"r", 2}, {"m", 1}}));

  // Open one; its review is closed meanwhile (the invoice dialog's resolve); closing the dialog
  // takes it off the list and the count.
  tapRow(within<TileList>(page, QStringLiteral("flaggedList"))->view(), 0);
  QDialog* shown = dialog(QStringLiteral("invoiceDialog"));
  ASSERT_NE(shown, nullptr);
  const ReviewApi reviews(c.read(apiProvider));
  const QString id = page->flagged()->at(0).id;
  const std::optional<QString> note = QStringLiteral("spoke to the cashier");
  test::run(reviews.resolveReview(id, note));
  shown->reject();
  ASSERT_TRUE(test::waitUntil([&] { return page->flagged()->rowCount() == 1; }));
  EXPECT_EQ(page->flagged()->at(0).invoiceNo, QStringLiteral("INV-B1-T1-000002"));
  EXPECT_TRUE(test::waitUntil([&] {
    return badge.notice() && badge.notice()->text() == t("review_banner", {{"r", 1}, {"m", 1}});
  }));

  inEnglish();
  QApplication::processEvents();
  ASSERT_TRUE(test::waitUntil([&] {
    page = dynamic_cast<ReviewPage*>(c.read(routerProvider)->currentPage());
    return page && page->flagged() && page->flagged()->rowCount() == 1;
  }));
  shot(root.get(), QStringLiteral("review_page_en"));
}

}  // namespace
}  // namespace dm
