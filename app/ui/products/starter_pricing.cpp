/*
 * Turns a store's starter items into active products by sending the prices typed for them to the
 * server in one call. Two ways lead to the pricing dialog: openStarterPricing loads the records
 * and categories itself and invalidates the cached lists afterwards, while StarterBanner passes on
 * the lists it was built with and reports through onChanged. Both wait in openStarterPriceDialog,
 * which reads the outcome from a flag shared with the dialog. The work runs in coroutines that
 * suspend while the user or the server answers, so widgets are held by QPointer and checked again
 * after such a wait.
 */
#include "ui/products/starter_pricing.h"

#include "core/brand_palette.h"
#include "core/l10n.h"
#include "data/management_api.h"
#include "data/sales_api.h"
#include "products/product_filter.h"
#include "products/starter_rules.h"
#include "state/providers.h"
#include "ui/products/catalogue_form.h"
#include "ui/widgets/icons.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/snack.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <map>
#include <memory>

namespace dm {
namespace r = reactive;
namespace {

// An item without a category and an item whose category id is not in the list get the same
// "no_category" text.
QString categoryName(const std::vector<Category>& categories, const std::optional<QString>& id) {
  if (id)
    for (const Category& c : categories)
      if (c.id == *id) return l10n().pick(c.name, c.nameEn.value_or(QString()));
  return t(QStringLiteral("no_category"));
}

// The lines are built once and live as long as the dialog; a search only hides, shows and regroups
// them. A price typed before a search therefore stays in its field and still counts when saving.
class StarterPriceDialog : public CatalogueDialog {
public:
  StarterPriceDialog(QWidget* context, r::Container& container, StoreContext store, std::vector<ProductRecord> items,
                     std::vector<Category> categories)
      : CatalogueDialog(context, QStringLiteral("starterPrices"), 520), container_(container), store_(std::move(store)),
        items_(std::move(items)), categories_(std::move(categories)) {
    setTitle(t(QStringLiteral("starter_price_title")));
    QLabel* sub = makeLabel(t(QStringLiteral("starter_price_sub")), "secondary");
    sub->setWordWrap(true);
    body()->addWidget(sub);
    // Below kStarterSearchFrom items there is no search field and search_ stays null, which
    // search() allows for.
    if (int(items_.size()) >= kStarterSearchFrom) {
      search_ = new QLineEdit;
      search_->setObjectName(QStringLiteral("starter_search"));
      search_->setPlaceholderText(t(QStringLiteral("starter_search")));
      search_->addAction(makeIcon(Icon::Search, Ink(ink::muted)), QLineEdit::LeadingPosition);
      connect(search_, &QLineEdit::textChanged, this, [this] { layoutLines(); });
      body()->addWidget(search_);
    }
    auto* listBox = new QWidget;
    list_ = new QVBoxLayout(listBox);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(6);
    body()->addWidget(listBox);
    body()->addStretch(1);
    for (const ProductRecord& item : items_) makeLine(item);

    cancel_ = addAction(QStringLiteral("cancel"), t(QStringLiteral("cancel")));
    // Created without a text because refresh() writes one that carries the number of entered
    // prices.
    activate_ = addAction(QStringLiteral("starter_activate"), QString(), "filled");
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(activate_, &QPushButton::clicked, this, [this] { startSave(); });
    // Has to come last: it looks up the lines made above with at(), and the refresh() it ends with
    // uses both buttons.
    layoutLines();
  }

  // Shared, so that openStarterPriceDialog can read the outcome through its own reference even
  // when the dialog no longer exists.
  std::shared_ptr<bool> activated = std::make_shared<bool>(false);

private:
  struct Line {
    QWidget* widget;
    QLineEdit* price;
  };

