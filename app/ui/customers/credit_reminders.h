#pragma once

// Credit reminders over the store's WhatsApp: the customer's reminder settings, the panel in the
// customer sheet (the automatic switch, the payment terms, a state line and "Remind now"),
// sending a reminder at once with a chat link on this device as the fallback, and the question
// the till asks after a sale on credit to a customer who was never asked.

#include "data/sales_models.h"
#include "data/store_context.h"
#include "dm/json.h"
#include "dm/reactive/consumer.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <optional>

class QLabel;
class QPushButton;
class QToolButton;
class QWidget;

namespace dm {

class IconBadge;
class ToggleSwitch;

// The reply of "customer_reminders" for a customer id; released when nothing watches it.
extern const reactive::FutureProviderFamily<Json, QString> customerRemindersProvider;

// The payment-terms choices, in the menu's order.
const std::vector<int>& reminderTermChoices();

// Whole days between today's date and the instant's date (local time): "rm_today" for below 1,
// "rm_yesterday" for 1, else "rm_days_ago".
QString agoText(const QDateTime& at, const QDateTime& now);
// The panel's state line ("" when there is nothing to say) and whether it is amber (late).
struct ReminderState {
  QString text;
  bool late = false;
};
ReminderState reminderState(const Json& settings, double balance, const QDateTime& now);
// The terms the panel shows: the settings' "terms" (truncated), else the customer's own.
long long reminderTerms(const Json& settings, const Customer& customer);

// Opens the chat link (the phone as one path segment, the text as the one query parameter) in
// the system's handler; false when it could not be opened.
bool openWhatsApp(const std::optional<QString>& phone, const QString& text);

// Asks the backend to send the customer's statement now; when it could not (the store's
// WhatsApp is not linked), opens the chat link on this device instead.
QCoro::Task<void> remindNow(QWidget* context, reactive::Container& container, Customer customer);

// Asks whether to remind the customer automatically and saves the answer; completes at once
// when it does not ask. Never fails towards the caller.
QCoro::Task<void> maybeAskAutoRemind(QWidget* context, reactive::Container& container, StoreContext store,
                                     Customer customer);

class CustomerRemindersPanel : public reactive::ConsumerWidget {
  Q_OBJECT
public:
  CustomerRemindersPanel(reactive::Container& container, StoreContext store, Customer customer,
                         QWidget* parent = nullptr);
  void setCustomer(const Customer& customer);
  bool busy() const { return busy_; }
  QWidget* card() const { return card_; }
  ToggleSwitch* autoSwitch() const { return switch_; }
  QToolButton* termsButton() const { return terms_; }
  QPushButton* remindButton() const { return remind_; }
  QLabel* stateLine() const { return state_; }
  IconBadge* bell() const { return bell_; }
  // Changes the switch or the terms (the other is left as it is).
  QCoro::Task<void> set(std::optional<bool> on, std::optional<int> terms);

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  StoreContext store_;
  Customer customer_;
  bool busy_ = false;
  QWidget* card_ = nullptr;
  IconBadge* bell_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* state_ = nullptr;
  ToggleSwitch* switch_ = nullptr;
  QToolButton* terms_ = nullptr;
  QPushButton* remind_ = nullptr;
};

}  // namespace dm
