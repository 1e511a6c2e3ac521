#pragma once

// The customers page at "/customers": who the store's customers are, what each owes and the
// total owed, found by name or mobile and narrowed to those who owe; a row opens the customer's
// account, and members who manage customers add new ones.

#include "data/sales_models.h"
#include "data/store_context.h"
#include "dm/reactive/consumer.h"
#include "ui/invoices/invoices.h"
#include "ui/widgets/store_page.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

class QLineEdit;
class QPushButton;
class QStackedLayout;
class QLabel;

namespace dm {

class ListPageFrame;
class NoAccess;
class PageHeader;
class Pill;
template <class T>
class AsyncBody;

// The loaded customers and the rows that pass the search and the owing filter. A new search
// costs one pass over the indexes, and the total owed one pass per load.
class CustomerListModel : public TileModel {
public:
  using TileModel::TileModel;
  void setCustomers(CustomerRows customers);
  void setFilter(const QString& search, bool owing);
  const Customer& at(int row) const { return all_->at(std::size_t(shown_.at(std::size_t(row)))); }
  const std::vector<Customer>& customers() const { return *all_; }
  double owed() const { return owed_; }
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(shown_.size()); }
  Tile tileAt(int row) const override;
  static Tile tileOf(const Customer& customer);

private:
  CustomerRows all_ = std::make_shared<const std::vector<Customer>>();
  std::vector<int> shown_;
  QString search_;
  bool owing_ = false;
  double owed_ = 0;
};

class CustomersPage : public StorePage {
  Q_OBJECT
public:
  explicit CustomersPage(reactive::Container& container, QWidget* parent = nullptr);
  CustomerListModel* model() const { return model_; }
  QLineEdit* searchField() const { return search_; }
  QPushButton* owingChip() const { return owing_; }
  Pill* owedPill() const { return owedPill_; }
  QPushButton* newButton() const { return newButton_; }
  QCoro::Task<void> edit();
  QCoro::Task<void> open(Customer customer);

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  void makeContent();
  void applyFilter();
  ListPageFrame* body_ = nullptr;
  PageHeader* header_ = nullptr;
  Pill* owedPill_ = nullptr;
  QPushButton* newButton_ = nullptr;
  QLineEdit* search_ = nullptr;
  QPushButton* owing_ = nullptr;
  AsyncBody<CustomerRows>* rowsBody_ = nullptr;
  TileRows* rows_ = nullptr;
  QLabel* empty_ = nullptr;
  CustomerListModel* model_ = nullptr;
  TileList* list_ = nullptr;
};

}  // namespace dm
