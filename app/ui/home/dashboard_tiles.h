#pragma once

// The pieces of today's dashboard: the net-sales tile against yesterday, the figure tiles, the
// sales-by-hour chart, the payment-method split, the best sellers, the branches' sales and the
// branches' drawers. Each draws the slice of the dashboard's answer it is given; only the
// drawers card fetches (the store's cash overview). The rules behind them are plain functions.

#include "data/management_api.h"
#include "dm/reactive/consumer.h"

#include <QColor>
#include <QFrame>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

class QLabel;

namespace dm {

// The store's drawers, one row per branch; released when nothing watches it.
extern const reactive::FutureProviderFamily<std::vector<DrawerRow>, QString> cashOverviewProvider;

// (today − yesterday) ÷ yesterday × 100 with one decimal, "+" when 0 or more: 200 -> 150 gives
// "-25.0". None when yesterday had no sales.
std::optional<QString> vsYesterday(double today, double yesterday);

// The hours the chart shows: from the earlier of 8 and the first hour with sales to the later of
// 22 and the last one. None when every hour is 0 (or the list is empty).
struct HourRange {
  int first = 8, last = 22;
  bool operator==(const HourRange&) const = default;
};
std::optional<HourRange> hourRange(const std::vector<double>& byHour);
// An hour past the list's end reads 0.
double hourValue(const std::vector<double>& byHour, int hour);
// The highest value of the whole list (0 for none).
double hourScale(const std::vector<double>& byHour);
inline constexpr int kBarMax = 140;
// value ÷ highest × 140 px, at least 3 for a value above 0, none for 0 or less, at most 140.
int barHeight(double value, double highest);
// The label under an even hour: "08" with the 24-hour clock, else "8 ص" / "8 AM".
QString hourLabel(int hour, bool h24, bool ar);

// A payment method's slice of the split: weight round(a ÷ total × 1000) held to 1..1000, share
// round(a ÷ total × 100) percent.
struct MethodShare {
  QString method;
  double amount = 0;
  int weight = 0;
  int percent = 0;
  bool operator==(const MethodShare&) const = default;
};
// Amounts above 0, largest first (equal amounts in the answer's order).
std::vector<MethodShare> methodShares(const std::vector<std::pair<QString, double>>& byMethod);
// The method's colour in the split (the brand colour for Mada; grey for an unknown method).
QColor methodColor(const QString& method);

// A plain card: the label and an icon badge on one line, the value below, a grey line under it.
class DashTile : public QFrame {
public:
  DashTile(QWidget* icon, const QString& label, QWidget* value, const QString& below = {}, QWidget* parent = nullptr);
  QLabel* belowLabel() const { return below_; }

private:
  QLabel* below_ = nullptr;
};

// The net sales of today on the brand's gradient, with the chip against yesterday.
class HeroTile : public QFrame {
public:
  explicit HeroTile(const SalesDashboard& dashboard, QWidget* parent = nullptr);
  QString chipText() const { return chip_; }

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  QString chip_;
};

// Sales by hour as bars, earliest hour on the left in either language; the current hour of the
// device's clock in the brand colour.
class HourChart : public QWidget {
public:
  explicit HourChart(std::vector<double> byHour, QWidget* parent = nullptr);
  std::optional<HourRange> range() const { return range_; }
  // The bar of `hour` as drawn now (empty outside the range).
  QRect barRect(int hour) const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent* e) override;
  bool event(QEvent* e) override;

private:
  QRectF slot(int hour) const;
  std::vector<double> byHour_;
  std::optional<HourRange> range_;
  double scale_ = 0;
};

// The payment-method split: one bar cut into the methods' weights, and a line per method.
class MethodsSplit : public QWidget {
public:
  explicit MethodsSplit(const std::vector<std::pair<QString, double>>& byMethod, QWidget* parent = nullptr);
  const std::vector<MethodShare>& shares() const { return shares_; }

private:
  std::vector<MethodShare> shares_;
};

class TopProductsList : public QWidget {
public:
  explicit TopProductsList(const std::vector<TopProduct>& rows, QWidget* parent = nullptr);
};

class BranchSalesList : public QWidget {
public:
  explicit BranchSalesList(const std::vector<BranchSales>& rows, QWidget* parent = nullptr);
};

// The store's drawers from its cash overview: a line per branch, green while open.
class DrawersList : public reactive::ConsumerWidget {
public:
  DrawersList(reactive::Container& container, QString tenantId, QWidget* parent = nullptr);

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  QString tenantId_;
  class AsyncBodyBase* body_ = nullptr;
};

}  // namespace dm
