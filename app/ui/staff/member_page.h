#pragma once

// One staff member's screen, route "/staff/member/<id>": role, branch and active flag, and the
// member's own exceptions to what the role allows, collected as pending changes and written
// together on Save, one write per change, the member update first.

#include "data/models.h"
#include "data/store_context.h"
#include "dm/reactive/consumer.h"
#include "ui/staff/staff_edits.h"
#include "ui/staff/staff_parts.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace dm {

class ControlledSwitch;
class LimitField;

// Who may change what on a member's screen.
struct MemberAccess {
  bool editable = false;        // the exceptions and the active switch
  bool choicesEnabled = false;  // role and branch (an owner member's too, for a viewer who manages them)
  static MemberAccess of(const StaffMember& member, bool saving);
};

// The roles the role choice offers: owner roles only to an owner viewer, or the member's own.
std::vector<RoleInfo> memberRoleChoices(const std::vector<RoleInfo>& roles, bool viewerIsOwner,
                                        const QString& savedRole);

namespace detail {

class MemberView : public PendingEditsView {
 public:
  MemberView(reactive::Container& container, StoreContext store, StaffMember member, QWidget* parent = nullptr);

  // The reloaded member; pending changes stay.
  void setMember(const StaffMember& member);
  const MemberEdits& edits() const { return edits_; }
  void setInfo(const QString& column, const Json& value);
  void setOverride(const MemberPermission& row, std::optional<QString> effect, std::optional<double> limit);
  void undo() override;
  QCoro::Task<void> save() override;
  QComboBox* roleBox() const { return role_; }
  QComboBox* branchBox() const { return branch_; }
  ControlledSwitch* activeSwitch() const { return active_; }
  // The notices shown now, by their message keys, in their order.
  const QStringList& notices() const { return noticeKeys_; }
  QString notice() const;
  const std::vector<MemberPermission>& matrix() const { return matrix_; }

 protected:
  void build(reactive::WidgetRef& ref) override;
  void resizeEvent(QResizeEvent* e) override;
  int pendingCount() const override { return edits_.count(); }
  void dropPending() override { edits_.undo(); }

 private:
  void buildInfo();
  void buildRows();
  void retranslate();

  StoreContext store_;
  MemberEdits edits_;
  std::vector<RoleInfo> roles_;
  std::vector<BranchInfo> branches_;
  std::vector<MemberPermission> matrix_;
  bool wide_ = true;

  QWidget* pills_;
  QLabel *roleLabel_, *branchLabel_, *roleNote_, *branchNote_;
  QComboBox *role_, *branch_;
  QWidget* activeRow_;
  QLabel* activeLabel_;
  ControlledSwitch* active_;
  QVBoxLayout* notices_;
  std::vector<RoleInfo> roleChoices_;
  QStringList noticeKeys_;
};

}  // namespace detail

class MemberPage : public detail::StaffRecordPage {
 public:
  MemberPage(reactive::Container& container, QString memberId, QWidget* parent = nullptr);
  detail::MemberView* view() const { return view_; }

 protected:
  void build(reactive::WidgetRef& ref) override;

 private:
  QString memberId_;
  detail::MemberView* view_ = nullptr;
};

}  // namespace dm
