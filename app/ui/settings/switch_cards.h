#pragma once

// Two store-wide switches of the settings page: the 12- or 24-hour clock of every time shown,
// and the payment methods the till and customer payments offer. Both show the saved setting,
// which moves only once the store context has reloaded after a save.

#include "data/store_context.h"
#include "ui/widgets/common.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

#include <vector>

class QLabel;

namespace dm {

namespace reactive {
class Container;
}

class Segmented;
class SwitchRow;

// The methods in the card's order.
const QStringList& paymentMethodKeys();
// The note under a method's title, or none: "split" needs "mada" while Mada is switched off
// (JSON false), "credit" always says who sees it.
std::optional<QString> paymentMethodNote(const QString& method, const QMap<QString, bool>& methods);
// The switch's state: cash always on; any other method unless switched off.
bool paymentMethodOn(const QString& method, const QMap<QString, bool>& methods);
// 18:30 of a fixed day as the clock setting shows it in the screen's language.
QString clockExample(bool h24, bool arabic);

namespace detail {

class ClockCard : public SectionCard {
 public:
  ClockCard(reactive::Container& container, StoreContext store, QWidget* parent = nullptr);
  void setStore(const StoreContext& store);
  QCoro::Task<void> set(bool on);
  Segmented* selector() const { return selector_; }
  QLabel* example() const { return example_; }
  bool busy() const { return busy_; }

 private:
  void sync();
  reactive::Container& container_;
  StoreContext store_;
  QLabel* hint_;
  Segmented* selector_;
  QLabel* example_;
  bool busy_ = false;
};

class PaymentMethodsCard : public SectionCard {
 public:
  PaymentMethodsCard(reactive::Container& container, StoreContext store, QWidget* parent = nullptr);
  void setStore(const StoreContext& store);
  QCoro::Task<void> set(QString method, bool on);
  SwitchRow* row(const QString& method) const;
  bool busy() const { return busy_; }

 private:
  void sync();
  reactive::Container& container_;
  StoreContext store_;
  QLabel* hint_;
  std::vector<SwitchRow*> rows_;
  bool busy_ = false;
};

}  // namespace detail
}  // namespace dm
