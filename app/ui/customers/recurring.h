#pragma once

// Recurring invoices: whether a finished invoice may become one and the dialog that makes it,
// the preview of the next date, the schedules of the store or of one customer, one schedule's
// tile with its actions, the customer's list in the customer sheet, and the home screen's banner
// with the list of schedules that wait for approval or failed.

#include "data/sales_models.h"
#include "data/store_context.h"
#include "dm/json.h"
#include "dm/reactive/consumer.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <optional>
#include <set>
#include <vector>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace dm {

class AttentionPanel;

// A store that uses "recurring", a member with "pos.sell" and "customers.credit", and an
// invoice (not a note) with a customer that is not waiting in the outbox.
bool canRepeat(const std::optional<StoreContext>& store, const InvoiceDoc& invoice);

// Opens the dialog that makes the invoice a recurring schedule; completes when it closes.
QCoro::Task<void> showRepeatDialog(QWidget* context, reactive::Container& container, StoreContext store,
                                   InvoiceDoc invoice);

// The next date by the calendar: a week later with the time kept; or local midnight of the same
// day of the next month ("month" and any other period) or year, the month's last day when it is
// shorter (31 January 2025 -> 28 February 2025).
QDateTime nextRecurringDate(const QDateTime& t, const QString& every);
// "rc_week", "rc_month", "rc_year".
QString everyLabel(const QString& every);

// Key: the tenant alone for the store's schedules, or tenant + "|" + customer for one
// customer's. Released when nothing watches it.
extern const reactive::FutureProviderFamily<std::vector<Json>, QString> recurringProvider;
QString recurringKey(const QString& tenantId, const std::optional<QString>& customerId = std::nullopt);
// Invalidates the store's schedules and, when given, the customer's.
void refreshRecurring(reactive::Container& container, const QString& tenantId,
                      const std::optional<QString>& customerId);
// The schedules whose "Issue now" is running, in every tile that shows them.
extern const reactive::StateProvider<std::set<QString>> issuingSchedulesProvider;

// A schedule's fields as the tile reads them.
QString scheduleStatus(const Json& schedule);
bool isPendingSchedule(const Json& schedule);
// Active with a "last_error".
bool isFailedSchedule(const Json& schedule);
// Active, and pending or failed.
bool needsAttention(const Json& schedule);
std::optional<QString> scheduleCustomerId(const Json& schedule);
// The menu of a schedule by its status, in order: "rc_issue", "rc_edit_prices", "rc_pause",
// "rc_resume", "rc_end"; none for an ended one.
QStringList scheduleMenu(const Json& schedule);
// A quantity as the amount dialog writes it: 2 -> "2", 1.5 -> "1.5".
QString plainQuantity(double q);
// The prices typed in the amount dialog, one per line, or none when any is not a number or below 0.
std::optional<std::vector<double>> typedPrices(const QStringList& texts);

// One schedule with its actions. The tile itself checks no permission: its places do.
class RecurringTile : public reactive::ConsumerWidget {
  Q_OBJECT
public:
  RecurringTile(reactive::Container& container, StoreContext store, Json schedule, bool showCustomer,
                QWidget* parent = nullptr);
  QPushButton* issueButton() const { return issue_; }
  QToolButton* menuButton() const { return menu_; }
  QStringList pillTexts() const;
  QString line() const;
  QString errorText() const;

  QCoro::Task<void> issueNow();
  QCoro::Task<void> update(std::optional<QString> status, std::optional<std::vector<double>> prices, QString success);
  QCoro::Task<void> end();
  QCoro::Task<void> prices();

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  StoreContext store_;
  Json schedule_;
  bool showCustomer_;
  QWidget* pills_ = nullptr;
  QLabel* line_ = nullptr;
  QLabel* error_ = nullptr;
  QPushButton* issue_ = nullptr;
  QToolButton* menu_ = nullptr;
};

// The customer's schedules that have not ended, in a card headed "rc_list"; nothing without the
// module, without "customers.credit", or while none is there.
class CustomerRecurringList : public reactive::ConsumerWidget {
  Q_OBJECT
public:
  CustomerRecurringList(reactive::Container& container, StoreContext store, QString customerId,
                        QWidget* parent = nullptr);
  int tileCount() const;

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  StoreContext store_;
  QString customerId_;
  QWidget* card_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
};

// Nothing unless the store uses "recurring" and the member has "customers.credit" and
// "pos.sell"; then, while schedules need attention, "rc_banner_pending" and "rc_banner_failed"
// joined by " · " (red when any failed, else purple) and the button "rc_banner_btn"; the banner
// and the button open the list of those schedules.
class RecurringBanner : public reactive::ConsumerWidget {
public:
  RecurringBanner(reactive::Container& container, StoreContext store, QWidget* parent = nullptr);
  AttentionPanel* panel() const { return panel_; }
  void openAttention();

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  StoreContext store_;
  AttentionPanel* panel_ = nullptr;
};

// The schedules that need attention, each with its customer, amount and actions; a green check
// once none is left.
class AttentionList : public reactive::ConsumerWidget {
  Q_OBJECT
public:
  AttentionList(reactive::Container& container, StoreContext store, QWidget* parent = nullptr);
  int tileCount() const;
  QWidget* doneMark() const { return done_; }

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  StoreContext store_;
  QVBoxLayout* rows_ = nullptr;
  QWidget* done_ = nullptr;
};

}  // namespace dm
