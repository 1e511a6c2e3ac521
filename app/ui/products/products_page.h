#pragma once

// The catalogue's page ("/products"): the store's products with the variants of a model gathered
// in one model row, searched and filtered by category and stock, with prices and the stock of a
// branch or of all branches, and the way into every catalogue dialog. The list is a model and a
// view, so a catalogue of 100,000 products scrolls and filters without a widget per row.

#include "data/store_context.h"
#include "dm/reactive/consumer.h"
#include "products/product_filter.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace dm {

class PageHeader;
class ProductDelegate;
class ProductTableModel;
class SegmentChoice;
class TimerHandle;

class ProductsPage : public reactive::ConsumerWidget {
public:
  // With `openNew` the new-product dialog opens once, right after the first frame.
  ProductsPage(reactive::Container& container, bool openNew, QWidget* parent = nullptr);
  ~ProductsPage() override;

  ProductTableModel* model() const { return model_; }
  QListView* list() const { return list_; }
  const std::optional<QString>& stockBranch() const { return view_.stockBranch; }
  // What the page's state now filters by.
  const CatalogueView& view() const { return view_; }
  // Reads the store's lists again (after every change of the catalogue).
  void refresh();

  // The page's actions, also reached by tests without clicking.
  QCoro::Task<void> edit(std::optional<ProductRecord> record);
  QCoro::Task<void> openModel(QString modelId);
  QCoro::Task<void> editModel(std::optional<QString> modelId);

protected:
  void build(reactive::WidgetRef& ref) override;
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void buildFrame();
  void placeTools(bool narrow);
  void fitHeader();
  void setHeaderActions(const StoreContext& store);
  void setCategories(const std::vector<Category>& categories);
  void setBranches(const std::vector<BranchInfo>& active, const StoreContext& store);
  void setStarterBanner(const StoreContext& store, const std::vector<Category>& categories);
  void applyView();
  void updateBody();
  void rowClicked(const QModelIndex& index, const QPoint& at);
  QCoro::Task<void> openNewAtStart();
  QCoro::Task<void> showHistory(int record);

  bool openNew_;
  bool openNewDone_ = false;
  CatalogueView view_;
  bool branchSet_ = false;
  std::optional<StoreContext> store_;
  std::vector<BranchInfo> branches_;
  std::vector<Category> categories_;
  QString listenedTenant_;
  QString headerSignature_, chipsSignature_, branchSignature_, starterSignature_;
  std::exception_ptr loadError_;
  bool loaded_ = false;
  std::unique_ptr<TimerHandle> searchTimer_;

  QStackedLayout* pages_;
  PageHeader* header_;
  QGridLayout* tools_;
  QLineEdit* search_;
  SegmentChoice* filter_;
  QComboBox* branch_;
  QScrollArea* chipsScroll_;
  QWidget* chips_;
  QVBoxLayout* bannerSlot_;
  QLabel* count_;
  QStackedLayout* bodyStack_;
  QLabel* error_;
  QPushButton* retry_;
  QLabel* empty_;
  QListView* list_;
  ProductTableModel* model_;
  ProductDelegate* delegate_;
};

}  // namespace dm
