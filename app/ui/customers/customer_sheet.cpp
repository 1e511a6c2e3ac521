/*
 * Shows one customer's account in a dialog and runs the payment and edit actions on it. The
 * constructor makes the widgets once and leaves them hidden; build() then finds the customer in
 * the watched list and fills them, while the statement arrives through its own provider and
 * becomes tiles in the model. After a payment or a saved edit the actions do not touch the
 * widgets: they invalidate the providers, and the new data comes back through build(). The sheet
 * only signals that it wants to close; the dialog around it does the closing.
 */
#include "ui/customers/customer_sheet.h"

#include "core/format.h"
#include "core/l10n.h"
#include "data/management_api.h"
#include "data/sales_api.h"
#include "router.h"
#include "state/providers.h"
#include "ui/customers/credit_reminders.h"
#include "ui/customers/customer_form.h"
#include "ui/customers/customer_rules.h"
#include "ui/customers/payment_dialog.h"
#include "ui/customers/recurring.h"
#include "ui/invoices/invoices.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/area_colours.h"
#include "ui/widgets/async_body.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/snack.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <cmath>

namespace dm {

namespace r = reactive;

// Keyed by customer ID, so a payment or a retry can drop one customer's statement without touching
// the others.
const r::FutureProviderFamily<std::vector<StatementEntry>, QString> statementProvider(
    [](r::Ref& ref, const QString& customerId) -> QCoro::Task<std::vector<StatementEntry>> {
      const ManagementApi api(ref.watch(apiProvider));
      QCoro::Task<std::vector<StatementEntry>> call = api.statement(customerId);
      std::vector<StatementEntry> entries = co_await std::move(call);
      co_return entries;
    },
    r::Lifetime::AutoDispose);

QString effectText(double effect) {
  if (std::fabs(effect) < 0.005) return {};
  return (effect > 0 ? QStringLiteral("+") : QStringLiteral("−")) + n2(std::fabs(effect));
}

// The swap has to sit between the two reset calls, as attached views must drop their old rows
// before the count changes.
void StatementModel::setEntries(std::vector<StatementEntry> entries) {
  beginResetModel();
  entries_ = std::move(entries);
  endResetModel();
}

// at() throws for a row outside the entries instead of reading past them.
Tile StatementModel::tileAt(int row) const { return tileOf(entries_.at(std::size_t(row))); }

// The kind picks the icon and the tone; one that is not named here is drawn as a purple receipt.
// It needs no model, so a single entry can be turned into a tile on its own.
Tile StatementModel::tileOf(const StatementEntry& e) {
  Tile tile;
  tile.badgeSize = 36;
  ToneInk tone{Ink(kPurple), Ink(kPurpleSoft)};
  if (e.kind == u"payment") {
    tile.icon = Icon::Payments;
    tone = toneInk(Tone::Good);
  } else if (e.kind == u"credit_note") {
    tile.icon = Icon::Undo;
    tone = toneInk(Tone::Bad);
  } else if (e.kind == u"debit_note") {
    tile.icon = Icon::PostAdd;
    tone = toneInk(Tone::Warning);
  } else {
    tile.icon = Icon::Receipt;
  }
  tile.badgeColor = tone.color;
  tile.badgeBackground = tone.background;
  if (e.kind == u"payment") {
    tile.title = t(QStringLiteral("mv_payment"));
  } else {
    // A document is titled by its reference. Without one the title is the translated text for its
    // kind, such as mv_credit_note.
    tile.title = e.ref.value_or(t(QStringLiteral("mv_") + e.kind));
    tile.titleLtr = true;
  }
  QStringList parts{shownDateTime(e.at), branchShort(e.branchName)};
  // The method can be a comma-separated list, of which only the first part is shown: "cash, card"
  // gives the label for cash.
  if (e.method && !e.method->isEmpty()) parts << methodLabel(e.method->split(u',').first().trimmed());
  // A payment's title is the plain word for it, so its reference goes into the line below instead.
  if (e.kind == u"payment" && e.ref && !e.ref->isEmpty()) parts << *e.ref;
  tile.lines.push_back({parts.join(QStringLiteral(" · "))});
  tile.amount = e.total;
  const QString effect = effectText(e.effect);
  // The empty text decides whether there is a second amount, so an effect that rounds to zero
  // leaves the place blank. A rise is in the warning tone, a fall in the good one.
  if (!effect.isEmpty()) tile.underAmount = TileText{effect, toneInk(e.effect > 0 ? Tone::Warning : Tone::Good).color};
  return tile;
}

// The parameters have been moved into store_ and customerId_ before the body runs, so the body
// must read the members.
CustomerSheet::CustomerSheet(r::Container& container, StoreContext store, QString customerId, QWidget* parent)
    : ConsumerWidget(container, parent), store_(std::move(store)), customerId_(std::move(customerId)) {
  setObjectName(QStringLiteral("customerSheet"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  content_ = new QWidget;
  outer->addWidget(content_);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(20, 18, 20, 16);
  column->setSpacing(12);

  auto* head = new QHBoxLayout;
  head->setSpacing(12);
  avatar_ = new Initials(QString(), Ink(Shade::Brand), Ink(Shade::BrandSoft), 48);
  head->addWidget(avatar_);
  auto* names = new QVBoxLayout;
  names->setSpacing(2);
  name_ = makeLabel(QString(), "titleLarge");
  name_->setObjectName(QStringLiteral("name"));
  contact_ = makeLabel(QString(), "muted");
  contact_->setObjectName(QStringLiteral("contact"));
  names->addWidget(name_);
  names->addWidget(contact_);
  head->addLayout(names, 1);
  // The buttons are made without a parent and get one when the head layout joins the column of
  // content_.
  const auto tool = [](const QString& name, const QIcon& icon, const QString& tip) {
    auto* b = new QToolButton;
    b->setObjectName(name);
    b->setIcon(icon);
    b->setIconSize(QSize(22, 22));
    b->setToolTip(tip);
    b->setAutoRaise(true);
    return b;
  };
  whatsApp_ = tool(QStringLiteral("whatsapp"), makeIcon(Icon::Chat, Ink(0xFF1E8E5A)),
                   t(QStringLiteral("wa_message_customer")));
  edit_ = tool(QStringLiteral("edit"), makeIcon(Icon::Edit, Ink(ink::text)), t(QStringLiteral("edit")));
  auto* close = tool(QStringLiteral("close"), makeIcon(Icon::Close, Ink(ink::text)), t(QStringLiteral("close")));
  head->addWidget(whatsApp_);
  head->addWidget(edit_);
  head->addWidget(close);
  column->addLayout(head);
  connect(close, &QToolButton::clicked, this, [this] { emit closeRequested(); });
  connect(edit_, &QToolButton::clicked, this, [this] { detached(editCustomer()); });
  connect(whatsApp_, &QToolButton::clicked, this, [this] {
    // Read at the click, not when connected, because build() replaces customer_ with each refresh
    // of the list.
    const std::optional<QString> phone = customer_ ? waPhone(customer_->phone.value_or(QString())) : std::nullopt;
    if (!phone) return;
    // Closing the sheet's dialog also deletes it, so the container is fetched first and only
    // locals are used after the signal.
    r::Container* c = &this->container();
    emit closeRequested();
    c->read(routerProvider)->go(QStringLiteral("/whatsapp?phone=") + *phone);
  });

  balanceCard_ = new QFrame;
  balanceCard_->setObjectName(QStringLiteral("balanceCard"));
  auto* balanceRow = new QHBoxLayout(balanceCard_);
  balanceRow->setContentsMargins(16, 12, 16, 12);
  auto* balanceTexts = new QVBoxLayout;
  balanceLabel_ = makeLabel(t(QStringLiteral("balance")), "secondary");
  balanceTexts->addWidget(balanceLabel_);
  balanceMoney_ = new Money(0, textFont(24, 800));
  balanceMoney_->setObjectName(QStringLiteral("balance"));
  balanceMoney_->setColor(toneInk(Tone::Warning).color);
  settled_ = makeLabel(t(QStringLiteral("settled")), "title");
  settled_->setObjectName(QStringLiteral("settled"));
  settled_->setFont(textFont(22, 800));
  settled_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(toneInk(Tone::Good).color.color())));
  balanceTexts->addWidget(balanceMoney_);
  balanceTexts->addWidget(settled_);
  balanceRow->addLayout(balanceTexts, 1);
  pay_ = makeButton(t(QStringLiteral("record_payment")), "filled");
  pay_->setObjectName(QStringLiteral("record_payment"));
  pay_->setIcon(makeIcon(Icon::Payments, Ink(Qt::white)));
  balanceRow->addWidget(pay_);
  connect(pay_, &QPushButton::clicked, this, [this] { detached(recordPayment()); });
  column->addWidget(balanceCard_);

  // Starts with a blank customer, as none is known yet; build() hands over the real one. The
  // recurring list below needs just the ID, which is fixed for the sheet's life.
  reminders_ = new CustomerRemindersPanel(container, store_, Customer{});
  column->addWidget(reminders_);
  recurring_ = new CustomerRecurringList(container, store_, customerId_);
  column->addWidget(recurring_);

  column->addWidget(makeLabel(t(QStringLiteral("statement")), "title"));
  statement_ = new StatementModel(this);
  noMovements_ = makeLabel(t(QStringLiteral("no_movements")), "muted");
  noMovements_->setObjectName(QStringLiteral("noMovements"));
  noMovements_->setAlignment(Qt::AlignCenter);
  statementRows_ = new TileRows(statement_, noMovements_);
  statementList_ = statementRows_->list();
  statementList_->setObjectName(QStringLiteral("statementList"));
  statementList_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  statementList_->view()->viewport()->setCursor(Qt::ArrowCursor);
  // The first function fills the model and returns the same widget for each loaded statement; the
  // second drops the cached statement so that it is fetched again.
  statementBody_ = new AsyncBody<std::vector<StatementEntry>>(
      [this](const std::vector<StatementEntry>& entries) {
        statement_->setEntries(entries);
        statementRows_->showTiles(!entries.empty());
        return statementRows_;
      },
      [this] { this->container().invalidate(statementProvider(customerId_)); });
  statementBody_->setMinimumHeight(160);
  column->addWidget(statementBody_, 1);
  content_->hide();
}

void CustomerSheet::build(r::WidgetRef& ref) {
  const auto list = ref.watch(customersProvider(store_.tenantId));
  // Cleared before the search, so that the button handlers cannot act on an old copy when the list
  // has no value or no longer holds this customer.
  customer_.reset();
  if (const auto* customers = list.valueOrNull())
    for (const Customer& c : **customers)
      if (c.id == customerId_) customer_ = c;
  // A customer no longer in the loaded list: the sheet shows nothing until it is closed.
  content_->setVisible(customer_.has_value());
  if (!customer_) return;
  const Customer& c = *customer_;
  avatar_->setName(c.name);
  // The name starts on the screen's side whatever script it is written in.
  name_->setText(inDirection(c.name, layoutDirection()));
  const QString contact = customerContactLine(c);
  contact_->setText(contact.isEmpty() ? QString() : inDirection(ltrRun(contact), layoutDirection()));
  contact_->setVisible(!contact.isEmpty());
  // Needs both the permission and a phone that waPhone can turn into a number; the click handler
  // checks the phone again.
  whatsApp_->setVisible(store_.can(QStringLiteral("whatsapp.chat")) &&
                        waPhone(c.phone.value_or(QString())).has_value());
  edit_->setVisible(store_.can(QStringLiteral("customers.manage")));
  // A balance below zero counts as settled: the amount and the payment button are hidden and the
  // settled text shows.
  const bool owes = c.balance > 0;
  const ToneInk tone = toneInk(owes ? Tone::Warning : Tone::Good);
  // The selector names the card, so the background does not spread to the labels and the button
  // inside it.
  balanceCard_->setStyleSheet(QStringLiteral("QFrame#balanceCard { background: %1; border-radius: 16px; }")
                                  .arg(cssColor(tone.background.color())));
  balanceMoney_->setAmount(c.balance);
  balanceMoney_->setVisible(owes);
  settled_->setVisible(!owes);
  pay_->setVisible(owes && store_.can(QStringLiteral("customers.credit")));
  reminders_->setCustomer(c);
  statementBody_->setValue(ref.watch(statementProvider(customerId_)));
}

QCoro::Task<void> CustomerSheet::recordPayment() {
  if (!customer_) co_return;
  // The dialog can outlast the sheet. The guard tells whether it is still there after the wait,
  // and what is needed then is copied into locals now.
  QPointer<CustomerSheet> self(this);
  r::Container* c = &container();
  const QString tenant = store_.tenantId, id = customerId_;
  const Customer customer = *customer_;
  QCoro::Task<std::optional<double>> paying = openPaymentDialog(this, *c, store_, customer);
  const std::optional<double> balance = co_await std::move(paying);
  if (!balance || !self) co_return;
  // The list carries the balance shown on the card and the statement carries the new movement, so
  // both must be loaded again.
  c->invalidate(customersProvider(tenant));
  c->invalidate(statementProvider(id));
  // A cash payment changes the drawer's expected cash.
  c->invalidate(cashSummaryProvider);
  // Uses the balance returned by the dialog, since the list just dropped may not have been loaded
  // again yet.
  showSnack(this, t(QStringLiteral("payment_done"), {{QStringLiteral("a"), n2(*balance)}}));
}

QCoro::Task<void> CustomerSheet::editCustomer() {
  if (!customer_) co_return;
  QPointer<CustomerSheet> self(this);
  r::Container* c = &container();
  const QString tenant = store_.tenantId;
  const std::optional<Customer> customer = customer_;
  QCoro::Task<std::optional<bool>> editing = openCustomerForm(this, *c, store_, customer);
  const std::optional<bool> saved = co_await std::move(editing);
  // Only a true result reloads the list; a cancelled (false) or dismissed (none) form changed
  // nothing. The statement is left as it is, because the form edits details and not movements.
  if (self && saved && *saved) c->invalidate(customersProvider(tenant));
}

QCoro::Task<void> openCustomerSheet(QWidget* context, r::Container& container, StoreContext store, QString customerId) {
  auto* dialog = new QDialog(context ? context->window() : nullptr);
  dialog->setObjectName(QStringLiteral("customerSheetDialog"));
  // The dialog owns the sheet and deletes both on closing, so neither pointer may be used after
  // the wait below.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(0, 0, 0, 0);
  auto* sheet = new CustomerSheet(container, std::move(store), std::move(customerId));
  column->addWidget(sheet);
  QObject::connect(sheet, &CustomerSheet::closeRequested, dialog, &QDialog::accept);
  dialog->setMaximumSize(560, 760);
  dialog->resize(560, 760);
  // open() returns at once, unlike exec(), so the waiting is done by the coroutine and no nested
  // event loop runs.
  dialog->open();
  DialogFinished finished(dialog);
  co_await finished;
}

}  // namespace dm
