/*
 * Shows a store's catalogue as a filterable list and opens the dialogs that change it. build()
 * reads the watched providers, copies the store, branches and categories into members, feeds the
 * records to the table model and ends in applyView(). The search, stock filter, branch and
 * category controls each write one field of the shared view_ and go through applyView() too, so
 * the list, count and empty text follow the same filters. Clicks start coroutines that wait for a
 * dialog and then act on its result, checking that the page still exists before using it.
 */
#include "ui/products/products_page.h"

#include "core/failure.h"
#include "core/l10n.h"
#include "data/management_api.h"
#include "data/sales_api.h"
#include "dm/clock.h"
#include "state/providers.h"
#include "ui/products/catalogue_form.h"
#include "ui/widgets/icons.h"
#include "ui/products/categories_dialog.h"
#include "ui/products/import_dialog.h"
#include "ui/products/labels_dialog.h"
#include "ui/products/model_editor.h"
#include "ui/products/product_delegate.h"
#include "ui/products/product_editor.h"
#include "ui/products/product_table_model.h"
#include "ui/products/starter_pricing.h"
#include "ui/products/stock_history.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/snack.h"
#include "ui/widgets/combo_box.h"

#include <QComboBox>
#include <QGridLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace dm {
namespace r = reactive;

namespace {
constexpr std::chrono::milliseconds kSearchDelay{250};
}

// buildFrame() has to run before the language connection and any resize or show event, since those
// handlers use the widgets, the model and the delegate it creates. openNew is only stored here;
// showEvent() acts on it.
ProductsPage::ProductsPage(r::Container& container, bool openNew, QWidget* parent)
    : ConsumerWidget(container, parent), openNew_(openNew) {
  setObjectName(QStringLiteral("productsPage"));
  setAttribute(Qt::WA_StyledBackground);
  setRole(this, "page");
  // The page takes the width it is given: a narrow window lays it out in its narrow form
  // instead of being held wide by the wide form's controls.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  buildFrame();
  connect(&Language::instance(), &Language::changed, this, [this] {
    // Texts are looked up again; the list repaints by itself.
    filter_->button(QStringLiteral("all"))->setText(t(QStringLiteral("f_all")));
    filter_->button(QStringLiteral("low"))->setText(t(QStringLiteral("f_low")));
    filter_->button(QStringLiteral("inactive"))->setText(t(QStringLiteral("f_p_inactive")));
    retry_->setText(t(QStringLiteral("retry")));
    // The signatures are made of rights, ids and names, not of translated texts, so after a
    // language switch they would still match and the old texts would stay. Emptying them lets the
    // setters called from build() fill their parts again.
    headerSignature_.clear();
    chipsSignature_.clear();
    branchSignature_.clear();
    starterSignature_.clear();
    rebuildNow();
  });
}

ProductsPage::~ProductsPage() = default;

