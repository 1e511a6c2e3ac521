/*
 * Shows the e-invoicing console: a spinner until a store is known, a no-access page without the
 * permission, else a header above a body fed by the store's status. build keeps that frame while
 * the store stays the same and passes each status to the body, which gets its cards from content.
 * content queues a call to watch, which runs a timer while a unit is busy. Buttons, cards and
 * timer all ask for news through refresh; it invalidates the status provider, and the new status
 * comes back through build.
 */
#include "ui/settings/zatca_page.h"

#include "core/l10n.h"
#include "data/json_read.h"
#include "data/zatca_api.h"
#include "router.h"
#include "state/providers.h"
#include "ui/pages.h"
#include "ui/settings/zatca_archive_card.h"
#include "ui/settings/zatca_incidents.h"
#include "ui/settings/zatca_ops.h"
#include "ui/settings/zatca_page_parts.h"
#include "ui/settings/zatca_rules.h"
#include "ui/widgets/async_body.h"
#include "ui/widgets/common.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace dm {

namespace {

// The pause between two status reads while a unit is busy.
constexpr std::chrono::seconds kBusyRefresh(3);

}  // namespace

ZatcaPage::ZatcaPage(reactive::Container& container, QWidget* parent) : ConsumerWidget(container, parent) {
  setObjectName(QStringLiteral("ZatcaPage"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  // The header's texts are translated only when the frame is made, so the frame has to go. body_
  // lies inside shown_ and is deleted with it; setting it to null also makes build lay out a new
  // frame for the same store.
  connect(&Language::instance(), &Language::changed, this, [this] {
    delete shown_;
    shown_ = nullptr;
    body_ = nullptr;
    rebuildNow();
  });
}

ZatcaPage::~ZatcaPage() = default;

void ZatcaPage::refresh() {
  // The tenant is empty while the spinner or the no-access page shows, and a refresh then does
  // nothing.
  if (!tenantId_.isEmpty()) container().invalidate(zatcaStatusProvider(tenantId_));
}

void ZatcaPage::build(reactive::WidgetRef& ref) {
  const reactive::AsyncValue<std::optional<StoreContext>> context = ref.watch(storeContextProvider);
  const reactive::AsyncValue<AppSession> session = ref.watch(sessionProvider);
  // Kept in a field because content needs it for the branch cards; false as long as there is no
  // session.
  platformAdmin_ = session.valueOrNull() && session.valueOrNull()->platformAdmin;
  const std::optional<StoreContext>* store = context.valueOrNull();
  // Deletes the old page with everything in it, so a caller that puts up a page without a body
  // must set body_ to null as well.
  const auto replace = [this](QWidget* w) {
    delete shown_;
    shown_ = w;
    layout()->addWidget(w);
  };
  // Two cases end here: the context has no value yet, or it has one that holds no store.
  if (!store || !*store) {
    tenantId_.clear();
    // Ends the polling, which belonged to the page being taken down.
    timer_.reset();
    body_ = nullptr;
    auto* wait = new QWidget;
    auto* col = new QVBoxLayout(wait);
    col->addWidget(new Spinner, 0, Qt::AlignCenter);
    replace(wait);
    return;
  }
  if (!(*store)->can(QStringLiteral("zatca.manage"))) {
    tenantId_.clear();
    timer_.reset();
    body_ = nullptr;
    replace(new NoAccess);
    return;
  }
  // Going from store A to store B makes a new frame; another build for A keeps the old one and
  // only reaches the setValue at the end.
  if (tenantId_ != (*store)->tenantId || !body_) {
    // A page for this store: the header and the body that follows the overview.
    tenantId_ = (*store)->tenantId;
    // A timer started for the previous store stops here; watch starts another if this store has a
    // busy unit.
    timer_.reset();
    auto* page = new PageBody(1100);
    header_ = new PageHeader(t(QStringLiteral("zatca_title")), t(QStringLiteral("zatca_sub")));
    auto* back = new QPushButton;
    back->setObjectName(QStringLiteral("back"));
    back->setIcon(makeIcon(Icon::ArrowBack));
    back->setToolTip(t(QStringLiteral("back")));
    back->setFlat(true);
    reactive::Container* c = &container();
    connect(back, &QPushButton::clicked, this, [c] { c->read(routerProvider)->go(QStringLiteral("/settings")); });
    header_->setLeading(back);
    auto* again = makeButton(QString(), "text", Icon::Refresh);
    again->setObjectName(QStringLiteral("refresh"));
    again->setToolTip(t(QStringLiteral("refresh")));
    connect(again, &QPushButton::clicked, this, [this] { refresh(); });
    header_->addAction(again);
    page->addWidget(header_);
    page->addSpacing(14);
    body_ = new AsyncBody<Json>([this](const Json& status) { return content(status); }, [this] { refresh(); });
    page->addWidget(body_);
    page->addStretch(1);
    replace(page);
  }
  // Runs after tenantId_ is set, so the status watched is that of the store just checked.
  body_->setValue(ref.watch(zatcaStatusProvider(tenantId_)));
}

QWidget* ZatcaPage::content(const Json& status) {
  const std::optional<QString> environment = textMember(status, "environment");
  const bool alive = workerAlive(status, defaultClock().now());
  auto* w = new QWidget;
  w->setObjectName(QStringLiteral("zatcaContent"));
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(16);
  // A worker that is down hides the on-demand notice, so at most one of the two shows. The same
  // flag goes to each branch card.
  if (!alive) {
    Notice* down = Notice::warn(t(QStringLiteral("zatca_worker_down")));
    down->setObjectName(QStringLiteral("zatca_worker_down"));
    col->addWidget(down);
  } else if (field::boolean(status, "worker_on_demand")) {
    const ToneInk neutral = toneInk(Tone::Neutral);
    auto* onDemand = new Notice(t(QStringLiteral("zatca_worker_on_demand")), Icon::Info, neutral.color, neutral.background);
    onDemand->setObjectName(QStringLiteral("zatca_worker_on_demand"));
    col->addWidget(onDemand);
  }
  const Json& alerts = field::at(status, "alerts");
  const QString tenant = tenantId_;
  reactive::Container* c = &container();
  // Alerts that are not a map are passed on as none, and the card then hides itself. The tenant is
  // copied into the callback, so the dialog opens for the store this card was built for. The task
  // is not awaited; its answer is not used here.
  col->addWidget(new ZatcaAlertsCard(alerts.is_object() ? std::optional<Json>(alerts) : std::nullopt,
                                     [this, c, tenant] { openIncidentDialog(this, *c, tenant); }));
  const auto changed = [this] { refresh(); };
  col->addWidget(new EnvCard(container(), tenantId_, environment, changed));
  for (const Json& branch : field::list(field::at(status, "branches")))
    col->addWidget(new BranchCard(container(), tenantId_, branch, environment, platformAdmin_, alive, changed));
  // Documents, incidents and the archive need an environment; branches and problems show without
  // one.
  if (environment) {
    col->addWidget(new DocsCard(field::map(field::at(status, "documents"))));
    col->addWidget(new ZatcaIncidentsCard(container(), tenantId_));
    // A single read, not a watch: content is called by the body and has no WidgetRef to watch
    // with.
    const reactive::AsyncValue<std::optional<StoreContext>> store = container().read(storeContextProvider);
    if (const std::optional<StoreContext>* s = store.valueOrNull(); s && *s) col->addWidget(new ZatcaArchiveCard(container(), **s));
  }
  const std::vector<Json> problems = field::list(field::at(status, "problems"));
  if (!problems.empty()) col->addWidget(new ProblemsCard(problems));
  const ToneInk neutral = toneInk(Tone::Neutral);
  auto* help = new Notice(t(QStringLiteral("zatca_otp_help")), Icon::Info, neutral.color, neutral.background);
  help->setObjectName(QStringLiteral("zatca_otp_help"));
  col->addWidget(help);
  // Once this content is in place, and only while the page is shown.
  QPointer<ZatcaPage> self(this);
  // The status is copied because the reference may be gone when the queued call runs.
  QMetaObject::invokeMethod(
      this,
      [self, status] {
        if (self) self->watch(status);
      },
      Qt::QueuedConnection);
  return w;
}

// Starts the timer on the first busy status, leaves it running on further ones and stops it on the
// first idle one. Each tick leads to a new status and so back here, which is how the polling ends
// by itself. Testing timer_ first keeps a steady rhythm instead of starting over with each status.
void ZatcaPage::watch(const Json& status) {
  const bool busy = anyUnitBusy(status);
  if (busy && !timer_) {
    QPointer<ZatcaPage> self(this);
    timer_ = defaultClock().every(kBusyRefresh, [self] {
      if (self) self->refresh();
    });
  } else if (!busy && timer_) {
    timer_.reset();
  }
}

// Ties "/zatca", the path the home banner goes to, to a new page; the route's state is not used.
void registerZatcaPages() {
  PageRegistry::set(QStringLiteral("/zatca"),
                    [](reactive::Container& c, const routing::RouteState&) -> QWidget* { return new ZatcaPage(c); });
}

}  // namespace dm
