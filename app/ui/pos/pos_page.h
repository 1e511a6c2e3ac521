#pragma once

// The till: "/pos". PosPage decides whether the member may sell and at which branch; PosScreen is
// the till proper for one branch: the header with its actions, the tax banner, the scanner and
// search field, the category chips, the product grid and the cart panel (beside the grid from
// 840 px, else behind a floating cart button).
//
//   choosePosBranch(store, branches, chosen)  // the branch the till sells at, or none

#include "data/store_context.h"
#include "dm/reactive/consumer.h"
#include "ui/pos/product_grid.h"
#include "ui/pos/product_index.h"

#include <QPointer>
#include <QString>

#include <optional>
#include <vector>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QToolButton;

namespace dm {

class CartPanel;
class FlowLayout;
class PosController;

// The branch the till sells at: the member's own branch when it is active; else the one chosen
// at the till while it is active; else the first active branch. None when no active branch
// fits. A member whose own branch is closed has nowhere to sell (not the first active branch,
// where the server would refuse every sale).
std::optional<BranchInfo> choosePosBranch(const StoreContext& store, const std::vector<BranchInfo>& branches,
                                          const std::optional<QString>& chosen);

class PosScreen : public reactive::ConsumerWidget {
public:
  PosScreen(reactive::Container& container, StoreContext store, BranchInfo branch, std::vector<BranchInfo> selectable,
            QWidget* parent = nullptr);
  ~PosScreen() override;

  PosController* controller() const { return till_; }
  const BranchInfo& branch() const { return branch_; }
  QLineEdit* searchField() const { return search_; }
  ProductGridView* grid() const { return grid_; }
  CartPanel* cartPanel() const { return panel_; }
  QPushButton* floatingCart() const { return floating_; }
  bool wide() const;
  bool compact() const;
  // The till's grid, filtered and grouped again for the current text and category.
  void refreshGrid();
  // Any width: below 840 the cart panel steps aside, so it never holds the window wide.
  QSize minimumSizeHint() const override { return {0, 0}; }

protected:
  void build(reactive::WidgetRef& ref) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;

private:
  void buildHeader();
  void relayout();
  void refreshCartFace();
  void setCategories(const std::vector<Category>& categories);
  void openCartSheet();
  void placeActivated(int place);

  StoreContext store_;
  BranchInfo branch_;
  std::vector<BranchInfo> selectable_;
  PosController* till_;
  QWidget* side_;
  QWidget* header_;
  FlowLayout* headerFlow_;
  QLabel* title_;
  QComboBox* branchCombo_ = nullptr;
  QPushButton* drawerChip_;
  QPushButton* invoicesChip_ = nullptr;
  QToolButton* displayButton_ = nullptr;
  QToolButton* printButton_;
  QWidget* taxBanner_ = nullptr;
  QFrame* offlineBanner_ = nullptr;
  QLineEdit* search_;
  QWidget* chipsBox_;
  bool chipsBuilt_ = false;
  QStackedLayout* area_;
  QWidget* loading_;
  QWidget* failed_;
  QLabel* failedText_;
  ProductGridView* grid_;
  QWidget* empty_ = nullptr;
  QWidget* divider_;
  CartPanel* panel_;
  QPushButton* floating_;
  ProductFilter filter_;
  std::shared_ptr<const ProductIndex> shown_;
  // What the grid's places were worked out for.
  struct GridKey {
    std::optional<QString> category;
    QString text;
    int models = -1;
    bool operator==(const GridKey&) const = default;
  };
  GridKey gridKey_;
  QHash<QString, QString> categoryIcons_;
  QString categoriesKey_;
  bool focusedOnce_ = false;
};

class PosPage : public reactive::ConsumerWidget {
public:
  explicit PosPage(reactive::Container& container, QWidget* parent = nullptr);
  PosScreen* screen() const { return screen_; }
  QSize minimumSizeHint() const override { return {0, 0}; }

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  void show(QWidget* w);
  void dropScreen();
  QStackedLayout* stack_;
  QWidget* spinner_;
  QWidget* noAccess_;
  QPointer<PosScreen> screen_;
};

}  // namespace dm