  // Builds the line and files it under the item's id, but puts it in no layout; layoutLines()
  // gives it its place.
  void makeLine(const ProductRecord& item) {
    auto* line = new QWidget;
    line->setObjectName(QStringLiteral("starter_line_") + item.id);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* name = new ElidedLabel;
    name->setFullText(l10n().pick(item.name, item.nameEn.value_or(QString())));
    row->addWidget(name, 1);
    row->addWidget(item.isService ? new Pill(t(QStringLiteral("service")), Ink(ink::secondary), Ink(ink::neutralSoft))
                                  : Pill::warn(t(QStringLiteral("starter_needs_stock"))));
    // The tax review mark concerns a store only while it is registered for VAT.
    if (item.needsTaxReview && store_.vatRegistered) row->addWidget(Pill::warn(t(QStringLiteral("tax_review_pill"))));
    auto* price = new QLineEdit;
    price->setObjectName(QStringLiteral("starter_price_") + item.id);
    price->setPlaceholderText(t(QStringLiteral("starter_price_hint")));
    // Keeps the digits left to right and at the left edge in a right-to-left interface too.
    price->setLayoutDirection(Qt::LeftToRight);
    price->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    price->setFixedWidth(110);
    price->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    connect(price, &QLineEdit::textChanged, this, [this] { refresh(); });
    // The lambda keeps the id and not a row number, since a search changes the rows. enterIn()
    // finds the current position when Enter is pressed.
    const QString id = item.id;
    connect(price, &QLineEdit::returnPressed, this, [this, id] { enterIn(id); });
    row->addWidget(price);
    lines_.emplace(item.id, Line{line, price});
  }

  QString search() const { return search_ ? search_->text() : QString(); }

  // The visible items grouped by category, the groups in the order their first item comes.
  void layoutLines() {
    // takeAt() hands over the layout item but not its widget, so the two are dealt with
    // separately. Headings are deleted because they are made anew below; item lines are only
    // hidden because they hold the typed prices.
    while (list_->count() > 0) {
      QLayoutItem* item = list_->takeAt(0);
      if (QWidget* w = item->widget()) {
        // Item lines do not have this property, and a missing property reads as false.
        if (w->property("heading").toBool()) delete w;
        else w->hide();
      }
      delete item;
    }
    visible_ = visibleStarterItems(items_, search());
    // The map sorts by key, so the order of first appearance is kept beside it. Visible items with
    // the categories B, A, B give the order B, A and the groups B = {0, 2}, A = {1}, when those
    // items are the first three. Items without a category share one key and so one heading.
    std::vector<std::optional<QString>> order;
    std::map<QString, std::vector<int>> groups;
    for (const int i : visible_) {
      const std::optional<QString>& c = items_[std::size_t(i)].categoryId;
      const QString key = c.value_or(QString());
      if (!groups.count(key)) order.push_back(c);
      groups[key].push_back(i);
    }
    for (const auto& c : order) {
      QLabel* heading = makeLabel(categoryName(categories_, c));
      heading->setProperty("heading", true);
      heading->setFont(textFont(14, 700));
      heading->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(shadeColor(Shade::Brand))));
      list_->addWidget(heading);
      for (const int i : groups[c.value_or(QString())]) {
        // at() throws for an unknown id; the constructor has made a line for each item, so the id
        // is present.
        QWidget* w = lines_.at(items_[std::size_t(i)].id).widget;
        list_->addWidget(w);
        w->show();
      }
    }
    refresh();
  }

  // One text per item in the order of items_, so text i belongs to items_[i]. Lines hidden by the
  // search are included.
  QStringList typed() const {
    QStringList out;
    for (const ProductRecord& item : items_) out << lines_.at(item.id).price->text();
    return out;
  }

  // Runs after a change of a price field or of the layout, and when a save starts or fails. While
  // busy_ is set both buttons are off, so neither a second save nor a cancel can be clicked.
  void refresh() {
    const auto entered = enteredPrices(items_, typed());
    activate_->setText(t(QStringLiteral("starter_activate_btn"), {{QStringLiteral("n"), qlonglong(entered.size())}}));
    activate_->setEnabled(!busy_ && !entered.empty());
    cancel_->setEnabled(!busy_);
  }

  // Enter walks down the visible lines and saves at the last one. With visible_ = {4, 7, 9}, Enter
  // in item 7 moves the focus to item 9, and Enter in item 9 saves, provided that at least one
  // price was entered.
  void enterIn(const QString& id) {
    auto at = std::find_if(visible_.begin(), visible_.end(), [&](int i) { return items_[std::size_t(i)].id == id; });
    if (at == visible_.end() || at + 1 == visible_.end()) {
      if (!enteredPrices(items_, typed()).empty()) startSave();
      return;
    }
    lines_.at(items_[std::size_t(*(at + 1))].id).price->setFocus();
  }

