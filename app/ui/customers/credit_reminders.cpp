/*
 * Reads a customer's reminder settings as raw JSON, shows them in a panel, writes changes back,
 * and sends a reminder on request. Small readers turn JSON fields into typed values, reminderState
 * and reminderTerms turn those into what the panel displays, and writes go through runAction.
 * After a write the cached replies are invalidated, so the panel shows what the backend now holds
 * rather than a local guess. The coroutines can outlive the widget that started them, so they copy
 * the ids they need first and check a QPointer after waiting.
 */
#include "ui/customers/credit_reminders.h"

#include "core/format.h"
#include "core/l10n.h"
#include "dm/clock.h"
#include "data/reminder_api.h"
#include "data/sales_api.h"
#include "state/providers.h"
#include "ui/invoices/invoices.h"
#include "ui/widgets/icons.h"
#include "ui/onboarding/create_store_page.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/snack.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace dm {

namespace r = reactive;

// Keeps one reply per customer id. The api is watched rather than read, which makes the reply
// depend on apiProvider.
const r::FutureProviderFamily<Json, QString> customerRemindersProvider(
    [](r::Ref& ref, const QString& customerId) -> QCoro::Task<Json> {
      const ReminderApi api(ref.watch(apiProvider));
      QCoro::Task<Json> call = api.customerReminders(customerId);
      Json settings = co_await std::move(call);
      co_return settings;
    },
    r::Lifetime::AutoDispose);

namespace {

// Gives nullopt for anything that is not a number, is not finite or lies beyond 1e12 either way.
// The range test must come before the cast, because converting a double that does not fit into
// long long is undefined. Fractions are cut towards zero: 30.9 gives 30 and -0.5 gives 0.
std::optional<long long> wholeNumber(const Json& settings, const char* key) {
  const Json& v = field::at(settings, key);
  if (!v.is_number()) return std::nullopt;
  const double d = v.get<double>();
  if (!std::isfinite(d) || std::fabs(d) > 1e12) return std::nullopt;
  return (long long)std::trunc(d);
}

// Accepts only a JSON boolean: the number 1 or the string "true" counts as false, the same as a
// null.
bool isTrue(const Json& settings, const char* key) {
  const Json& v = field::at(settings, key);
  return v.is_boolean() && v.get<bool>();
}

// An empty JSON string still counts as a value here; only a non-string gives nullopt.
std::optional<QString> textOf(const Json& settings, const char* key) {
  const Json& v = field::at(settings, key);
  if (!v.is_string()) return std::nullopt;
  return qstr(v.get<std::string>());
}

}  // namespace

const std::vector<int>& reminderTermChoices() {
  static const std::vector<int> choices{0, 7, 15, 30, 45, 60, 90};
  return choices;
}

// Compares calendar dates, not elapsed hours: 23:50 seen at 00:10 the next day is "yesterday"
// after only twenty minutes. An instant in the future gives a negative count and reads as "today".
QString agoText(const QDateTime& at, const QDateTime& now) {
  const qint64 days = at.toLocalTime().date().daysTo(now.toLocalTime().date());
  if (days < 1) return t(QStringLiteral("rm_today"));
  if (days == 1) return t(QStringLiteral("rm_yesterday"));
  return t(QStringLiteral("rm_days_ago"), {{QStringLiteral("n"), QString::number(days)}});
}