// Builds the widgets once; build() and updateBody() later only switch pages and fill texts. Both
// stacks are addressed by number, so the order of the addWidget calls must stay in step with the
// setCurrentIndex calls there.
void ProductsPage::buildFrame() {
  pages_ = new QStackedLayout(this);
  // 0: waiting for the store; 1: no access; 2: the page.
  auto* waiting = new QWidget;
  auto* waitingCol = new QVBoxLayout(waiting);
  waitingCol->addWidget(new Spinner(36), 0, Qt::AlignCenter);
  pages_->addWidget(waiting);
  auto* noAccess = new NoAccess;
  noAccess->setObjectName(QStringLiteral("noAccess"));
  pages_->addWidget(noAccess);

  auto* page = new QWidget;
  auto* centre = new QHBoxLayout(page);
  centre->setContentsMargins(0, 0, 0, 0);
  auto* column = new QWidget;
  // On a page wider than 1100 pixels the column stops growing and the stretches on both sides
  // share what is left, which keeps it centred.
  column->setMaximumWidth(1100);
  centre->addStretch(0);
  centre->addWidget(column, 1);
  centre->addStretch(0);
  auto* col = new QVBoxLayout(column);
  col->setContentsMargins(28, 26, 28, 16);
  col->setSpacing(12);

  header_ = new PageHeader(QString(), QString());
  header_->setObjectName(QStringLiteral("productsHeader"));
  col->addWidget(header_);

  tools_ = new QGridLayout;
  tools_->setHorizontalSpacing(10);
  tools_->setVerticalSpacing(8);
  search_ = new QLineEdit;
  search_->setObjectName(QStringLiteral("search"));
  search_->addAction(makeIcon(Icon::Search, Ink(ink::muted)), QLineEdit::LeadingPosition);
  search_->setClearButtonEnabled(true);
  search_->setMinimumWidth(160);
  connect(search_, &QLineEdit::textChanged, this, [this] {
    // Typing over a large catalogue filters once the typing pauses.
    searchTimer_ = defaultClock().start(kSearchDelay, [this] {
      view_.query = searchText(search_->text());
      applyView();
    });
  });

  filter_ = new SegmentChoice(QStringLiteral("stockFilter"),
                          {{QStringLiteral("all"), t(QStringLiteral("f_all")), std::nullopt},
                           {QStringLiteral("low"), t(QStringLiteral("f_low")), std::nullopt},
                           {QStringLiteral("inactive"), t(QStringLiteral("f_p_inactive")), std::nullopt}},
                          QStringLiteral("all"));
  filter_->onChanged = [this](const QString& v) {
    view_.stock = v;
    applyView();
  };

  branch_ = new ComboBox;
  branch_->setObjectName(QStringLiteral("stockBranch"));
  branch_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  branch_->setMinimumContentsLength(8);
  // activated comes only from a choice by the user, not from setCurrentIndex, so setBranches() can
  // select an entry during a build without filtering again from here.
  connect(branch_, &QComboBox::activated, this, [this] {
    const QString id = branch_->currentData().toString();
    // The entry for the total carries an empty id, which becomes no branch at all in the view.
    view_.stockBranch = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    applyView();
  });
  // Starts in the wide form; showEvent() and resizeEvent() change it once the real width is known.
  placeTools(false);
  col->addLayout(tools_);

  chipsScroll_ = new QScrollArea;
  chipsScroll_->setFrameShape(QFrame::NoFrame);
  chipsScroll_->setWidgetResizable(true);
  chipsScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chipsScroll_->setFixedHeight(58);
  chips_ = new QWidget;
  chipsScroll_->setWidget(chips_);
  col->addWidget(chipsScroll_);

  bannerSlot_ = new QVBoxLayout;
  bannerSlot_->setContentsMargins(0, 0, 0, 0);
  col->addLayout(bannerSlot_);
  count_ = makeLabel({}, "secondary");
  count_->setObjectName(QStringLiteral("count"));
  col->addWidget(count_);

  auto* body = new QWidget;
  bodyStack_ = new QStackedLayout(body);
  // 0: loading; 1: the error with "retry"; 2: the list; 3: nothing passes.
  auto* loading = new QWidget;
  auto* loadingCol = new QVBoxLayout(loading);
  loadingCol->addWidget(new Spinner(32), 0, Qt::AlignCenter);
  bodyStack_->addWidget(loading);
  auto* failed = new QWidget;
  auto* failedCol = new QVBoxLayout(failed);
  failedCol->addStretch(1);
  error_ = makeLabel({});
  error_->setObjectName(QStringLiteral("loadError"));
  error_->setAlignment(Qt::AlignCenter);
  error_->setWordWrap(true);
  failedCol->addWidget(error_);
  retry_ = makeButton(t(QStringLiteral("retry")), "outlined", Icon::Refresh);
  retry_->setObjectName(QStringLiteral("retry"));
  // Only the records are loaded again. Until a store is known there is no tenant to ask for, so
  // the click does nothing.
  connect(retry_, &QPushButton::clicked, this, [this] {
    if (store_) container().invalidate(productRecordsProvider(store_->tenantId));
  });
  failedCol->addWidget(retry_, 0, Qt::AlignCenter);
  failedCol->addStretch(1);
  bodyStack_->addWidget(failed);
  list_ = new QListView;
  list_->setObjectName(QStringLiteral("productList"));
  // The view may take one row's size for all of them, which spares measuring a large catalogue. It
  // holds only as long as the delegate gives product rows and model rows the same size.
  list_->setUniformItemSizes(true);
  list_->setMouseTracking(true);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Mouse events of a scroll area arrive at its viewport, so the filter has to sit there and not
  // on the list itself.
  list_->viewport()->installEventFilter(this);
  // The view does not take ownership of its model or delegate; the page is their parent and
  // deletes them.
  model_ = new ProductTableModel(container(), this);
  delegate_ = new ProductDelegate(this);
  list_->setModel(model_);
  list_->setItemDelegate(delegate_);
  bodyStack_->addWidget(list_);
  empty_ = makeLabel(t(QStringLiteral("no_products")), "secondary");
  empty_->setObjectName(QStringLiteral("noProducts"));
  empty_->setAlignment(Qt::AlignCenter);
  bodyStack_->addWidget(empty_);
  col->addWidget(body, 1);
  pages_->addWidget(page);
}

