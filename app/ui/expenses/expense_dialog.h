#pragma once

// Recording an expense, from the home screen, the expenses section and the till's drawer: the
// amount, one of nine categories, paid in cash from the branch's open drawer or as a transfer,
// and optionally the supplier, the supplier's VAT number and a note. One client identifier per
// dialog, so a save repeated after a lost answer is the same expense to the backend.

#include "data/store_context.h"
#include "dm/reactive/consumer.h"
#include "ui/widgets/icons.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;

namespace dm {

class Notice;

// The picture of an expense category; a receipt for a category outside the nine.
Icon expenseIcon(const QString& category);

namespace reactive {
class Container;
}

// The nine categories in their default order.
const QStringList& expenseCategories();
// The remembered category first (when it is one of the nine), then the others in their order.
QStringList categoryOrder(const std::optional<QString>& remembered);
// A supplier VAT number after trimming: 15 digits that begin and end with 3.
bool supplierVatValid(const QString& trimmed);

// What the save button and the keyboard depend on.
struct ExpenseForm {
  std::optional<double> amount;  // parseAmount of the field
  std::optional<QString> category;
  bool saving = false;
  bool manager = false;  // "expenses.manage"
  bool drawerOpen = false;
  std::optional<QString> pickedPaidFrom;  // a manager's choice, none until made
};
bool canSave(const ExpenseForm& form);
// The choice shown: the picked one, else "drawer" while the drawer is open, else "bank".
QString shownPaidFrom(const ExpenseForm& form);
// What is sent: the shown choice for a manager, "drawer" for anyone else.
QString sentPaidFrom(const ExpenseForm& form);

// The member holds "expenses.manage" or "expenses.drawer".
bool canRecordExpense(const StoreContext& store);

// True when an expense was saved; the branch name is shown when the store has several branches.
QCoro::Task<bool> showExpenseDialog(QWidget* context, reactive::Container& container, QString branchId,
                                    StoreContext store, std::optional<QString> branchName = std::nullopt);

class ExpenseDialog : public QDialog {
public:
  ExpenseDialog(reactive::Container& container, QString branchId, StoreContext store,
                std::optional<QString> branchName, QWidget* parent = nullptr);
  ~ExpenseDialog() override;

  ExpenseForm form() const;
  QString clientId() const { return clientId_; }
  QStringList categoryOrderShown() const { return order_; }
  void chooseCategory(const QString& code);
  void choosePaidFrom(const QString& value);
  // Runs the save when the save button's conditions hold.
  QCoro::Task<void> save();

  QLineEdit* amountField() const { return amount_; }
  QLineEdit* supplierVatField() const { return supplierVat_; }
  QPushButton* saveButton() const { return save_; }
  QLabel* paidLine() const { return paidLine_; }
  Notice* drawerNotice() const { return needDrawer_; }
  QWidget* paidChoice() const { return paidChoice_; }

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  void refresh();
  reactive::Container& container_;
  QString branchId_;
  StoreContext store_;
  QString clientId_;
  QStringList order_;
  std::optional<QString> category_;
  std::optional<QString> pickedPaidFrom_;
  bool saving_ = false;
  bool drawerOpen_ = false;
  reactive::Consumer* consumer_ = nullptr;

  QWidget* scroll_ = nullptr;
  QLineEdit* amount_;
  QLineEdit* supplier_;
  QLineEdit* supplierVat_;
  QLineEdit* note_;
  QButtonGroup* categories_;
  QWidget* paidChoice_;
  QPushButton* fromDrawer_;
  QPushButton* fromBank_;
  QLabel* paidLine_;
  Notice* needDrawer_;
  QWidget* more_;
  QPushButton* moreToggle_;
  QPushButton* save_;
};

}  // namespace dm
