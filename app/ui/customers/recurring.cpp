/*
 * Repeats an invoice on a schedule and lets members issue, reprice, pause, resume and end such
 * schedules. Schedules stay raw JSON: recurringProvider loads them for a store or for one
 * customer, and small helpers derive status, pending and failure from them. The repeat dialog
 * creates a schedule, RecurringTile shows one and sends its changes, and the customer's card, the
 * banner and the attention list choose which ones appear. After a change refreshRecurring
 * invalidates the provider and the lists build new tiles, so a coroutine started by a tile must
 * not count on that tile after a wait.
 */
#include "ui/customers/recurring.h"

#include "core/failure.h"
#include "core/format.h"
#include "core/l10n.h"
#include "data/inventory_api.h"
#include "data/reminder_api.h"
#include "data/sales_api.h"
#include "state/providers.h"
#include "ui/customers/customer_sheet.h"
#include "ui/invoices/invoices.h"
#include "ui/onboarding/create_store_page.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/area_colours.h"
#include "ui/widgets/action_row.h"
#include "ui/widgets/attention_panel.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/snack.h"

#include <QButtonGroup>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace dm {

namespace r = reactive;

namespace {

// A value that is not a JSON string gives an empty text; without the type test get<std::string>()
// would throw on it.
QString textOf(const Json& j, const char* key) {
  const Json& v = field::at(j, key);
  return v.is_string() ? qstr(v.get<std::string>()) : QString();
}

QString customerName(const Json& schedule) { return textOf(field::at(schedule, "customer"), "name"); }

struct ScheduleLine {
  QString name;
  double quantity = 0, unitPrice = 0;
};
// Skips entries that are not objects and keeps the order of the rest, since prices() sends back
// bare numbers that only their place ties to a line.
std::vector<ScheduleLine> linesOf(const Json& schedule) {
  std::vector<ScheduleLine> out;
  const Json& lines = field::at(schedule, "lines");
  if (!lines.is_array()) return out;
  for (const Json& l : lines) {
    if (!l.is_object()) continue;
    out.push_back({textOf(l, "name"), num0(field::at(l, "quantity")), num0(field::at(l, "unit_price"))});
  }
  return out;
}

Pill* pillOf(const QString& text, const ToneInk& tone) {
  auto* p = new Pill(text, tone.color, tone.background);
  return p;
}

}  // namespace

// An absent store fails first, which lets the later tests dereference it. Notes, invoices still
// waiting to sync and invoices without a customer cannot be repeated.
bool canRepeat(const std::optional<StoreContext>& store, const InvoiceDoc& invoice) {
  return store && store->uses(QStringLiteral("recurring")) && store->can(QStringLiteral("pos.sell")) &&
         store->can(QStringLiteral("customers.credit")) && !invoice.isNote() && !invoice.pendingSync &&
         invoice.customerId.has_value();
}

// A week is 7 × 24 hours from the given moment and keeps its time; a month or a year gives local
// midnight of the target day. Any text other than "week" and "year" counts as a month. In December
// ++m gives 13, so 15 December 2024 becomes 15 January 2025.
QDateTime nextRecurringDate(const QDateTime& t, const QString& every) {
  const QDateTime local = t.toLocalTime();
  if (every == u"week") return local.addSecs(7LL * 24 * 3600);
  int y = local.date().year(), m = local.date().month();
  if (every == u"year") {
    y += 1;
  } else if (++m > 12) {
    m = 1;
    y += 1;
  }
  // Cuts the day to the length of the target month, after the year has been carried so that leap
  // years count: 31 January 2025 plus a month is 28 February, and 29 February 2024 plus a year is
  // 28 February 2025. Without it QDate would be invalid.
  const int d = std::min(local.date().day(), QDate(y, m, 1).daysInMonth());
  return QDateTime(QDate(y, m, d), QTime(0, 0), Qt::LocalTime);
}

// The period is part of the translation key: "month" looks up "rc_month".
QString everyLabel(const QString& every) { return t(QStringLiteral("rc_") + every); }

// The tenant alone stands for all schedules of the store, "tenant|customer" for those of one
// customer. recurringProvider splits at the first bar, so a tenant id must not contain one.
QString recurringKey(const QString& tenantId, const std::optional<QString>& customerId) {
  return customerId ? tenantId + u'|' + *customerId : tenantId;
}

// Each key has its own entry, so the store's list and a customer's list load and are invalidated
// apart, even where they hold the same schedule.
const r::FutureProviderFamily<std::vector<Json>, QString> recurringProvider(
    [](r::Ref& ref, const QString& key) -> QCoro::Task<std::vector<Json>> {
      const ReminderApi reminders(ref.watch(apiProvider));
      // "t1|c9" has its bar at 2 and gives tenant "t1" and customer "c9"; "t1" has none (-1) and
      // gives the tenant with no customer.
      const qsizetype bar = key.indexOf(u'|');
      const QString tenant = bar < 0 ? key : key.left(bar);
      const std::optional<QString> customer = bar < 0 ? std::nullopt : std::optional<QString>(key.mid(bar + 1));
      QCoro::Task<std::vector<Json>> call = reminders.recurring(tenant, customer);
      std::vector<Json> schedules = co_await std::move(call);
      co_return schedules;
    },
    r::Lifetime::AutoDispose);