// One row on a wide window; on a narrow one the filter and the branch go under the search.
void ProductsPage::placeTools(bool narrow) {
  // The widgets are taken out of the grid before being placed again, or they would be in it twice.
  // On the first call none is in it yet and removeWidget does nothing.
  tools_->removeWidget(search_);
  tools_->removeWidget(filter_);
  tools_->removeWidget(branch_);
  if (narrow) {
    tools_->addWidget(search_, 0, 0, 1, 3);
    tools_->addWidget(filter_, 1, 0);
    tools_->addWidget(branch_, 1, 1);
    // Stretches stay on the grid between calls, so each form sets both columns. Narrow gives the
    // spare width to the empty column 2, keeping filter and branch at the left; wide gives it to
    // the search in column 0.
    tools_->setColumnStretch(0, 0);
    tools_->setColumnStretch(2, 1);
  } else {
    tools_->addWidget(search_, 0, 0);
    tools_->addWidget(filter_, 0, 1);
    tools_->addWidget(branch_, 0, 2);
    tools_->setColumnStretch(0, 1);
    tools_->setColumnStretch(2, 0);
  }
}

void ProductsPage::refresh() {
  if (store_) refreshCatalogue(container(), store_->tenantId);
}

// Runs again when a watched provider changes, so each step must be repeatable without losing the
// user's filters. The order counts: the branch default comes before setBranches(), which selects
// it; setData() before setStarterBanner(), which reads the model's records; applyView() last, as
// it looks at the banner and the load state.
void ProductsPage::build(r::WidgetRef& ref) {
  const auto context = ref.watch(storeContextProvider);
  const std::optional<StoreContext>* known = context.valueOrNull();
  // Two cases wait here: the context has no value yet, or it has one but holds no store. The
  // providers that need a tenant are not watched until both are settled.
  if (!known || !*known) {
    pages_->setCurrentIndex(0);
    return;
  }
  const StoreContext& store = **known;
  // Either right opens the page. With inventory.adjust alone the list is shown, but without header
  // actions and without the starter banner, which both ask for products.manage.
  if (!store.can(QStringLiteral("products.manage")) && !store.can(QStringLiteral("inventory.adjust"))) {
    store_ = store;
    pages_->setCurrentIndex(1);
    return;
  }
  pages_->setCurrentIndex(2);
  store_ = store;
  const QString tenant = store.tenantId;
  // The comparison keeps filters through ordinary rebuilds and drops them only when the tenant
  // differs. Clearing branchSet_ lets the default below be chosen again for the new store.
  if (tenant != listenedTenant_) {
    // Another store: its own stock branch and filters.
    listenedTenant_ = tenant;
    branchSet_ = false;
    view_ = CatalogueView();
  }

  const auto branchValue = ref.watch(branchesProvider(tenant));
  std::vector<BranchInfo> active;
  if (const auto* list = branchValue.valueOrNull())
    for (const BranchInfo& b : *list)
      if (b.isActive) active.push_back(b);
  const auto categoryValue = ref.watch(categoriesProvider(tenant));
  // Categories and models that have not arrived count as empty lists, so the products need not
  // wait for them; their arrival runs build() again.
  const std::vector<Category> categories = categoryValue.valueOr({});
  const auto modelValue = ref.watch(productModelsProvider(tenant));
  const std::vector<ProductModelInfo> models = modelValue.valueOr({});
  categories_ = categories;

  // The stock branch is set once, when the branches are first known.
  if (!branchSet_ && !active.empty()) {
    branchSet_ = true;
    view_.stockBranch = store.branchId;
  }
  branches_ = active;
  setHeaderActions(store);
  setBranches(active, store);
  setCategories(categories);

  const auto records = ref.watch(productRecordsProvider(tenant));
  // Error and value are kept apart because updateBody() asks for loaded_ first: when a value is
  // present the list is shown, and the error only appears when there is none.
  loadError_ = records.hasError() ? records.error() : nullptr;
  loaded_ = records.hasValue();
  // Without a value the model keeps the records it had.
  if (const auto* list = records.valueOrNull()) model_->setData(*list, models, categories);
  setStarterBanner(store, categories);
  applyView();
}

