/*
 * Records, reads and cancels a store's expenses through four backend procedures. Each method packs
 * its arguments into named parameters and awaits the procedure through the Api it holds; the three
 * that answer something pass the result through a detail helper first. No state is kept between
 * calls.
 */
#include "data/expense_api.h"

#include "data/report_api.h"

namespace dm {

// The first four arguments are all QString, so swapping two still compiles; the parameter names
// below settle which is which. The date is sent as null, so a caller cannot choose one, and the
// amount goes out as given.
QCoro::Task<Json> ExpenseApi::createExpense(QString tenantId, QString branchId, QString category, QString clientId,
                                            std::optional<QString> note, QString paidFrom, double amount,
                                            std::optional<QString> supplierName,
                                            std::optional<QString> supplierVat) const {
  const Json params = procParams({{"tenant", str(tenantId)},
                                  {"branch", str(branchId)},
                                  {"category", str(category)},
                                  {"amount", amount},
                                  {"paid_from", str(paidFrom)},
                                  {"note", orNull(note)},
                                  {"supplier_name", orNull(supplierName)},
                                  {"supplier_vat", orNull(supplierVat)},
                                  {"date", Json()},
                                  {"client_id", str(clientId)}});
  const Json answer = co_await api_.rpc("create_expense", params);
  co_return detail::mapOf(answer, "create_expense");
}

QCoro::Task<Json> ExpenseApi::periodExpenses(QString tenantId, std::optional<QString> branchId, QDate from,
                                             QDate to) const {
  const Json params = procParams(
      {{"tenant", str(tenantId)}, {"branch", orNull(branchId)}, {"from", str(day(from))}, {"to", str(day(to))}});
  const Json answer = co_await api_.rpc("period_expenses", params);
  co_return detail::mapOf(answer, "period_expenses");
}

// Takes no branch, unlike periodExpenses; the rows stay raw Json for the caller to read.
QCoro::Task<std::vector<Json>> ExpenseApi::expenses(QString tenantId, QDate from, QDate to) const {
  const Json params = procParams({{"tenant", str(tenantId)}, {"from", str(day(from))}, {"to", str(day(to))}});
  const Json answer = co_await api_.rpc("list_expenses", params);
  co_return detail::listOf(answer);
}

QCoro::Task<void> ExpenseApi::cancelExpense(QString expenseId) const {
  const Json params = procParams({{"expense", str(expenseId)}});
  co_await api_.rpc("cancel_expense", params);
}

}  // namespace dm
