/*
 * Shows today's sales figures with a selector for the branch. build measures the window, places
 * the selector and gives the watched dashboard to an AsyncBody, which calls figuresFor to turn it
 * into cards. A new selection or a window width that crosses a threshold leads back to build
 * through rebuildNow. figuresFor lays its cards out by columns_, so build sets that field before
 * it hands over the value. The store's dashboard list decides the order of the cards, while its
 * permissions and settings decide on some of them.
 */
#include "ui/home/sales_dashboard.h"

#include "core/format.h"
#include "core/l10n.h"
#include "state/providers.h"
#include "ui/home/dashboard_tiles.h"
#include "ui/widgets/icons.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/async_body.h"
#include "ui/widgets/common.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace dm {
namespace r = reactive;

namespace {

// The width from which the selector shares the heading's row.
constexpr int kWideHeading = 760;
constexpr int kGap = 12;

// The row count is rounded up: 5 items in 2 columns give 3 rows, and the sixth cell is a filler.
// columns must be at least 1. The ignored width hint together with equal stretch makes the columns
// equally wide whatever they hold.
QWidget* gridOf(const std::vector<QWidget*>& items, int columns, const QString& name) {
  auto* box = new QWidget;
  box->setObjectName(name);
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(kGap);
  grid->setVerticalSpacing(kGap);
  const int count = int(items.size());
  const int rows = (count + columns - 1) / columns;
  for (int i = 0; i < rows * columns; ++i) {
    // A short last row is filled with empty cells, so its items keep the width of the cells above.
    QWidget* cell = i < count ? items[std::size_t(i)] : new QWidget;
    cell->setSizePolicy(QSizePolicy::Ignored, cell->sizePolicy().verticalPolicy());
    grid->addWidget(cell, i / columns, i % columns);
  }
  for (int c = 0; c < columns; ++c) grid->setColumnStretch(c, 1);
  return box;
}

SectionCard* card(const QString& key, QWidget* content) {
  auto* c = new SectionCard(t(key));
  c->setObjectName(QStringLiteral("card_") + key);
  c->setChild(content);
  return c;
}

QLabel* bigNumber(const QString& text) {
  QLabel* l = makeLabel(text);
  l->setFont(headingFont(24, 700));
  l->setObjectName(QStringLiteral("tileValue"));
  return l;
}

QWidget* badge(Icon g, QRgb color, QRgb background) {
  return new IconBadge(g, Ink(color), Ink(background), 34);
}

}  // namespace

const r::FutureProviderFamily<SalesDashboard, DashboardKey> salesDashboardProvider(
    [](r::Ref& ref, const DashboardKey& key) -> QCoro::Task<SalesDashboard> {
      const ManagementApi api(ref.watch(apiProvider));
      co_return co_await api.salesDashboard(key.tenantId, key.branchId);
    },
    r::Lifetime::AutoDispose);

// The limits belong to the wider layout: 1100 gives 4 columns and 1099 gives 2, 640 gives 2 and
// 639 gives 1.
int dashboardColumns(int windowWidth) { return windowWidth >= 1100 ? 4 : windowWidth >= 640 ? 2 : 1; }

int lowerGridColumns(int topColumns) { return topColumns >= 4 ? 3 : topColumns >= 2 ? 2 : 1; }

// A key that is not in the list gets 100, which places it after the listed ones as long as the
// list is shorter than that.
int sectionRank(const QString& key, const QStringList& dashboard) {
  const int at = int(dashboard.indexOf(key));
  return at < 0 ? 100 : at;
}

// The sort is stable, so unlisted keys, which share one rank, keep the order they came in:
// invoices, avg_ticket and vat with just vat listed become vat, invoices, avg_ticket.
QStringList rankOrder(const QStringList& keys, const QStringList& dashboard) {
  QStringList out = keys;
  std::stable_sort(out.begin(), out.end(), [&](const QString& a, const QString& b) {
    return sectionRank(a, dashboard) < sectionRank(b, dashboard);
  });
  return out;
}

QString segmentLabel(const QString& name) {
  const qsizetype cut = name.indexOf(QStringLiteral(" · "));
  return cut < 0 ? name : name.left(cut);
}