// Rebuilds the buttons only when a right or feature changed, so an ordinary build does not replace
// them under the user's pointer. The signature is two digits: manage without variants gives "10".
void ProductsPage::setHeaderActions(const StoreContext& store) {
  const bool manage = store.can(QStringLiteral("products.manage"));
  const bool variants = store.uses(QStringLiteral("variants"));
  const QString signature = QStringLiteral("%1%2").arg(manage).arg(variants);
  if (signature == headerSignature_) return;
  headerSignature_ = signature;
  header_->setTitle(t(QStringLiteral("nav_products")));
  header_->setSubtitle(t(QStringLiteral("products_sub")));
  for (QWidget* old : header_->actionsBox()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    // deleteLater() leaves the old buttons alive until control is back in the event loop, so they
    // are hidden now to keep them from showing beside the new ones.
    old->hide();
    old->deleteLater();
  }
  search_->setPlaceholderText(t(QStringLiteral("search_products")));
  // Title, subtitle and search hint are set before this return, so users without the right get
  // them too.
  if (!manage) return;
  auto* categories = makeButton(t(QStringLiteral("categories")), "outlined");
  categories->setObjectName(QStringLiteral("categoriesAction"));
  categories->setIcon(makeIcon(Icon::Category));
  connect(categories, &QPushButton::clicked, this, [this] {
    const QPointer<ProductsPage> self(this);
    // The coroutine gets everything as parameters and captures nothing. Parameters are copied into
    // its frame, while captures would live in this temporary lambda, which is gone by the time the
    // dialog closes.
    auto opening = [](QPointer<ProductsPage> page, r::Container* c, StoreContext store) -> QCoro::Task<void> {
      auto showing = openCategoriesDialog(page, *c, store);
      co_await std::move(showing);
      if (page) page->refresh();
    }(self, &container(), *store_);
    // A QCoro task starts at once and runs on after its Task object is dropped, so the slot can
    // return while the dialog is open. The other slots here rely on the same.
    Q_UNUSED(opening);
  });
  header_->addAction(categories);
  auto* import = makeButton(t(QStringLiteral("import_btn")), "outlined", Icon::Upload);
  import->setObjectName(QStringLiteral("importAction"));
  connect(import, &QPushButton::clicked, this, [this] {
    const QPointer<ProductsPage> self(this);
    // The dialog reloads the catalogue itself once rows went through.
    auto opening = [](QPointer<ProductsPage> page, r::Container* c, StoreContext store,
                      std::vector<BranchInfo> branches) -> QCoro::Task<void> {
      auto showing = openImportDialog(page, *c, store, branches);
      co_await std::move(showing);
    }(self, &container(), *store_, branches_);
    Q_UNUSED(opening);
  });
  header_->addAction(import);
  if (variants) {
    auto* model = makeButton(t(QStringLiteral("new_model")), "outlined");
    model->setObjectName(QStringLiteral("newModelAction"));
    model->setIcon(makeIcon(Icon::Grid));
    connect(model, &QPushButton::clicked, this, [this] {
      auto editing = editModel(std::nullopt);
      Q_UNUSED(editing);
    });
    header_->addAction(model);
  }
  auto* add = makeButton(t(QStringLiteral("new_product")), "filled", Icon::Add);
  add->setObjectName(QStringLiteral("newProductAction"));
  connect(add, &QPushButton::clicked, this, [this] {
    auto editing = edit(std::nullopt);
    Q_UNUSED(editing);
  });
  header_->addAction(add);
  // Measured from the event loop, after the layout has had a chance to place the new buttons.
  QTimer::singleShot(0, this, [this] { fitHeader(); });
}