// Joins up to two parts. The first is the prompt to link WhatsApp or, once it is linked and the
// customer owes something, the due text; the second is the time of the last reminder, added in
// either case. The late flag follows overdue_days alone.
ReminderState reminderState(const Json& settings, double balance, const QDateTime& now) {
  QStringList parts;
  const bool open = isTrue(settings, "wa_open");
  const std::optional<long long> overdue = wholeNumber(settings, "overdue_days");
  // The value is already truncated, so 0.9 days gives 0 and is not late, while 1 is.
  const bool late = overdue && *overdue >= 1;
  if (!open) {
    parts << t(QStringLiteral("rm_link_wa"));
  } else if (balance > 0) {
    // Both texts need due_on: without it not even the overdue count is shown. With overdue_days 3
    // the text counts 3 days, with 0 it names the date. Reading *overdue is valid because late
    // implies that it holds a value.
    if (const auto due = textOf(settings, "due_on")) {
      parts << (late ? t(QStringLiteral("rm_overdue"), {{QStringLiteral("n"), QString::number(*overdue)}})
                     : t(QStringLiteral("rm_due_on"), {{QStringLiteral("d"), ltrRun(*due)}}));
    }
  }
  if (const auto last = textOf(settings, "last_at")) {
    // A last_at that does not parse as a date adds nothing to the line.
    if (const auto at = field::date(Json(str(*last))))
      parts << t(QStringLiteral("rm_last"), {{QStringLiteral("a"), agoText(*at, now)}});
  }
  return {parts.join(QStringLiteral(" · ")), late};
}

long long reminderTerms(const Json& settings, const Customer& customer) {
  // Only a missing or unusable number falls back to the customer's terms; a stored 0 is kept as 0.
  return wholeNumber(settings, "terms").value_or(customer.paymentTermsDays);
}

bool openWhatsApp(const std::optional<QString>& phone, const QString& text) {
  return openExternalLink(chatLink(phone, text));
}

// The customer is taken by value, because the coroutine goes on using it after the caller's own
// copy may have changed. The backend is tried first; the chat link is used only when the call
// succeeded but its answer does not say "sent".
QCoro::Task<void> remindNow(QWidget* context, r::Container& container, Customer customer) {
  QPointer<QWidget> owner(context);
  const ReminderApi api(container.read(apiProvider));
  // The task given to runAction returns nothing, so the JSON answer comes out through this shared
  // optional. It stays empty when the call throws.
  auto reply = std::make_shared<std::optional<Json>>();
  const QString id = customer.id;
  // A coroutine lambda keeps its captures in the closure object, not in the coroutine frame, so
  // this closure stays a named local until the awaited task has ended.
  const std::function<QCoro::Task<void>()> send = [api, id, reply]() -> QCoro::Task<void> {
    QCoro::Task<Json> call = api.sendCustomerReminder(id);
    *reply = co_await std::move(call);
  };
  QCoro::Task<bool> running = runAction(context, send);
  const bool ok = co_await std::move(running);
  // Runs before the checks below, so the settings are read again even when sending failed or the
  // widget is gone. The container therefore has to outlive the wait.
  container.invalidate(customerRemindersProvider(id));
  if (!ok || !*reply || !owner) co_return;
  const Json& answer = **reply;
  if (isTrue(answer, "sent")) {
    showSnack(owner, t(QStringLiteral("rm_sent"), {{QStringLiteral("n"), customer.name}}));
    co_return;
  }
  const std::optional<QString> phone = textOf(answer, "phone");
  const QString text = textOf(answer, "text").value_or(QString());
  if (openWhatsApp(phone, text) || !owner) co_return;
  // The link could not be opened here: say why, and offer it once more.
  auto* dialog = new QDialog(owner->window());
  dialog->setObjectName(QStringLiteral("remindFallback"));
  // The dialog deletes itself on closing, so nothing after the final wait may touch the pointer.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(t(QStringLiteral("rm_now")));
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(22, 20, 22, 16);
  column->addWidget(makeLabel(t(QStringLiteral("rm_now")), "titleLarge"));
  auto* body = makeLabel(t(QStringLiteral("rm_open_wa_body")));
  body->setWordWrap(true);
  column->addWidget(body);
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  auto* close = makeButton(t(QStringLiteral("close")), "outlined");
  close->setObjectName(QStringLiteral("close"));
  auto* again = makeButton(t(QStringLiteral("rm_open_wa")), "filled");
  again->setObjectName(QStringLiteral("rm_open_wa"));
  again->setIcon(makeIcon(Icon::Send, Ink(Qt::white)));
  actions->addWidget(close);
  actions->addWidget(again);
  column->addLayout(actions);
  QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
  // Phone and text are captured by value, and the dialog closes whether or not this second attempt
  // opens the link.
  QObject::connect(again, &QPushButton::clicked, dialog, [dialog, phone, text] {
    openWhatsApp(phone, text);
    dialog->accept();
  });
  dialog->setFixedWidth(420);
  dialog->open();
  // open() returns at once; this wait keeps the caller's task running until the dialog is closed.
  DialogFinished finished(dialog);
  co_await finished;
}

