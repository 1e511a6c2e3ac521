#pragma once

// The till's controller: the state of one till screen (one store and branch) and every action
// behind its controls and keys: the saved cart, the scanner field, adding with stock checks,
// the cart edits that go through dialogs, the cash drawer prompts, the customer display, quotes,
// the till's messages, and the road to a sale (pay_flow.h). The screen builds itself from it;
// the cart it works on belongs to its provider and outlives it.
//
//   PosController till(c, store, branch, screenWidget, searchField);
//   till.setProducts(index);     // restores the saved cart once, follows price changes
//   till.onSearchSubmit();       // Enter in the field: a scan, a search, or pay

#include "data/sales_api.h"
#include "data/store_context.h"
#include "display/customer_display.h"
#include "dm/reactive/reactive.h"
#include "sale/cart.h"
#include "ui/pos/product_index.h"
#include "ui/widgets/snack.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QLineEdit;
class QWidget;

namespace dm {

class PosController : public QObject {
  Q_OBJECT
public:
  PosController(reactive::Container& container, StoreContext store, BranchInfo branch, QWidget* screen,
                QLineEdit* search, QObject* parent = nullptr);
  ~PosController() override;

  reactive::Container& container() const { return *container_; }
  const StoreContext& store() const { return store_; }
  const BranchInfo& branch() const { return branch_; }
  BranchKey key() const { return {branch_.id, store_.tenantId}; }
  const CartKey& cartKey() const { return cartKey_; }
  Cart& cart() const { return *cart_; }
  const std::shared_ptr<Cart>& cartPtr() const { return cart_; }
  CustomerDisplay& display() const { return *display_; }
  const std::optional<QString>& logoUrl() const { return logoUrl_; }
  QLineEdit* search() const { return search_; }
  QWidget* screen() const { return screen_; }

  bool busy() const { return busy_; }
  void setBusy(bool on);
  bool paying() const { return paying_; }
  void setPaying(bool on) { paying_ = on; }
  bool wide() const { return wide_; }
  void setWide(bool on) { wide_ = on; }
  const std::optional<QString>& category() const { return category_; }
  void setCategory(std::optional<QString> id);
  // The branch's current product list; the first one restores the saved cart, every one
  // refreshes the cart's lines.
  const std::shared_ptr<const ProductIndex>& products() const { return products_; }
  void setProducts(std::shared_ptr<const ProductIndex> products);
  const QHash<QString, ProductModelInfo>& models() const { return models_; }
  // Counts the changes of the models, so that a grid knows when its groups still hold.
  int modelsVersion() const { return modelsVersion_; }
  void setModels(const std::vector<ProductModelInfo>& models);
  // The branch's drawer as last loaded (no waiting).
  std::optional<CashSummary> summary() const;

  QString branchName() const;
  bool canSellOffline() const;
  bool displayAllowed() const;
  bool quotesOn() const;

  // A floating message clear of the cart; 6 s with an action, 4 s for an error, else 2 s.
  void snack(const QString& text, bool error = false, std::optional<SnackAction> action = std::nullopt);
  void focusSearch();
  void saveCart();
  void onSearchSubmit();
  void add(const Product& product, int quantity = 1);
  void warnStock(double stock);
  void outOfStock(const Product& product);
  void notFound(const QString& code);
  void editQuantity(LineId line);
  void editPrice(LineId line);
  void pickCustomer();
  void openDiscount();
  void clearCart();
  void clearCredit();
  void maybeAskDrawer(const CashSummary& summary);
  // While the drawer's summary and the Z report of its close are open, the opening prompt waits;
  // let go, it asks when the drawer as last loaded is closed.
  void holdDrawerPrompt(bool on);
  void openDrawer();
  void showDrawer();
  void priceStarters();
  void lastInvoices();
  void startReturn();
  void chooseBranch(const QString& branchId);
  void startDisplay();
  void toggleDisplay();
  void pushDisplay();
  std::optional<QString> photoOf(const Product& product) const;
  void pay();
  void makeQuote();
  void openQuotes();
  void loadQuote(Json quote);
  void pickModel(const ProductModelInfo& model, std::vector<Product> variants);

  // The choice of a model card's variant, for tests to answer without a sheet.
  std::function<QCoro::Task<std::optional<Product>>(QWidget*, ProductModelInfo, std::vector<Product>)> variantPicker;

signals:
  void busyChanged(bool busy);
  void categoryChanged();

private:
  void restoreOnce();

  reactive::Container* container_;
  StoreContext store_;
  BranchInfo branch_;
  QPointer<QWidget> screen_;
  QLineEdit* search_;
  CartKey cartKey_;
  std::shared_ptr<Cart> cart_;
  std::shared_ptr<CustomerDisplay> display_;
  std::optional<QString> logoUrl_;
  std::optional<QString> category_;
  bool busy_ = false, paying_ = false, wide_ = true, restored_ = false, drawerAsked_ = false, drawerHeld_ = false;
  std::shared_ptr<const ProductIndex> products_;
  QHash<QString, ProductModelInfo> models_;
  int modelsVersion_ = 0;
  QMetaObject::Connection saveConnection_, displayConnection_;
};

}  // namespace dm
