/*
 * Runs the procedures for customer reminders and recurring invoices. Each method names its
 * arguments in a JSON object, awaits one rpc and hands back the answer, either as an object
 * checked by objectOf or as a list of rows. Optional arguments that are not set travel as null, so
 * the keys sent are the same on each call.
 */
#include "data/reminder_api.h"

namespace dm {

namespace {
// Fails with the procedure's name in the message when the answer is null, a list or a plain value.
Json objectOf(const Json& answer, const char* what) {
  if (!answer.is_object()) throw TypeError(std::string(what) + ": expected an object");
  return answer;
}
}  // namespace

QCoro::Task<Json> ReminderApi::customerReminders(QString customerId) const {
  const Json params = procParams({{"customer", str(customerId)}});
  const Json answer = co_await api_.rpc("customer_reminders", params);
  co_return objectOf(answer, "customer_reminders");
}

// The optionals are tested for being set, not for their value: on = false is sent as false and
// terms = 0 as 0, while an unset one is sent as null.
QCoro::Task<Json> ReminderApi::setCustomerReminders(QString customerId, std::optional<bool> on,
                                                    std::optional<int> terms) const {
  const Json params = procParams(
      {{"customer", str(customerId)}, {"on", on ? Json(*on) : Json()}, {"terms", terms ? Json(*terms) : Json()}});
  const Json answer = co_await api_.rpc("set_customer_reminders", params);
  co_return objectOf(answer, "set_customer_reminders");
}

QCoro::Task<Json> ReminderApi::sendCustomerReminder(QString customerId) const {
  const Json params = procParams({{"customer", str(customerId)}});
  const Json answer = co_await api_.rpc("send_customer_reminder", params);
  co_return objectOf(answer, "send_customer_reminder");
}

// Without a customer the key is still sent, as null.
QCoro::Task<std::vector<Json>> ReminderApi::recurring(QString tenantId, std::optional<QString> customerId) const {
  const Json params = procParams({{"tenant", str(tenantId)}, {"customer", orNull(customerId)}});
  const Json answer = co_await api_.rpc("list_recurring", params);
  co_return field::list(answer);
}

QCoro::Task<Json> ReminderApi::createRecurring(QString invoiceId, QString every, bool review) const {
  const Json params = procParams({{"invoice", str(invoiceId)}, {"every", str(every)}, {"review", review}});
  const Json answer = co_await api_.rpc("create_recurring", params);
  co_return objectOf(answer, "create_recurring");
}

QCoro::Task<Json> ReminderApi::issueRecurring(QString scheduleId) const {
  const Json params = procParams({{"id", str(scheduleId)}});
  const Json answer = co_await api_.rpc("issue_recurring", params);
  co_return objectOf(answer, "issue_recurring");
}

QCoro::Task<Json> ReminderApi::updateRecurring(QString scheduleId, std::optional<std::vector<double>> prices,
                                               std::optional<QString> status) const {
  // Starts as null, which is what is sent when no prices are given. An empty vector becomes []
  // instead, and {10, 12.5} becomes a list of those two numbers in the same order.
  Json priceList;
  if (prices) {
    priceList = Json::array();
    for (double p : *prices) priceList.push_back(p);
  }
  // Only status and prices can be set through this method; the last three keys are always null.
  const Json params = procParams({{"id", str(scheduleId)},
                                  {"status", orNull(status)},
                                  {"prices", priceList},
                                  {"every", Json()},
                                  {"review", Json()},
                                  {"send_wa", Json()}});
  const Json answer = co_await api_.rpc("update_recurring", params);
  co_return objectOf(answer, "update_recurring");
}

}  // namespace dm
