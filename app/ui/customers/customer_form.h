#pragma once

// The customer form: a new customer, or an edit of one, with the tax, identity and address
// details that business and export invoices need. A new customer is inserted with the till's
// call, an edit updates the row; the country decides between the Saudi and the foreign layout.
//
//   const std::optional<bool> saved = co_await openCustomerForm(this, c, store, &customer);

#include "data/store_context.h"
#include "dm/reactive/reactive.h"
#include "ui/customers/customer_rules.h"
#include "ui/invoices/invoices.h"

#include <QCoro/QCoroTask>

#include <map>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace dm {

class NationalAddressFields;
class Notice;

class CustomerForm : public GuardedDialog {
  Q_OBJECT
public:
  CustomerForm(QWidget* context, Api api, StoreContext store, std::optional<Customer> customer);

  CustomerDraft draft() const;
  bool foreign() const { return foreign_; }
  bool addressOpen() const;
  // The message shown under a field now ("" when none).
  QString problemOf(const QString& field) const;
  // The authority's warning shown under the other ID now ("" when none).
  QString otherIdWarningText() const;
  QLineEdit* field(const QString& name) const;
  QComboBox* schemeBox() const { return scheme_; }
  NationalAddressFields* address() const { return national_; }
  QToolButton* addressToggle() const { return addressToggle_; }
  QPushButton* saveButton() const { return save_; }
  void save();

private:
  struct Field {
    QString name;
    QWidget* box = nullptr;
    QLineEdit* edit = nullptr;
    QLabel* error = nullptr;
  };
  Field& addField(QWidget* parent, const QString& name, const QString& label, const QString& hint = {},
                  const QString& note = {}, bool ltr = false, int maxLength = 0);
  QCoro::Task<void> run();
  void updateForeign();
  void updateOtherIdWarning();
  void showProblems(const std::vector<FieldProblem>& problems);

  Api api_;
  StoreContext store_;
  std::optional<Customer> customer_;
  std::map<QString, Field> fields_;
  QPlainTextEdit* addressText_ = nullptr;
  QWidget* foreignRow_ = nullptr;
  Notice* otherIdWarning_ = nullptr;
  QComboBox* scheme_ = nullptr;
  QToolButton* addressToggle_ = nullptr;
  QLabel* addressTitle_ = nullptr;
  QLabel* addressHint_ = nullptr;
  NationalAddressFields* national_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* save_ = nullptr;
  bool foreign_ = false;
};

// Opens the form; true after a save, false after "cancel", none when dismissed.
QCoro::Task<std::optional<bool>> openCustomerForm(QWidget* context, reactive::Container& container, StoreContext store,
                                                  std::optional<Customer> customer);

}  // namespace dm
