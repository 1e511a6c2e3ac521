/*
 * Keeps the counted quantities and works out what has to be sent. Each edit updates the order and
 * the quantities, files the product under either changed or removed, restarts the timer and
 * notifies the screen. save() copies both sets, sends the copy and strikes off what went out, and
 * coroutines parked in Idle are resumed once it ends.
 */
#include "ui/inventory/count_session.h"

#include "data/inventory_api.h"
#include "ui/inventory/inventory_shared.h"

#include <algorithm>

namespace dm {
namespace {
void drop(std::vector<QString>& v, const QString& id) { v.erase(std::remove(v.begin(), v.end(), id), v.end()); }
void addOnce(std::vector<QString>& v, const QString& id) {
  if (std::find(v.begin(), v.end(), id) == v.end()) v.push_back(id);
}
}  // namespace

CountSession::CountSession(const Json& document, Sender sender)
    : id_(textOf(document, "id")), branchId_(textOf(document, "branch_id")), sender_(std::move(sender)) {
  for (const Json& line : field::list(field::at(document, "lines"))) {
    const QString product = textOf(line, "product_id");
    // A product listed twice keeps its first place in the order but takes the last line's
    // quantity.
    if (!counted_.contains(product)) order_.push_back(product);
    counted_.insert(product, num0(field::at(line, "counted")));
    names_.insert(product, textOf(line, "name"));
  }
}

CountSession::~CountSession() = default;

void CountSession::close() {
  closed_ = true;
  timer_.reset();
}

void CountSession::scan(const Product& product, const QString& label) {
  names_.insert(product.id, label);
  set(product.id, counted(product.id) + 1);
}

void CountSession::set(const QString& productId, double quantity) {
  if (closed_) return;
  // Set again, the product moves to the end of the map (the top of the list).
  drop(order_, productId);
  order_.push_back(productId);
  counted_.insert(productId, quantity);
  // changed_ and removed_ never share a product: setting one takes it off the removals, and
  // remove() does the reverse.
  addOnce(changed_, productId);
  drop(removed_, productId);
  restart(kAfterSet);
  changed();
}

void CountSession::remove(const QString& productId) {
  if (closed_) return;
  drop(order_, productId);
  counted_.remove(productId);
  drop(changed_, productId);
  addOnce(removed_, productId);
  restart(kAfterRemove);
  changed();
}

void CountSession::restart(std::chrono::milliseconds wait) {
  timer_ = defaultClock().start(wait, [this] {
    if (onTimer) onTimer();
  });
}

void CountSession::wakeIdle() {
  // A waiter may start a save of its own: take the list first.
  auto waiters = std::move(idleWaiters_);
  idleWaiters_.clear();
  // The first waiter resumed may start a save; the others then go back on the list and wait for
  // that one to end.
  for (auto h : waiters)
    if (!saving_) h.resume();
    else idleWaiters_.push_back(h);
}

// Shortages and surpluses add up apart and never cancel out: counts of 7 and 6 against stocks of
// 10 and 4 give shortBy 3 and overBy 2.
ShortOver CountSession::shortOver(const QHash<QString, double>& system) const {
  ShortOver s;
  for (const QString& id : order_) {
    const double d = counted(id) - system.value(id, 0.0);
    if (d < 0) s.shortBy += -d;
    if (d > 0) s.overBy += d;
  }
  return s;
}

QCoro::Task<bool> CountSession::save(std::shared_ptr<CountSession> self) {
  if (self->saving_) co_return false;
  if (!self->pending()) co_return true;
  CountSnapshot snap;
  for (const QString& id : self->changed_) snap.lines.emplace_back(id, self->counted(id));
  for (const QString& id : self->removed_) snap.removed << id;
  self->saving_ = true;
  self->changed();
  // The exception is held so that saving_ is cleared and the waiters are woken on failure as well.
  std::exception_ptr failed;
  try {
    auto send = self->sender_(snap);
    co_await std::move(send);
  } catch (...) {
    failed = std::current_exception();
  }
  self->saving_ = false;
  if (self->closed_) {
    self->wakeIdle();
    co_return !failed;
  }
  if (failed) {
    self->error_ = failed;
    self->changed();
    self->wakeIdle();
    co_return false;
  }
  // A product changed again while the call ran stays pending.
  for (const auto& [id, q] : snap.lines)
    if (self->has(id) && self->counted(id) == q) drop(self->changed_, id);
  for (const QString& id : snap.removed) drop(self->removed_, id);
  self->error_ = nullptr;
  self->changed();
  self->wakeIdle();
  if (!self->pending()) co_return true;
  auto again = save(self);
  const bool ok = co_await std::move(again);
  co_return ok;
}

}  // namespace dm
