/*
 * Builds the selling page and decides whether it may be shown. PosPage::build picks between a
 * spinner, a no-access notice and one PosScreen made for the branch that choosePosBranch returns.
 * PosScreen lays out its widgets once; its build then watches the providers and pushes their
 * values into those widgets and into the shared PosController. Search text, category, products and
 * models meet in refreshGrid, while cart changes only repaint the grid and the floating button.
 * The constructor order matters: the search field comes before the controller that receives it,
 * and the controller before the header, the empty notice and the cart panel that use it.
 */
#include "ui/pos/pos_page.h"

#include "core/failure.h"
#include "core/format.h"
#include "core/l10n.h"
#include "data/management_api.h"
#include "data/sales_api.h"
#include "display/customer_display.h"
#include "offline/outbox.h"
#include "print/print_settings.h"
#include "router.h"
#include "state/providers.h"
#include "ui/pos/cart_panel.h"
#include "ui/pos/pos_controller.h"
#include "ui/pos/pos_dialog.h"
#include "ui/pos/pos_rules.h"
#include "ui/pos/outbox_chip.h"
#include "ui/pos/till_unit_chip.h"
#include "ui/sales/print_settings_dialog.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/combo_box.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/scroll_hint.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace dm {

std::optional<BranchInfo> choosePosBranch(const StoreContext& store, const std::vector<BranchInfo>& branches,
                                          const std::optional<QString>& chosen) {
  // Closed branches are dropped first, so neither the lookup nor the fallback can return one. With
  // A active, B closed and B chosen, the lookup finds nothing and the fallback gives A.
  std::vector<BranchInfo> active;
  for (const BranchInfo& b : branches)
    if (b.isActive) active.push_back(b);
  const auto find = [&](const QString& id) -> std::optional<BranchInfo> {
    for (const BranchInfo& b : active)
      if (b.id == id) return b;
    return std::nullopt;
  };
  // The result goes back even when it is empty. A chosen branch that is not found falls through to
  // the first active one instead.
  if (store.branchId) return find(*store.branchId);
  if (chosen)
    if (auto b = find(*chosen)) return b;
  if (active.empty()) return std::nullopt;
  return active.front();
}

