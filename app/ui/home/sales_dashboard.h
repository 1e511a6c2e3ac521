#pragma once

// Today's figures on the home screen, for members with "reports.dashboard": the net sales tile,
// the invoice, average and VAT tiles, sales by hour beside the payment methods, then the best
// sellers, the branches' sales and their drawers, for all branches or one. The store's business
// activity orders the tiles and cards. Nothing refreshes by itself: the figures are fetched when
// first shown, by the refresh button and by the retry of a failure.

#include "data/management_api.h"
#include "data/store_context.h"
#include "dm/reactive/consumer.h"

#include <QString>
#include <QStringList>

#include <compare>
#include <optional>

class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace dm {

class AsyncBodyBase;

struct DashboardKey {
  std::optional<QString> branchId;  // none: every branch
  QString tenantId;
  bool operator==(const DashboardKey&) const = default;
  bool operator<(const DashboardKey& o) const {
    return std::tie(branchId, tenantId) < std::tie(o.branchId, o.tenantId);
  }
};

// Today's figures, fetched directly (never from the read-through cache); released when nothing
// watches them.
extern const reactive::FutureProviderFamily<SalesDashboard, DashboardKey> salesDashboardProvider;

// Tiles per row for the window's width: 4 from 1100, 2 from 640, else 1.
int dashboardColumns(int windowWidth);
// The lower grid: 3 beside a four-column top grid, 2 beside two, else 1.
int lowerGridColumns(int topColumns);
// A section key's place in the activity's dashboard list; 100 when it is not listed.
int sectionRank(const QString& key, const QStringList& dashboard);
// The keys by rank, lowest first; equal ranks keep the given order.
QStringList rankOrder(const QStringList& keys, const QStringList& dashboard);
// A branch's name cut before its first " · ": "Main · North" gives "Main".
QString segmentLabel(const QString& name);
// Net sales per invoice; 0 without invoices.
double averageTicket(double net, long long invoices);

class SalesDashboardSection : public reactive::ConsumerWidget {
public:
  SalesDashboardSection(reactive::Container& container, StoreContext store, QWidget* parent = nullptr);

  std::optional<QString> selectedBranch() const { return selected_; }
  // What choosing a segment does: the figures of that branch (none: every branch).
  void selectBranch(std::optional<QString> branchId);
  // The refresh button: today's figures and the drawers fetched again.
  void refresh();
  DashboardKey key() const { return {selected_, store_.tenantId}; }
  int columns() const { return columns_; }
  // The branch segments shown now (empty without the selector).
  QList<QAbstractButton*> segments() const;
  QToolButton* refreshButton() const { return refresh_; }
  AsyncBodyBase* figures() const { return body_; }

protected:
  void build(reactive::WidgetRef& ref) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  QWidget* figuresFor(const SalesDashboard& d);
  void placeSelector(const std::vector<BranchInfo>& branches);
  int windowWidth() const;

  StoreContext store_;
  std::optional<QString> selected_;
  int columns_ = 0;
  bool wideHeading_ = true;
  QWidget* watchedWindow_ = nullptr;

  QHBoxLayout* heading_;
  QVBoxLayout* selectorRow_;
  QScrollArea* selector_ = nullptr;
  QButtonGroup* segments_ = nullptr;
  QStringList shownBranches_;
  QToolButton* refresh_;
  AsyncBodyBase* body_;
};

}  // namespace dm
