/*
 * Lays out the stores list once and then feeds it from providers. A listener turns each settled
 * load into one TenantIndex shared by the tiles and the list, while build() sets what is visible
 * and refreshes the child widgets. The search and sort controls write into tenantsViewProvider,
 * which the scope keeps alive between console screens. Labels start empty and are filled by
 * retranslate(), so that has to run after every widget exists.
 */
#include "ui/platform/platform_tenants_page.h"

#include "core/l10n.h"
#include "router.h"
#include "state/providers.h"
#include "ui/platform/server_cards.h"
#include "ui/platform/tenants_page_parts.h"
#include "ui/widgets/async_body.h"
#include "ui/widgets/common.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/combo_box.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace dm {
namespace r = reactive;

namespace {
// The order has to match TenantSort: the combo box index is cast to that enum and back, so moving
// an entry would label one sort with another's name.
constexpr std::array<const char*, 3> kSortKeys{"pd_sort_newest", "pd_sort_active", "pd_sort_invoices"};
}

PlatformTenantsPage::PlatformTenantsPage(r::Container& container, QWidget* parent)
    : ConsumerWidget(container, parent), scope_(container) {
  setObjectName(QStringLiteral("PlatformTenantsPage"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* page = new PageBody(1100, this);
  outer->addWidget(page);

  header_ = new PageHeader(QString());
  count_ = Pill::brand(QString(), Icon::Store);
  count_->setObjectName(QStringLiteral("storesCount"));
  // Hidden until build() sees a list, so that no empty pill shows during the first load.
  count_->hide();
  header_->addAction(count_);
  activity_ = makeButton(QString(), "outlined");
  activity_->setObjectName(QStringLiteral("adminLog"));
  activity_->setIcon(makeIcon(Icon::History));
  connect(activity_, &QPushButton::clicked, this, [this] { go(QStringLiteral("/platform/activity")); });
  header_->addAction(activity_);
  announcements_ = makeButton(QString(), "outlined");
  announcements_->setObjectName(QStringLiteral("announcements"));
  announcements_->setIcon(makeIcon(Icon::Megaphone));
  connect(announcements_, &QPushButton::clicked, this, [this] { go(QStringLiteral("/platform/announcements")); });
  header_->addAction(announcements_);
  create_ = makeButton(QString(), "filled");
  create_->setObjectName(QStringLiteral("createStore"));
  create_->setIcon(makeIcon(Icon::AddStore, Ink(Qt::white)));
  create_->hide();
  connect(create_, &QPushButton::clicked, this, [this] { go(QStringLiteral("/onboarding")); });
  header_->addAction(create_);
  page->addWidget(header_);
  page->addSpacing(18);

  summary_ = new StoreTiles(container);
  summary_->hide();
  page->addWidget(summary_);
  page->addSpacing(14);
  server_ = new ServerCard(container);
  page->addWidget(server_);
  page->addSpacing(14);
  usage_ = new UsageCard(container);
  page->addWidget(usage_);
  page->addSpacing(14);

  auto* tools = new QWidget;
  auto* flow = new FlowLayout(tools, 10, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  search_ = new QLineEdit(tools);
  search_->setObjectName(QStringLiteral("searchStores"));
  search_->setMaximumWidth(340);
  search_->setMinimumWidth(220);
  search_->addAction(makeIcon(Icon::Search, Ink(ink::muted)), QLineEdit::LeadingPosition);
  search_->setClearButtonEnabled(true);
  sort_ = new ComboBox(tools);
  sort_->setObjectName(QStringLiteral("sortStores"));
  sort_->setFixedWidth(210);
  // The item texts are blank here and set by index in retranslate(), so a language change keeps
  // the items and the current choice.
  for (int i = 0; i < int(kSortKeys.size()); ++i)
    sort_->addItem(makeIcon(Icon::Sort, Ink(ink::secondary)), QString(), i);
  flow->addWidget(search_);
  flow->addWidget(sort_);
  page->addWidget(tools);
  page->addSpacing(12);

  // The list's choices outlive this screen while the console is open: take them back.
  const TenantsView view = container.read(tenantsViewProvider);
  search_->setText(view.typed);
  sort_->setCurrentIndex(int(view.sort));
  // Connected after the saved values are set; the other way round, restoring them would write to
  // the provider while the page is still being built.
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
    ref().read(tenantsViewProvider.notifier()).update([&](TenantsView v) { return v.withSearch(text); });
  });
  connect(sort_, &QComboBox::currentIndexChanged, this, [this](int i) {
    // Qt reports -1 when the box has no current item, which is no TenantSort value.
    if (i < 0) return;
    ref().read(tenantsViewProvider.notifier()).update([i](TenantsView v) {
      v.sort = TenantSort(i);
      return v;
    });
  });

  // One list widget serves every load: the builder below returns this same pointer, and the index
  // and rebuilds are sent to it directly, whether or not it is on display.
  list_ = new TenantListArea(container, [this](const QString& id) { go(QStringLiteral("/platform/tenant/") + id); });
  auto* body =
      new AsyncBody<std::vector<AdminTenant>>([this](const std::vector<AdminTenant>&) -> QWidget* { return list_; },
                                              [this] { ref().invalidate(adminTenantsProvider); });
  body->setObjectName(QStringLiteral("tenantsBody"));
  bodyHolder_ = body;
  page->addWidget(body);
  page->addStretch();

  // The index of a load is made once, when the stores arrive; keystrokes only scan it.
  ref().listen(
      adminTenantsProvider,
      [this](const r::AsyncValue<std::vector<AdminTenant>>& next) {
        const auto* stores = next.valueOrNull();
        // While a reload runs, the old value may still be present; skipping it avoids indexing the
        // same stores again. A failure without a value leaves the last index in place.
        if (!stores || next.isRefreshing()) return;
        // The index is immutable and shared, so the tiles and the list read the same object
        // without copying. A later load replaces the pointer and does not alter an index still in
        // use.
        index_ = std::make_shared<const TenantIndex>(*stores);
        summary_->setIndex(index_);
        list_->setIndex(index_);
      },
      true);
  connect(&Language::instance(), &Language::changed, this, [this] { retranslate(); });
  retranslate();
}

AsyncBodyBase* PlatformTenantsPage::body() const { return static_cast<AsyncBodyBase*>(bodyHolder_); }

void PlatformTenantsPage::retranslate() {
  header_->setTitle(t(QStringLiteral("nav_platform")));
  header_->setSubtitle(t(QStringLiteral("platform_sub")));
  activity_->setText(t(QStringLiteral("pd_activity_log")));
  announcements_->setText(t(QStringLiteral("pd_announcements")));
  create_->setText(t(QStringLiteral("platform_create_store")));
  search_->setPlaceholderText(t(QStringLiteral("search_stores")));
  for (int i = 0; i < int(kSortKeys.size()); ++i)
    sort_->setItemText(i, t(QString::fromLatin1(kSortKeys[std::size_t(i)])));
  // index_ is null until a load has settled, and the constructor's own call may come before that.
  if (index_) count_->setText(t(QStringLiteral("stores_n"), {{QStringLiteral("n"), qlonglong(index_->size())}}));
}

void PlatformTenantsPage::build(r::WidgetRef& ref) {
  const auto stores = ref.watch(adminTenantsProvider);
  const auto session = ref.watch(sessionProvider);
  const AppSession* s = session.valueOrNull();
  // Offered only to a loaded session that belongs to no store; with the session still loading or
  // failed, s is null and the button stays hidden.
  create_->setVisible(s && s->tenants.empty());
  // An error can carry the value of an earlier load. Testing both hides the count and the tiles
  // then, so old figures do not stand beside a failure.
  const bool hasValue = stores.hasValue() && !stores.hasError();
  count_->setVisible(hasValue);
  summary_->setVisible(hasValue);
  if (hasValue)
    count_->setText(t(QStringLiteral("stores_n"), {{QStringLiteral("n"), qlonglong(stores.valueOrNull()->size())}}));
  // Passed on in every state, not just with a value, because the body also has to show loading and
  // errors. The cast must name the type created in the constructor.
  static_cast<AsyncBody<std::vector<AdminTenant>>*>(bodyHolder_)->setValue(stores);
  // Ages and groups follow the clock at every build.
  summary_->rebuildNow();
  list_->rebuildNow();
  server_->rebuildNow();
  usage_->rebuildNow();
}

// The container pointer and the path are captured by value, since the caller's string may be gone
// when the timer fires. With the page as context, a navigation still pending is dropped if the
// page is destroyed first.
void PlatformTenantsPage::go(const QString& location) {
  // After the click's handler has ended: the navigation replaces this page.
  QTimer::singleShot(0, this, [c = &container(), location] { c->read(routerProvider)->go(location); });
}

}  // namespace dm
