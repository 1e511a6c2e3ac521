/*
 * Calls the backend's report procedures and checks the shape of an answer before handing it on, so
 * a wrong shape surfaces as a TypeError in the awaiting caller. The two period calls build their
 * parameters in one helper and so send the same names and day format. The providers make a
 * short-lived API object from the watched apiProvider and pass on the key's fields; purchases and
 * expenses go to the inventory and expense APIs.
 */
#include "data/report_api.h"

#include "data/expense_api.h"
#include "data/inventory_api.h"

namespace dm {
namespace r = reactive;

// Month and day are padded to two digits, the year is not. The date must be valid: a null QDate
// has zero fields and gives "0-00-00" with no error here.
QString day(const QDate& date) {
  return QStringLiteral("%1-%2-%3")
      .arg(date.year())
      .arg(date.month(), 2, 10, QLatin1Char('0'))
      .arg(date.day(), 2, 10, QLatin1Char('0'));
}

namespace detail {

// `what` only names the procedure in the error text. A null answer is not an object and fails too.
Json mapOf(const Json& answer, const char* what) {
  if (!answer.is_object()) throw TypeError(std::string(what) + ": expected an object");
  return answer;
}

std::vector<Json> listOf(const Json& answer) { return field::list(answer); }

// Null, booleans, lists and objects give 0 without being parsed, so a caller cannot tell a real
// zero from a missing or unreadable value.
double n(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) return field::num(value).value_or(0);
  return 0;
}

}  // namespace detail

namespace {
Json periodParams(const QString& tenantId, const std::optional<QString>& branchId, const QDate& from, const QDate& to) {
  return procParams(
      {{"tenant", str(tenantId)}, {"branch", orNull(branchId)}, {"from", str(day(from))}, {"to", str(day(to))}});
}
}  // namespace

QCoro::Task<Json> ReportApi::periodReport(QString tenantId, std::optional<QString> branchId, QDate from,
                                          QDate to) const {
  const Json params = periodParams(tenantId, branchId, from, to);
  const Json answer = co_await api_.rpc("period_report", params);
  co_return detail::mapOf(answer, "period_report");
}

QCoro::Task<std::vector<Json>> ReportApi::periodInvoices(QString tenantId, std::optional<QString> branchId, QDate from,
                                                         QDate to) const {
  const Json params = periodParams(tenantId, branchId, from, to);
  const Json answer = co_await api_.rpc("period_invoices", params);
  // Checked before listOf, which takes null as an empty list: without this a null answer would
  // look like a period with no invoices.
  if (!answer.is_array()) throw TypeError("period_invoices: expected a list");
  co_return detail::listOf(answer);
}

QCoro::Task<Json> ReportApi::cashSessionReport(QString sessionId) const {
  const Json params = procParams({{"session", str(sessionId)}});
  const Json answer = co_await api_.rpc("cash_session_report", params);
  co_return detail::mapOf(answer, "cash_session_report");
}

const r::FutureProviderFamily<Json, PeriodKey> periodReportProvider(
    [](r::Ref& ref, const PeriodKey& k) -> QCoro::Task<Json> {
      const ReportApi reports(ref.watch(apiProvider));
      co_return co_await reports.periodReport(k.tenantId, k.branchId, k.from, k.to);
    },
    r::Lifetime::AutoDispose);

const r::FutureProviderFamily<Json, PeriodKey> periodPurchasesProvider(
    [](r::Ref& ref, const PeriodKey& k) -> QCoro::Task<Json> {
      const InventoryApi inventory(ref.watch(apiProvider));
      co_return co_await inventory.periodPurchases(k.tenantId, k.branchId, k.from, k.to);
    },
    r::Lifetime::AutoDispose);

const r::FutureProviderFamily<Json, PeriodKey> periodExpensesProvider(
    [](r::Ref& ref, const PeriodKey& k) -> QCoro::Task<Json> {
      const ExpenseApi expenses(ref.watch(apiProvider));
      co_return co_await expenses.periodExpenses(k.tenantId, k.branchId, k.from, k.to);
    },
    r::Lifetime::AutoDispose);

// Keys that differ only in branch are still unequal, so each has its own entry and its own fetch
// of the same list.
const r::FutureProviderFamily<std::vector<Json>, PeriodKey> expenseListProvider(
    [](r::Ref& ref, const PeriodKey& k) -> QCoro::Task<std::vector<Json>> {
      const ExpenseApi expenses(ref.watch(apiProvider));
      co_return co_await expenses.expenses(k.tenantId, k.from, k.to);
    },
    r::Lifetime::AutoDispose);

}  // namespace dm
