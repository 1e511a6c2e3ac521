#pragma once

// The expenses' calls on the backend; none goes through the read-through cache.

#include "data/api.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QString>

#include <optional>
#include <vector>

namespace dm {

class ExpenseApi {
public:
  explicit ExpenseApi(Api api) : api_(api) {}
  // The new expense; the dialog reads "expense_no", "amount" and "paid_from".
  QCoro::Task<Json> createExpense(QString tenantId, QString branchId, QString category, QString clientId,
                                  std::optional<QString> note, QString paidFrom, double amount,
                                  std::optional<QString> supplierName, std::optional<QString> supplierVat) const;
  QCoro::Task<Json> periodExpenses(QString tenantId, std::optional<QString> branchId, QDate from, QDate to) const;
  QCoro::Task<std::vector<Json>> expenses(QString tenantId, QDate from, QDate to) const;
  QCoro::Task<void> cancelExpense(QString expenseId) const;

private:
  Api api_;
};

}  // namespace dm
