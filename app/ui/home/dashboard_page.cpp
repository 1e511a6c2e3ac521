/*
 * Builds the home screen in two layers. DashboardPage watches the store context and shows either a
 * no-access view or a DashboardBody made for that store. The body lays out its header, banners and
 * cards once in its constructor, while build() follows the permission catalogue and the session:
 * it refills the permissions card and decides, once per sign-in key, whether to go on to the till.
 * The expense button starts recordExpense(), which waits for the branch list, picks a branch and
 * opens the dialog.
 */
#include "ui/home/dashboard_page.h"

#include "core/l10n.h"
#include "router.h"
#include "state/providers.h"
#include "ui/customers/recurring.h"
#include "ui/expenses/expense_dialog.h"
#include "ui/home/sales_dashboard.h"
#include "ui/home/setup_checklist.h"
#include "ui/inventory/low_stock_banner.h"
#include "ui/invoices/invoices.h"
#include "ui/widgets/icons.h"
#include "ui/settings/zatca_ops.h"
#include "ui/widgets/async_body.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/common.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/permission_groups.h"
#include "ui/widgets/snack.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace dm {
namespace r = reactive;

namespace {

constexpr QRgb kGreen = 0xFF15803D;

// Sets both which groups the permissions card shows and their order. A permission whose group is
// not listed here does not appear, and a new entry also needs a "g_" text for its heading.
const char* const kGroups[] = {"sales", "returns", "invoices", "customers", "products", "reports", "store"};

// A label in small grey type over any value, aligned to the start side.
QWidget* fact(const QString& label, QWidget* value) {
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("fact"));
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(2);
  col->addWidget(makeLabel(label, "caption", box), 0, Qt::AlignLeading);
  value->setParent(box);
  col->addWidget(value, 0, Qt::AlignLeading);
  return box;
}

}  // namespace

// User "u1" last signed in at "T1" gives "u1|T1"; a later sign-in at "T2" gives a different key,
// so the landing decision is made afresh. Without a user the key is "null|null".
QString landingKey(const std::optional<backend::User>& user) {
  const QString id = user ? user->id : QStringLiteral("null");
  const QString last = user && user->lastSignInAt ? *user->lastSignInAt : QStringLiteral("null");
  return id + u'|' + last;
}

// One flag per landing key, false until the first showing has been handled.
const r::StateProviderFamily<bool, QString> landedProvider([](r::Ref&, const QString&) { return false; });

// Selling alone is not enough: a member who may also see the dashboard figures stays on the home
// screen.
bool sendsToTill(const StoreContext& store) {
  return store.can(QStringLiteral("pos.sell")) && !store.can(QStringLiteral("reports.dashboard"));
}

// The member's own branch wins wherever it stands in the list, but only while active. With A
// inactive and B and C active, a member of A gets B, and a member of C gets C.
std::optional<BranchInfo> expenseBranch(const std::vector<BranchInfo>& branches, const std::optional<QString>& own) {
  std::optional<BranchInfo> first;
  for (const BranchInfo& b : branches) {
    if (!b.isActive) continue;
    if (own && b.id == *own) return b;
    if (!first) first = b;
  }
  return first;
}

// ---- DashboardPage --------------------------------------------------------------------------