  // A QCoro task starts running when it is called and goes on after its handle is dropped, so a
  // plain slot can start the save without waiting.
  void startSave() {
    auto saving = save();
    Q_UNUSED(saving);
  }

  QCoro::Task<void> save() {
    const auto entered = enteredPrices(items_, typed());
    // Enter in a price field can lead here during a save, because only the buttons are disabled.
    // Without the busy_ check the same prices would be sent twice.
    if (entered.empty() || busy_) co_return;
    busy_ = true;
    refresh();
    const QPointer<StarterPriceDialog> self(this);
    const ManagementApi m(container_.read(apiProvider));
    const QString tenant = store_.tenantId;
    auto count = std::make_shared<long long>(0);
    // Captures copies and not the dialog, so the request does not depend on the dialog's members
    // while it runs. The action returns nothing, so the server's count comes back through the
    // shared number.
    std::function<QCoro::Task<void>()> action = [m, tenant, entered, count]() -> QCoro::Task<void> {
      auto activating = m.activateStarterProducts(tenant, entered);
      *count = co_await std::move(activating);
    };
    auto running = runAction(this, std::move(action));
    const bool ok = co_await std::move(running);
    if (!self) co_return;
    // After a failure the dialog stays open with the typed prices, and the buttons work again for
    // another try.
    if (!ok) {
      busy_ = false;
      refresh();
      co_return;
    }
    // Counts the priced items that are goods, as a true comparison adds 1. Three prices of which
    // one is for a service give goods = 2, and the message then also speaks of stock; with
    // services alone it does not.
    long long goods = 0;
    for (const auto& [id, price] : entered)
      for (const ProductRecord& item : items_) goods += item.id == id && !item.isService;
    if (goods > 0)
      showSnack(this, t(QStringLiteral("starter_activated_stock"), {{QStringLiteral("n"), *count}, {QStringLiteral("s"), goods}}));
    else
      showSnack(this, t(QStringLiteral("starter_activated"), {{QStringLiteral("n"), *count}}));
    *activated = true;
    // Follows the setting of the flag, because the opener waiting for the dialog to finish reads
    // it next. busy_ stays set, as the dialog is done.
    accept();
  }

  r::Container& container_;
  StoreContext store_;
  std::vector<ProductRecord> items_;
  std::vector<Category> categories_;
  std::map<QString, Line> lines_;
  // Indexes into items_ in the order of visibleStarterItems(). They stay valid because items_ does
  // not change after construction.
  std::vector<int> visible_;
  bool busy_ = false;
  QLineEdit* search_ = nullptr;
  QVBoxLayout* list_;
  QPushButton* cancel_;
  QPushButton* activate_;
};

}  // namespace

// Closing the dialog without a successful save leaves the flag at its first value, false.
QCoro::Task<bool> openStarterPriceDialog(QWidget* context, r::Container& container, StoreContext store,
                                         std::vector<ProductRecord> items, std::vector<Category> categories) {
  auto* dialog = new StarterPriceDialog(context, container, std::move(store), std::move(items), std::move(categories));
  const auto activated = dialog->activated;
  dialog->open();
  DialogFinished finished(dialog);
  co_await finished;
  co_return *activated;
}

// A failed load is not caught here, so its exception reaches the caller's co_await. If there is
// nothing to price, or the context widget went away during a load, the answer is false and no
// dialog opens.
QCoro::Task<bool> openStarterPricing(QWidget* context, r::Container& container, StoreContext store) {
  const QPointer<QWidget> guard(context);
  const QString tenant = store.tenantId;
  auto loadingRecords = container.future(productRecordsProvider(tenant));
  const std::shared_ptr<const ProductRecordList> records = co_await std::move(loadingRecords);
  std::vector<ProductRecord> items;
  // starterItems() gives positions in the shared record list; the records are copied so that the
  // dialog has its own.
  for (const int i : starterItems(*records)) items.push_back(records->at(i));
  if (items.empty() || !guard) co_return false;
  auto loadingCategories = container.future(categoriesProvider(tenant));
  const std::vector<Category> categories = co_await std::move(loadingCategories);
  if (!guard) co_return false;
  auto pricing = openStarterPriceDialog(context, container, store, items, categories);
  const bool activated = co_await std::move(pricing);
  // The dialog does not touch these providers, so they are refreshed here, and a cancelled dialog
  // costs no reload.
  if (activated) {
    container.invalidate(productRecordsProvider(tenant));
    container.invalidate(productsProvider);
    container.invalidate(categoriesProvider(tenant));
  }
  co_return activated;
}