// Without invoices the average reads 0 even when net is not 0, and the division is avoided.
double averageTicket(double net, long long invoices) { return invoices == 0 ? 0.0 : net / double(invoices); }

SalesDashboardSection::SalesDashboardSection(r::Container& container, StoreContext store, QWidget* parent)
    : ConsumerWidget(container, parent), store_(std::move(store)) {
  setObjectName(QStringLiteral("salesDashboard"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(12);
  heading_ = new QHBoxLayout;
  heading_->setSpacing(12);
  QLabel* title = makeLabel(t(QStringLiteral("today")), "titleLarge", this);
  title->setObjectName(QStringLiteral("todayTitle"));
  heading_->addWidget(title, 1);
  refresh_ = new QToolButton(this);
  refresh_->setObjectName(QStringLiteral("refresh"));
  refresh_->setAutoRaise(true);
  refresh_->setIcon(makeIcon(Icon::Refresh, Ink(ink::secondary)));
  refresh_->setIconSize(QSize(22, 22));
  refresh_->setToolTip(t(QStringLiteral("retry")));
  connect(refresh_, &QToolButton::clicked, this, [this] { refresh(); });
  heading_->addWidget(refresh_, 0, Qt::AlignVCenter);
  col->addLayout(heading_);
  selectorRow_ = new QVBoxLayout;
  selectorRow_->setContentsMargins(0, 0, 0, 0);
  col->addLayout(selectorRow_);
  // The second callback fetches just the sales figures again, whereas refresh() also renews the
  // drawers.
  auto* body = new AsyncBody<SalesDashboard>([this](const SalesDashboard& d) { return figuresFor(d); },
                                             [this] { ref().invalidate(salesDashboardProvider(key())); }, this);
  body->setObjectName(QStringLiteral("figures"));
  body_ = body;
  col->addWidget(body);
}

// The thresholds are compared with the window and not with this widget, which may be narrower than
// its window.
int SalesDashboardSection::windowWidth() const { return window() ? window()->width() : width(); }

// The section can be built before it is put into its final window, so the filter is installed on
// show. If it has moved to another window since, the filter on the old one is removed first.
void SalesDashboardSection::showEvent(QShowEvent* event) {
  if (window() != watchedWindow_) {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = window();
    watchedWindow_->installEventFilter(this);
  }
  ConsumerWidget::showEvent(event);
}

// Resizing within one layout costs nothing: from 1200 to 1110 px nothing is rebuilt, from 1110 to
// 1090 the columns drop from 4 to 2. The queued call is tied to this object and is dropped if the
// section is destroyed first.
bool SalesDashboardSection::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watchedWindow_ && event->type() == QEvent::Resize) {
    const int w = windowWidth();
    if (dashboardColumns(w) != columns_ || (w >= kWideHeading) != wideHeading_) {
      // The grid and the heading take the new width once this resize is handled.
      QMetaObject::invokeMethod(this, [this] { rebuildNow(); }, Qt::QueuedConnection);
    }
  }
  return ConsumerWidget::eventFilter(watched, event);
}

void SalesDashboardSection::selectBranch(std::optional<QString> branchId) {
  if (branchId == selected_) return;
  selected_ = std::move(branchId);
  rebuildNow();
}

void SalesDashboardSection::refresh() {
  ref().invalidate(salesDashboardProvider(key()));
  ref().invalidate(cashOverviewProvider(store_.tenantId));
}

QList<QAbstractButton*> SalesDashboardSection::segments() const {
  return segments_ ? segments_->buttons() : QList<QAbstractButton*>();
}