// Ids of the schedules being issued right now. The set lives in the container and not in a tile,
// because one schedule can show in several tiles and a refresh replaces tiles while a call may
// still run.
const r::StateProvider<std::set<QString>> issuingSchedulesProvider([](r::Ref&) -> std::set<QString> { return {}; });

// The store's entry feeds the banner and the attention list, the customer's entry the card of that
// customer. A change to a schedule has to reach both, or one of them would go on showing the old
// state.
void refreshRecurring(r::Container& container, const QString& tenantId, const std::optional<QString>& customerId) {
  container.invalidate(recurringProvider(recurringKey(tenantId)));
  if (customerId) container.invalidate(recurringProvider(recurringKey(tenantId, customerId)));
}

QString scheduleStatus(const Json& schedule) { return textOf(schedule, "status"); }

// Only a JSON true counts; null, a number or a text means not pending.
bool isPendingSchedule(const Json& schedule) {
  const Json& pending = field::at(schedule, "pending");
  return pending.is_boolean() && pending.get<bool>();
}

// An error left on a paused or ended schedule does not count as a failure.
bool isFailedSchedule(const Json& schedule) {
  return scheduleStatus(schedule) == u"active" && !field::at(schedule, "last_error").is_null();
}

// The one test behind the banner's counts, the attention rows and the tile's issue button, so the
// three agree on which schedules ask for action.
bool needsAttention(const Json& schedule) {
  return scheduleStatus(schedule) == u"active" && (isPendingSchedule(schedule) || isFailedSchedule(schedule));
}

// None when the id is not text; callers then refresh the store's list only and leave the
// customer's statement alone.
std::optional<QString> scheduleCustomerId(const Json& schedule) {
  const Json& id = field::at(field::at(schedule, "customer"), "id");
  return id.is_string() ? std::optional<QString>(qstr(id.get<std::string>())) : std::nullopt;
}

// Each key is at once the label to translate, the object name of the action and the value the
// tile's handler branches on, so a new key needs a branch there too. A status other than the three
// named can still be repriced or ended, but not issued or paused.
QStringList scheduleMenu(const Json& schedule) {
  const QString status = scheduleStatus(schedule);
  if (status == u"ended") return {};
  if (status == u"active")
    return {QStringLiteral("rc_issue"), QStringLiteral("rc_edit_prices"), QStringLiteral("rc_pause"),
            QStringLiteral("rc_end")};
  if (status == u"paused")
    return {QStringLiteral("rc_edit_prices"), QStringLiteral("rc_resume"), QStringLiteral("rc_end")};
  return {QStringLiteral("rc_edit_prices"), QStringLiteral("rc_end")};
}

// The 'g' format drops trailing zeros and hides rounding noise: 2.0 gives "2", 1.50 gives "1.5"
// and 0.1 + 0.2 gives "0.3".
QString plainQuantity(double q) { return QString::number(q, 'g', 12); }

// All or nothing: one unreadable, infinite or negative text voids the list, because leaving it out
// would move the later prices to the wrong lines. "10" and "0" give {10, 0}, "10" and "-1" give
// none. No texts at all give an empty list, which is not the same as none.
std::optional<std::vector<double>> typedPrices(const QStringList& texts) {
  std::vector<double> out;
  for (const QString& text : texts) {
    const std::optional<double> v = parseAmount(text);
    if (!v || !std::isfinite(*v) || *v < 0) return std::nullopt;
    out.push_back(*v);
  }
  return out;
}

// ---- the repeat dialog ----------------------------------------------------------------------

