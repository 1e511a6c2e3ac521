/*
 * Runs the actions of one till screen. The public methods check the busy flag, permissions or the
 * cart where that matters, then start a coroutine that opens a dialog or waits for data and
 * returns to the controller through a guarded pointer. These tasks are started without being
 * awaited: they run inside the caller up to their first wait, so the controller exists before that
 * point and must be checked after it. The cart is the shared state, and its changed signal drives
 * both saving and the customer display. The first product list has to arrive through setProducts
 * before the saved cart is restored.
 */
#include "ui/pos/pos_controller.h"

#include "core/failure.h"
#include "core/format.h"
#include "core/l10n.h"
#include "data/management_api.h"
#include "data/quote_api.h"
#include "display/cart_display.h"
#include "core/local_store.h"
#include "offline/till_registration.h"
#include "state/providers.h"
#include "ui/expenses/expense_dialog.h"
#include "ui/invoices/invoices.h"
#include "ui/pos/customer_picker.h"
#include "ui/pos/discount_dialog.h"
#include "ui/pos/drawer_summary_dialog.h"
#include "ui/pos/invoice_dialog.h"
#include "ui/pos/open_drawer_dialog.h"
#include "ui/pos/pay_flow.h"
#include "ui/pos/pos_dialog.h"
#include "ui/pos/pos_rules.h"
#include "ui/pos/price_dialog.h"
#include "ui/pos/quantity_dialog.h"
#include "ui/pos/quotes.h"
#include "ui/pos/variant_picker.h"
#include "ui/products/products.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/product_photo.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace dm {

