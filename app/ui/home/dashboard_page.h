#pragma once

// The home screen ("/home"): the store's heading with the quick expense, the other areas'
// attention banners, the owner's setup checklist, today's figures for members who may see them,
// and the member's own role and permissions. A member who only sells is taken on to the till
// once per sign-in and run of the application.

#include "data/models.h"
#include "data/store_context.h"
#include "dm/backend/auth.h"
#include "dm/reactive/consumer.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <vector>

class QPushButton;

namespace dm {

class AsyncBodyBase;

// The key of one sign-in: the user's id, "|", and the last sign-in time ("null" when absent).
QString landingKey(const std::optional<backend::User>& user);
// Whether the home screen was shown for a sign-in; kept for the whole run.
extern const reactive::StateProviderFamily<bool, QString> landedProvider;
// Whether the first showing of a sign-in goes on to the till.
bool sendsToTill(const StoreContext& store);

// Of the store's active branches, the member's own, else the first; none without active ones.
std::optional<BranchInfo> expenseBranch(const std::vector<BranchInfo>& branches, const std::optional<QString>& own);

class DashboardPage : public reactive::ConsumerWidget {
public:
  explicit DashboardPage(reactive::Container& container, QWidget* parent = nullptr);
  AsyncBodyBase* body() const { return body_; }

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  AsyncBodyBase* body_;
};

// The page's body for a store context.
class DashboardBody : public reactive::ConsumerWidget {
public:
  DashboardBody(reactive::Container& container, StoreContext store, QWidget* parent = nullptr);
  // The header's "exp_new" action (null when the member may not record expenses).
  QPushButton* expenseButton() const { return expense_; }
  // What the expense button does: waits for the branch list, then opens the expense dialog.
  QCoro::Task<void> recordExpense();

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  void fillPermissions(const std::vector<PermissionInfo>& catalogue);
  StoreContext store_;
  QPushButton* expense_ = nullptr;
  QWidget* permissions_ = nullptr;
  QWidget* permissionsCard_ = nullptr;
  int catalogueSize_ = -1;
};

}  // namespace dm
