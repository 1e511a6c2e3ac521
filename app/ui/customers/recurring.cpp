#include "ui/customers/recurring.h"

#include "core/l10n.h"
#include "data/reminder_api.h"
#include "state/providers.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/attention_panel.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/snack.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace dm {

namespace {
constexpr QRgb kRecurringInk = 0xFF7A4E8C;
constexpr QRgb kRecurringGround = 0xFFF1E8F4;

QString customerName(const Json& schedule) {
  const Json& customer = field::at(schedule, "customer");
  const Json& name = field::at(customer, "name");
  return name.is_string() ? qstr(name.get<std::string>()) : QString();
}
}  // namespace

bool canRepeat(const std::optional<StoreContext>& store, const InvoiceDoc& invoice) {
  return store && store->uses(QStringLiteral("recurring")) && store->can(QStringLiteral("pos.sell")) &&
         store->can(QStringLiteral("customers.credit")) && !invoice.isNote() && !invoice.pendingSync &&
         invoice.customerId.has_value();
}

// Until the repeat dialog is in place the user reads that it is coming, and no schedule is made.
QCoro::Task<void> showRepeatDialog(QWidget* context, reactive::Container&, StoreContext, InvoiceDoc) {
  if (context) showSnack(context, t(QStringLiteral("coming_soon")));
  co_return;
}

QString recurringKey(const QString& tenantId, const std::optional<QString>& customerId) {
  return customerId ? tenantId + u'|' + *customerId : tenantId;
}

const reactive::FutureProviderFamily<std::vector<Json>, QString> recurringProvider(
    [](reactive::Ref& ref, const QString& key) -> QCoro::Task<std::vector<Json>> {
      const ReminderApi reminders(ref.watch(apiProvider));
      const qsizetype bar = key.indexOf(u'|');
      const QString tenant = bar < 0 ? key : key.left(bar);
      const std::optional<QString> customer = bar < 0 ? std::nullopt : std::optional<QString>(key.mid(bar + 1));
      co_return co_await reminders.recurring(tenant, customer);
    },
    reactive::Lifetime::AutoDispose);

bool isPendingSchedule(const Json& schedule) {
  const Json& pending = field::at(schedule, "pending");
  return pending.is_boolean() && pending.get<bool>();
}

bool needsAttention(const Json& schedule) {
  const Json& status = field::at(schedule, "status");
  if (!status.is_string() || status.get<std::string>() != "active") return false;
  return isPendingSchedule(schedule) || !field::at(schedule, "last_error").is_null();
}

RecurringBanner::RecurringBanner(reactive::Container& container, StoreContext store, QWidget* parent)
    : ConsumerWidget(container, parent), store_(std::move(store)) {
  setObjectName(QStringLiteral("recurringBanner"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  connect(&Language::instance(), &Language::changed, this, [this] { rebuildNow(); });
}

void RecurringBanner::build(reactive::WidgetRef& ref) {
  delete panel_;
  panel_ = nullptr;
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
      if (isPendingSchedule(s)) ++pending;
      else ++failed;
    }
  if (pending + failed == 0) {
    hide();
    return;
  }
  QStringList parts;
  if (pending > 0) parts << t(QStringLiteral("rc_banner_pending"), {{QStringLiteral("n"), pending}});
  if (failed > 0) parts << t(QStringLiteral("rc_banner_failed"), {{QStringLiteral("n"), failed}});
  const ToneInk tone = failed > 0 ? toneInk(Tone::Bad) : ToneInk{Ink(kRecurringInk), Ink(kRecurringGround)};
  panel_ = new AttentionPanel(tone, new IconView(Icon::Refresh, tone.color, 22));
  panel_->setObjectName(QStringLiteral("panel"));
  panel_->setLines({parts.join(QStringLiteral(" · "))});
  auto* button = makeButton(t(QStringLiteral("rc_banner_btn")), "outlined");
  button->setObjectName(QStringLiteral("review"));
  connect(button, &QPushButton::clicked, this, [this] { openAttention(); });
  panel_->setTrailing(button);
  panel_->setOnTap([this] { openAttention(); });
  layout()->addWidget(panel_);
  show();
}

// The schedules that need attention, each with its customer and amount. Issuing, changing and
// ending them from here comes with the schedule rows.
void RecurringBanner::openAttention() {
  auto* dialog = new QDialog(window());
  dialog->setObjectName(QStringLiteral("recurringAttention"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(t(QStringLiteral("rc_list")));
  auto* col = new QVBoxLayout(dialog);
  col->setContentsMargins(20, 18, 20, 16);
  col->addWidget(makeLabel(t(QStringLiteral("rc_list")), "titleLarge"));
  const auto schedules = container().read(recurringProvider(recurringKey(store_.tenantId)));
  if (const auto* list = schedules.valueOrNull())
    for (const Json& s : *list) {
      if (!needsAttention(s)) continue;
      auto* row = new QHBoxLayout;
      row->addWidget(makeLabel(customerName(s)), 1);
      row->addWidget(new Money(field::d(field::at(s, "total"))));
      col->addLayout(row);
    }
  auto* close = makeButton(t(QStringLiteral("close")), "filled");
  close->setObjectName(QStringLiteral("close"));
  connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
  col->addWidget(close, 0, Qt::AlignTrailing);
  dialog->open();
}

}  // namespace dm