// ---- StarterBanner ------------------------------------------------------------------------

StarterBanner::StarterBanner(r::Container& container, StoreContext store, std::vector<ProductRecord> items,
                             std::vector<Category> categories, std::function<void()> onChanged, QWidget* parent)
    : QFrame(parent), container_(container), store_(std::move(store)), items_(std::move(items)),
      categories_(std::move(categories)), onChanged_(std::move(onChanged)) {
  setObjectName(QStringLiteral("starter_banner"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(18, 16, 18, 16);
  col->setSpacing(8);
  auto* head = new QHBoxLayout;
  head->setSpacing(10);
  head->addWidget(new IconView(Icon::Mosaic, Ink(Shade::Brand), 24));
  auto* title = new DirectedLabel(t(QStringLiteral("starter_title"), {{QStringLiteral("n"), qlonglong(items_.size())}}));
  title->setObjectName(QStringLiteral("starterTitle"));
  title->setFont(textFont(15, 700));
  title->setWordWrap(true);
  head->addWidget(title, 1);
  col->addLayout(head);
  QLabel* sub = makeLabel(t(QStringLiteral("starter_sub")), "secondary");
  sub->setWordWrap(true);
  col->addWidget(sub);
  auto* buttons = new QHBoxLayout;
  auto* price = makeButton(t(QStringLiteral("starter_price_btn")), "filled");
  price->setIcon(makeIcon(Icon::Label, Ink(Shade::OnDark)));
  price->setObjectName(QStringLiteral("starter_price"));
  auto* discard = makeButton(t(QStringLiteral("starter_discard_btn")), "outlined", Icon::Delete);
  discard->setObjectName(QStringLiteral("starter_discard"));
  buttons->addWidget(price);
  buttons->addWidget(discard);
  buttons->addStretch(1);
  col->addLayout(buttons);
  // The local button named price hides the method of that name, hence this->price(); the same
  // holds for discard below.
  connect(price, &QPushButton::clicked, this, [this] {
    auto pricing = this->price();
    Q_UNUSED(pricing);
  });
  connect(discard, &QPushButton::clicked, this, [this] {
    auto discarding = this->discard();
    Q_UNUSED(discarding);
  });
}

void StarterBanner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(shadeColor(Shade::BrandSoft));
  p.drawRoundedRect(QRectF(rect()), 18, 18);
}

// The card may have been removed while the dialog was open, so self is checked before onChanged_,
// which is a member, is read.
QCoro::Task<void> StarterBanner::price() {
  const QPointer<StarterBanner> self(this);
  auto pricing = openStarterPriceDialog(this, container_, store_, items_, categories_);
  const bool activated = co_await std::move(pricing);
  if (activated && self && onChanged_) onChanged_();
}

// The request names only the tenant, not the items. The number in the question is therefore the
// size of the banner's own list, while the number in the final message is what the server
// returned, and the two can differ.
QCoro::Task<void> StarterBanner::discard() {
  const QPointer<StarterBanner> self(this);
  auto asking = confirmAction(this, QStringLiteral("starterDiscard"), t(QStringLiteral("starter_discard_title")),
                        t(QStringLiteral("starter_discard_body"), {{QStringLiteral("n"), qlonglong(items_.size())}}),
                        t(QStringLiteral("starter_discard_btn")), QStringLiteral("starter_discard_yes"));
  const bool yes = co_await std::move(asking);
  if (!yes || !self) co_return;
  const ManagementApi m(container_.read(apiProvider));
  const QString tenant = store_.tenantId;
  auto removed = std::make_shared<long long>(0);
  std::function<QCoro::Task<void>()> action = [m, tenant, removed]() -> QCoro::Task<void> {
    auto discarding = m.discardStarterProducts(tenant);
    *removed = co_await std::move(discarding);
  };
  auto running = runAction(this, std::move(action));
  const bool ok = co_await std::move(running);
  if (!self) co_return;
  if (ok) showSnack(this, t(QStringLiteral("starter_discarded"), {{QStringLiteral("n"), *removed}}));
  // Failed or not, the page reads its list again.
  if (onChanged_) onChanged_();
}

}  // namespace dm
