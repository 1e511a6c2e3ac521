#include "dm/reactive/consumer.h"

#include <QTimer>
#include <QtGlobal>
#include <exception>

namespace dm::reactive {

Consumer::Consumer(Container& container, QWidget* widget, std::function<void(WidgetRef&)> build)
    : QObject(widget),
      container_(&container),
      widget_(widget),
      build_(std::move(build)),
      ref_(*this),
      alive_(std::make_shared<Consumer*>(this)) {}

Consumer::~Consumer() {
  alive_.reset();
  watches_.clear();
  listens_.clear();
}

void Consumer::rebuild() {
  if (building_) {
    scheduleRebuild();
    return;
  }
  scheduled_ = false;  // this build covers any rebuild still posted
  auto previous = std::move(watches_);
  watches_.clear();
  building_ = true;
  try {
    build_(ref_);
  } catch (const std::exception& e) {
    // A build runs from the event loop, where an escaping exception would end the program.
    qWarning("reactive: a widget build failed: %s", e.what());
  } catch (...) {
    qWarning("reactive: a widget build failed");
  }
  building_ = false;
  ++builds_;
  previous.clear();  // after the new watches exist
}

void Consumer::scheduleRebuild() {
  if (scheduled_) return;
  scheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    if (scheduled_) rebuild();
  });
}

ConsumerWidget::ConsumerWidget(Container& container, QWidget* parent)
    : QWidget(parent), consumer_(new Consumer(container, this, [this](WidgetRef& ref) { build(ref); })) {}

void ConsumerWidget::ensureBuilt() {
  if (!consumer_->built()) consumer_->rebuild();
}

void ConsumerWidget::showEvent(QShowEvent* event) {
  ensureBuilt();
  QWidget::showEvent(event);
}

}  // namespace dm::reactive