namespace {

using TillRef = QPointer<PosController>;

// The id becomes part of the cart's key, so two users at the same branch work on separate carts.
// Without a loaded session or a signed-in user the id is empty and the key is built with that.
QString userIdOf(reactive::Container& c) {
  const auto session = c.read(sessionProvider);
  if (const auto* s = session.valueOrNull(); s && s->user) return s->user->id;
  return {};
}

QString nameOf(const Product& p) { return l10n().pick(p.name, p.nameEn.value_or(QString())); }

// ---- the actions that wait: each a coroutine of its own that checks the till after every wait

QCoro::Task<void> registerTill(Api api, QString tenantId, QString branchId) {
  // The constructor starts this and does not wait for it, so an exception would have no caller to
  // reach. It works on its own copies of the arguments and does not touch the till, which may be
  // gone when the call ends.
  try {
    co_await ensureTill(api, tenantId, branchId);
  } catch (...) {
    // Without a till, offline selling refuses later with its own message.
  }
}

// After the dialog the line is addressed by its id and not through the pointer taken before the
// wait, because the cart can change meanwhile. A cancelled dialog gives no number and leaves the
// cart alone; a stock figure returned by setQuantity is passed on as a warning.
QCoro::Task<void> editQuantityTask(TillRef till, LineId id) {
  const CartLine* line = till->cart().line(id);
  if (!line) co_return;
  const std::optional<int> q = co_await showQuantityDialog(till->screen(), *line);
  if (!till) co_return;
  if (q)
    if (const auto stock = till->cart().setQuantity(id, *q)) till->warnStock(*stock);
  till->focusSearch();
}

QCoro::Task<void> editPriceTask(TillRef till, LineId id) {
  const CartLine* line = till->cart().line(id);
  if (!line) co_return;
  const std::optional<double> price = co_await showPriceDialog(till->screen(), till->store(), *line);
  if (!till) co_return;
  // The line is looked up again because it can have left the cart while the dialog was open; then
  // there is no price to set and no success to report.
  if (price && till->cart().line(id)) {
    till->cart().setPrice(id, *price);
    till->snack(t(QStringLiteral("price_saved")));
  }
  till->focusSearch();
}

QCoro::Task<void> pickCustomerTask(TillRef till) {
  const auto pick = co_await showCustomerPicker(till->screen(), till->container(), till->store());
  if (!till) co_return;
  if (pick) till->cart().setCustomer(pick->customer);
  till->focusSearch();
}

// The dialog works on the cart itself and returns nothing to apply, so all that is left here is
// giving the focus back.
QCoro::Task<void> discountTask(TillRef till) {
  co_await showCartDiscountDialog(till->screen(), till->cartPtr(), till->store());
  if (till) till->focusSearch();
}

// Resolves to true when the confirm button closes the dialog. The cancel button and Escape both
// reject it, so they count as keeping the credit.
QCoro::Task<bool> askCancelCredit(QWidget* context, QString number) {
  QDialog* dialog = tillDialog(context, "exchangeCancelDialog", 400);
  auto* col = new QVBoxLayout(dialog);
  col->setContentsMargins(22, 20, 22, 18);
  col->addWidget(strongLabel(t(QStringLiteral("exchange_cancel_q")), 17, 800));
  QLabel* body = makeLabel(t(QStringLiteral("exchange_cancel_body"), {{QStringLiteral("n"), number}}));
  body->setWordWrap(true);
  col->addWidget(body);
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  QPushButton* no = makeButton(t(QStringLiteral("cancel")), "text");
  no->setObjectName(QStringLiteral("cancel"));
  QPushButton* yes = makeButton(t(QStringLiteral("exchange_cancel")), "filled");
  yes->setObjectName(QStringLiteral("confirm"));
  actions->addWidget(no);
  actions->addWidget(yes);
  col->addLayout(actions);
  QObject::connect(no, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(yes, &QPushButton::clicked, dialog, &QDialog::accept);
  dialog->open();
  // open() returns at once and does not block, so the answer is awaited here. No click can be
  // handled between the two statements, as the event loop runs again only when the coroutine
  // suspends.
  DialogFinished finished(dialog);
  const int answer = co_await finished;
  co_return answer == QDialog::Accepted;
}

// Without a credit there is nothing to ask and the task ends before any dialog. The number is
// copied out first because the credit that was read lives only within the if.
QCoro::Task<void> clearCreditTask(TillRef till) {
  QString number;
  if (const auto credit = till->container().read(exchangeCreditProvider))
    number = credit->number;
  else
    co_return;
  QWidget* screen = till->screen();
  const bool yes = co_await askCancelCredit(screen, number);
  if (!till) co_return;
  if (yes) till->container().read(exchangeCreditProvider.notifier()).setState(std::nullopt);
  till->focusSearch();
}

QCoro::Task<void> openDrawerTask(TillRef till) {
  const bool opened = co_await showOpenDrawerDialog(till->screen(), till->container(), till->branch().id,
                                                    till->branchName(), till->store().tenantId);
  if (!till) co_return;
  if (opened) {
    // The summary read before the drawer was opened is out of date now; invalidating it makes the
    // provider load it again.
    till->container().invalidate(cashSummaryProvider(till->key()));
    till->snack(t(QStringLiteral("drawer_done")));
  }
  till->focusSearch();
}

QCoro::Task<void> expenseTask(TillRef till) {
  const bool saved = co_await showExpenseDialog(till->screen(), till->container(), till->branch().id, till->store(),
                                                till->branchName());
  if (till && saved) till->container().invalidate(cashSummaryProvider(till->key()));
}

QCoro::Task<void> showDrawerTask(TillRef till, CashSummary summary) {
  // Stays an empty function when the user may not record expenses, which is how the dialog is told
  // that there is no such action. Both callbacks carry the guarded pointer, since they can be
  // called after the till has gone.
  std::function<void()> expense;
  if (canRecordExpense(till->store()))
    expense = [till] {
      if (till) expenseTask(till);
    };
  // Named values only: GCC 12 destroys a temporary inside a co_await expression twice.
  std::function<void(const QString&)> say = [till](const QString& text) {
    if (till) till->snack(text);
  };
  QWidget* screen = till->screen();
  const QString branchName = till->branchName();
  const bool canClose = till->store().can(QStringLiteral("cash.open"));
  const BranchKey key = till->key();
  // The report of a close comes first: the prompt for the next drawer waits until it is closed.
  till->holdDrawerPrompt(true);
  co_await showDrawerSummaryDialog(screen, till->container(), branchName, canClose, key, expense, summary, say);
  if (!till) co_return;
  till->holdDrawerPrompt(false);
  till->focusSearch();
}

// The scanned code is handed to the dialog for the new product. After saving, the field is emptied
// so that the same code can be scanned again; after a cancel the text stays for another try.
QCoro::Task<void> addAsProductTask(TillRef till, QString code) {
  const bool saved = co_await openNewProductDialog(till->screen(), till->container(), till->store(), code);
  if (!till) co_return;
  if (saved) {
    // The new product is already in the till's list: the dialog put it there.
    till->search()->clear();
    till->snack(t(QStringLiteral("product_added_scan")));
  }
  till->focusSearch();
}

QCoro::Task<void> receiveStockTask(TillRef till, Product product) {
  // The received stock reaches the till's list from the dialog itself.
  co_await openStockChange(till->screen(), till->container(), till->branch().id, till->store(), product.id,
                           nameOf(product), product.quantity);
  if (!till) co_return;
  till->focusSearch();
}

QCoro::Task<void> priceStartersTask(TillRef till) {
  const bool done = co_await openStarterPricing(till->screen(), till->container(), till->store());
  if (!till) co_return;
  // Starter prices are changed outside the till's list, so the list is invalidated and loaded
  // again with them. A dialog left without a result spares that load.
  if (done) till->container().invalidate(productsProvider(till->key()));
  till->focusSearch();
}

// Two steps: the picker gives a row, then the full document is fetched by the row's id and shown.
// Either step can end without a result, and the focus still returns to the search field.
QCoro::Task<void> lastInvoicesTask(TillRef till) {
  const auto row = co_await pickInvoice(till->screen(), till->container(), till->branch().id, till->store());
  if (!till) co_return;
  if (row) {
    const SalesApi sales(till->container().read(apiProvider));
    // The loader returns nothing, so it leaves its result in storage shared with this task. The
    // outer pointer is always set; the optional inside stays empty until the invoice has arrived,
    // which is why both the outcome and the optional are checked.
    auto doc = std::make_shared<std::optional<InvoiceDoc>>();
    const QString id = row->id;
    std::function<QCoro::Task<void>()> load = [sales, id, doc]() -> QCoro::Task<void> {
      *doc = co_await sales.invoice(id);
    };
    QWidget* owner = till->screen();
    const bool ok = co_await runAction(owner, load);
    if (!till) co_return;
    if (ok && *doc) {
      co_await showInvoiceDialog(till->screen(), till->container(), **doc);
      if (!till) co_return;
    }
  }
  till->focusSearch();
}

QCoro::Task<void> returnTask(TillRef till) {
  co_await startReturnFlow(till->screen(), till->container(), till->branch().id, till->store());
  if (till) till->focusSearch();
}

QCoro::Task<void> toggleDisplayTask(TillRef till) {
  CustomerDisplay& display = till->display();
  if (display.connected()) {
    co_await display.close();
    co_return;
  }
  const bool opened = co_await display.open();
  if (!till) co_return;
  // A failed opening is reported but does not end the task: the current frame is pushed and the
  // focus returned in both cases.
  if (!opened) till->snack(t(QStringLiteral("cd_open_failed")), true);
  till->pushDisplay();
  till->focusSearch();
}

// Holds the display by shared pointer, so it can still take the photo if the till closes during
// the load. The cart is pushed again afterwards, because the frame shown earlier went out before
// the picture was there.
QCoro::Task<void> sendPhotoTask(TillRef till, std::shared_ptr<CustomerDisplay> display, QString path) {
  try {
    const std::optional<QByteArray> bytes = co_await till->container().future(productImageProvider(path));
    if (!bytes || !display) co_return;
    display->photo(path, *bytes);
    if (till) till->pushDisplay();
  } catch (...) {
    // A picture that cannot be had is simply not shown.
  }
}

QCoro::Task<void> makeQuoteTask(TillRef till) {
  Cart& cart = till->cart();
  // The client id is made once and stays on the cart when the call fails, so another try sends the
  // same id and not a new one.
  if (!cart.clientId()) cart.setClientId(uuidV4());
  const QuoteApi quotes(till->container().read(apiProvider));
  const QString tenantId = till->store().tenantId;
  const QString branchId = till->branch().id;
  const QString clientId = *cart.clientId();
  const std::optional<QString> customer = cart.customer() ? std::optional<QString>(cart.customer()->id) : std::nullopt;
  // Customer, lines and ids are copied before the wait, so the request describes the cart as it
  // was when the quote was asked for.
  const std::vector<SaleLine> lines = cart.saleLines();
  auto made = std::make_shared<Json>();
  std::function<QCoro::Task<void>()> create = [quotes, tenantId, branchId, clientId, customer, lines,
                                               made]() -> QCoro::Task<void> {
    *made = co_await quotes.createQuote(tenantId, branchId, clientId, customer, lines);
  };
  QWidget* owner = till->screen();
  const bool ok = co_await runAction(owner, create);
  if (!ok || !till) co_return;
  // The cart is emptied only after the quote has been created; a failed call returns above and
  // keeps the lines. The open quotes are invalidated so that the new one appears in the list.
  till->cart().clear();
  till->container().invalidate(openQuotesProvider(tenantId));
  co_await showQuoteReadyDialog(till->screen(), till->container(), *made);
  if (till) till->focusSearch();
}

QCoro::Task<void> openQuotesTask(TillRef till) {
  const auto quote = co_await showQuotesDialog(till->screen(), till->container(), till->store());
  if (quote && till) till->loadQuote(*quote);
}

// The scan holds only the quote's id, so the document is fetched first and then takes the same
// road as a quote picked from the list.
QCoro::Task<void> scannedQuoteTask(TillRef till, QString quoteId) {
  const QuoteApi quotes(till->container().read(apiProvider));
  auto quote = std::make_shared<Json>();
  std::function<QCoro::Task<void>()> fetch = [quotes, quoteId, quote]() -> QCoro::Task<void> {
    *quote = co_await quotes.quote(quoteId);
  };
  QWidget* owner = till->screen();
  const bool ok = co_await runAction(owner, fetch);
  if (ok && till) till->loadQuote(*quote);
}

// The refusals that need no data come first, then the products and the customer are awaited, and
// only then is the cart changed. Stopping at an earlier step therefore leaves the cart as it was.
QCoro::Task<void> loadQuoteTask(TillRef till, Json quote) {
  const QString number = field::text(quote, "quote_no");
  const MessageArgs n = {{QStringLiteral("n"), number}};
  if (field::text(quote, "status") != u"open") {
    till->snack(t(QStringLiteral("qt_not_open"), n), true);
    co_return;
  }
  const std::optional<QString> quoteId = field::optText(quote, "id");
  // A filled cart is replaced only by the quote it already came from. With lines from quote A,
  // loading A again goes on, while quote B is refused; lines that came from no quote have no id to
  // match, so they are refused too.
  if (!till->cart().isEmpty() && till->cart().quoteId() != quoteId) {
    till->snack(t(QStringLiteral("qt_cart_busy")), true);
    co_return;
  }
  reactive::Container& c = till->container();
  const BranchKey key = till->key();
  const QString tenantId = till->store().tenantId;
  std::shared_ptr<const ProductIndex> products;
  try {
    // The list is awaited from the provider and not taken from the till, so a quote can be loaded
    // before the screen has passed on its first products.
    products = co_await c.future(productsProvider(key));
  } catch (...) {
    if (till) till->snack(friendlyError(l10n(), std::current_exception()), true);
    co_return;
  }
  if (!till) co_return;
  std::optional<Customer> customer;
  if (const auto cid = field::optText(quote, "customer_id")) {
    try {
      const CustomerRows all = co_await c.future(customersProvider(tenantId));
      for (const Customer& cu : *all)
        if (cu.id == *cid) customer = cu;
    } catch (...) {
      // The quote comes without its customer.
    }
    if (!till) co_return;
  }
  // The count returned chooses the message: 0 means the quote came over whole, and any other
  // number is shown to the cashier. An expired quote is loaded like the others and differs only in
  // its message.
  const int lost = till->cart().loadQuote(quote, *products, customer);
  if (till->cart().isEmpty()) {
    // Nothing of it can be sold here: no quote link on an empty cart, and the cashier hears why.
    till->cart().clear();
    till->snack(t(QStringLiteral("qt_nothing"), n), true);
  } else if (lost == 0)
    till->snack(
        t(field::at(quote, "expired") == Json(true) ? QStringLiteral("qt_loaded_expired") : QStringLiteral("qt_loaded"),
          n));
  else
    till->snack(t(QStringLiteral("qt_capped"), {{QStringLiteral("n"), lost}}), true);
  till->focusSearch();
}

// The model and its variants are copies, so a reload of the product list while the sheet is open
// does not pull them away. The choice goes through add and meets the same busy and stock checks as
// a scan.
QCoro::Task<void> pickModelTask(TillRef till, ProductModelInfo model, std::vector<Product> variants) {
  // One await per statement: GCC 12 destroys the result of a co_await inside `?:` twice, and the
  // product it frees is the one the cart goes on holding.
  QWidget* screen = till->screen();
  std::optional<Product> chosen;
  if (till->variantPicker)
    chosen = co_await till->variantPicker(screen, model, variants);
  else
    chosen = co_await pickVariant(screen, model, variants);
  if (!till) co_return;
  if (chosen) till->add(*chosen);
  till->focusSearch();
}

}  // namespace

PosController::PosController(reactive::Container& container, StoreContext store, BranchInfo branch, QWidget* screen,
                             QLineEdit* search, QObject* parent)
    : QObject(parent),
      container_(&container),
      store_(std::move(store)),
      branch_(std::move(branch)),
      screen_(screen),
      search_(search) {
  cartKey_ = CartKey{branch_.id, store_.tenantId, userIdOf(container)};
  cart_ = container.read(posCartProvider(cartKey_));
  display_ = container.read(customerDisplayProvider);
  if (store_.logoPath) logoUrl_ = ManagementApi(container.read(apiProvider)).logoUrl(*store_.logoPath);
  // Set before the signals are connected, so this setup step neither saves the cart nor pushes a
  // frame.
  cart_->setVatRegistered(store_.vatRegistered);
  // Every change of the cart is saved on the device and shown on the customer display.
  saveConnection_ = connect(cart_.get(), &Cart::changed, this, &PosController::saveCart);
  displayConnection_ = connect(cart_.get(), &Cart::changed, this, &PosController::pushDisplay);
  // Waits for the next turn of the event loop, when the constructor has finished. With this object
  // as context, the call is dropped if the till is destroyed first.
  QTimer::singleShot(0, this, &PosController::startDisplay);
  if (canSellOffline()) registerTill(container.read(apiProvider), store_.tenantId, branch_.id);
}

// The cart outlives the till, so its signals must stop here. QObject would cut the connections
// too, but only in its own destructor, after the members that saveCart and pushDisplay use are
// gone.
PosController::~PosController() {
  disconnect(saveConnection_);
  disconnect(displayConnection_);
}

void PosController::setBusy(bool on) {
  if (busy_ == on) return;
  busy_ = on;
  emit busyChanged(on);
}

void PosController::setCategory(std::optional<QString> id) {
  category_ = std::move(id);
  emit categoryChanged();
}

void PosController::setProducts(std::shared_ptr<const ProductIndex> products) {
  // The lists are compared by pointer: the same index again costs nothing, and a null one keeps
  // the last list in use.
  if (!products || products == products_) return;
  products_ = std::move(products);
  cart_->refreshProducts(*products_);
  restoreOnce();
}

void PosController::setModels(const std::vector<ProductModelInfo>& models) {
  // Exactly these fields decide whether a model counts as changed. A difference in any other field
  // raises no version, so a field that the grid begins to show has to be added here.
  const auto same = [](const ProductModelInfo& a, const ProductModelInfo& b) {
    return a.id == b.id && a.name == b.name && a.nameEn == b.nameEn && a.categoryId == b.categoryId &&
           a.optionNames == b.optionNames && a.imagePath == b.imagePath;
  };
  // Equal size plus a match for each incoming model means nothing was added, removed or altered.
  // With three known models, renaming one moves the version from 0 to 1, while passing the same
  // three again leaves it at 1.
  if (qsizetype(models.size()) == models_.size() &&
      std::all_of(models.begin(), models.end(), [&](const ProductModelInfo& m) {
        const auto it = models_.constFind(m.id);
        return it != models_.constEnd() && same(*it, m);
      }))
    return;
  models_.clear();
  for (const ProductModelInfo& m : models) models_.insert(m.id, m);
  ++modelsVersion_;
}

// Empty while the summary is loading or has failed without a value, so callers must treat that as
// not known and not as a closed drawer.
std::optional<CashSummary> PosController::summary() const {
  const auto value = container_->read(cashSummaryProvider(key()));
  if (const auto* s = value.valueOrNull()) return *s;
  return std::nullopt;
}

QString PosController::branchName() const { return l10n().pick(branch_.name, branch_.nameEn.value_or(QString())); }
bool PosController::canSellOffline() const { return store_.can(QStringLiteral("pos.offline")); }
bool PosController::displayAllowed() const { return store_.customerDisplay.enabled; }
// Needs both the store's quotes feature and the user's right to sell; either one missing also
// turns off quote codes in the search field.
bool PosController::quotesOn() const {
  return store_.uses(QStringLiteral("quotes")) && store_.can(QStringLiteral("pos.sell"));
}

// Does nothing once the screen is gone, so late callbacks may call it. The margins depend on the
// width, the reading direction and whether the cart has lines, and are worked out at the moment
// the message is shown.
void PosController::snack(const QString& text, bool error, std::optional<SnackAction> action) {
  if (!screen_) return;
  SnackHost* host = SnackHost::of(screen_);
  if (!host) return;
  const bool rtl = screen_->layoutDirection() == Qt::RightToLeft;
  host->present(text, error, std::move(action), snackMargins(wide_, rtl, !cart_->isEmpty()));
}

void PosController::focusSearch() {
  if (!screen_ || !search_ || !search_->isVisible()) return;
  // Without a window manager nothing gives the window its activation back when a dialog over it
  // closes, and the till's keys (F9, F2, F4) answer only in the active window.
  if (!QApplication::activeWindow()) search_->activateWindow();
  search_->setFocus();
}

void PosController::restoreOnce() {
  if (restored_) return;
  restored_ = true;
  // After the current frame, so the restored cart does not change what is being built.
  QTimer::singleShot(0, this, [this] {
    // Uses the list held when the timer fires, which can be newer than the one that started the
    // restore. With nothing stored, an empty value is restored and no message appears.
    if (!products_) return;
    const int n = cart_->restoreJson(LocalStore::getJson(cartStorageKey(cartKey_)).value_or(Json()), *products_);
    if (n > 0) snack(t(QStringLiteral("cart_restored"), {{QStringLiteral("n"), n}}));
  });
}

void PosController::saveCart() {
  // Before the first product list the cart is still without its saved lines. Saving a change then
  // would find it empty and remove the stored cart that is about to be restored.
  if (!restored_) return;
  const QString key = cartStorageKey(cartKey_);
  if (cart_->isEmpty())
    LocalStore::remove(key);
  else
    LocalStore::putJson(key, cart_->toJson());
}

// The checks run in a fixed order: busy, quote code, empty field, barcode, then search. An empty
// field with a filled cart means pay, so Enter after the last scan leads straight to the payment.
void PosController::onSearchSubmit() {
  const QString text = search_->text().trimmed();
  // While a sale is being sent the cart takes nothing: the scan waits in the field.
  if (busy_) return;
  // Comes before the product search, so a quote's code is not reported as an unknown product.
  if (quotesOn()) {
    if (const auto id = quoteIdFromScan(text)) {
      search_->clear();
      scannedQuoteTask(TillRef(this), *id);
      return;
    }
  }
  if (text.isEmpty()) {
    if (!cart_->isEmpty())
      pay();
    else
      focusSearch();
    return;
  }
  const ScanCode scan = scanCode(text);
  std::vector<const Product*> candidates;
  if (products_) {
    // An exact barcode wins over the search and ignores the chosen category, while the search is
    // limited to it. A scanned product is therefore found even when another category is on show.
    if (const Product* exact = products_->byBarcode(scan.code)) {
      candidates.push_back(exact);
    } else {
      const std::vector<int> found = filterProducts(*products_, category_, scan.code);
      // Two hits are enough to tell one match from several, so the rest are not collected. Five
      // matches give two candidates and the request to pick; a single match is added with the
      // scanned quantity.
      for (size_t i = 0; i < found.size() && i < 2; ++i) candidates.push_back(&products_->at(found[i]));
    }
  }
  if (candidates.size() == 1) {
    add(*candidates.front(), scan.quantity);
    search_->clear();
  } else if (candidates.size() > 1) {
    snack(t(QStringLiteral("pick_from_results")));
  } else {
    notFound(scan.code);
  }
  focusSearch();
}

void PosController::add(const Product& product, int quantity) {
  if (busy_) return;
  // No value means the cart took the product. Otherwise the value is the stock that stood in the
  // way: 3 gives the message with the number left, while 0 or less goes to the out-of-stock
  // message with its offer to receive goods.
  const auto refused = cart_->add(product, quantity);
  if (!refused) return;
  if (*refused > 0)
    warnStock(*refused);
  else
    outOfStock(product);
}

void PosController::warnStock(double stock) {
  if (stock > 0)
    snack(t(QStringLiteral("only_n"), {{QStringLiteral("n"), fmtQty(stock)}}), true);
  else
    snack(t(QStringLiteral("out_of_stock_msg")), true);
}

void PosController::outOfStock(const Product& product) {
  const MessageArgs p = {{QStringLiteral("p"), nameOf(product)}};
  // The offer to receive stock needs the right to adjust it and a real product; an id beginning
  // with "model:" gets the plain message instead. The action keeps its own copy of the product,
  // since it can be tapped after the list has been replaced.
  if (store_.can(QStringLiteral("inventory.adjust")) && !product.id.startsWith(QLatin1String("model:"))) {
    const TillRef till(this);
    snack(t(QStringLiteral("out_of_stock_tap"), p), true,
          SnackAction{t(QStringLiteral("stock_receive_btn")), [till, product] {
                        if (till) receiveStockTask(till, product);
                      }});
    return;
  }
  snack(t(QStringLiteral("out_of_stock_tap_staff"), p), true);
}

void PosController::notFound(const QString& code) {
  // The text is selected, not cleared, so the cashier can read the code and the next scan
  // overwrites it.
  search_->selectAll();
  QApplication::beep();
  const QString text = t(QStringLiteral("not_found_code_n"), {{QStringLiteral("c"), code}});
  if (store_.can(QStringLiteral("products.manage"))) {
    const TillRef till(this);
    snack(text, true, SnackAction{t(QStringLiteral("add_as_product")), [till, code] {
                                    if (till) addAsProductTask(till, code);
                                  }});
    return;
  }
  snack(text, true);
}

// The cart edits from here to openDiscount do not start while a sale is being sent, so its lines,
// prices, customer and discount are not changed through these dialogs meanwhile.
void PosController::editQuantity(LineId line) {
  if (!busy_) editQuantityTask(TillRef(this), line);
}
void PosController::editPrice(LineId line) {
  if (!busy_) editPriceTask(TillRef(this), line);
}
void PosController::pickCustomer() {
  if (!busy_) pickCustomerTask(TillRef(this));
}
void PosController::openDiscount() {
  if (!busy_) discountTask(TillRef(this));
}

void PosController::clearCart() {
  if (cart_->isEmpty() || busy_) return;
  // Taken before the clearing, as undo needs the full cart. The action holds the cart weakly and
  // not the till: undo works after the till has closed, as long as the cart lives, and the message
  // does not keep the cart alive.
  const CartSnapshot before = cart_->snapshot();
  cart_->clear();
  const std::weak_ptr<Cart> cart = cart_;
  snack(t(QStringLiteral("cart_cleared")), false, SnackAction{t(QStringLiteral("undo")), [cart, before] {
                                                                if (auto c = cart.lock()) c->restore(before);
                                                              }});
  focusSearch();
}

void PosController::clearCredit() { clearCreditTask(TillRef(this)); }

void PosController::holdDrawerPrompt(bool on) {
  drawerHeld_ = on;
  // A summary that arrived during the hold was turned away without being marked as asked, so the
  // last loaded one is tried again on release.
  if (!on)
    if (const auto s = summary()) maybeAskDrawer(*s);
}

void PosController::maybeAskDrawer(const CashSummary& summary) {
  // Asks at most once in the life of a controller, and only about a closed drawer where drawers
  // are in use and the user may open one. If the cashier dismisses the prompt, later summaries do
  // not bring it back; openDrawer remains for that.
  if (drawerHeld_ || drawerAsked_ || !summary.enabled || summary.open || !store_.can(QStringLiteral("cash.open"))) return;
  drawerAsked_ = true;
  // Never from inside a build: the prompt opens on the next turn of the event loop.
  QTimer::singleShot(0, this, [this] { openDrawerTask(TillRef(this)); });
}

void PosController::openDrawer() { openDrawerTask(TillRef(this)); }

void PosController::showDrawer() {
  if (const auto s = summary()) showDrawerTask(TillRef(this), *s);
}

void PosController::priceStarters() { priceStartersTask(TillRef(this)); }
void PosController::lastInvoices() { lastInvoicesTask(TillRef(this)); }
void PosController::startReturn() { returnTask(TillRef(this)); }

// The controller keeps the branch it was built with. A switch only changes the provider's state,
// and it is refused while the cart has lines, because the cart belongs to one branch.
void PosController::chooseBranch(const QString& branchId) {
  if (branchId == branch_.id) return;
  if (!cart_->isEmpty()) {
    snack(t(QStringLiteral("branch_cart_busy")), true);
    return;
  }
  container_->read(posBranchProvider.notifier()).setState(branchId);
}

// The display comes from a provider and may be connected before this till exists. It is therefore
// opened only when it is not, and closed when this store does not allow it.
void PosController::startDisplay() {
  if (displayAllowed()) {
    if (display_->autoOpen() && !display_->connected()) display_->open();
    pushDisplay();
  } else if (display_->connected()) {
    display_->close();
  }
}

void PosController::toggleDisplay() { toggleDisplayTask(TillRef(this)); }

void PosController::pushDisplay() {
  // Runs on every change of the cart, so it has to be cheap to leave. An empty cart after a sale
  // keeps the paid screen, while the first product of the next sale fills the cart and replaces
  // it.
  if (!displayAllowed()) return;
  // The paid screen stays until the display's own timer returns it to idle.
  if (cart_->isEmpty() && display_->current() && display_->current()->phase == DisplayPhase::done) return;
  const DisplayFrame frame = cartFrame(
      *cart_, store_.memberName, logoUrl_, paying_, [this](const Product& p) { return photoOf(p); },
      store_.customerDisplay, store_.name);
  // The frame is shown without waiting for its photo; the task pushes again once the picture has
  // arrived.
  if (frame.photo && !display_->hasPhoto(*frame.photo) && screen_) sendPhotoTask(TillRef(this), display_, *frame.photo);
  display_->show(frame);
}

// The product's own picture comes first, then that of its model. A variant whose model is not in
// the current list has none.
std::optional<QString> PosController::photoOf(const Product& product) const {
  if (product.imagePath) return product.imagePath;
  if (product.modelId)
    if (const auto it = models_.constFind(*product.modelId); it != models_.constEnd()) return it->imagePath;
  return std::nullopt;
}

void PosController::pay() { runPayFlow(TillRef(this)); }

void PosController::makeQuote() {
  // An empty cart has nothing to quote, and a sale being sent must not lose its cart to the
  // clearing that follows a new quote.
  if (cart_->isEmpty() || busy_) return;
  makeQuoteTask(TillRef(this));
}

void PosController::openQuotes() { openQuotesTask(TillRef(this)); }
void PosController::loadQuote(Json quote) { loadQuoteTask(TillRef(this), std::move(quote)); }

void PosController::pickModel(const ProductModelInfo& model, std::vector<Product> variants) {
  pickModelTask(TillRef(this), model, std::move(variants));
}

}  // namespace dm