void SalesDashboardSection::placeSelector(const std::vector<BranchInfo>& branches) {
  const int w = windowWidth();
  const bool wide = w >= kWideHeading;
  QStringList shown;
  for (const BranchInfo& b : branches) shown << b.id + u'|' + l10n().pick(b.name, b.nameEn.value_or(QString()));
  // The strip is kept while ids, names, heading width and the need for a selector are unchanged,
  // and just the checked segment is brought up to date. Keeping it also preserves its scroll
  // position. The ids are part of the comparison because two branches may have the same name.
  if (shown == shownBranches_ && wide == wideHeading_ && (selector_ != nullptr) == (branches.size() >= 2)) {
    if (segments_)
      for (QAbstractButton* b : segments_->buttons())
        b->setChecked(b->property("branch").toString() == selected_.value_or(QString()));
    return;
  }
  shownBranches_ = shown;
  wideHeading_ = wide;
  // The button group is a child of the scroll area and is deleted with it, so both pointers are
  // cleared together. segments() and the check above rely on null meaning that there is no
  // selector.
  delete selector_;
  selector_ = nullptr;
  segments_ = nullptr;
  if (branches.size() < 2) return;

  selector_ = new QScrollArea(this);
  selector_->setObjectName(QStringLiteral("branchSelector"));
  selector_->setFrameShape(QFrame::NoFrame);
  selector_->setWidgetResizable(true);
  selector_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  selector_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  selector_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* strip = new QWidget;
  strip->setAutoFillBackground(false);
  auto* row = new QHBoxLayout(strip);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  row->addStretch(1);
  segments_ = new QButtonGroup(selector_);
  segments_->setExclusive(true);
  const auto add = [&](const QString& label, const std::optional<QString>& id) {
    QPushButton* b = makeButton(label, "chip", std::nullopt, strip);
    b->setObjectName(QStringLiteral("segment"));
    b->setCheckable(true);
    b->setProperty("branch", id.value_or(QString()));
    b->setChecked(id == selected_);
    segments_->addButton(b);
    row->addWidget(b);
    // The signal is clicked and not toggled: setChecked in code doesn't emit clicked, so updating
    // the segments can't start another selection. id is captured by value because the reference
    // ends with this call.
    connect(b, &QPushButton::clicked, this, [this, id] { selectBranch(id); });
  };
  add(t(QStringLiteral("all_branches_f")), std::nullopt);
  for (const BranchInfo& b : branches)
    add(segmentLabel(l10n().pick(b.name, b.nameEn.value_or(QString()))), b.id);
  selector_->setWidget(strip);
  selector_->setFixedHeight(strip->sizeHint().height() + 4);
  if (wide) {
    // After the heading, towards the end side, with up to three times the heading's share.
    heading_->insertWidget(1, selector_, 3);
  } else {
    selectorRow_->addWidget(selector_);
  }
}

void SalesDashboardSection::build(r::WidgetRef& ref) {
  const int w = windowWidth();
  columns_ = dashboardColumns(w);
  std::vector<BranchInfo> choices;
  // Members tied to a branch who may not view all invoices get no choices and therefore no
  // selector. The same holds while the branch list has no value yet.
  if (!store_.branchId || store_.can(QStringLiteral("invoices.view_all"))) {
    const auto branches = ref.watch(branchesProvider(store_.tenantId));
    if (const auto* list = branches.valueOrNull())
      for (const BranchInfo& b : *list)
        if (b.isActive) choices.push_back(b);
  }
  placeSelector(choices);
  // This has to follow placeSelector, which compares the new width with the old wideHeading_. Set
  // earlier, the field would hide the change, and the selector would stay in its former row.
  wideHeading_ = w >= kWideHeading;
  static_cast<AsyncBody<SalesDashboard>*>(body_)->setValue(ref.watch(salesDashboardProvider(key())));
}

