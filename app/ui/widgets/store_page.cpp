/*
 * Chooses between the spinner and the no-access page from the watched store, and leaves showing
 * the body to the caller's build, which must stop when admit answers false.
 */
#include "ui/widgets/store_page.h"

#include "state/providers.h"
#include "ui/widgets/common.h"

#include <QStackedLayout>
#include <QVBoxLayout>

namespace dm {

StorePage::StorePage(reactive::Container& container, QWidget* parent) : ConsumerWidget(container, parent) {
  stack_ = new QStackedLayout(this);
  loading_ = new QWidget;
  auto* center = new QVBoxLayout(loading_);
  center->addWidget(new Spinner(36), 0, Qt::AlignCenter);
  noAccess_ = new NoAccess;
  stack_->addWidget(loading_);
  stack_->addWidget(noAccess_);
}

bool StorePage::admit(reactive::WidgetRef& ref, const std::function<bool(const StoreContext&)>& allowed) {
  const auto context = ref.watch(storeContextProvider);
  const std::optional<StoreContext>* value = context.valueOrNull();
  // Covers both a provider without a value and a value that holds no store. store_ is left as it
  // was, so it may still hold an earlier store.
  if (!value || !*value) {
    stack_->setCurrentWidget(loading_);
    return false;
  }
  store_ = **value;
  if (!allowed(*store_)) {
    stack_->setCurrentWidget(noAccess_);
    return false;
  }
  return true;
}

}  // namespace dm
