#pragma once

// One role's screen, route "/staff/role/<id>": which permissions the role grants and their
// limits, collected as pending changes and written together on Save, one write per change; a
// role the store made can be renamed and deleted.

#include "data/models.h"
#include "data/store_context.h"
#include "dm/reactive/consumer.h"
#include "ui/staff/staff_edits.h"
#include "ui/staff/staff_parts.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <vector>

class QPushButton;
class QVBoxLayout;

namespace dm {

// A role is edited by nobody when it is the owner role, and not by a non-owner who holds it.
bool roleEditable(const RoleInfo& role, const StoreContext& viewer);

namespace detail {

class RoleView : public PendingEditsView {
 public:
  RoleView(reactive::Container& container, StoreContext store, RoleInfo role, QWidget* parent = nullptr);

  void setRole(const RoleInfo& role);
  const RoleEdits& edits() const { return edits_; }
  void set(const RolePermission& row, bool granted, std::optional<double> limit);
  void undo() override;
  QCoro::Task<void> save() override;
  QCoro::Task<void> rename();
  QCoro::Task<void> remove();
  QString notice() const;
  QPushButton* renameButton() const { return rename_; }
  QPushButton* deleteButton() const { return delete_; }
  const std::vector<RolePermission>& matrix() const { return matrix_; }
  const RoleInfo& role() const { return role_; }

 protected:
  void build(reactive::WidgetRef& ref) override;
  int pendingCount() const override { return edits_.count(); }
  void dropPending() override { edits_.undo(); }

 private:
  void buildRows();

  StoreContext store_;
  RoleInfo role_;
  RoleEdits edits_;
  std::vector<RolePermission> matrix_;
  QPushButton* rename_;
  QPushButton* delete_;
  QVBoxLayout* notices_;
  QString notice_;  // the message key of the notice shown
};

}  // namespace detail

class RolePage : public detail::StaffRecordPage {
 public:
  RolePage(reactive::Container& container, QString roleId, QWidget* parent = nullptr);
  detail::RoleView* view() const { return view_; }

 protected:
  void build(reactive::WidgetRef& ref) override;

 private:
  QString roleId_;
  detail::RoleView* view_ = nullptr;
};

}  // namespace dm