QCoro::Task<void> showRepeatDialog(QWidget* context, r::Container& container, StoreContext store, InvoiceDoc invoice) {
  QPointer<QWidget> owner(context);
  auto* dialog = new GuardedDialog(context);
  dialog->setObjectName(QStringLiteral("repeatDialog"));
  const QString title = t(QStringLiteral("rc_title"), {{QStringLiteral("n"), ltrRun(invoice.invoiceNo)}});
  dialog->setWindowTitle(title);
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(22, 20, 22, 16);
  column->setSpacing(12);
  column->addWidget(dialogTitle(Icon::Repeat, ToneInk{Ink(kPurple), Ink(kPurpleSoft)}, title));
  // The choices made so far, shared by the handlers that set them, the preview text and the save
  // handler.
  struct State {
    QString every = QStringLiteral("month");
    bool review = false;
  };
  auto state = std::make_shared<State>();
  auto* periods = new QWidget;
  auto* periodRow = new QHBoxLayout(periods);
  periodRow->setContentsMargins(0, 0, 0, 0);
  periodRow->setSpacing(6);
  auto* group = new QButtonGroup(dialog);
  for (const QString& every : {QStringLiteral("week"), QStringLiteral("month"), QStringLiteral("year")}) {
    auto* b = makeButton(everyLabel(every), "chip");
    b->setObjectName(QStringLiteral("every_") + every);
    b->setCheckable(true);
    // The checked chip is taken from the state, so the two agree before the first click.
    b->setChecked(every == state->every);
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter would press the
    // focused one. It is turned off here and on cancel, so that neither takes Enter from save.
    b->setAutoDefault(false);
    group->addButton(b);
    periodRow->addWidget(b);
    QObject::connect(b, &QPushButton::clicked, dialog, [state, every] { state->every = every; });
  }
  periodRow->addStretch(1);
  column->addWidget(periods);
  auto* reviewRow = new QHBoxLayout;
  auto* reviewTexts = new QVBoxLayout;
  reviewTexts->addWidget(makeLabel(t(QStringLiteral("rc_review")), "title"));
  auto* hint = makeLabel(t(QStringLiteral("rc_review_hint")), "muted");
  hint->setWordWrap(true);
  reviewTexts->addWidget(hint);
  reviewRow->addLayout(reviewTexts, 1);
  auto* review = new ToggleSwitch;
  review->setObjectName(QStringLiteral("review"));
  reviewRow->addWidget(review);
  column->addLayout(reviewRow);
  auto* next = makeLabel(QString());
  next->setObjectName(QStringLiteral("next"));
  next->setWordWrap(true);
  column->addWidget(next);
  const QDateTime issued = invoice.issuedAt;
  const QString name = invoice.customerName.value_or(QString());
  // Previews the first repeat, counted from the issue date of the invoice and not from today. This
  // date is worked out here; the one in the closing message comes from the reply.
  const auto showNext = [next, state, issued, name] {
    const QString d = ltrRun(fmtDate(nextRecurringDate(issued, state->every)));
    next->setText(state->review ? t(QStringLiteral("rc_next_review"), {{QStringLiteral("d"), d}})
                                : t(QStringLiteral("rc_next_auto"),
                                    {{QStringLiteral("d"), d}, {QStringLiteral("n"), isolated(name)}}));
  };
  // Qt emits a button's own clicked before the group's buttonClicked, so state->every already
  // holds the new period when the preview is made.
  QObject::connect(group, &QButtonGroup::buttonClicked, dialog, [showNext] { showNext(); });
  QObject::connect(review, &QAbstractButton::toggled, dialog, [state, showNext](bool on) {
    state->review = on;
    showNext();
  });
  showNext();
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  auto* cancel = makeButton(t(QStringLiteral("cancel")), "outlined");
  cancel->setObjectName(QStringLiteral("cancel"));
  auto* save = makeButton(t(QStringLiteral("save")), "filled", Icon::Check);
  save->setObjectName(QStringLiteral("save"));
  cancel->setAutoDefault(false);
  actions->addWidget(cancel);
  actions->addWidget(save);
  column->addLayout(actions);
  // The chips and the switch are locked as well, so the choice on screen stays the one that was
  // sent.
  QObject::connect(dialog, &GuardedDialog::busyChanged, dialog, [cancel, save, periods, review](bool busy) {
    cancel->setEnabled(!busy);
    save->setEnabled(!busy);
    periods->setEnabled(!busy);
    review->setEnabled(!busy);
  });
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  // Kept as a bare pointer by the save handler, so the container must outlive the dialog and a
  // request still under way.
  r::Container* c = &container;
  const QString invoiceId = invoice.id, tenant = store.tenantId;
  const std::optional<QString> customerId = invoice.customerId;
  QObject::connect(save, &QPushButton::clicked, dialog, [dialog, state, c, invoiceId, tenant, customerId] {
    if (dialog->busy()) return;
    // All the coroutine needs comes in as parameters, which are copied into its frame. Captures
    // would sit in a lambda object that is gone at the end of this statement, while the coroutine
    // runs on.
    [](QPointer<GuardedDialog> d, std::shared_ptr<State> s, r::Container* c, QString invoiceId, QString tenant,
       std::optional<QString> customerId) -> QCoro::Task<void> {
      d->setBusy(true);
      const ReminderApi api(c->read(apiProvider));
      // Filled by the inner coroutine and read after it; stays empty if the call brought no reply.
      auto reply = std::make_shared<std::optional<Json>>();
      const QString every = s->every;
      const bool review = s->review;
      const std::function<QCoro::Task<void>()> create = [api, invoiceId, every, review, reply]() -> QCoro::Task<void> {
        QCoro::Task<Json> call = api.createRecurring(invoiceId, every, review);
        *reply = co_await std::move(call);
      };
      QCoro::Task<bool> running = runAction(d, create);
      const bool ok = co_await std::move(running);
      // The wait can outlast the dialog. The QPointer is null then, and the steps below would
      // touch a destroyed object.
      if (!d) co_return;
      // Cleared after a failure too, so the dialog stays open with its choices and can be saved
      // again.
      d->setBusy(false);
      if (!ok || !*reply) co_return;
      refreshRecurring(*c, tenant, customerId);
      // A next_date that is not text is shown as its JSON form, since get<std::string>() would
      // throw on it. The message goes out before accept(), which ends the wait in
      // showRepeatDialog.
      const Json& nextDate = field::at(**reply, "next_date");
      showSnack(
          d,
          t(QStringLiteral("rc_made"),
            {{QStringLiteral("d"), nextDate.is_string() ? qstr(nextDate.get<std::string>()) : qstr(nextDate.dump())}}));
      d->accept();
    }(dialog, state, c, invoiceId, tenant, customerId);
  });
  dialog->setFixedWidth(460);
  dialog->open();
  save->setFocus();
  // The caller resumes when the dialog closes, saved or not; no result tells the two apart.
  DialogFinished finished(dialog);
  co_await finished;
}