namespace {

// A notice across the till in amber: an icon, the text, and room in `row` for an action.
std::pair<QFrame*, QHBoxLayout*> amberBanner(const char* name, Icon icon, const QString& text) {
  // The frame has no parent yet; the caller gives it one by adding it to a layout.
  auto* banner = new QFrame;
  banner->setObjectName(QString::fromLatin1(name));
  // The selector carries the object name because QLabel is itself a QFrame: a plain QFrame rule
  // would also paint the background and rounded corners on the label inside.
  banner->setStyleSheet(QStringLiteral("QFrame#%1 { background: #FEF3C7; border-radius: 12px; }").arg(banner->objectName()));
  auto* row = new QHBoxLayout(banner);
  row->setContentsMargins(12, 8, 12, 8);
  row->addWidget(new IconView(icon, Ink(0xFFB45309), 20), 0, Qt::AlignTop);
  QLabel* label = makeLabel(text);
  // PosScreen::build finds the offline text by this name and uses the result without a null check,
  // so the two names must stay the same.
  label->setObjectName(QStringLiteral("text"));
  label->setWordWrap(true);
  label->setStyleSheet(QStringLiteral("color: #92400E;"));
  row->addWidget(label, 1);
  return {banner, row};
}

QPushButton* headerChip(const QString& text, const char* name) {
  QPushButton* b = makeButton(text, "outlined");
  b->setObjectName(QString::fromLatin1(name));
  // Without a focus policy a click on the chip leaves the keyboard focus where it was, for example
  // in the search field.
  b->setFocusPolicy(Qt::NoFocus);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

// The products area before the first list: a spinner; after a failed load: the error and retry.
QWidget* centred(QWidget* w) {
  auto* box = new QWidget;
  auto* col = new QVBoxLayout(box);
  col->addStretch(1);
  col->addWidget(w, 0, Qt::AlignHCenter);
  col->addStretch(1);
  return box;
}

// The branch without products: the starter items to price for a manager, else a first product.
class NoProducts : public reactive::ConsumerWidget {
public:
  // Only the fixed widgets are made here. Title, subtitle and the visibility of both buttons
  // depend on permission and records, so build sets them.
  NoProducts(reactive::Container& c, PosController* till) : ConsumerWidget(c), till_(till) {
    setObjectName(QStringLiteral("noProducts"));
    auto* col = new QVBoxLayout(this);
    col->addStretch(1);
    col->addWidget(new SalesBadge(Icon::Box, Ink(Shade::Brand), Ink(Shade::BrandSoft), 56), 0, Qt::AlignHCenter);
    title_ = strongLabel({}, 18, 800);
    title_->setObjectName(QStringLiteral("title"));
    title_->setAlignment(Qt::AlignHCenter);
    title_->setWordWrap(true);
    col->addWidget(title_);
    sub_ = makeLabel({}, "secondary");
    sub_->setObjectName(QStringLiteral("subtitle"));
    sub_->setAlignment(Qt::AlignHCenter);
    sub_->setWordWrap(true);
    col->addWidget(sub_);
    price_ = makeButton(t(QStringLiteral("starter_price_btn")), "filled");
    price_->setObjectName(QStringLiteral("pos_price_starters"));
    price_->setIcon(makeIcon(Icon::Label, Ink(Qt::white)));
    col->addWidget(price_, 0, Qt::AlignHCenter);
    add_ = makeButton(t(QStringLiteral("new_product")), "filled");
    add_->setObjectName(QStringLiteral("newProduct"));
    col->addWidget(add_, 0, Qt::AlignHCenter);
    col->addStretch(1);
    // The click handler holds a guarded pointer, which turns null if the controller is deleted
    // before this widget.
    QPointer<PosController> t_(till);
    QObject::connect(price_, &QPushButton::clicked, this, [t_] {
      if (t_) t_->priceStarters();
    });
    QObject::connect(add_, &QPushButton::clicked, this, [this] {
      if (auto router = container().read(routerProvider)) router->go(QStringLiteral("/products?new=1"));
    });
  }

protected:
  void build(reactive::WidgetRef& ref) override {
    if (!till_) return;
    const bool manager = till_->store().can(QStringLiteral("products.manage"));
    // Stays 0 for staff, who never watch the product records; the texts and buttons below then
    // take their plain form.
    int starters = 0;
    if (manager) {
      const auto records = ref.watch(productRecordsProvider(till_->store().tenantId));
      // Counts starter items that are not active yet, each true adding 1. An inactive starter, an
      // active starter and an ordinary product together give 1.
      if (const auto* list = records.valueOrNull(); list && *list)
        (*list)->forEach([&](const ProductRecord& r) { starters += r.isStarter && !r.isActive; });
    }
    title_->setText(starters > 0 ? t(QStringLiteral("pos_starter_title"), {{QStringLiteral("n"), starters}})
                                 : t(QStringLiteral("pos_no_products")));
    sub_->setText(!manager       ? t(QStringLiteral("pos_no_products_staff"))
                  : starters > 0 ? t(QStringLiteral("pos_starter_sub"))
                                 : t(QStringLiteral("pos_no_products_sub")));
    price_->setVisible(manager && starters > 0);
    add_->setVisible(manager);
    // Only one button is filled at a time: with starters to price, adding a product steps back to
    // a plain text button without an icon.
    setRole(add_, starters > 0 ? "text" : "filled");
    add_->setIcon(starters > 0 ? QIcon() : makeIcon(Icon::Add, Ink(Qt::white)));
  }

private:
  QPointer<PosController> till_;
  QLabel* title_;
  QLabel* sub_;
  QPushButton* price_;
  QPushButton* add_;
};

}  // namespace

// ---- PosScreen ------------------------------------------------------------------------------

PosScreen::PosScreen(reactive::Container& container, StoreContext store, BranchInfo branch,
                     std::vector<BranchInfo> selectable, QWidget* parent)
    : ConsumerWidget(container, parent),
      store_(std::move(store)),
      branch_(std::move(branch)),
      selectable_(std::move(selectable)) {
  setObjectName(QStringLiteral("posScreen"));
  auto* root = new QHBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  // The till takes whatever width it is given: below 840 the cart panel steps aside, so the
  // panel shown at a wider width must not hold the window at that width.
  root->setSizeConstraint(QLayout::SetNoConstraint);
  side_ = new QWidget;
  side_->setObjectName(QStringLiteral("productSide"));
  root->addWidget(side_, 1);
  auto* col = new QVBoxLayout(side_);
  col->setSpacing(10);

  search_ = new QLineEdit;
  search_->setObjectName(QStringLiteral("posSearch"));
  search_->setClearButtonEnabled(true);
  search_->addAction(makeIcon(Icon::Scanner, Ink(ink::secondary)), QLineEdit::LeadingPosition);
  search_->setMinimumHeight(46);
  search_->setFont(textFont(15));
  // Takes store_ and branch_, not the constructor's parameters, which were moved from in the
  // initialiser list. It also needs search_ to exist already.
  till_ = new PosController(container, store_, branch_, this, search_, this);

  header_ = new QWidget;
  header_->setObjectName(QStringLiteral("posHeader"));
  headerFlow_ = new FlowLayout(header_, 8, 8);
  // Reads till_ for the branch name, quotes and display, so it cannot run before the controller is
  // made. It runs again when the language changes.
  buildHeader();
  col->addWidget(header_);

  // Said plainly while the till sells offline: sales are kept here and go out later.
  offlineBanner_ = amberBanner("offlineBanner", Icon::WifiOff, {}).first;
  offlineBanner_->hide();
  col->addWidget(offlineBanner_);

  if (!store_.taxReady()) {
    const bool owner = store_.can(QStringLiteral("settings.manage"));
    const auto [banner, row] =
        amberBanner("taxBanner", Icon::Receipt,
                    t(owner ? QStringLiteral("tax_banner_owner") : QStringLiteral("tax_banner_staff")));
    if (owner) {
      QPushButton* go = makeButton(t(QStringLiteral("tax_banner_go")), "text");
      go->setObjectName(QStringLiteral("taxBannerGo"));
      QObject::connect(go, &QPushButton::clicked, this, [this] {
        if (auto router = this->container().read(routerProvider)) router->go(QStringLiteral("/settings"));
      });
      row->addWidget(go);
    }
    taxBanner_ = banner;
    col->addWidget(banner);
  }

  col->addWidget(search_);
  auto* chipsScroll = new QScrollArea;
  chipsScroll->setObjectName(QStringLiteral("categoryChips"));
  chipsScroll->setFrameShape(QFrame::NoFrame);
  chipsScroll->setFixedHeight(40);
  // One row that scrolls sideways (wheel or drag) without a bar over the chips.
  chipsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chipsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chipsScroll->setWidgetResizable(true);
  chipsBox_ = new QWidget;
  chipsScroll->setWidget(chipsBox_);
  // Chips past the edge of a narrow window are hinted at, not cut off unseen.
  ScrollHint::attach(chipsScroll, Ink(ink::page), Ink(ink::secondary), Qt::Horizontal);
  col->addWidget(chipsScroll);

  auto* areaBox = new QWidget;
  // One of four pages is shown at a time: spinner, error, grid or the notice for a branch without
  // products. PosScreen::build chooses which.
  area_ = new QStackedLayout(areaBox);
  loading_ = centred(new Spinner(36));
  area_->addWidget(loading_);
  auto* failedBox = new QWidget;
  auto* fc = new QVBoxLayout(failedBox);
  fc->addStretch(1);
  failedText_ = makeLabel({}, "secondary");
  failedText_->setObjectName(QStringLiteral("productsError"));
  failedText_->setAlignment(Qt::AlignHCenter);
  failedText_->setWordWrap(true);
  fc->addWidget(failedText_);
  QPushButton* retry = makeButton(t(QStringLiteral("retry")), "outlined", Icon::Refresh);
  retry->setObjectName(QStringLiteral("retry"));
  fc->addWidget(retry, 0, Qt::AlignHCenter);
  fc->addStretch(1);
  failed_ = failedBox;
  area_->addWidget(failed_);
  grid_ = new ProductGridView(container);
  area_->addWidget(grid_);
  empty_ = new NoProducts(container, till_);
  area_->addWidget(empty_);
  col->addWidget(areaBox, 1);
  QObject::connect(retry, &QPushButton::clicked, this,
                   [this] { this->container().invalidate(productsProvider(till_->key())); });

  divider_ = new QFrame;
  divider_->setFixedWidth(1);
  divider_->setStyleSheet(QStringLiteral("background: #E4DCCB;"));
  root->addWidget(divider_);
  panel_ = new CartPanel(container, till_);
  panel_->setFixedWidth(kCartPanelWidth);
  root->addWidget(panel_);

  // A child of the product side but in no layout, so that it floats over the grid. refreshCartFace
  // must therefore place it by hand after each change of size.
  floating_ = new QPushButton(side_);
  floating_->setObjectName(QStringLiteral("floatingCart"));
  setRole(floating_, "filled");
  floating_->setFixedHeight(54);
  floating_->setFocusPolicy(Qt::NoFocus);
  floating_->setIcon(makeIcon(Icon::Bag, Ink(Qt::white)));
  floating_->setFont(textFont(16, 800));
  floating_->hide();
  QObject::connect(floating_, &QPushButton::clicked, this, [this] { openCartSheet(); });

  // The grid follows every keystroke, category and cart change; the rest of the screen stays.
  QObject::connect(search_, &QLineEdit::textChanged, this, [this] { refreshGrid(); });
  QObject::connect(search_, &QLineEdit::returnPressed, till_, &PosController::onSearchSubmit);
  // The chips are not an exclusive button group; the controller's category decides which one is
  // checked. The chip for all products carries an empty id, which matches a category that is not
  // set. setChecked does not emit clicked, so this cannot loop back into setCategory.
  QObject::connect(till_, &PosController::categoryChanged, this, [this] {
    for (QPushButton* chip : chipsBox_->findChildren<QPushButton*>())
      chip->setChecked(chip->property("category").toString() == till_->category().value_or(QString()));
    refreshGrid();
  });
  // A cart change leaves the places of the grid alone, so a repaint is enough and the filter need
  // not run.
  QObject::connect(&till_->cart(), &Cart::changed, this, [this] {
    grid_->viewport()->update();
    refreshCartFace();
  });
  QObject::connect(grid_, &ProductGridView::placeActivated, this, [this](int place) { placeActivated(place); });
  // build reads the display's connection directly instead of watching a provider, so a change has
  // to ask for the rebuild here.
  QObject::connect(&till_->display().host(), &DisplayHost::connectedChanged, this, [this] { rebuildNow(); });

  // Keys anywhere on the till.
  auto* pay = new QShortcut(QKeySequence(Qt::Key_F9), this);
  // The key works only while the focus is in this screen or one of its child widgets. It stays
  // silent while a dialog, being a window of its own, has the focus.
  pay->setContext(Qt::WidgetWithChildrenShortcut);
  QObject::connect(pay, &QShortcut::activated, till_, &PosController::pay);
  auto* find = new QShortcut(QKeySequence(Qt::Key_F2), this);
  find->setContext(Qt::WidgetWithChildrenShortcut);
  QObject::connect(find, &QShortcut::activated, this, [this] { search_->setFocus(); });
  auto* invoices = new QShortcut(QKeySequence(Qt::Key_F4), this);
  invoices->setContext(Qt::WidgetWithChildrenShortcut);
  // The key checks the same permissions as the header chip, since it works whether or not the chip
  // is there.
  QObject::connect(invoices, &QShortcut::activated, this, [this] {
    if (store_.can(QStringLiteral("invoices.view")) || store_.can(QStringLiteral("invoices.view_all")))
      till_->lastInvoices();
  });
  // The order counts. buildHeader makes new chips that are still hidden or without text and icons,
  // rebuildNow fills them from the providers and remakes the category chips, and relayout applies
  // the narrow or wide form to the new title and invoices chip.
  QObject::connect(&Language::instance(), &Language::changed, this, [this] {
    buildHeader();
    rebuildNow();
    relayout();
  });
}

PosScreen::~PosScreen() = default;

// The two tests measure different things: compact looks at the whole window, wide at this screen
// alone. Anything beside the till in the window counts for the first and not for the second.
bool PosScreen::compact() const { return isCompact(window()->width()); }
bool PosScreen::wide() const { return isWide(width()); }

void PosScreen::buildHeader() {
  // takeAt hands the layout item over, so it is deleted here, but its widget is a separate object.
  // The widget is hidden at once and deleted later, so old chips do not show beside the new ones.
  while (QLayoutItem* item = headerFlow_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  QPointer<PosController> t_(till_);
  title_ = strongLabel(t(QStringLiteral("nav_pos")), 22, 800);
  title_->setObjectName(QStringLiteral("posTitle"));
  headerFlow_->addWidget(title_);

  branchCombo_ = nullptr;
  // PosPage fills the list only for members without a branch of their own, so a bound member has
  // an empty list and gets a plain label.
  if (selectable_.size() < 2) {
    auto* branch = new QWidget;
    branch->setObjectName(QStringLiteral("branchLabel"));
    auto* row = new QHBoxLayout(branch);
    row->setContentsMargins(4, 0, 4, 0);
    row->addWidget(new IconView(Icon::Store, Ink(ink::secondary), 18));
    row->addWidget(makeLabel(till_->branchName(), "secondary"));
    headerFlow_->addWidget(branch);
  } else {
    branchCombo_ = new ComboBox;
    branchCombo_->setObjectName(QStringLiteral("branchCombo"));
    branchCombo_->setFixedWidth(200);
    branchCombo_->setFocusPolicy(Qt::NoFocus);
    for (const BranchInfo& b : selectable_)
      branchCombo_->addItem(makeIcon(Icon::Store, Ink(ink::secondary)),
                            l10n().pick(b.name, b.nameEn.value_or(QString())), b.id);
    branchCombo_->setCurrentIndex(branchCombo_->findData(branch_.id));
    // activated fires only for a choice made by the user, so putting the index back below does not
    // call chooseBranch again.
    QObject::connect(branchCombo_, &QComboBox::activated, this, [this](int i) {
      const QString id = branchCombo_->itemData(i).toString();
      till_->chooseBranch(id);
      // A refused change leaves the till, and its drop-down, at its branch.
      if (!till_->cart().isEmpty()) branchCombo_->setCurrentIndex(branchCombo_->findData(branch_.id));
    });
    headerFlow_->addWidget(branchCombo_);
  }

  // Starts hidden and without text; build shows it once the cash summary says the drawer is
  // enabled.
  drawerChip_ = headerChip({}, "drawerChip");
  drawerChip_->hide();
  QObject::connect(drawerChip_, &QPushButton::clicked, this, [t_] {
    if (!t_) return;
    // The summary is read at the click and not when the chip is made, because the drawer may have
    // been opened or closed since. No summary counts as not open.
    const auto s = t_->summary();
    if (s && s->open)
      t_->showDrawer();
    else
      t_->openDrawer();
  });
  headerFlow_->addWidget(drawerChip_);

  invoicesChip_ = nullptr;
  if (store_.can(QStringLiteral("invoices.view")) || store_.can(QStringLiteral("invoices.view_all"))) {
    invoicesChip_ = headerChip(t(QStringLiteral("last_invoices")), "lastInvoices");
    invoicesChip_->setIcon(makeIcon(Icon::Receipt, Ink(ink::text)));
    QObject::connect(invoicesChip_, &QPushButton::clicked, till_, &PosController::lastInvoices);
    headerFlow_->addWidget(invoicesChip_);
  }
  if (till_->quotesOn()) {
    QPushButton* quotes = headerChip(t(QStringLiteral("qt_list")), "quotesChip");
    quotes->setIcon(makeIcon(Icon::Quote, Ink(ink::text)));
    QObject::connect(quotes, &QPushButton::clicked, till_, &PosController::openQuotes);
    headerFlow_->addWidget(quotes);
  }
  if (store_.can(QStringLiteral("returns.create")) || store_.can(QStringLiteral("returns.any_branch"))) {
    QPushButton* ret = headerChip(t(QStringLiteral("ret_btn")), "returnChip");
    ret->setIcon(makeIcon(Icon::Undo, Ink(ink::text)));
    QObject::connect(ret, &QPushButton::clicked, till_, &PosController::startReturn);
    headerFlow_->addWidget(ret);
  }
  headerFlow_->addWidget(new OutboxChip(container()));
  if (store_.can(QStringLiteral("zatca.manage"))) headerFlow_->addWidget(new TillUnitChip(container(), store_.tenantId, branch_.id));

  displayButton_ = nullptr;
  if (till_->displayAllowed()) {
    displayButton_ = new QToolButton;
    displayButton_->setObjectName(QStringLiteral("customer_display_btn"));
    displayButton_->setAutoRaise(true);
    displayButton_->setIconSize(QSize(22, 22));
    displayButton_->setFocusPolicy(Qt::NoFocus);
    QObject::connect(displayButton_, &QToolButton::clicked, till_, &PosController::toggleDisplay);
    headerFlow_->addWidget(displayButton_);
  }
  printButton_ = new QToolButton;
  printButton_->setObjectName(QStringLiteral("printButton"));
  printButton_->setAutoRaise(true);
  printButton_->setIconSize(QSize(22, 22));
  printButton_->setFocusPolicy(Qt::NoFocus);
  QObject::connect(printButton_, &QToolButton::clicked, this, [this] { showPrintSettingsDialog(this, container()); });
  headerFlow_->addWidget(printButton_);
}

// Runs again whenever a watched provider changes, so each step must bear repeating: it sets values
// on widgets that already exist and makes new ones only in setCategories, behind a key.
void PosScreen::build(reactive::WidgetRef& ref) {
  const BranchKey key = till_->key();
  const QString tenant = store_.tenantId;

  // The offline notice, from a sale that went offline to the first answer of the backend.
  const OutboxState& outbox = ref.watch(outboxProvider);
  offlineBanner_->setVisible(!outbox.online);
  offlineBanner_->findChild<QLabel*>(QStringLiteral("text"))->setText(t(QStringLiteral("offline_selling")));

  // Drawer chip and the one opening prompt of this visit.
  const auto summary = ref.watch(cashSummaryProvider(key));
  const CashSummary* s = summary.valueOrNull();
  drawerChip_->setVisible(s && s->enabled);
  if (s && s->enabled) {
    if (s->open) {
      // The amount is wrapped as a left-to-right run so its digits keep their order inside
      // right-to-left text.
      drawerChip_->setText(t(QStringLiteral("drawer")) + QStringLiteral("  ") + ltrRun(n2(s->expected)));
      drawerChip_->setIcon(makeIcon(Icon::Till, Ink(0xFF15803D)));
      drawerChip_->setStyleSheet(
          QStringLiteral("QPushButton { color: #15803D; background: #DCFCE7; border-color: #BBF7D0; }"));
    } else {
      drawerChip_->setText(t(QStringLiteral("drawer_open_btn")));
      drawerChip_->setIcon(makeIcon(Icon::Warning, Ink(0xFFB45309)));
      drawerChip_->setStyleSheet(
          QStringLiteral("QPushButton { color: #B45309; background: #FEF3C7; border-color: #FDE68A; }"));
    }
    // Called on each build with an enabled drawer, not just the first; whether to ask at all is
    // left to the controller.
    till_->maybeAskDrawer(*s);
  }

  // Categories and models; the till works without them.
  const auto categories = ref.watch(categoriesProvider(tenant));
  // While the categories are loading or missing, an empty list still gives a row with the chip for
  // all products.
  setCategories(categories.valueOr({}));
  const auto models = ref.watch(productModelsProvider(tenant));
  // Models are handed over only when there is a value, so a reload without one does not wipe those
  // the controller already has.
  if (const auto* m = models.valueOrNull()) till_->setModels(*m);

  // The print and display buttons.
  const auto print = ref.watch(printSettingsProvider);
  const PrintSettings* ps = print.valueOrNull();
  const bool autoPrint = ps && ps->autoPrint;
  printButton_->setIcon(makeIcon(autoPrint ? Icon::Printer : Icon::Printer,
                                      Ink(autoPrint ? 0xFF15803D : ink::muted)));
  printButton_->setToolTip(t(autoPrint ? QStringLiteral("auto_print_on") : QStringLiteral("print_settings")));
  if (displayButton_) {
    const bool on = till_->display().connected();
    displayButton_->setIcon(
        makeIcon(on ? Icon::ScreenOn : Icon::Screen, Ink(on ? 0xFF15803D : ink::muted)));
    displayButton_->setToolTip(t(on ? QStringLiteral("cd_close_tip") : QStringLiteral("cd_open_tip")));
  }

  // The products: a spinner before the first list, the error with its retry, or the grid.
  const auto products = ref.watch(productsProvider(key));
  // The list is tested before the error, so as long as there is a value the grid stays and no
  // error page replaces it.
  if (const auto* index = products.valueOrNull()) {
    // Must come before refreshGrid, which takes the products from the controller and not from this
    // value.
    till_->setProducts(*index);
    if ((*index)->empty()) {
      area_->setCurrentWidget(empty_);
    } else {
      area_->setCurrentWidget(grid_);
      if (*index != shown_) refreshGrid();
    }
  } else if (products.hasError()) {
    failedText_->setText(friendlyError(l10n(), products.error()));
    area_->setCurrentWidget(failed_);
  } else {
    area_->setCurrentWidget(loading_);
  }
  relayout();
  refreshCartFace();
}

void PosScreen::setCategories(const std::vector<Category>& categories) {
  // The key joins what the chips print: id and both names of each category, then the language
  // code. Category c1 named Tea in both languages gives "c1|Tea|Tea", a line break and the code.
  // An equal key keeps the chips, and with them the scroll position, through rebuilds.
  QString key;
  for (const Category& c : categories) key += c.id + u'|' + c.name + u'|' + c.nameEn.value_or(QString()) + u'\n';
  key += Language::instance().code();
  if (key == categoriesKey_ && chipsBuilt_) return;
  categoriesKey_ = key;
  categoryIcons_.clear();
  for (const Category& c : categories)
    if (c.icon) categoryIcons_.insert(c.id, *c.icon);
  grid_->setCategoryIcons(categoryIcons_);
  // A widget takes only one layout, so the old one must go before the new row is made. Deleting a
  // layout does not delete its widgets; the loop below does that.
  delete chipsBox_->layout();
  for (QWidget* w : chipsBox_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    w->hide();
    w->deleteLater();
  }
  auto* row = new QHBoxLayout(chipsBox_);
  row->setContentsMargins(0, 2, 0, 2);
  row->setSpacing(8);
  chipsBuilt_ = true;
  const auto chip = [&](const QString& text, const QString& id, const QIcon& icon) {
    QPushButton* b = makeButton(text, "chip");
    b->setObjectName(id.isEmpty() ? QStringLiteral("cat_all") : QStringLiteral("cat_") + id);
    b->setProperty("category", id);
    b->setCheckable(true);
    // Chips remade after a language change take their state from the controller, so the chosen
    // category survives.
    b->setChecked(till_->category().value_or(QString()) == id);
    b->setIcon(icon);
    b->setFocusPolicy(Qt::NoFocus);
    QObject::connect(b, &QPushButton::clicked, this, [this, id, b] {
      b->setChecked(true);  // the chosen chip stays chosen
      till_->setCategory(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
    });
    row->addWidget(b);
  };
  chip(t(QStringLiteral("cat_all")), {}, makeIcon(Icon::Grid, Ink(ink::secondary)));
  for (const Category& c : categories)
    chip(l10n().pick(c.name, c.nameEn.value_or(QString())), c.id,
         makeIcon(categoryIcon(c.icon), Ink(ink::secondary)));
  row->addStretch(1);
}

// Brings the grid up to date with the controller's products, the category and the search text. It
// takes a short path when only figures changed and a full regrouping otherwise.
void PosScreen::refreshGrid() {
  const auto& index = till_->products();
  if (!index) return;
  // A list of the same layout (a sale's stock, a price) keeps the grid's places; only the model
  // cards, which sum their variants, are made again.
  const bool sameLayout = shown_ && index->layout() == shown_->layout();
  // Holds the inputs besides the product list that decide which places the grid has. Typing one
  // more letter changes the text, so the places are worked out again.
  const GridKey key{till_->category(), search_->text(), till_->modelsVersion()};
  const std::vector<int>& filtered = filter_.apply(index, key.category, key.text);
  // Set only after the layouts were compared; any earlier and the new index would be compared with
  // itself.
  shown_ = index;
  if (sameLayout && key == gridKey_) {
    // Works on a copy of the grid's data and moves it back. After a sale lowers a stock figure,
    // places and groups stay as they are and only the group cards are summed anew from the new
    // index.
    GridData data = grid_->data();
    for (GridGroup& g : data.groups) g.card = modelCard(g.model, *index, g.variants);
    grid_->setData(index, std::move(data), till_->cartPtr());
    return;
  }
  gridKey_ = key;
  grid_->setData(index, gridPlaces(*index, filtered, till_->models()), till_->cartPtr());
}

// The place must be a valid index into the grid's places; it is not checked here. Card and place
// are copied, so they stay good if the controller's calls replace the grid's data.
void PosScreen::placeActivated(int place) {
  const Product card = grid_->cardAt(place);
  const GridPlace pl = grid_->data().places[size_t(place)];
  // Stock is asked of the card shown, which for a model sums its variants, so a model is judged as
  // a whole before its variants are offered.
  if (!inStock(card)) {
    till_->outOfStock(card);
    return;
  }
  // A group of 0 or more marks a model. Its variants are indexes into the product list, turned
  // into products here for the picker; a negative group is a single product and goes straight to
  // the cart.
  if (pl.group >= 0) {
    const GridGroup& g = grid_->data().groups[size_t(pl.group)];
    std::vector<Product> variants;
    for (int i : g.variants) variants.push_back(till_->products()->at(i));
    till_->pickModel(g.model, std::move(variants));
    return;
  }
  till_->add(card);
  till_->focusSearch();
}

// Fits the existing widgets to the current size without making new ones. It runs on resize, on
// show, after each build and after a language change, so it must not rely on being called only
// once.
void PosScreen::relayout() {
  const bool isCompactNow = compact();
  const bool isWideNow = wide();
  till_->setWide(isWideNow);
  const int side = isCompactNow ? 12 : 20;
  side_->layout()->setContentsMargins(side, isCompactNow ? 10 : 16, side, 0);
  title_->setVisible(!isCompactNow);
  search_->setPlaceholderText(t(isCompactNow ? QStringLiteral("pos_search") : QStringLiteral("pos_search_keys")));
  if (invoicesChip_)
    invoicesChip_->setText(t(QStringLiteral("last_invoices")) + (isCompactNow ? QString() : QStringLiteral(" · F4")));
  divider_->setVisible(isWideNow);
  panel_->setVisible(isWideNow);
  panel_->setShowKeys(!isCompactNow);
  grid_->setFlags(isCompactNow, isWideNow);
  refreshCartFace();
}

void PosScreen::refreshCartFace() {
  const Cart& cart = till_->cart();
  // The button stands in for the cart panel, so it shows only when the panel is hidden and there
  // is something in the cart.
  const bool show = !wide() && !cart.isEmpty();
  floating_->setVisible(show);
  if (!show) return;
  floating_->setText(t(QStringLiteral("cart_n"), {{QStringLiteral("n"), cart.pieces()}}) + QStringLiteral("   ·   ") +
                     ltrRun(n2(cart.total())));
  const QRect area = side_->rect();
  // 12 pixels from the left, right and bottom edges, 54 high. On an area of 800 by 600 that gives
  // x 12, y 534 and width 776; below a width of 124 the button stays 100 wide.
  floating_->setGeometry(12, area.height() - 54 - 12, std::max(100, area.width() - 24), 54);
  floating_->raise();
}

void PosScreen::resizeEvent(QResizeEvent* e) {
  ConsumerWidget::resizeEvent(e);
  relayout();
}

void PosScreen::showEvent(QShowEvent* e) {
  ConsumerWidget::showEvent(e);
  relayout();
  // The field takes the focus on opening, except on a compact window (a touch keyboard would cover it).
  if (!focusedOnce_ && !compact()) search_->setFocus();
  // Set on a compact window too, so widening the window and showing the till again later does not
  // suddenly take the focus.
  focusedOnce_ = true;
}

void PosScreen::openCartSheet() {
  QDialog* sheet = tillDialog(this, "cartSheet");
  QWidget* win = window();
  // Size first, since the move below reads it. A window of 700 by 1000 gets a sheet of 560 by 860
  // at 70, 140 within the window: centred and flush with the bottom edge. A window narrower than
  // 560 gets a sheet of its full width.
  sheet->setFixedSize(std::min(win->width(), 560), int(win->height() * 0.86));
  auto* col = new QVBoxLayout(sheet);
  col->setContentsMargins(0, 0, 0, 0);
  // A second panel on the same controller, so the sheet and the till work on one cart and nothing
  // has to be copied back.
  auto* panel = new CartPanel(container(), till_, sheet);
  panel->setShowKeys(false);
  col->addWidget(panel);
  sheet->move(win->mapToGlobal(QPoint((win->width() - sheet->width()) / 2, win->height() - sheet->height())));
  // Paying from the sheet closes it first, so the receipt comes over the till itself.
  QObject::connect(till_, &PosController::busyChanged, sheet, [sheet](bool busy) {
    if (busy) sheet->close();
  });
  // open returns at once and starts no event loop of its own; the sheet lives on after this method
  // ends.
  sheet->open();
}

// ---- PosPage --------------------------------------------------------------------------------

PosPage::PosPage(reactive::Container& container, QWidget* parent) : ConsumerWidget(container, parent) {
  setObjectName(QStringLiteral("posPage"));
  stack_ = new QStackedLayout(this);
  stack_->setSizeConstraint(QLayout::SetNoConstraint);
  spinner_ = centred(new Spinner(36));
  stack_->addWidget(spinner_);
  noAccess_ = new NoAccess;
  stack_->addWidget(noAccess_);
}

// Inside this class the name hides QWidget::show(), so a call here always needs the page to bring
// to the front.
void PosPage::show(QWidget* w) {
  if (stack_->currentWidget() != w) stack_->setCurrentWidget(w);
}

// Callers must show another page or make a new screen afterwards. removeWidget only takes the
// screen out of the stack, and deletion waits for the event loop because the call may come from
// one of the screen's own signals. The pointer is cleared at once, so build can make the next till
// while the old one still exists.
void PosPage::dropScreen() {
  if (!screen_) return;
  stack_->removeWidget(screen_);
  screen_->hide();
  screen_->deleteLater();
  screen_ = nullptr;
}

// Each check guards the next: a store, the right to sell, the list of branches, then a branch to
// sell at. A check that fails returns early, so later providers are watched only once they are
// needed.
void PosPage::build(reactive::WidgetRef& ref) {
  const auto context = ref.watch(storeContextProvider);
  const auto* store = context.valueOrNull();
  if (!store || !*store) {
    dropScreen();
    show(spinner_);
    return;
  }
  if (!(*store)->can(QStringLiteral("pos.sell"))) {
    dropScreen();
    show(noAccess_);
    return;
  }
  const auto branches = ref.watch(branchesProvider((*store)->tenantId));
  const auto* list = branches.valueOrNull();
  // Unlike the other early returns this one keeps the screen and only covers it with the spinner,
  // so the same till comes back when the list arrives.
  if (!list) {
    show(spinner_);
    return;
  }
  const std::optional<QString> chosen = ref.watch(posBranchProvider);
  const std::optional<BranchInfo> branch = choosePosBranch(**store, *list, chosen);
  if (!branch) {
    dropScreen();
    show(noAccess_);
    return;
  }
  // A new branch, or a new store, is a new till.
  if (screen_ && (screen_->branch().id != branch->id || screen_->controller()->store().tenantId != (*store)->tenantId))
    dropScreen();
  // Only the branch id and the tenant id are compared above, so a refreshed list or context with
  // the same ids keeps the running till and its controller.
  if (!screen_) {
    std::vector<BranchInfo> selectable;
    // A member with a branch of their own cannot switch, so the list stays empty for them; others
    // may pick among the active branches.
    if (!(*store)->branchId)
      for (const BranchInfo& b : *list)
        if (b.isActive) selectable.push_back(b);
    // Made without a parent; adding it to the stack gives it this page as its parent and owner.
    screen_ = new PosScreen(container(), **store, *branch, selectable);
    stack_->addWidget(screen_);
  }
  show(screen_);
}

}  // namespace dm