DashboardPage::DashboardPage(r::Container& container, QWidget* parent) : ConsumerWidget(container, parent) {
  setObjectName(QStringLiteral("DashboardPage"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  auto* body = new AsyncBody<std::optional<StoreContext>>(
      [this](const std::optional<StoreContext>& store) -> QWidget* {
        // A loaded value that holds no store is not an error: it shows the no-access view instead
        // of the retry.
        if (!store) return new NoAccess;
        return new DashboardBody(this->container(), *store);
      },
      [this] { ref().invalidate(storeContextProvider); }, this);
  body_ = body;
  col->addWidget(body);
}

void DashboardPage::build(r::WidgetRef& ref) {
  // The value is not used; watching it makes a change of language run build() again.
  ref.watch(localeProvider);
  static_cast<AsyncBody<std::optional<StoreContext>>*>(body_)->setValue(ref.watch(storeContextProvider));
}

// ---- DashboardBody --------------------------------------------------------------------------

DashboardBody::DashboardBody(r::Container& container, StoreContext store, QWidget* parent)
    : ConsumerWidget(container, parent), store_(std::move(store)) {
  setObjectName(QStringLiteral("dashboardBody"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* page = new PageBody(1100, this);
  outer->addWidget(page);

  const Qt::LayoutDirection dir = Language::instance().direction();
  auto* header = new PageHeader(l10n().pick(store_.name, store_.nameEn.value_or(QString())),
                                inDirection(isolated(store_.memberName), dir));
  header->setObjectName(QStringLiteral("homeHeader"));
  if (canRecordExpense(store_)) {
    expense_ = makeButton(t(QStringLiteral("exp_new")), "outlined", Icon::Receipt);
    expense_->setObjectName(QStringLiteral("homeExpense"));
    connect(expense_, &QPushButton::clicked, this, [this] {
      // Runs on by itself; it checks the screen is still there after each wait.
      QCoro::Task<void> running = recordExpense();
    });
    header->addAction(expense_);
  }
  page->addWidget(header);
  page->addSpacing(14);

  auto* banners = new QWidget;
  auto* bannerCol = new QVBoxLayout(banners);
  bannerCol->setContentsMargins(0, 0, 0, 0);
  bannerCol->setSpacing(10);
  bannerCol->addWidget(new ReviewBadge(container, store_));
  bannerCol->addWidget(new ZatcaHomeBanner(container, store_));
  r::Container* c = &container;
  bannerCol->addWidget(new LowStockBanner(container, store_, [c] {
    // The move waits for the next turn of the event loop, so the banner's handler has returned
    // before the route changes and this screen can go away. Only the container is captured, not
    // the body.
    QTimer::singleShot(0, [c] { c->read(routerProvider)->go(QStringLiteral("/inventory")); });
  }));
  bannerCol->addWidget(new RecurringBanner(container, store_));
  bannerCol->addWidget(new SetupChecklistCard(container, store_));
  page->addWidget(banners);
  page->addSpacing(12);

  // The "my access" heading separates the figures from the cards below, so it appears only
  // together with them.
  if (store_.can(QStringLiteral("reports.dashboard"))) {
    page->addWidget(new SalesDashboardSection(container, store_));
    page->addSpacing(22);
    QLabel* access = makeLabel(t(QStringLiteral("my_access")), "titleLarge");
    access->setObjectName(QStringLiteral("myAccess"));
    page->addWidget(access);
    page->addSpacing(12);
  }

  // The member's role.
  auto* facts = new SectionCard;
  facts->setObjectName(QStringLiteral("factsCard"));
  auto* factRow = new FlowLayout(nullptr, 24, 12);
  QLabel* role = makeLabel(l10n().roleName(store_.roleKey.value_or(QString()), store_.roleName));
  role->setObjectName(QStringLiteral("roleName"));
  QFont semi = role->font();
  semi.setWeight(QFont::DemiBold);
  role->setFont(semi);
  factRow->addWidget(fact(t(QStringLiteral("your_role")), role));
  auto* factBox = new QWidget;
  factBox->setLayout(factRow);
  facts->setChild(factBox);
  page->addWidget(facts);
  page->addSpacing(12);

  // The permissions the member holds here, by group.
  auto* perms = new SectionCard(t(QStringLiteral("your_perms")));
  perms->setObjectName(QStringLiteral("permissionsCard"));
  perms->setIcon(Icon::Verified);
  // Left empty here; build() fills it through fillPermissions().
  permissionsCard_ = perms;
  page->addWidget(perms);
  page->addStretch();
}

void DashboardBody::build(r::WidgetRef& ref) {
  const auto catalogue = ref.watch(permissionsCatalogProvider);
  const auto session = ref.watch(sessionProvider);
  const auto* list = catalogue.valueOrNull();
  // While the catalogue is loading or has failed this is an empty list, not a reason to wait.
  const std::vector<PermissionInfo> rows = list ? *list : std::vector<PermissionInfo>{};
  // The size starts at -1, so even an empty catalogue fills the card the first time. With 0 rows
  // while loading and then 40, the card is filled twice; further builds with 40 rows leave it
  // alone.
  if (int(rows.size()) != catalogueSize_) fillPermissions(rows);

  // The first showing of a sign-in: a member who only sells goes on to the till.
  const AppSession* s = session.valueOrNull();
  const QString key = landingKey(s ? s->user : std::nullopt);
  // Read and not watched, so setting the flag below does not itself cause another build.
  if (ref.read(landedProvider(key))) return;
  r::Container* c = &container();
  QPointer<DashboardBody> self(this);
  const bool toTill = sendsToTill(store_);
  // Providers are changed and the route is left only after this build has finished. With the body
  // as context, the timer does not fire once the body is gone.
  QTimer::singleShot(0, this, [c, key, self, toTill] {
    auto& cell = c->read(landedProvider(key).notifier());
    // Several builds can each queue a timer before the first one runs; the later ones stop here.
    if (cell.state()) return;
    // Set for members who stay on the home screen too, and before the move, so coming back to
    // "/home" later in the same sign-in does not send anyone to the till.
    cell.setState(true);
    // Only from the home screen: a place the member went to meanwhile is kept.
    const auto router = c->read(routerProvider);
    if (toTill && self && router->location() == QLatin1String("/home")) router->go(QStringLiteral("/pos"));
  });
}

// Builds the whole content anew from the catalogue and the member's permissions, then hands it to
// the card.
void DashboardBody::fillPermissions(const std::vector<PermissionInfo>& catalogue) {
  catalogueSize_ = int(catalogue.size());
  // The card lets the previous content go.
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("permissions"));
  permissions_ = content;
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(6);
  // Asks the member's permissions, not the catalogue: a member who holds some while the catalogue
  // is still empty sees a blank card and not the "no permissions" text.
  if (store_.permissions.isEmpty()) {
    QLabel* none = makeLabel(t(QStringLiteral("no_perms")), "secondary", content);
    none->setObjectName(QStringLiteral("noPerms"));
    col->addWidget(none);
  } else {
    for (const char* group : kGroups) {
      // Pointers into the caller's catalogue, used only within this turn of the loop; the widgets
      // copy the texts they need.
      std::vector<const PermissionInfo*> held;
      for (const PermissionInfo& p : catalogue)
        if (p.groupKey == QLatin1String(group) && store_.can(p.key)) held.push_back(&p);
      if (held.empty()) continue;
      // The gap goes between groups, so the first heading shown has none above it, whichever group
      // it is.
      if (col->count() > 0) col->addSpacing(8);
      QLabel* heading = makeLabel(t(QStringLiteral("g_") + QLatin1String(group)), "caption", content);
      heading->setObjectName(QStringLiteral("group_") + QLatin1String(group));
      QFont f = heading->font();
      f.setWeight(QFont::DemiBold);
      heading->setFont(f);
      col->addWidget(heading);
      for (const PermissionInfo* p : held) {
        auto* row = new QWidget(content);
        row->setObjectName(QStringLiteral("perm_") + p->key);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(new IconView(Icon::Check, Ink(kGreen), 18, row));
        line->addWidget(makeLabel(l10n().pick(p->nameAr, p->nameEn), nullptr, row));
        // Only permissions that carry a kind of limit get a pill. A limit of 15 puts 15 into the
        // "limit_pct" text; without a number set for this member the pill says there is no limit.
        if (p->limitKind) {
          const std::optional<double> limit = store_.limitOf(p->key);
          const QString text = limit ? t(QStringLiteral("limit_pct"), {{QStringLiteral("n"), fmtNum(*limit)}})
                                     : t(QStringLiteral("no_limit"));
          auto* pill = new Pill(text, Tone::Neutral, std::nullopt, row);
          pill->setObjectName(QStringLiteral("limitPill"));
          line->addWidget(pill);
        }
        line->addStretch(1);
        col->addWidget(row);
      }
    }
  }
  static_cast<SectionCard*>(permissionsCard_)->setChild(content);
}

QCoro::Task<void> DashboardBody::recordExpense() {
  QPointer<DashboardBody> self(this);
  r::Container& c = container();
  const QString tenant = store_.tenantId;
  // Shared between this coroutine and the load step, which fills it; the load step captures no
  // part of the screen.
  auto branches = std::make_shared<std::vector<BranchInfo>>();
  // The list is awaited, not read as it happens to be: on a screen that does not watch it, a
  // first press would otherwise find nothing loaded and do nothing.
  std::function<QCoro::Task<void>()> load = [&c, tenant, branches]() -> QCoro::Task<void> {
    *branches = co_await c.future(branchesProvider(tenant));
  };
  const bool ok = co_await runAction(this, std::move(load));
  // The screen may have closed during the wait, and store_ belongs to it, so this check has to
  // come before the next line.
  if (!ok || !self) co_return;
  const std::optional<BranchInfo> branch = expenseBranch(*branches, store_.branchId);
  if (!branch) co_return;
  // Counts active branches only: with three branches of which one is inactive the count is 2 and
  // the dialog names the branch; with a single active one the name would tell nothing and is left
  // out.
  int active = 0;
  for (const BranchInfo& b : *branches) active += b.isActive;
  const std::optional<QString> name =
      active >= 2 ? std::optional<QString>(l10n().pick(branch->name, branch->nameEn.value_or(QString()))) : std::nullopt;
  const bool saved = co_await showExpenseDialog(this, c, branch->id, store_, name);
  (void)saved;
}

}  // namespace dm