void ProductsPage::setBranches(const std::vector<BranchInfo>& active, const StoreContext& store) {
  // The choice is offered only when there is something to choose: at least two active branches,
  // and a store context that is not bound to one branch itself.
  const bool shown = active.size() >= 2 && !store.branchId;
  QString signature = QString::number(shown);
  for (const BranchInfo& b : active) signature += b.id + b.name + b.nameEn.value_or(QString());
  if (signature != branchSignature_) {
    branchSignature_ = signature;
    branch_->clear();
    branch_->addItem(makeIcon(Icon::Store, Ink(ink::secondary)),
                     t(QStringLiteral("stock_word")) + QStringLiteral(": ") + t(QStringLiteral("stock_total")), QString());
    for (const BranchInfo& b : active)
      branch_->addItem(makeIcon(Icon::Store, Ink(ink::secondary)),
                       t(QStringLiteral("stock_word")) + QStringLiteral(": ") + l10n().pick(b.name, b.nameEn.value_or(QString())),
                       b.id);
  }
  // findData gives -1 for a branch that is not in the box, and max turns that into entry 0, the
  // total. With no branch in the view the empty id finds that same entry.
  branch_->setCurrentIndex(std::max(0, branch_->findData(view_.stockBranch.value_or(QString()))));
  branch_->setVisible(shown);
}

void ProductsPage::setCategories(const std::vector<Category>& categories) {
  QString signature;
  for (const Category& c : categories) signature += c.id + c.name + c.nameEn.value_or(QString()) + c.icon.value_or(QString());
  // The layout check covers the first call: with no categories the signature is empty, just like
  // the initial one, and the "all" chip would otherwise not be made. When nothing changed, only
  // the checked chip is brought in line with the view.
  if (signature == chipsSignature_ && chips_->layout()) {
    for (QPushButton* chip : chips_->findChildren<QPushButton*>())
      chip->setChecked(chip->property("category").toString() == view_.category.value_or(QString()));
    return;
  }
  chipsSignature_ = signature;
  // A widget holds one layout at a time, so the old one must go before the new row is installed.
  // Deleting a layout leaves its widgets alive, hence the loop after it.
  delete chips_->layout();
  for (QWidget* old : chips_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    old->hide();
    old->deleteLater();
  }
  auto* row = new QHBoxLayout(chips_);
  row->setContentsMargins(0, 2, 0, 2);
  row->setSpacing(6);
  const auto addChip = [&](const QString& id, const QString& text, std::optional<QString> icon) {
    auto* chip = makeButton(text, "chip");
    chip->setObjectName(QStringLiteral("chip_") + (id.isEmpty() ? QStringLiteral("all") : id));
    chip->setProperty("category", id);
    chip->setCheckable(true);
    chip->setChecked(id == view_.category.value_or(QString()));
    if (icon) chip->setIcon(makeIcon(categoryIcon(*icon), Ink(Shade::Brand)));
    // id is captured by value because addChip's arguments end with the call, while the chip can be
    // clicked much later.
    connect(chip, &QPushButton::clicked, this, [this, id] {
      // Choosing the chosen chip again keeps it.
      view_.category = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
      // The click has already toggled the checkable chip, so each chip is set from its id: the
      // clicked one on, the others off.
      for (QPushButton* c : chips_->findChildren<QPushButton*>())
        c->setChecked(c->property("category").toString() == id);
      applyView();
    });
    row->addWidget(chip);
  };
  addChip(QString(), t(QStringLiteral("cat_all")), std::nullopt);
  // A category without an icon passes an empty key rather than nothing, so its chip still gets the
  // icon categoryIcon() returns for that; only "all" goes without.
  for (const Category& c : categories)
    addChip(c.id, l10n().pick(c.name, c.nameEn.value_or(QString())), c.icon ? c.icon : std::optional<QString>(QString()));
  row->addStretch(1);
}

