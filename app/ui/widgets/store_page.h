#pragma once

// A page of one store that waits for the store and for the member's right to see it: a spinner
// until the store is known, "no access" when the member may not see the page, else the page's
// own body, which the page adds to `stack_` itself.
//
//   void build(WidgetRef& ref) override {
//     if (!admit(ref, [](const StoreContext& s) { return s.can("customers.view"); })) return;
//     if (!body_) makeContent();
//     stack_->setCurrentWidget(body_);
//   }

#include "data/store_context.h"
#include "dm/reactive/consumer.h"

#include <functional>
#include <optional>

class QStackedLayout;

namespace dm {

class NoAccess;

class StorePage : public reactive::ConsumerWidget {
protected:
  StorePage(reactive::Container& container, QWidget* parent);
  // Watches the store and keeps the latest in `store_`. Without a store the spinner shows, and
  // without `allowed` "no access": both answer false. True means the body may show.
  bool admit(reactive::WidgetRef& ref, const std::function<bool(const StoreContext&)>& allowed);

  std::optional<StoreContext> store_;
  QStackedLayout* stack_ = nullptr;
  QWidget* loading_ = nullptr;
  NoAccess* noAccess_ = nullptr;
};

}  // namespace dm
