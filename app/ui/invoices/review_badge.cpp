#include "ui/invoices/review_badge.h"

#include "core/l10n.h"
#include "state/providers.h"
#include "ui/widgets/common.h"

#include <QVBoxLayout>

namespace dm {

ReviewBadge::ReviewBadge(reactive::Container& container, StoreContext store, QWidget* parent)
    : ConsumerWidget(container, parent), store_(std::move(store)) {
  setObjectName(QStringLiteral("reviewBadge"));
  auto* column = new QVBoxLayout(this);
  // The gap under the notice belongs to it, so it goes when the notice goes.
  column->setContentsMargins(0, 0, 0, 14);
  connect(&Language::instance(), &Language::changed, this, [this] { rebuildNow(); });
}

void ReviewBadge::build(reactive::WidgetRef& ref) {
  delete notice_;
  notice_ = nullptr;
  if (!store_.can(QStringLiteral("invoices.review"))) {
    hide();
    return;
  }
  const auto summary = ref.watch(reviewSummaryProvider(store_.tenantId));
  // The last summary read stays in use while a new read runs or after it failed.
  const ReviewSummary* s = summary.valueOrNull();
  if (!s || (s->openReviews == 0 && s->missing == 0)) {
    hide();
    return;
  }
  notice_ = Notice::warn(
      t(QStringLiteral("review_banner"), {{QStringLiteral("r"), s->openReviews}, {QStringLiteral("m"), s->missing}}));
  notice_->setObjectName(QStringLiteral("notice"));
  layout()->addWidget(notice_);
  show();
}

}  // namespace dm