// Leaves the present banner in place while the starter products and the categories are the same,
// so a rebuild does not disturb someone using it. Without products.manage the list stays empty and
// so does the slot.
void ProductsPage::setStarterBanner(const StoreContext& store, const std::vector<Category>& categories) {
  std::vector<ProductRecord> items;
  if (store.can(QStringLiteral("products.manage")))
    for (const int i : starterItems(model_->records())) items.push_back(model_->records().at(i));
  QString signature;
  for (const ProductRecord& p : items) signature += p.id;
  for (const Category& c : categories) signature += c.id + c.name;
  if (signature == starterSignature_) return;
  starterSignature_ = signature;
  // takeAt() hands over the layout item but not the widget in it, so each is disposed of
  // separately. The slot must end up empty, since updateBody() reads its count as "there is a
  // banner".
  while (QLayoutItem* item = bannerSlot_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  if (items.empty()) return;
  const QPointer<ProductsPage> self(this);
  bannerSlot_->addWidget(new StarterBanner(container(), store, items, categories, [self] {
    if (self) self->refresh();
  }));
}

// The one way a filter takes effect. The model goes first because updateBody() reads the number of
// passing records from it.
void ProductsPage::applyView() {
  model_->setView(view_);
  updateBody();
}

// Picks the body page: error or spinner while nothing is loaded, otherwise the list or the empty
// text. It relies on loaded_, loadError_, the model and the banner slot being up to date.
void ProductsPage::updateBody() {
  const bool banner = bannerSlot_->count() > 0;
  if (!loaded_) {
    count_->hide();
    if (loadError_) {
      error_->setText(friendlyError(l10n(), loadError_));
      bodyStack_->setCurrentIndex(1);
    } else {
      bodyStack_->setCurrentIndex(0);
    }
    return;
  }
  const int passing = model_->passing();
  // This counts records, not rows: a model with three passing variants is one row but adds 3.
  count_->setText(t(QStringLiteral("products_count"), {{QStringLiteral("n"), passing}}));
  count_->setVisible(passing > 0);
  // With no product passing, a starter banner is the whole body; without one, "no_products" for
  // an empty catalogue, or that the search or filter matches none.
  const bool filtered = !model_->records().empty();
  // With 40 records and a search that matches none, passing is 0 and "products_no_match" is shown;
  // with no records it is "no_products".
  empty_->setText(banner ? QString() : t(filtered ? QStringLiteral("products_no_match") : QStringLiteral("no_products")));
  bodyStack_->setCurrentIndex(passing > 0 ? 2 : 3);
}

// Brings the form in line with the width at showing. No repaint is asked for, unlike in
// resizeEvent(), because showing paints the list anyway.
void ProductsPage::showEvent(QShowEvent* e) {
  ConsumerWidget::showEvent(e);
  if (isNarrow(this) != delegate_->narrow()) {
    delegate_->setNarrow(isNarrow(this));
    placeTools(delegate_->narrow());
  }
  if (openNew_ && !openNewDone_) {
    // A page can be shown many times; the flag is set before the timer is started, so the dialog
    // opens for the first showing only.
    openNewDone_ = true;
    // After the first frame.
    QTimer::singleShot(0, this, [this] {
      auto opening = openNewAtStart();
      Q_UNUSED(opening);
    });
  }
}

void ProductsPage::fitHeader() {
  // The header's actions wrap under the title on a narrow window; the column around it does not
  // ask for heights by width, so the header is given the height its wrapped rows need.
  const int want = header_->hasHeightForWidth() ? header_->heightForWidth(header_->width()) : -1;
  if (want > 0) header_->setMinimumHeight(want);
}

void ProductsPage::resizeEvent(QResizeEvent* e) {
  ConsumerWidget::resizeEvent(e);
  // Put off to the event loop so that the header is measured at its new width, after the layout
  // has dealt with the resize.
  QTimer::singleShot(0, this, [this] { fitHeader(); });
  const bool narrow = isNarrow(this);
  if (narrow != delegate_->narrow()) {
    delegate_->setNarrow(narrow);
    placeTools(narrow);
    // The delegate paints the rows, so its new form is only seen once the viewport is drawn again.
    list_->viewport()->update();
  }
}

// Turns a left release over a row into rowClicked(). The event is still passed on, so the view
// handles it as usual, and a release below the last row has no valid index and does nothing.
bool ProductsPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_->viewport() && event->type() == QEvent::MouseButtonRelease) {
    auto* m = static_cast<QMouseEvent*>(event);
    const QModelIndex index = list_->indexAt(m->position().toPoint());
    if (m->button() == Qt::LeftButton && index.isValid()) rowClicked(index, m->position().toPoint());
  }
  return ConsumerWidget::eventFilter(watched, event);
}

