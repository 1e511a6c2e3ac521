#pragma once

// The staff screen, route "/staff": the store's members and roles in two tabs, adding a member
// with a temporary password, and creating a role. A member's row opens "/staff/member/<id>", a
// role's "/staff/role/<id>".

#include "data/models.h"
#include "data/store_context.h"
#include "dm/reactive/consumer.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QString>

#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace dm {

class FormField;
class Notice;
class PageBody;
class PageHeader;
class Segmented;
class Spinner;

// The 55 characters a temporary password is made of: Latin letters and digits without the ones
// that are easily mistaken for each other ("0", "1", "I", "O", "i", "l", "o").
inline constexpr char kPasswordAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghjkmnpqrstuvwxyz23456789";
// 10 characters, each drawn uniformly from the alphabet with the operating system's secure random
// source (bytes past the last whole multiple of 55 are drawn again, so no character is favoured).
QString generatePassword();

// "required" unless the trimmed name has at least 2 characters.
std::optional<QString> staffNameProblem(const QString& name);
// The roles the add-staff dialog offers (owner roles only to an owner), and the one it picks at
// first: the first "cashier", else the first offered, else none.
std::vector<RoleInfo> offeredRoles(const std::vector<RoleInfo>& roles, bool viewerIsOwner);
std::optional<QString> defaultRole(const std::vector<RoleInfo>& offered);
// The line under a member's name: the e-mail (left out when empty) and the branch, or
// "all_branches", joined by " · ".
QString memberLine(const StaffMember& m);
// Active members only.
int activeCount(const std::vector<StaffMember>& members);

namespace detail {

class AddStaffDialog : public QDialog {
 public:
  AddStaffDialog(reactive::Container& container, StoreContext store, QWidget* parent = nullptr);
  void submit();
  FormField* nameField() const { return name_; }
  FormField* emailField() const { return email_; }
  FormField* passwordField() const { return password_; }
  QComboBox* roleBox() const { return role_; }
  QComboBox* branchBox() const { return branch_; }
  QPushButton* regenerateButton() const { return regenerate_; }
  QPushButton* copyButton() const { return copy_; }
  std::optional<QString> chosenRole() const { return roleId_; }
  std::optional<QString> chosenBranch() const { return branchId_; }
  bool saving() const { return saving_; }

 private:
  void fillRoles();
  void fillBranches();
  void retranslate();
  QCoro::Task<void> run();

  reactive::Container& container_;
  StoreContext store_;
  std::vector<RoleInfo> offered_;
  std::vector<BranchInfo> branches_;
  std::optional<QString> roleId_;
  std::optional<QString> branchId_;
  bool branchPicked_ = false;
  bool saving_ = false;
  QLabel* title_;
  FormField *name_, *email_, *password_;
  QPushButton *regenerate_, *copy_;
  QLabel *roleLabel_, *branchLabel_;
  QComboBox *role_, *branch_;
  QPushButton *cancel_, *add_;
  Spinner* spinner_;
  std::vector<reactive::Subscription> watches_;
};

}  // namespace detail

class StaffPage : public reactive::ConsumerWidget {
 public:
  enum class Tab { Members, Roles };
  explicit StaffPage(reactive::Container& container, QWidget* parent = nullptr);

  Tab tab() const { return tab_; }
  void setTab(Tab tab);
  QCoro::Task<void> addStaff();
  QCoro::Task<void> newRole();
  QPushButton* actionButton() const { return action_; }
  QLabel* countLabel() const { return count_; }
  QWidget* membersList() const { return members_; }
  QWidget* rolesList() const { return roles_; }

 protected:
  void build(reactive::WidgetRef& ref) override;

 private:
  void buildMembers(reactive::WidgetRef& ref, const StoreContext& store);
  void buildRoles(reactive::WidgetRef& ref, const StoreContext& store);
  void retranslate();

  Tab tab_ = Tab::Members;
  std::optional<StoreContext> store_;
  QStackedLayout* stack_;
  PageBody* body_;
  PageHeader* header_;
  QPushButton* action_;
  Segmented* tabs_;
  QLabel* count_;
  QWidget* members_;
  QVBoxLayout* memberRows_;
  QWidget* roles_;
  Notice* rolesNote_;
  QVBoxLayout* roleRows_;
};

}  // namespace dm
