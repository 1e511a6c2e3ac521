/*
 * Lists the store's customers with a search, an owing filter and the total owed. build() first
 * checks the permission, makes the widgets on the first admitted run and then hands the watched
 * list to the body, which passes it to the model. The model keeps the whole list beside the
 * indexes that match the filter, and each of its resets switches between the rows and the empty
 * text. A new customer is not added to the model directly: the list is invalidated and comes back
 * by the same path.
 */
#include "ui/customers/customers_page.h"

#include "core/format.h"
#include "core/l10n.h"
#include "data/sales_api.h"
#include "state/providers.h"
#include "ui/customers/customer_form.h"
#include "ui/customers/customer_rules.h"
#include "ui/customers/customer_sheet.h"
#include "ui/invoices/invoices.h"
#include "ui/widgets/async_body.h"
#include "ui/widgets/common.h"
#include "ui/widgets/snack.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace dm {

namespace r = reactive;

// The same list handed over again is ignored, so a rebuild does not reset the view. A new list is
// matched against the filter already set, so a refresh keeps the search.
void CustomerListModel::setCustomers(CustomerRows customers) {
  if (!customers || customers == all_) return;
  beginResetModel();
  all_ = std::move(customers);
  owed_ = totalOwed(*all_);
  shown_ = matchingCustomers(*all_, search_, owing_);
  endResetModel();
}

// The total is not recomputed, as it covers the whole list and not the rows shown.
void CustomerListModel::setFilter(const QString& search, bool owing) {
  if (search == search_ && owing == owing_) return;
  beginResetModel();
  search_ = search;
  owing_ = owing;
  shown_ = matchingCustomers(*all_, search_, owing_);
  endResetModel();
}

Tile CustomerListModel::tileAt(int row) const { return tileOf(at(row)); }

Tile CustomerListModel::tileOf(const Customer& c) {
  Tile tile;
  tile.initials = Initials::initialsOf(c.name);
  tile.badgeSize = 40;
  tile.title = c.name;
  const QString contact = customerContactLine(c);
  // U+2066 and U+2069 isolate the line as left-to-right, so that a phone number with a plus sign
  // keeps its order in a right-to-left layout.
  if (!contact.isEmpty()) tile.lines.push_back({QChar(0x2066) + contact + QChar(0x2069)});
  const bool owes = c.balance > 0;
  const ToneInk tone = toneInk(owes ? Tone::Warning : Tone::Good);
  tile.pills.push_back(
      {owes ? t(QStringLiteral("balance_due"), {{QStringLiteral("a"), n2(c.balance)}}) : t(QStringLiteral("settled")),
       tone.color, tone.background, std::nullopt});
  tile.chevron = true;
  return tile;
}

CustomersPage::CustomersPage(r::Container& container, QWidget* parent) : StorePage(container, parent) {
  setObjectName(QStringLiteral("customersPage"));
  connect(&Language::instance(), &Language::changed, this, [this] {
    // Until build() has admitted the user once, the widgets below do not exist.
    if (!body_) return;
    header_->setTitle(t(QStringLiteral("nav_customers")));
    header_->setSubtitle(t(QStringLiteral("customers_sub")));
    newButton_->setText(t(QStringLiteral("new_customer")));
    search_->setPlaceholderText(t(QStringLiteral("search_customers")));
    owing_->setText(t(QStringLiteral("f_owing")));
    empty_->setText(t(QStringLiteral("no_customers")));
    // The pills hold translated text, but the rows are the same and setCustomers would ignore
    // them, so the views are told to read the tiles again.
    if (!model_->customers().empty()) emit model_->dataChanged(model_->index(0), model_->index(model_->rowCount() - 1));
    rebuildNow();
  });
}

