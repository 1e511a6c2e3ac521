// The home screen's review notice.

#include "dm/test/async.h"
#include "state/providers.h"
#include "../widgets/theme_fixture.h"
#include "ui/invoices/review_badge.h"
#include "ui/widgets/common.h"

namespace dm {
namespace {

namespace r = reactive;
using ReviewBadgeTest = test::ThemeTest;

TEST_F(ReviewBadgeTest, ShowsTheCountsToReviewers) {
  ReviewSummary summary;
  summary.openReviews = 2;
  // The override holds summary by reference and returns a copy on each run, so the test can change
  // the count later.
  r::Container c({reviewSummaryProvider.overrideWith(
      [&](r::Ref&, const QString&) -> QCoro::Task<ReviewSummary> { co_return ReviewSummary(summary); })});
  StoreContext store;
  store.tenantId = QStringLiteral("t1");
  // Built before the permission is inserted, so two open reviews must still give no notice.
  ReviewBadge cashier(c, store);
  cashier.show();
  QApplication::processEvents();
  EXPECT_FALSE(cashier.notice());

  store.permissions.insert(QStringLiteral("invoices.review"), std::nullopt);
  ReviewBadge badge(c, store);
  badge.show();
  ASSERT_TRUE(test::waitUntil([&] { return badge.notice() != nullptr; }));
  EXPECT_EQ(badge.notice()->text(),
            t(QStringLiteral("review_banner"), {{QStringLiteral("r"), 2}, {QStringLiteral("m"), 0}}));
  summary.openReviews = 0;
  // Assigning to the local notifies nobody. Invalidating makes the override run again and return 0
  // in place of 2, and the notice goes.
  c.invalidate(reviewSummaryProvider);
  ASSERT_TRUE(test::waitUntil([&] { return badge.notice() == nullptr; }));
}

}  // namespace
}  // namespace dm
