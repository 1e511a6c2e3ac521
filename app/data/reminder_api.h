#pragma once

// Credit reminders and recurring invoices on the backend. Object answers come back as maps; an
// answer of another shape fails the call, so the procedures whose answer is not read must still
// answer with an object.

#include "data/api.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <vector>

namespace dm {

class ReminderApi {
public:
  explicit ReminderApi(Api api) : api_(api) {}

  QCoro::Task<Json> customerReminders(QString customerId) const;
  // `on` none leaves the switch as it is; `terms` none leaves the terms.
  QCoro::Task<Json> setCustomerReminders(QString customerId, std::optional<bool> on,
                                         std::optional<int> terms = std::nullopt) const;
  // {"sent", "phone", "text"}
  QCoro::Task<Json> sendCustomerReminder(QString customerId) const;
  // The store's schedules, or one customer's; no answer gives none.
  QCoro::Task<std::vector<Json>> recurring(QString tenantId, std::optional<QString> customerId) const;
  // "week", "month" or "year"; the answer holds "next_date".
  QCoro::Task<Json> createRecurring(QString invoiceId, QString every, bool review) const;
  // The answer holds "invoice_no".
  QCoro::Task<Json> issueRecurring(QString scheduleId) const;
  QCoro::Task<Json> updateRecurring(QString scheduleId, std::optional<std::vector<double>> prices,
                                    std::optional<QString> status) const;

private:
  Api api_;
};

}  // namespace dm
