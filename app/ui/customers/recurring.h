#pragma once

// Recurring invoices: whether a finished invoice may become one, the schedules of the store or
// of one customer, and the home screen's banner for schedules that wait for approval or failed.

#include "data/sales_models.h"
#include "data/store_context.h"
#include "dm/json.h"
#include "dm/reactive/consumer.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <vector>

class QWidget;

namespace dm {

class AttentionPanel;

// A store that uses "recurring", a member with "pos.sell" and "customers.credit", and an
// invoice (not a note) with a customer that is not waiting in the outbox.
bool canRepeat(const std::optional<StoreContext>& store, const InvoiceDoc& invoice);

// Opens the dialog that makes the invoice a recurring schedule; completes when it closes.
QCoro::Task<void> showRepeatDialog(QWidget* context, reactive::Container& container, StoreContext store,
                                   InvoiceDoc invoice);

// Key: the tenant alone for the store's schedules, or tenant + "|" + customer for one
// customer's. Released when nothing watches it.
extern const reactive::FutureProviderFamily<std::vector<Json>, QString> recurringProvider;
QString recurringKey(const QString& tenantId, const std::optional<QString>& customerId = std::nullopt);

// An active schedule that is pending approval or whose last attempt failed.
bool needsAttention(const Json& schedule);
bool isPendingSchedule(const Json& schedule);

// Nothing unless the store uses "recurring" and the member has "customers.credit" and
// "pos.sell"; then, while schedules need attention, "rc_banner_pending" and "rc_banner_failed"
// joined by " · " (red when any failed, else purple) and the button "rc_banner_btn"; the banner
// and the button open the list of those schedules.
class RecurringBanner : public reactive::ConsumerWidget {
public:
  RecurringBanner(reactive::Container& container, StoreContext store, QWidget* parent = nullptr);
  AttentionPanel* panel() const { return panel_; }

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  void openAttention();
  StoreContext store_;
  AttentionPanel* panel_ = nullptr;
};

}  // namespace dm
