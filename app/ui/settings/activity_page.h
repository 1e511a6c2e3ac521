#pragma once

// The store's activity log (route "/activity"), the owner's read-only view of every change to
// permissions, prices, staff, stock and settings; here also the row of one entry, which the
// operators' platform-wide activity screen uses as well, and its number form.
//
//   auto* tile = new EventTile(event, permissionsByKey, std::nullopt);

#include "data/models.h"
#include "dm/reactive/consumer.h"

#include <QCoro/QCoroTask>
#include <exception>
#include <vector>

#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace dm {

class DirectedLabel;

// A whole number without decimals (3 and 3.0 give "3"), any other with exactly two ("2.50");
// no grouping, Latin digits, a leading "-" when negative.
QString fmtQtyOrMoney(double n);

// The picture of an entry, by the first segment of its action.
enum class EventIcon { Shield, Box, Shop, Till, Receipt, Truck, Checklist, Cart, Megaphone, History };
EventIcon eventIcon(const QString& action);

namespace detail {
// The text of "act_" + the action with its dots as underscores, else the action's name as words
// ("store.activity_changed": "Store activity changed").
QString eventTitle(const QString& action);
// Who acted: "activity_system" for no name or "system", else the name isolated in its own
// direction.
QString eventActor(const std::optional<QString>& actorName);
// The facts of the details, in their fixed order.
QStringList eventSummary(const Json& details, const QMap<QString, PermissionInfo>& permissions);
// A detail value as text: "—" for null, yes/no, fmtQtyOrMoney for numbers.
QString eventValue(const Json& value);
}  // namespace detail

class EventTile : public QWidget {
 public:
  EventTile(const AuditEvent& event, const QMap<QString, PermissionInfo>& permissions,
            const std::optional<QString>& storeName = std::nullopt, QWidget* parent = nullptr);
  QString title() const;
  QString subtitle() const;
  QString summary() const;  // empty when there is nothing to show
  EventIcon icon() const { return icon_; }

 private:
  EventIcon icon_;
  DirectedLabel* title_;
  DirectedLabel* subtitle_;
  DirectedLabel* summary_;
};

class Notice;
class PageBody;
class PageHeader;
class Spinner;

// The page of at most 100 entries the log is read in.
inline constexpr int kActivityLogPage = 100;

class ActivityPage : public reactive::ConsumerWidget {
 public:
  explicit ActivityPage(reactive::Container& container, QWidget* parent = nullptr);

  // The next page of entries, or the first one with `reset`. Does nothing while a load runs.
  QCoro::Task<void> load(QString tenantId, bool reset = false);

  const std::vector<AuditEvent>& entries() const { return entries_; }
  bool loading() const { return loading_; }
  bool atEnd() const { return end_; }
  std::exception_ptr error() const { return error_; }
  QPushButton* moreButton() const { return more_; }
  QPushButton* refreshButton() const { return refresh_; }
  int tileCount() const;
  EventTile* tile(int index) const;

 protected:
  void build(reactive::WidgetRef& ref) override;

 private:
  void show();
  void retranslate();

  std::vector<AuditEvent> entries_;
  bool loading_ = false;
  bool end_ = false;
  std::exception_ptr error_;
  std::optional<QString> tenant_;
  int generation_ = 0;  // a store switch starts a new list; older answers are dropped
  bool reloadPending_ = false;
  QMap<QString, PermissionInfo> permissions_;
  int shownTiles_ = -1;  // tiles made for the list shown; -1 forces them all anew

  QStackedLayout* stack_;
  PageBody* body_;
  PageHeader* header_;
  QPushButton* refresh_;
  Notice* notice_;
  QWidget* card_;
  QVBoxLayout* rows_;
  QLabel* none_;
  Spinner* spinner_;
  QPushButton* more_;
};

}  // namespace dm