// A model row opens its sheet. On a product row the place decides: the stock area opens the
// history, the rest opens the editor.
void ProductsPage::rowClicked(const QModelIndex& index, const QPoint& at) {
  if (index.data(ProductTableModel::IsModelRole).toBool()) {
    auto opening = openModel(index.data(ProductTableModel::IdRole).toString());
    Q_UNUSED(opening);
    return;
  }
  const int record = index.data(ProductTableModel::RecordRole).toInt();
  // stockRect() works out the area from the option, so it gets the row's rectangle and the list's
  // direction. Both the rectangle and the clicked point are in viewport coordinates.
  QStyleOptionViewItem option;
  option.rect = list_->visualRect(index);
  option.direction = list_->layoutDirection();
  if (delegate_->stockRect(option, index).contains(at)) {
    auto showing = showHistory(record);
    Q_UNUSED(showing);
    return;
  }
  auto editing = edit(model_->records().at(record));
  Q_UNUSED(editing);
}

QCoro::Task<void> ProductsPage::showHistory(int record) {
  if (!store_) co_return;
  // A position is only good for the list as it is now, so the record is copied before the wait,
  // during which a reload may replace the list.
  const ProductRecord p = model_->records().at(record);
  auto showing = showStockHistory(this, container(), view_.stockBranch, branches_, p.id,
                                  l10n().pick(p.name, p.nameEn.value_or(QString())), store_->tenantId);
  co_await std::move(showing);
}

// An empty record means a new product. The parameter is taken by value because the coroutine
// outlives the click that started it.
QCoro::Task<void> ProductsPage::edit(std::optional<ProductRecord> record) {
  if (!store_) co_return;
  const QPointer<ProductsPage> self(this);
  auto editing = openProductDialog(this, container(), *store_, std::move(record), categories_, branches_);
  const std::optional<bool> saved = co_await std::move(editing);
  // The dialog has put what it saved in the lists already.
  if (saved == true && self) showSnack(this, t(QStringLiteral("saved_product")));
}

// An empty id means a new model. For an existing one all its variants are handed over, also those
// the current filter hides. Unlike edit(), a save is followed by a reload of the catalogue.
QCoro::Task<void> ProductsPage::editModel(std::optional<QString> modelId) {
  if (!store_) co_return;
  const QPointer<ProductsPage> self(this);
  std::optional<ProductModelInfo> model;
  std::vector<ProductRecord> variants;
  if (modelId) {
    model = model_->model(*modelId);
    variants = model_->variantsOf(*modelId);
  }
  auto editing = openModelDialog(this, container(), *store_, categories_, model, variants);
  const std::optional<bool> saved = co_await std::move(editing);
  if (saved == true && self) refresh();
}