// Checks what is known locally first, so that most reasons not to ask cost no request: a question
// already answered, a store without reminders, a user with neither permission, or a phone that
// waPhone does not accept. Only then are the settings fetched.
QCoro::Task<void> maybeAskAutoRemind(QWidget* context, r::Container& container, StoreContext store, Customer customer) {
  QPointer<QWidget> owner(context);
  if (customer.autoRemind.has_value()) co_return;
  if (!store.uses(QStringLiteral("reminders"))) co_return;
  if (!store.can(QStringLiteral("customers.credit")) && !store.can(QStringLiteral("customers.manage"))) co_return;
  if (!waPhone(customer.phone.value_or(QString()))) co_return;
  const ReminderApi api(container.read(apiProvider));
  Json settings;
  try {
    const QString id = customer.id;
    QCoro::Task<Json> call = api.customerReminders(id);
    settings = co_await std::move(call);
  } catch (...) {
    co_return;  // the sale is complete either way; the question waits for another sale
  }
  // The customer record passed in may be older than the backend's, so the answer is checked again
  // here: the question is asked only while auto_remind is still null and WhatsApp is linked.
  if (!field::at(settings, "auto_remind").is_null() || !isTrue(settings, "wa_open") || !owner) co_return;

  auto* dialog = new QDialog(owner->window());
  dialog->setObjectName(QStringLiteral("autoRemindQuestion"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  const QString title = t(QStringLiteral("rm_ask_title"), {{QStringLiteral("n"), isolated(customer.name)}});
  dialog->setWindowTitle(title);
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(22, 20, 22, 16);
  column->setSpacing(12);
  const ToneInk good = toneInk(Tone::Good);
  column->addWidget(dialogTitle(Icon::Bell, good, title));
  auto* body = makeLabel(
      t(QStringLiteral("rm_ask_body"), {{QStringLiteral("d"), QString::number(reminderTerms(settings, customer))}}));
  body->setWordWrap(true);
  column->addWidget(body);
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  auto* no = makeButton(t(QStringLiteral("rm_ask_no")), "outlined");
  no->setObjectName(QStringLiteral("rm_ask_no"));
  auto* yes = makeButton(t(QStringLiteral("rm_ask_yes")), "filled", Icon::Check);
  yes->setObjectName(QStringLiteral("rm_ask_yes"));
  actions->addWidget(no);
  actions->addWidget(yes);
  column->addLayout(actions);
  // Has three states: empty for closed without a choice, false for no, true for yes. Both buttons
  // accept the dialog, so its result code could not tell them apart. It is shared because the
  // handlers and this coroutine each hold it.
  auto answer = std::make_shared<std::optional<bool>>();
  QObject::connect(no, &QPushButton::clicked, dialog, [dialog, answer] {
    *answer = false;
    dialog->accept();
  });
  QObject::connect(yes, &QPushButton::clicked, dialog, [dialog, answer] {
    *answer = true;
    dialog->accept();
  });
  dialog->setFixedWidth(440);
  dialog->open();
  DialogFinished finished(dialog);
  co_await finished;
  // Closed without an answer: nothing is saved, and the question comes again after a later sale.
  if (!*answer || !owner) co_return;
  const bool on = **answer;
  const QString id = customer.id;
  std::optional<QString> done;
  // Only a yes gets a confirmation text; for a no, done stays empty.
  if (on) done = t(QStringLiteral("rm_on_done"), {{QStringLiteral("n"), customer.name}});
  const std::function<QCoro::Task<void>()> save = [api, id, on]() -> QCoro::Task<void> {
    const std::optional<bool> answer = on;
    QCoro::Task<Json> call = api.setCustomerReminders(id, answer);
    co_await std::move(call);
  };
  QCoro::Task<bool> running = runAction(owner, save, done);
  const bool ok = co_await std::move(running);
  // Refreshes the customer list, whose autoRemind value decides at the top of this function
  // whether the question is asked again.
  if (ok) container.invalidate(customersProvider(store.tenantId));
}

// ---- the panel --------------------------------------------------------------------------------

CustomerRemindersPanel::CustomerRemindersPanel(r::Container& container, StoreContext store, Customer customer,
                                               QWidget* parent)
    : ConsumerWidget(container, parent), store_(std::move(store)), customer_(std::move(customer)) {
  // Creates the widgets once, without any settings; build() fills them and decides whether the
  // card is seen.
  setObjectName(QStringLiteral("remindersPanel"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  card_ = new QFrame;
  setRole(card_, "card");
  auto* column = new QVBoxLayout(card_);
  column->setContentsMargins(14, 10, 14, 10);
  column->setSpacing(6);
  auto* top = new QHBoxLayout;
  top->setSpacing(10);
  bell_ = new IconBadge(Icon::Bell, Ink(ink::muted), Ink(Qt::transparent), 22);
  top->addWidget(bell_);
  title_ = makeLabel(t(QStringLiteral("rm_title")), "title");
  top->addWidget(title_, 1);
  switch_ = new ToggleSwitch;
  switch_->setObjectName(QStringLiteral("autoRemind"));
  top->addWidget(switch_);
  column->addLayout(top);
  state_ = makeLabel(QString(), "secondary");
  state_->setObjectName(QStringLiteral("reminderState"));
  state_->setWordWrap(true);
  column->addWidget(state_);
  auto* bottom = new QHBoxLayout;
  terms_ = new QToolButton;
  terms_->setObjectName(QStringLiteral("terms"));
  terms_->setPopupMode(QToolButton::InstantPopup);
  terms_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  terms_->setIcon(makeIcon(Icon::Calendar, Ink(ink::secondary)));
  terms_->setAutoRaise(true);
  terms_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
  auto* menu = new QMenu(terms_);
  menu->setObjectName(QStringLiteral("termsMenu"));
  terms_->setMenu(menu);
  bottom->addWidget(terms_);
  bottom->addStretch(1);
  remind_ = makeButton(t(QStringLiteral("rm_now")), "tonal");
  remind_->setObjectName(QStringLiteral("rm_now"));
  remind_->setIcon(makeIcon(Icon::Send, Ink(Shade::Brand)));
  bottom->addWidget(remind_);
  column->addLayout(bottom);
  outer->addWidget(card_);
  card_->hide();
  // Uses clicked, not toggled: build() calls setChecked on every refresh, which emits toggled but
  // not clicked, so showing a stored value never triggers a save.
  connect(switch_, &QAbstractButton::clicked, this, [this](bool checked) { detached(set(checked, std::nullopt)); });
  connect(remind_, &QPushButton::clicked, this, [this] { detached(remindNow(this, this->container(), customer_)); });
  // Connected to the menu rather than to its actions, because build() replaces the actions each
  // time. The chosen number of days travels in the action's data.
  connect(menu, &QMenu::triggered, this, [this](QAction* a) { detached(set(std::nullopt, a->data().toInt())); });
}

// The rebuild makes the panel watch the settings of the new customer's id.
void CustomerRemindersPanel::setCustomer(const Customer& customer) {
  customer_ = customer;
  rebuildNow();
}

void CustomerRemindersPanel::build(r::WidgetRef& ref) {
  const bool allowed = store_.uses(QStringLiteral("reminders")) && (store_.can(QStringLiteral("customers.credit")) ||
                                                                    store_.can(QStringLiteral("customers.manage")));
  // Returns before the provider is watched, so a user without permission or a customer without an
  // id causes no request.
  if (!allowed || customer_.id.isEmpty()) {
    card_->hide();
    return;
  }
  const auto value = ref.watch(customerRemindersProvider(customer_.id));
  // The last settings read stay in use; before the first one (or after a first failure) the
  // panel is absent.
  const Json* settings = value.valueOrNull();
  if (!settings) {
    card_->hide();
    return;
  }
  card_->show();
  const bool on = isTrue(*settings, "auto_remind");
  const bool open = isTrue(*settings, "wa_open");
  bell_->setIcon(Icon::Bell);
  bell_->setColors(on && open ? toneInk(Tone::Good).color : Ink(ink::muted), Ink(Qt::transparent));
  const ReminderState state = reminderState(*settings, customer_.balance, defaultClock().now());
  state_->setText(state.text);
  state_->setVisible(!state.text.isEmpty());
  state_->setStyleSheet(state.late ? QStringLiteral("color: %1;").arg(cssColor(toneInk(Tone::Warning).color.color()))
                                   : QString());
  const bool hasPhone = field::at(*settings, "phone").is_string();
  // Also takes back the flip that the user's click made: until new settings arrive, and after a
  // failed save, the switch shows the last value read.
  switch_->setChecked(on);
  switch_->setEnabled(!busy_ && hasPhone);
  const long long terms = reminderTerms(*settings, customer_);
  const QString face = t(QStringLiteral("rm_terms"), {{QStringLiteral("n"), QString::number(terms)}});
  terms_->setText(face);
  terms_->setToolTip(face);
  terms_->setEnabled(!busy_);
  QMenu* menu = terms_->menu();
  // Clearing first keeps rebuilds from piling up entries, since the whole list is added again
  // below.
  menu->clear();
  for (int days : reminderTermChoices()) {
    QAction* a = menu->addAction(t(QStringLiteral("rm_terms_n"), {{QStringLiteral("n"), QString::number(days)}}));
    a->setCheckable(true);
    // Terms outside the list, such as 20, leave every entry unchecked, while the button's face
    // still shows 20.
    a->setChecked(days == terms);
    a->setData(days);
  }
  // The permissions differ from the panel's own: with customers.manage alone the panel appears
  // without this button.
  remind_->setVisible(customer_.balance > 0 && hasPhone &&
                      (store_.can(QStringLiteral("customers.credit")) || store_.can(QStringLiteral("whatsapp.chat"))));
  remind_->setEnabled(!busy_);
}

// Runs one save at a time: busy_ makes a second call return at once, and the rebuilds at the start
// and end disable and enable the controls.
QCoro::Task<void> CustomerRemindersPanel::set(std::optional<bool> on, std::optional<int> terms) {
  if (busy_) co_return;
  QPointer<CustomerRemindersPanel> self(this);
  // Taken before the wait, because the panel may be destroyed meanwhile and container() could then
  // no longer be called.
  r::Container* c = &container();
  busy_ = true;
  rebuildNow();
  const ReminderApi api(c->read(apiProvider));
  const QString id = customer_.id, tenant = store_.tenantId;
  const std::function<QCoro::Task<void>()> save = [api, id, on, terms]() -> QCoro::Task<void> {
    QCoro::Task<Json> call = api.setCustomerReminders(id, on, terms);
    co_await std::move(call);
  };
  QCoro::Task<bool> running = runAction(this, save);
  const bool ok = co_await std::move(running);
  // Both caches are refreshed even if the panel is gone: the customer list too carries the
  // automatic switch and the terms. Members may be touched only after the check of self below.
  if (ok) {
    c->invalidate(customerRemindersProvider(id));
    c->invalidate(customersProvider(tenant));
  }
  if (!self) co_return;
  busy_ = false;
  rebuildNow();
}

}  // namespace dm
