#pragma once

// The counting sheet's state without a window: the counted quantities in the order they were
// last set, the products changed or removed since the last save, and the autosave. Every set
// (a scan, a stepper press, a typed number) restarts the one timer at 1200 ms, every removal at
// 600 ms, so a run of scans is saved once; only one save runs at a time, and what changes during
// it goes out right after it.
//
//   auto session = std::make_shared<CountSession>(document, sender);
//   session->set(productId, session->counted(productId) + 1);   // saved 1200 ms later
//   co_await CountSession::save(session);                        // now (posting, leaving)

#include "data/sales_models.h"
#include "dm/clock.h"
#include "dm/json.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>

#include <coroutine>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace dm {

struct CountSnapshot {
  std::vector<std::pair<QString, double>> lines;  // product -> counted, in the changed set's order
  QStringList removed;
};

struct ShortOver {
  double shortBy = 0, overBy = 0;
};

class CountSession {
public:
  using Sender = std::function<QCoro::Task<void>(CountSnapshot)>;
  static constexpr std::chrono::milliseconds kAfterSet{1200};
  static constexpr std::chrono::milliseconds kAfterRemove{600};

  // From the count document: its lines ("product_id" -> "counted") and their names.
  CountSession(const Json& document, Sender sender);
  ~CountSession();

  QString id() const { return id_; }
  QString branchId() const { return branchId_; }
  // Product ids in the map's order (the last set last).
  const std::vector<QString>& order() const { return order_; }
  bool has(const QString& productId) const { return counted_.contains(productId); }
  double counted(const QString& productId) const { return counted_.value(productId, 0.0); }
  int size() const { return int(order_.size()); }
  QString name(const QString& productId) const { return names_.value(productId); }

  // A scan: one more piece, its label kept as the product's name.
  void scan(const Product& product, const QString& label);
  void set(const QString& productId, double quantity);
  void remove(const QString& productId);

  bool pending() const { return !changed_.empty() || !removed_.empty(); }
  bool saving() const { return saving_; }
  std::exception_ptr error() const { return error_; }
  bool timerRunning() const { return timer_ && timer_->active(); }
  void cancelTimer() { timer_.reset(); }
  // The sheet is gone: no timer, no more changes applied from a save that ends later.
  void close();
  bool closed() const { return closed_; }

  // Short and over against the branch's stock (0 for a product not listed), in map order.
  ShortOver shortOver(const QHash<QString, double>& system) const;

  // Runs when anything shown changes (a set, a removal, a save starting or ending).
  std::function<void()> onChange;

  // The save: false at once while one runs; true when nothing is pending; otherwise sends a
  // snapshot and, on success, forgets what is still as sent and saves again at once if anything
  // is left; on failure keeps everything pending and remembers the error.
  static QCoro::Task<bool> save(std::shared_ptr<CountSession> session);

  // Set by the screen: starts a save when the timer fires (the screen keeps the session alive).
  std::function<void()> onTimer;

  // Resumes once no save is under way (at once when none is).
  class Idle {
  public:
    explicit Idle(std::shared_ptr<CountSession> s) : session_(std::move(s)) {}
    bool await_ready() const noexcept { return !session_->saving_; }
    void await_suspend(std::coroutine_handle<> h) { session_->idleWaiters_.push_back(h); }
    void await_resume() const noexcept {}

  private:
    std::shared_ptr<CountSession> session_;
  };

private:
  void restart(std::chrono::milliseconds wait);
  void changed() {
    if (onChange) onChange();
  }
  QString id_, branchId_;
  Sender sender_;
  std::vector<QString> order_;
  QHash<QString, double> counted_;
  QHash<QString, QString> names_;
  std::vector<QString> changed_;  // insertion order
  std::vector<QString> removed_;
  bool saving_ = false;
  bool closed_ = false;
  std::exception_ptr error_;
  std::unique_ptr<TimerHandle> timer_;
  std::vector<std::coroutine_handle<>> idleWaiters_;
  void wakeIdle();
};

}  // namespace dm