// Shows the model's variants in a sheet. The sheet's buttons only note what was chosen and close
// it; the follow-up dialog is opened from here after it has finished, so the two are not stacked.
QCoro::Task<void> ProductsPage::openModel(QString modelId) {
  const std::optional<ProductModelInfo> model = model_->model(modelId);
  if (!model || !store_) co_return;
  const QPointer<ProductsPage> self(this);
  const std::vector<ProductRecord> variants = model_->variantsOf(modelId);
  const QString title = l10n().pick(model->name, model->nameEn.value_or(QString()));

  auto* sheet = new CatalogueDialog(this, QStringLiteral("modelSheet"), 520);
  sheet->setTitle(title);
  QLabel* sub = makeLabel(t(QStringLiteral("model_variants"), {{QStringLiteral("n"), qlonglong(variants.size())},
                                                                {QStringLiteral("o"), model->optionNames.join(QStringLiteral(" · "))}}),
                          "secondary");
  sheet->body()->addWidget(sub);
  // The choice and the tapped variant are shared between this coroutine and the callbacks held by
  // the sheet's widgets, so they last as long as either side needs them.
  auto choice = std::make_shared<QString>();
  auto tapped = std::make_shared<std::optional<ProductRecord>>();
  sheet->body()->addWidget(new ModelVariantsList(variants, view_.stockBranch, [sheet, tapped](const ProductRecord& v) {
    *tapped = v;
    sheet->accept();
  }));
  sheet->body()->addStretch(1);
  QPushButton* labels = sheet->addAction(QStringLiteral("labels"), t(QStringLiteral("labels_btn")));
  labels->setIcon(makeIcon(Icon::Label));
  QObject::connect(labels, &QPushButton::clicked, sheet, [sheet, choice] {
    *choice = QStringLiteral("labels");
    sheet->accept();
  });
  if (store_->can(QStringLiteral("products.manage"))) {
    QPushButton* add = sheet->addAction(QStringLiteral("addValues"), t(QStringLiteral("model_add_values")), "outlined", Icon::Add);
    QObject::connect(add, &QPushButton::clicked, sheet, [sheet, choice] {
      *choice = QStringLiteral("edit");
      sheet->accept();
    });
  }
  QPushButton* close = sheet->addAction(QStringLiteral("close"), t(QStringLiteral("close")), "filled");
  // Closing leaves both the choice and the tapped variant empty, so none of the branches below
  // runs.
  QObject::connect(close, &QPushButton::clicked, sheet, &QDialog::reject);
  sheet->open();
  // open() returns at once, so the coroutine is suspended here until the dialog is finished.
  DialogFinished finished(sheet);
  co_await finished;
  if (!self) co_return;
  if (*choice == QLatin1String("edit")) {
    auto editing = editModel(modelId);
    co_await std::move(editing);
  } else if (*choice == QLatin1String("labels")) {
    // Labels are for active variants only: of five variants with two inactive, three go to the
    // dialog.
    std::vector<ProductRecord> active;
    for (const ProductRecord& v : variants)
      if (v.isActive) active.push_back(v);
    auto showing = openLabelsDialog(this, container(), *store_, active, view_.stockBranch, title);
    co_await std::move(showing);
    // The page is checked again, since it can disappear during this second wait as well.
    if (self) refresh();
  } else if (*tapped) {
    auto editing = edit(**tapped);
    co_await std::move(editing);
  }
}

// Opens the new product dialog for a page created with openNew. The page can be shown before the
// store is known, so it waits for the store context itself rather than for store_.
QCoro::Task<void> ProductsPage::openNewAtStart() {
  const QPointer<ProductsPage> self(this);
  auto waiting = container().future(storeContextProvider);
  std::optional<StoreContext> store;
  try {
    store = co_await std::move(waiting);
  } catch (...) {
    co_return;
  }
  // Without a store or without products.manage nothing opens, the same right that the header's
  // button needs.
  if (!self || !store || !store->can(QStringLiteral("products.manage"))) co_return;
  try {
    auto opening = openNewProductDialog(this, container(), *store);
    co_await std::move(opening);
  } catch (...) {
    // This runs outside any slot that could report a failure, so the error is turned into a
    // message here, provided the page is still there.
    if (self) showSnack(this, friendlyError(l10n(), std::current_exception()), true);
  }
  // Reached after a save, a cancel and a failure alike; the catalogue is reloaded in each case.
  if (self) refresh();
}

}  // namespace dm