// ---- RecurringTile ----------------------------------------------------------------------------

RecurringTile::RecurringTile(r::Container& container, StoreContext store, Json schedule, bool showCustomer,
                             QWidget* parent)
    : ConsumerWidget(container, parent),
      store_(std::move(store)),
      schedule_(std::move(schedule)),
      showCustomer_(showCustomer) {
  // Everything but the issue state is set here once, from the schedule as it was loaded. A later
  // change shows when the list that owns the tile builds a new one.
  setObjectName(QStringLiteral("recurringTile_") + textOf(schedule_, "id"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 8, 4, 8);
  row->setSpacing(12);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  auto* top = new QWidget;
  auto* topFlow = new FlowLayout(top, 8, 4);
  topFlow->setContentsMargins(0, 0, 0, 0);
  const QString status = scheduleStatus(schedule_);
  // Among several customers the name is the title and the period moves to the line below; under a
  // single customer the period is the title.
  auto* title = makeLabel(showCustomer_ ? customerName(schedule_) : everyLabel(textOf(schedule_, "every")), "title");
  title->setObjectName(QStringLiteral("title"));
  topFlow->addWidget(title);
  pills_ = top;
  if (status == u"paused") topFlow->addWidget(pillOf(t(QStringLiteral("rc_paused")), toneInk(Tone::Warning)));
  if (status == u"ended") topFlow->addWidget(pillOf(t(QStringLiteral("rc_ended")), toneInk(Tone::Neutral)));
  // Pending and failed can both show on one tile, although the banner counts such a schedule once.
  if (isPendingSchedule(schedule_) && status == u"active")
    topFlow->addWidget(pillOf(t(QStringLiteral("rc_pending")), toneInk(Tone::Brand)));
  if (isFailedSchedule(schedule_)) topFlow->addWidget(pillOf(t(QStringLiteral("rc_failed")), toneInk(Tone::Bad)));
  texts->addWidget(top);
  // The line joins only what applies: an ended schedule has no next date, and one that never
  // issued an invoice has no last number.
  QStringList parts;
  if (showCustomer_) parts << everyLabel(textOf(schedule_, "every"));
  if (status != u"ended")
    parts << t(QStringLiteral("rc_next"), {{QStringLiteral("d"), ltrRun(textOf(schedule_, "next_date"))}});
  const QString last = textOf(schedule_, "last_invoice_no");
  if (!last.isEmpty()) parts << t(QStringLiteral("rc_last"), {{QStringLiteral("n"), ltrRun(last)}});
  auto* line = new ElidedLabel;
  setRole(line, "secondary");
  line->setFullText(parts.join(QStringLiteral(" · ")));
  line_ = line;
  line_->setObjectName(QStringLiteral("line"));
  texts->addWidget(line_);
  error_ = makeLabel(QString(), "fieldError");
  error_->setObjectName(QStringLiteral("error"));
  error_->setWordWrap(true);
  if (isFailedSchedule(schedule_)) error_->setText(t(failureKey(textOf(schedule_, "last_error"))));
  error_->setVisible(isFailedSchedule(schedule_));
  texts->addWidget(error_);
  row->addLayout(texts, 1);
  row->addWidget(new Money(num0(field::at(schedule_, "total"))), 0, Qt::AlignVCenter);
  issue_ = makeButton(t(QStringLiteral("rc_issue")), "filled");
  issue_->setObjectName(QStringLiteral("rc_issue"));
  // Shown only for a pending or failed schedule. Any other active one can still be issued early
  // from the menu.
  issue_->setVisible(needsAttention(schedule_));
  row->addWidget(issue_, 0, Qt::AlignVCenter);
  connect(issue_, &QPushButton::clicked, this, [this] { detached(issueNow()); });
  menu_ = makeIconButton(Icon::MoreVert, t(QStringLiteral("more_actions")));
  menu_->setObjectName(QStringLiteral("menu"));
  menu_->setPopupMode(QToolButton::InstantPopup);
  menu_->setAutoRaise(true);
  // Removes the small arrow that Qt draws on a tool button with a menu.
  menu_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
  auto* menu = new QMenu(menu_);
  for (const QString& key : scheduleMenu(schedule_)) {
    QAction* a = menu->addAction(t(key));
    a->setObjectName(key);
    // The key is captured by value because the loop variable is gone when the action fires. Pause
    // and resume are the same update with another status and no prices.
    connect(a, &QAction::triggered, this, [this, key] {
      if (key == u"rc_issue")
        detached(issueNow());
      else if (key == u"rc_edit_prices")
        detached(prices());
      else if (key == u"rc_pause")
        detached(update(QStringLiteral("paused"), std::nullopt, t(QStringLiteral("saved"))));
      else if (key == u"rc_resume")
        detached(update(QStringLiteral("active"), std::nullopt, t(QStringLiteral("saved"))));
      else if (key == u"rc_end")
        detached(end());
    });
  }
  menu_->setMenu(menu);
  menu_->setVisible(status != u"ended");
  row->addWidget(menu_, 0, Qt::AlignVCenter);
}

QStringList RecurringTile::pillTexts() const {
  QStringList out;
  // Pill has no meta-object of its own: findChildren<Pill*> would match every widget.
  for (QWidget* w : pills_->findChildren<QWidget*>())
    if (auto* p = dynamic_cast<Pill*>(w)) out << p->text();
  return out;
}

// The constructor puts an ElidedLabel in line_, which makes the cast valid. The full text comes
// back even where the display is cut short.
QString RecurringTile::line() const { return static_cast<ElidedLabel*>(line_)->fullText(); }

// isVisible() is false as long as a parent is not shown, while isHidden() tells whether the label
// itself was hidden. The second test lets a failed tile report its error before it is on screen.
QString RecurringTile::errorText() const {
  return error_->isVisible() || !error_->isHidden() ? error_->text() : QString();
}

// The only part of a tile that changes during its life: the button and the menu entry are disabled
// and enabled together.
void RecurringTile::build(r::WidgetRef& ref) {
  // One issue at a time per schedule, whichever tile started it.
  const std::set<QString> issuing = ref.watch(issuingSchedulesProvider);
  const bool running = issuing.count(textOf(schedule_, "id")) > 0;
  issue_->setEnabled(!running);
  if (QMenu* m = menu_->menu())
    for (QAction* a : m->actions())
      if (a->objectName() == u"rc_issue") a->setEnabled(!running);
}

// Claims the id, sends the call, releases the id and then refreshes. After the wait it uses only
// local copies, because the tile may have been destroyed by then.
QCoro::Task<void> RecurringTile::issueNow() {
  const QString id = textOf(schedule_, "id");
  r::Container* c = &container();
  auto& issuing = c->read(issuingSchedulesProvider.notifier());
  // No wait lies between this test and the insert below, so two presses on the UI thread cannot
  // both get through.
  if (issuing.state().count(id)) co_return;
  issuing.update([&id](std::set<QString> s) {
    s.insert(id);
    return s;
  });
  // Messages go to the window and not to the tile, since the refresh below replaces the tile.
  QPointer<QWidget> screen(window());
  const ReminderApi api(c->read(apiProvider));
  auto reply = std::make_shared<std::optional<Json>>();
  const QString tenant = store_.tenantId;
  const std::optional<QString> customerId = scheduleCustomerId(schedule_);
  const std::function<QCoro::Task<void>()> issue = [api, id, reply]() -> QCoro::Task<void> {
    QCoro::Task<Json> call = api.issueRecurring(id);
    *reply = co_await std::move(call);
  };
  QCoro::Task<bool> running = runAction(screen, issue);
  const bool ok = co_await std::move(running);
  // Released after success and failure alike; an id left in the set would keep the schedule from
  // being issued again.
  c->read(issuingSchedulesProvider.notifier()).update([&id](std::set<QString> s) {
    s.erase(id);
    return s;
  });
  // A failed issue refreshes too, so that the schedule's new error shows under it.
  refreshRecurring(*c, tenant, customerId);
  if (!ok || !*reply) co_return;
  // A new invoice: the customer's balance and statement and the invoice lists changed, also when
  // the screen that asked has gone meanwhile.
  c->invalidate(customersProvider(tenant));
  if (customerId) c->invalidate(statementProvider(*customerId));
  c->invalidate(invoiceListProvider);
  if (!screen) co_return;
  // A number such as 17 goes through dump() and shows as "17", while text is taken without its
  // JSON quotes.
  const Json& no = field::at(**reply, "invoice_no");
  showSnack(screen, t(QStringLiteral("rc_issued"),
                      {{QStringLiteral("n"), no.is_string() ? qstr(no.get<std::string>()) : qstr(no.dump())}}));
}

// Serves pause, resume, end and the price edit. Callers pass none for the part they do not change:
// a pause carries "paused" and no prices, a price edit carries prices and no status.
QCoro::Task<void> RecurringTile::update(std::optional<QString> status, std::optional<std::vector<double>> prices,
                                        QString success) {
  r::Container* c = &container();
  QPointer<QWidget> screen(window());
  const ReminderApi api(c->read(apiProvider));
  // Taken from the members before the wait, after which the tile may be gone.
  const QString id = textOf(schedule_, "id"), tenant = store_.tenantId;
  const std::optional<QString> customerId = scheduleCustomerId(schedule_);
  const std::function<QCoro::Task<void>()> change = [api, id, prices, status]() -> QCoro::Task<void> {
    QCoro::Task<Json> call = api.updateRecurring(id, prices, status);
    co_await std::move(call);
  };
  const std::optional<QString> done = success;
  QCoro::Task<bool> running = runAction(screen, change, done);
  const bool ok = co_await std::move(running);
  // Success reloads the lists, and new tiles show the new state. After a failure nothing has
  // changed, so the tile stays as it is.
  if (ok) refreshRecurring(*c, tenant, customerId);
}

// Asks first, because an ended schedule has an empty menu and so no way back from the tile.
QCoro::Task<void> RecurringTile::end() {
  QPointer<RecurringTile> self(this);
  auto* dialog = new QDialog(window());
  dialog->setObjectName(QStringLiteral("endSchedule"));
  // The dialog is deleted once it finishes, so only the result code is used after the wait.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(t(QStringLiteral("rc_end")));
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(22, 20, 22, 16);
  column->addWidget(makeLabel(t(QStringLiteral("rc_end")), "titleLarge"));
  auto* body = makeLabel(t(QStringLiteral("rc_end_confirm")));
  body->setWordWrap(true);
  column->addWidget(body);
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  auto* cancel = makeButton(t(QStringLiteral("cancel")), "outlined");
  cancel->setObjectName(QStringLiteral("cancel"));
  auto* confirm = makeButton(t(QStringLiteral("rc_end")), "danger");
  confirm->setObjectName(QStringLiteral("rc_end"));
  actions->addWidget(cancel);
  actions->addWidget(confirm);
  column->addLayout(actions);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
  dialog->setFixedWidth(420);
  dialog->open();
  DialogFinished finished(dialog);
  const int result = co_await finished;
  // update() is a member function, so it needs a living tile; if a refresh replaced the tile while
  // the dialog was open, nothing is sent.
  if (result != QDialog::Accepted || !self) co_return;
  const std::optional<QString> ended = QStringLiteral("ended");
  const std::optional<std::vector<double>> samePrices;
  const QString done = t(QStringLiteral("rc_ended"));
  QCoro::Task<void> updating = update(ended, samePrices, done);
  co_await std::move(updating);
}

// Edits the unit price of each line; name and quantity are shown but fixed. Fields, texts and
// prices all keep the order of linesOf, which is what ties a price to its line.
QCoro::Task<void> RecurringTile::prices() {
  QPointer<RecurringTile> self(this);
  const std::vector<ScheduleLine> lines = linesOf(schedule_);
  auto* dialog = new QDialog(window());
  dialog->setObjectName(QStringLiteral("schedulePrices"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(t(QStringLiteral("rc_edit_prices")));
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(22, 20, 22, 16);
  column->addWidget(makeLabel(t(QStringLiteral("rc_edit_prices")), "titleLarge"));
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget;
  auto* fieldsColumn = new QVBoxLayout(body);
  // Outlives the dialog and its fields: the finished handler fills it, and the code after the wait
  // reads it.
  auto texts = std::make_shared<QStringList>();
  std::vector<QLineEdit*> fields;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    fieldsColumn->addWidget(
        makeLabel(lines[i].name + QStringLiteral(" × ") + plainQuantity(lines[i].quantity), "fieldLabel"));
    auto* row = new QHBoxLayout;
    auto* field = new QLineEdit(n2(lines[i].unitPrice));
    field->setObjectName(QStringLiteral("price_") + QString::number(i));
    field->setLayoutDirection(Qt::LeftToRight);
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    row->addWidget(field, 1);
    row->addWidget(makeLabel(QStringLiteral("SAR"), "secondary"));
    fieldsColumn->addLayout(row);
    fields.push_back(field);
    // Enter in a price field saves, just as the button does.
    QObject::connect(field, &QLineEdit::returnPressed, dialog, &QDialog::accept);
  }
  fieldsColumn->addStretch(1);
  scroll->setWidget(body);
  column->addWidget(scroll, 1);
  auto* save = makeButton(t(QStringLiteral("save")), "filled");
  save->setObjectName(QStringLiteral("save"));
  QPushButton* cancel = addActionRow(column, save);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(save, &QPushButton::clicked, dialog, &QDialog::accept);
  // The fields are read as the dialog finishes, before it is gone.
  QObject::connect(dialog, &QDialog::finished, dialog, [texts, fields] {
    for (QLineEdit* f : fields) *texts << f->text();
  });
  // 180 for the frame and 70 per line, up to 560: two lines give 320, five give 530, and six would
  // need 600 and are held at 560, where the scroll area takes over.
  dialog->resize(420, std::min(560, 180 + int(lines.size()) * 70));
  dialog->open();
  if (!fields.empty()) fields.front()->setFocus();
  DialogFinished finished(dialog);
  const int result = co_await finished;
  if (result != QDialog::Accepted || !self) co_return;
  const std::optional<std::vector<double>> prices = typedPrices(*texts);
  // One bad text stops the whole edit, so the valid prices are not sent either. The dialog has
  // closed by now, and the message is shown through the tile.
  if (!prices) {
    showSnack(self, t(QStringLiteral("err_invalid_amount")), true);
    co_return;
  }
  const std::optional<QString> sameStatus;
  const QString done = t(QStringLiteral("saved"));
  QCoro::Task<void> updating = update(sameStatus, prices, done);
  co_await std::move(updating);
}

// ---- CustomerRecurringList --------------------------------------------------------------------

CustomerRecurringList::CustomerRecurringList(r::Container& container, StoreContext store, QString customerId,
                                             QWidget* parent)
    : ConsumerWidget(container, parent), store_(std::move(store)), customerId_(std::move(customerId)) {
  setObjectName(QStringLiteral("customerRecurring"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  card_ = new QFrame;
  setRole(card_, "card");
  auto* column = new QVBoxLayout(card_);
  column->setContentsMargins(14, 10, 14, 8);
  column->setSpacing(4);
  auto* head = new QHBoxLayout;
  head->addWidget(new IconBadge(Icon::Repeat, Ink(kPurple), Ink(Qt::transparent), 20));
  head->addWidget(makeLabel(t(QStringLiteral("rc_list")), "title"), 1);
  column->addLayout(head);
  rows_ = new QVBoxLayout;
  rows_->setSpacing(0);
  column->addLayout(rows_);
  outer->addWidget(card_);
  // Shown by build() once there is a schedule to list, so a customer without any gets no empty
  // card.
  card_->hide();
}

int CustomerRecurringList::tileCount() const { return int(card_->findChildren<RecurringTile*>().size()); }

void CustomerRecurringList::build(r::WidgetRef& ref) {
  // takeAt hands over the layout item but not its widget, so each is freed separately. deleteLater
  // waits for the event loop, because a rebuild can be set off by a tile that is still running its
  // own code.
  while (QLayoutItem* item = rows_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  // Leaves before the provider is watched, so without the feature or the right this card asks for
  // no schedules.
  if (!store_.uses(QStringLiteral("recurring")) || !store_.can(QStringLiteral("customers.credit"))) {
    card_->hide();
    return;
  }
  const auto value = ref.watch(recurringProvider(recurringKey(store_.tenantId, customerId_)));
  std::vector<Json> kept;
  // A failed load is treated as an empty list and hides the card. Paused schedules stay in view;
  // only ended ones are left out.
  if (const auto* list = value.hasError() ? nullptr : value.valueOrNull())
    for (const Json& s : *list)
      if (scheduleStatus(s) != u"ended") kept.push_back(s);
  card_->setVisible(!kept.empty());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // A divider goes before each row but the first: three tiles get two dividers.
    if (i > 0) {
      auto* line = new QFrame;
      setRole(line, "divider");
      line->setFixedHeight(1);
      rows_->addWidget(line);
    }
    // false because the card belongs to one customer, whose name need not be repeated on each
    // tile.
    rows_->addWidget(new RecurringTile(container(), store_, kept[i], false));
  }
}

// ---- RecurringBanner ---------------------------------------------------------------------------

RecurringBanner::RecurringBanner(r::Container& container, StoreContext store, QWidget* parent)
    : ConsumerWidget(container, parent), store_(std::move(store)) {
  setObjectName(QStringLiteral("recurringBanner"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  // The texts are translated when the panel is built, so a change of language needs a rebuild
  // although no watched value has changed.
  connect(&Language::instance(), &Language::changed, this, [this] { rebuildNow(); });
}

void RecurringBanner::build(r::WidgetRef& ref) {
  // Deleting null does nothing on the first pass. The reset matters because the early returns
  // below leave without a new panel, and the next pass would delete the old one twice.
  delete panel_;
  panel_ = nullptr;
  // Stricter than the customer's card: the right to sell is needed as well.
  if (!store_.uses(QStringLiteral("recurring")) || !store_.can(QStringLiteral("customers.credit")) ||
      !store_.can(QStringLiteral("pos.sell"))) {
    hide();
    return;
  }
  const auto schedules = ref.watch(recurringProvider(recurringKey(store_.tenantId)));
  int pending = 0, failed = 0;
  if (const auto* list = schedules.hasError() ? nullptr : schedules.valueOrNull())
    for (const Json& s : *list) {
      if (!needsAttention(s)) continue;
      // A schedule both pending and failed counts once, as pending.
      if (isPendingSchedule(s))
        ++pending;
      else
        ++failed;
    }
  // Also reached while the list is loading or after an error, so the banner appears only with
  // something to count.
  if (pending + failed == 0) {
    hide();
    return;
  }
  QStringList parts;
  if (pending > 0) parts << t(QStringLiteral("rc_banner_pending"), {{QStringLiteral("n"), pending}});
  if (failed > 0) parts << t(QStringLiteral("rc_banner_failed"), {{QStringLiteral("n"), failed}});
  // A single failure colours the whole panel as bad. With 2 pending and 1 failed both counts stand
  // on one line, joined by a dot, in that tone; pending alone keeps the purple.
  const ToneInk tone = failed > 0 ? toneInk(Tone::Bad) : ToneInk{Ink(kPurple), Ink(kPurpleSoft)};
  panel_ = new AttentionPanel(tone, new IconBadge(Icon::Repeat, tone.color, Ink(Qt::transparent), 22));
  panel_->setObjectName(QStringLiteral("panel"));
  panel_->setLines({parts.join(QStringLiteral(" · "))});
  auto* button = makeButton(t(QStringLiteral("rc_banner_btn")), "outlined");
  button->setObjectName(QStringLiteral("review"));
  connect(button, &QPushButton::clicked, this, [this] { openAttention(); });
  panel_->setTrailing(button);
  // The whole panel opens the same dialog as its button.
  panel_->setOnTap([this] { openAttention(); });
  layout()->addWidget(panel_);
  show();
}

// Opens the schedules behind the counts. The list inside watches the provider itself, so it
// follows each issue or change while the dialog stays open.
void RecurringBanner::openAttention() {
  QWidget* win = window();
  auto* dialog = new QDialog(win);
  dialog->setObjectName(QStringLiteral("recurringAttention"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(t(QStringLiteral("rc_list")));
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(0, 12, 0, 12);
  auto* head = new QHBoxLayout;
  head->setContentsMargins(20, 0, 12, 0);
  head->addWidget(makeLabel(t(QStringLiteral("rc_list")), "titleLarge"), 1);
  auto* close = new QToolButton;
  close->setObjectName(QStringLiteral("close"));
  close->setIcon(makeIcon(Icon::Close, Ink(ink::text)));
  close->setAutoRaise(true);
  head->addWidget(close);
  column->addLayout(head);
  auto* divider = new QFrame;
  setRole(divider, "divider");
  divider->setFixedHeight(1);
  column->addWidget(divider);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // The scroll area takes ownership of the list, which therefore goes when the dialog is deleted.
  scroll->setWidget(new AttentionList(container(), store_));
  column->addWidget(scroll, 1);
  QObject::connect(close, &QToolButton::clicked, dialog, &QDialog::accept);
  // At most 600 wide and 85 % of the window high, with side margins of 40 (8 in a narrow window).
  const int margin = win && win->width() >= 600 ? 40 : 8;
  // A window 1000 wide leaves 920, so the dialog gets 600; 640 leaves 560; 500 uses the small
  // margin and leaves 484.
  const int width = std::min(600, (win ? win->width() : 640) - 2 * margin);
  dialog->resize(width, int((win ? win->height() : 700) * 0.85));
  dialog->setMaximumSize(600, int((win ? win->height() : 700) * 0.85));
  dialog->open();
}

// ---- AttentionList -----------------------------------------------------------------------------

AttentionList::AttentionList(r::Container& container, StoreContext store, QWidget* parent)
    : ConsumerWidget(container, parent), store_(std::move(store)) {
  setObjectName(QStringLiteral("attentionList"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 4, 16, 4);
  rows_ = new QVBoxLayout;
  rows_->setSpacing(0);
  column->addLayout(rows_);
  done_ = new IconView(Icon::CheckCircle, toneInk(Tone::Good).color, 56);
  done_->setObjectName(QStringLiteral("done"));
  column->addWidget(done_, 0, Qt::AlignCenter);
  column->addStretch(1);
  done_->hide();
}

int AttentionList::tileCount() const { return int(findChildren<RecurringTile*>().size()); }

void AttentionList::build(r::WidgetRef& ref) {
  // Empties the layout in two steps, item and widget, in the same way as the customer's card.
  while (QLayoutItem* item = rows_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  // The banner that opens this list has already checked the feature and the rights, so the store's
  // schedules are watched straight away.
  const auto value = ref.watch(recurringProvider(recurringKey(store_.tenantId)));
  std::vector<Json> kept;
  if (const auto* list = value.hasError() ? nullptr : value.valueOrNull())
    for (const Json& s : *list)
      if (needsAttention(s)) kept.push_back(s);
  // The mark and the rows exclude each other: it shows exactly when there is no row.
  done_->setVisible(kept.empty());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) {
      auto* line = new QFrame;
      setRole(line, "divider");
      line->setFixedHeight(1);
      rows_->addWidget(line);
    }
    // true because the list mixes customers, so each tile has to name its own.
    rows_->addWidget(new RecurringTile(container(), store_, kept[i], true));
  }
}

}  // namespace dm
