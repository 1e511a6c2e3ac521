#pragma once

// The reports' calls on the backend, the period providers of the reports screen and the helpers
// every area file of reports, expenses and inventory shares: days as "YYYY-MM-DD", answers as
// string-keyed maps and lists of them, and the lenient number of a map.
//
//   const PeriodKey key{std::nullopt, QDate(2025, 3, 1), tenantId, QDate(2025, 3, 31)};
//   ref.watch(periodReportProvider(key));

#include "data/api.h"
#include "dm/reactive/reactive.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QString>

#include <optional>
#include <tuple>
#include <vector>

namespace dm {

// A date's own calendar fields: 5 March 2025 -> "2025-03-05".
QString day(const QDate& date);

namespace detail {
// An answer that must be a JSON object.
Json mapOf(const Json& answer, const char* what);
// A JSON array of objects, or null for none.
std::vector<Json> listOf(const Json& answer);
// A number as it is; anything else read as decimal text; 0 when that fails or is missing.
double n(const Json& value);
}  // namespace detail

// The key of every period provider: one change of period, branch or store refetches them all.
struct PeriodKey {
  std::optional<QString> branchId;  // none: every branch
  QDate from;
  QString tenantId;
  QDate to;  // inclusive
  bool operator==(const PeriodKey&) const = default;
  bool operator<(const PeriodKey& o) const {
    return std::tie(branchId, from, tenantId, to) < std::tie(o.branchId, o.from, o.tenantId, o.to);
  }
};

class ReportApi {
public:
  explicit ReportApi(Api api) : api_(api) {}
  QCoro::Task<Json> periodReport(QString tenantId, std::optional<QString> branchId, QDate from, QDate to) const;
  QCoro::Task<std::vector<Json>> periodInvoices(QString tenantId, std::optional<QString> branchId, QDate from,
                                                QDate to) const;
  QCoro::Task<Json> cashSessionReport(QString sessionId) const;

private:
  Api api_;
};

// Released when nothing watches them.
extern const reactive::FutureProviderFamily<Json, PeriodKey> periodReportProvider;
extern const reactive::FutureProviderFamily<Json, PeriodKey> periodPurchasesProvider;
extern const reactive::FutureProviderFamily<Json, PeriodKey> periodExpensesProvider;
// The key's branch is not sent: the expenses section filters the list itself.
extern const reactive::FutureProviderFamily<std::vector<Json>, PeriodKey> expenseListProvider;

}  // namespace dm