// Runs once, from build(); the widget members, and so applyFilter, can be used only after it.
void CustomersPage::makeContent() {
  body_ = new ListPageFrame(1100);
  header_ = new PageHeader(t(QStringLiteral("nav_customers")), t(QStringLiteral("customers_sub")));
  header_->setObjectName(QStringLiteral("header"));
  const ToneInk warn = toneInk(Tone::Warning);
  owedPill_ = new Pill(QString(), warn.color, warn.background);
  owedPill_->setObjectName(QStringLiteral("totalOwed"));
  owedPill_->hide();
  header_->addAction(owedPill_);
  newButton_ = makeButton(t(QStringLiteral("new_customer")), "filled");
  newButton_->setObjectName(QStringLiteral("new_customer"));
  newButton_->setIcon(makeIcon(Icon::AddPerson, Ink(Qt::white)));
  header_->addAction(newButton_);
  connect(newButton_, &QPushButton::clicked, this, [this] { detached(edit()); });
  body_->column()->addWidget(header_);
  body_->column()->addSpacing(16);

  auto* controls = new QHBoxLayout;
  controls->setSpacing(10);
  search_ = new QLineEdit;
  search_->setObjectName(QStringLiteral("search"));
  search_->setPlaceholderText(t(QStringLiteral("search_customers")));
  search_->setFixedWidth(320);
  search_->addAction(makeIcon(Icon::Search, Ink(ink::muted)), QLineEdit::LeadingPosition);
  search_->setClearButtonEnabled(true);
  owing_ = makeButton(t(QStringLiteral("f_owing")), "chip");
  owing_->setObjectName(QStringLiteral("f_owing"));
  owing_->setCheckable(true);
  controls->addWidget(search_);
  controls->addWidget(owing_);
  controls->addStretch(1);
  auto* controlBox = new QWidget;
  controlBox->setLayout(controls);
  controls->setContentsMargins(0, 0, 0, 0);
  body_->column()->addWidget(controlBox);
  body_->column()->addSpacing(14);
  // applyFilter uses model_, which is created just below, so nothing may change the search text or
  // the chip before then.
  connect(search_, &QLineEdit::textChanged, this, [this] { applyFilter(); });
  connect(owing_, &QPushButton::toggled, this, [this] { applyFilter(); });

  model_ = new CustomerListModel(this);
  empty_ = makeLabel(t(QStringLiteral("no_customers")), "muted");
  empty_->setObjectName(QStringLiteral("empty"));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setMinimumHeight(120);
  rows_ = new TileRows(model_, empty_);
  list_ = rows_->list();
  list_->setObjectName(QStringLiteral("customerList"));
  // The row is a place among the shown rows, which at() resolves to a customer. open() takes a
  // copy, so a refresh cannot pull it away while the sheet is up.
  connect(list_, &TileList::tapped, this, [this](int row) { detached(open(model_->at(row))); });
  // Both a new list and a new filter end in a model reset, so this one connection covers an empty
  // store and a search without matches.
  connect(model_, &QAbstractItemModel::modelReset, this,
          [this] { rows_->showTiles(model_->rowCount() > 0); });
  rowsBody_ = new AsyncBody<CustomerRows>(
      [this](const CustomerRows& customers) {
        // Must come before owed() is read, since the total is computed as the list is set.
        model_->setCustomers(customers);
        const double owed = model_->owed();
        owedPill_->setVisible(owed > 0);
        owedPill_->setText(t(QStringLiteral("total_owed")) + QStringLiteral(": ") + n2(owed));
        return rows_;
      },
      [this] {
        if (store_) container().invalidate(customersProvider(store_->tenantId));
      });
  // As high as its rows, or the rest of the page's height, scrolling by itself beyond that.
  body_->column()->addWidget(rowsBody_);
  body_->column()->addStretch(1);
  stack_->addWidget(body_);
}

// Trimmed here too, so that typing a space after a word leaves the filter equal and causes no
// reset.
void CustomersPage::applyFilter() { model_->setFilter(search_->text().trimmed(), owing_->isChecked()); }

void CustomersPage::build(r::WidgetRef& ref) {
  // Has to pass before anything below, which reads store_ without checking it.
  if (!admit(ref, [](const StoreContext& s) { return s.can(QStringLiteral("customers.view")); })) return;
  if (!body_) makeContent();
  stack_->setCurrentWidget(body_);
  newButton_->setVisible(store_->can(QStringLiteral("customers.manage")));
  const auto list = ref.watch(customersProvider(store_->tenantId));
  // The pill shows only once the list has loaded.
  if (!list.hasValue()) owedPill_->hide();
  rowsBody_->setValue(list);
}

QCoro::Task<void> CustomersPage::edit() {
  if (!store_) co_return;
  QPointer<CustomersPage> self(this);
  // Copied before the wait, so that the list dropped after it is the one of the store the customer
  // was saved in, even if store_ has changed meanwhile.
  const QString tenant = store_->tenantId;
  const StoreContext store = *store_;
  // No customer makes the form start a new one.
  const std::optional<Customer> none;
  QCoro::Task<std::optional<bool>> editing = openCustomerForm(this, container(), store, none);
  const std::optional<bool> saved = co_await std::move(editing);
  if (!self || !saved || !*saved) co_return;
  container().invalidate(customersProvider(tenant));
  showSnack(this, t(QStringLiteral("customer_saved")));
}

QCoro::Task<void> CustomersPage::open(Customer customer) {
  if (!store_) co_return;
  const StoreContext store = *store_;
  // The sheet gets only the ID and looks the customer up in the watched list, so it shows later
  // changes and not this copy.
  const QString id = customer.id;
  QCoro::Task<void> sheet = openCustomerSheet(this, container(), store, id);
  co_await std::move(sheet);
}

}  // namespace dm
