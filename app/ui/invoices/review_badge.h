#pragma once

// The home screen's notice of invoices to review and till numbers not yet arrived.

#include "data/store_context.h"
#include "dm/reactive/consumer.h"

namespace dm {

class Notice;

// Nothing for a member without "invoices.review", before the first summary, or when both counts
// are 0; else the amber notice "review_banner" with r open reviews and m missing numbers.
class ReviewBadge : public reactive::ConsumerWidget {
public:
  ReviewBadge(reactive::Container& container, StoreContext store, QWidget* parent = nullptr);
  Notice* notice() const { return notice_; }

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  StoreContext store_;
  Notice* notice_ = nullptr;
};

}  // namespace dm