QWidget* SalesDashboardSection::figuresFor(const SalesDashboard& d) {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(kGap);
  const QStringList& ranks = store_.dashboard;

  // The top grid: the hero tile, then the three figures by rank.
  std::vector<QWidget*> top{new HeroTile(d)};
  for (const QString& key : rankOrder({QStringLiteral("invoices"), QStringLiteral("avg_ticket"), QStringLiteral("vat")}, ranks)) {
    // A store that is not VAT-registered charges no VAT: no tile for it.
    if (key == QLatin1String("vat") && !store_.vatRegistered) continue;
    DashTile* tile = nullptr;
    if (key == QLatin1String("invoices")) {
      const QString below = d.returnsCount != 0 ? t(QStringLiteral("returns_today"), {{QStringLiteral("n"), QString::number(d.returnsCount)},
                                                                                       {QStringLiteral("a"), n2(d.returns)}})
                                                : QString();
      tile = new DashTile(badge(Icon::Receipt, 0xFF1E6A53, 0xFFDDEDE6), t(QStringLiteral("inv_count")),
                          bigNumber(QString::number(d.invoices)), below);
    } else if (key == QLatin1String("avg_ticket")) {
      tile = new DashTile(badge(Icon::TrendUp, 0xFF94561F, 0xFFF6E9DA), t(QStringLiteral("avg_ticket")),
                          new Money(averageTicket(d.netSales, d.invoices), headingFont(22, 700)));
    } else {
      tile = new DashTile(badge(Icon::Bank, 0xFF7A4E8C, 0xFFF0E6F4), t(QStringLiteral("vat_today")),
                          new Money(d.vat, headingFont(22, 700)), QStringLiteral("15%"));
    }
    tile->setObjectName(QStringLiteral("tile_") + key);
    top.push_back(tile);
  }
  // Without the VAT tile three tiles remain, and with 2 or 4 columns gridOf adds one empty cell.
  v->addWidget(gridOf(top, columns_, QStringLiteral("topGrid")));

  // Sales by hour beside the payment methods, the one of lower rank first.
  SectionCard* hours = card(QStringLiteral("by_hour"), new HourChart(d.byHour));
  SectionCard* methods = card(QStringLiteral("by_method"), new MethodsSplit(d.byMethod));
  // The comparison is strict, so with neither card in the list both rank 100 and the hours come
  // first.
  const bool methodsFirst = sectionRank(QStringLiteral("by_method"), ranks) < sectionRank(QStringLiteral("by_hour"), ranks);
  auto* pair = new QWidget;
  pair->setObjectName(QStringLiteral("pair"));
  QBoxLayout* pairLayout = columns_ >= 2 ? static_cast<QBoxLayout*>(new QHBoxLayout(pair)) : new QVBoxLayout(pair);
  pairLayout->setContentsMargins(0, 0, 0, 0);
  pairLayout->setSpacing(kGap);
  for (SectionCard* c : methodsFirst ? std::vector<SectionCard*>{methods, hours} : std::vector<SectionCard*>{hours, methods}) {
    if (columns_ >= 2) {
      // With the width hints ignored, the stretch factors alone divide the row: of 1000 px beside
      // the gap, the hours get 600 and the methods 400. Aligned to the top, the cards keep their
      // own heights.
      c->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      pairLayout->addWidget(c, c == hours ? 3 : 2, Qt::AlignTop);
    } else {
      pairLayout->addWidget(c);
    }
  }
  v->addWidget(pair);

  // The lower grid: best sellers always, the branches' sales with two or more, the drawers for
  // members who handle or oversee them.
  std::vector<std::pair<QString, QWidget*>> lower;
  for (const QString& key : rankOrder({QStringLiteral("top_products"), QStringLiteral("by_branch"), QStringLiteral("drawers")}, ranks)) {
    if (key == QLatin1String("top_products")) {
      lower.push_back({key, card(key, new TopProductsList(d.topProducts))});
    } else if (key == QLatin1String("by_branch")) {
      if (d.byBranch.size() >= 2) lower.push_back({key, card(key, new BranchSalesList(d.byBranch))});
    } else if (store_.can(QStringLiteral("cash.view_all")) || store_.can(QStringLiteral("cash.open"))) {
      // This card loads its own data through the container, so it can still be waiting or fail
      // while the figures around it are shown.
      lower.push_back({key, card(key, new DrawersList(container(), store_.tenantId))});
    }
  }
  std::vector<QWidget*> cells;
  for (auto& [key, w] : lower) cells.push_back(w);
  // With 4 columns above there are 3 here, so a lone best-sellers card keeps a third of the width
  // beside two empty cells.
  v->addWidget(gridOf(cells, lowerGridColumns(columns_), QStringLiteral("lowerGrid")));
  return page;
}

}  // namespace dm
