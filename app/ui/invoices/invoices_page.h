#pragma once

// The invoice list at "/invoices": the store's invoices, credit notes and debit notes for a
// filter, a search (applied 300 ms after the last keystroke) and a branch; each opens in the
// invoice dialog with the return, exchange-credit and debit-note actions the member may use.

#include "data/sales_models.h"
#include "data/store_context.h"
#include "dm/clock.h"
#include "dm/reactive/consumer.h"
#include "ui/invoices/invoice_list_source.h"
#include "ui/widgets/store_page.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedLayout;

namespace dm {

class InvoiceListModel;
class NoAccess;
class PageBody;
class PageHeader;
class TileList;
class TileRows;
template <class T>
class AsyncBody;

class InvoicesPage : public StorePage {
  Q_OBJECT
public:
  explicit InvoicesPage(reactive::Container& container, QWidget* parent = nullptr);
  ~InvoicesPage() override;

  // The list key of the page's state: (branch, filter, search, tenant).
  std::optional<InvoiceListKey> key() const;
  QString filter() const { return filter_; }
  QString search() const { return search_; }
  std::optional<QString> branch() const { return branch_; }

  QLineEdit* searchField() const { return searchField_; }
  QComboBox* branchBox() const { return branchBox_; }
  QPushButton* filterButton(const QString& key) const;
  QStringList filterKeys() const { return filterKeys_; }
  InvoiceListModel* model() const { return model_; }
  TileList* list() const { return list_; }

  void chooseFilter(const QString& key);
  void chooseBranch(const std::optional<QString>& branchId);
  // Loads the row's document and shows it with the actions allowed here.
  QCoro::Task<void> open(StoreContext store, InvoiceRow row);

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  void makeContent();
  void setFilters(const QStringList& keys);
  void setBranches(const std::vector<BranchInfo>& branches);
  void retranslate();
  void fitSegments();

  QString filter_ = QStringLiteral("all");
  QString search_;
  std::optional<QString> branch_;
  std::unique_ptr<TimerHandle> debounce_;
  QStringList filterKeys_;
  std::vector<BranchInfo> branches_;

  PageBody* body_ = nullptr;
  PageHeader* header_ = nullptr;
  QPushButton* returnButton_ = nullptr;
  QLineEdit* searchField_ = nullptr;
  QWidget* segments_ = nullptr;
  QScrollArea* segmentScroll_ = nullptr;
  QButtonGroup* segmentGroup_ = nullptr;
  QComboBox* branchBox_ = nullptr;
  AsyncBody<std::vector<InvoiceRow>>* rowsBody_ = nullptr;
  TileRows* rows_ = nullptr;
  QLabel* empty_ = nullptr;
  InvoiceListModel* model_ = nullptr;
  TileList* list_ = nullptr;
};

}  // namespace dm
