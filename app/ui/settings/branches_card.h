#pragma once

// The branches card of the settings page: every branch with the pattern of the invoice numbers it
// issues, and, for members with "branches.manage", the dialog that adds or edits one.

#include "data/store_context.h"
#include "dm/json.h"
#include "dm/reactive/consumer.h"
#include "ui/widgets/common.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QString>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace dm {

class FormField;
class NationalAddressFields;
class ToggleSwitch;

// By tenant: the branch rows with their address fields (oldest first, then by code); released
// when nothing watches it, never cached.
extern const reactive::FutureProviderFamily<std::vector<Json>, QString> branchDetailsProvider;

// What the code field lets through as the user types: Latin letters and digits only, in
// capitals, at most 8 ("b-3 x" gives "B3X").
QString filterBranchCode(const QString& typed);
// "branch_code_bad" unless the trimmed code is 2 to 8 capitals or digits.
std::optional<QString> branchCodeProblem(const QString& code);
// "INV-" + code + "-######".
QString invoicePattern(const QString& code);

namespace detail {

class BranchesCard : public reactive::ConsumerWidget {
 public:
  BranchesCard(reactive::Container& container, StoreContext store, QWidget* parent = nullptr);
  SectionCard* card() const { return card_; }
  // Opens the dialog for a row (none: a new branch); reloads the lists after a save.
  QCoro::Task<void> edit(std::optional<Json> row);

 protected:
  void build(reactive::WidgetRef& ref) override;

 private:
  bool can() const;
  StoreContext store_;
  SectionCard* card_;
  QVBoxLayout* rows_;
  QPushButton* add_ = nullptr;
};

class BranchDialog : public QDialog {
 public:
  BranchDialog(reactive::Container& container, StoreContext store, std::optional<Json> row, QWidget* parent = nullptr);
  void save();
  FormField* field(const QString& key) const;
  NationalAddressFields* nationalAddress() const { return national_; }
  QWidget* nationalSection() const { return nationalBody_; }
  ToggleSwitch* activeSwitch() const { return active_; }
  QLabel* example() const { return example_; }
  bool saving() const { return saving_; }

 private:
  QCoro::Task<void> run();
  void retranslate();

  reactive::Container& container_;
  StoreContext store_;
  std::optional<Json> row_;
  FormField *name_, *nameEn_, *code_, *address_, *phone_, *cr_;
  QLabel* example_;
  QPushButton* nationalToggle_;
  QLabel* nationalHint_;
  QWidget* nationalBody_;
  NationalAddressFields* national_;
  ToggleSwitch* active_;
  QLabel* activeLabel_;
  QLabel* title_;
  QPushButton* cancel_;
  QPushButton* save_;
  bool saving_ = false;
};

}  // namespace detail
}  // namespace dm
