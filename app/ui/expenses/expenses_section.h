#pragma once

// The expenses of the reports screen's period: the list (first 50, of the chosen branch when
// one is chosen), a button for a new expense and, for managers, cancelling a posted one.

#include "data/report_api.h"
#include "data/store_context.h"
#include "dm/reactive/consumer.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <vector>

class QPushButton;

namespace dm {

class SectionCard;
class AsyncBodyBase;

inline constexpr int kExpenseRowsShown = 50;

// The rows shown: those of the key's branch when it has one, the first 50 in the order received.
std::vector<Json> shownExpenses(const std::vector<Json>& rows, const std::optional<QString>& branchId);
// The branch a new expense goes to: the key's, else the member's own, else the fallback.
std::optional<QString> newExpenseBranch(const PeriodKey& key, const StoreContext& store,
                                        const std::optional<QString>& fallback);

class ExpensesSection : public reactive::ConsumerWidget {
public:
  ExpensesSection(reactive::Container& container, StoreContext store, PeriodKey key,
                  std::optional<QString> fallbackBranch, QWidget* parent = nullptr);
  QPushButton* newButton() const { return new_; }
  AsyncBodyBase* list() const { return body_; }
  QCoro::Task<void> addExpense();
  QCoro::Task<void> cancel(QString expenseId);

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  QWidget* rowsFor(const std::vector<Json>& rows);
  StoreContext store_;
  PeriodKey key_;
  std::optional<QString> fallback_;
  SectionCard* card_;
  QPushButton* new_ = nullptr;
  AsyncBodyBase* body_;
};

}  // namespace dm
