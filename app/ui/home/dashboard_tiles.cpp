/*
 * Turns one day's sales answer into the dashboard's cards. Plain functions work out the hour
 * range, bar heights, slice weights and labels; the constructors call them, build child widgets
 * and keep what later painting needs. Apart from the drawers list, a widget shows the data it was
 * constructed with, so new figures mean new widgets. The drawers list instead watches
 * cashOverviewProvider in build and passes the result to an AsyncBody, which makes its rows
 * through drawerRow.
 */
#include "ui/home/dashboard_tiles.h"

#include "core/format.h"
#include "core/l10n.h"
#include "state/providers.h"
#include "ui/widgets/icons.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/async_body.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/common.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace dm {
namespace r = reactive;

namespace {

constexpr QRgb kGreen = 0xFF15803D;
constexpr QRgb kAmber = 0xFFB45309;
constexpr QRgb kAmberSoft = 0xFFFDF0DC;
constexpr QRgb kGreenSoft = 0xFFDCFCE7;

// Chart geometry: room above the bars, the bars, the gap to the labels and the labels.
constexpr int kChartTop = 8, kLabelGap = 6, kLabelHeight = 16;

QLabel* muted(const QString& text, QWidget* parent = nullptr) { return makeLabel(text, "muted", parent); }

// Half the width caps the corner radius: a 4 px wide bar gets 2, one of 6 px or more gets 3.
// Without the cap a narrow bar would ask for corners wider than itself.
void paintBar(QPainter& p, const QRectF& r, const QColor& c) {
  QPainterPath path;
  const double radius = std::min(3.0, r.width() / 2);
  path.addRoundedRect(r, radius, radius);
  p.fillPath(path, c);
}

}  // namespace

const r::FutureProviderFamily<std::vector<DrawerRow>, QString> cashOverviewProvider(
    [](r::Ref& ref, const QString& tenantId) -> QCoro::Task<std::vector<DrawerRow>> {
      const ManagementApi api(ref.watch(apiProvider));
      co_return co_await api.cashOverview(tenantId);
    },
    r::Lifetime::AutoDispose);

std::optional<QString> vsYesterday(double today, double yesterday) {
  if (yesterday == 0) return std::nullopt;
  const double p = (today - yesterday) / yesterday * 100;
  // One decimal of the value shown, halves away from zero; -0.0 reads 0.0.
  double shown = std::round(p * 10) / 10;
  // Negative zero compares equal to 0, so this assignment drops its sign. With today 99.99 and
  // yesterday 100, p is about -0.01, rounding gives -0.0, and the text becomes "+0.0".
  if (shown == 0) shown = 0;
  const QString number = QString::number(shown, 'f', 1);
  return shown >= 0 ? QStringLiteral("+") + number : number;
}

// Hours are indexes into the list, and a negative entry counts as well because the test is just
// for non-zero. Entries at 10 and 23 widen to 8..23; an entry at 6 alone gives 6..22.
std::optional<HourRange> hourRange(const std::vector<double>& byHour) {
  int first = -1, last = -1;
  for (int h = 0; h < int(byHour.size()); ++h) {
    if (byHour[std::size_t(h)] == 0) continue;
    if (first < 0) first = h;
    last = h;
  }
  if (first < 0) return std::nullopt;
  return HourRange{std::min(8, first), std::max(22, last)};
}

double hourValue(const std::vector<double>& byHour, int hour) {
  return hour >= 0 && hour < int(byHour.size()) ? byHour[std::size_t(hour)] : 0.0;
}

// The first value replaces the initial 0 instead of competing with it, so a list of negative
// values returns a negative top: {-5, -2} gives -2. barHeight treats such a top like 0 and yields
// no bar.
double hourScale(const std::vector<double>& byHour) {
  double top = 0;
  bool any = false;
  for (double v : byHour) {
    top = any ? std::max(top, v) : v;
    any = true;
  }
  return top;
}

// A value of 50 against a highest of 200 gives 35 px. One of 1 against 1000 rounds to 0 and is
// lifted to 3, so a small hour stays visible. The first test also avoids dividing by zero.
int barHeight(double value, double highest) {
  if (value <= 0 || highest <= 0) return 0;
  const int h = int(std::lround(value / highest * kBarMax));
  return std::clamp(h, 3, kBarMax);
}

// The remainder alone would turn midnight and noon into 0, hence the 12: hour 0 reads "12 AM", 12
// reads "12 PM" and 13 reads "1 PM". The ar flag changes just the mark.
QString hourLabel(int hour, bool h24, bool ar) {
  if (h24) return two(hour);
  const int twelve = hour % 12 == 0 ? 12 : hour % 12;
  const QString mark = hour < 12 ? (ar ? QStringLiteral("ص") : QStringLiteral("AM"))
                                 : (ar ? QStringLiteral("م") : QStringLiteral("PM"));
  return QString::number(twelve) + u' ' + mark;
}

// The total is taken after filtering, so shares relate to the kept amounts. With 700, 299.8 and
// 0.2 the total is 1000: the weights are 700, 300 and 1, the percentages 70, 30 and 0. Rounding is
// done per slice, so the weights need not add up to 1000, nor the percentages to 100.
std::vector<MethodShare> methodShares(const std::vector<std::pair<QString, double>>& byMethod) {
  std::vector<MethodShare> out;
  double total = 0;
  for (const auto& [method, amount] : byMethod) {
    // Written as a negation so that NaN is dropped too; it would otherwise spoil the total and the
    // sort order.
    if (!(amount > 0)) continue;
    out.push_back(MethodShare{method, amount});
    total += amount;
  }
  if (total <= 0) return {};
  std::stable_sort(out.begin(), out.end(), [](const MethodShare& a, const MethodShare& b) { return a.amount > b.amount; });
  for (MethodShare& s : out) {
    s.weight = std::clamp(int(std::lround(s.amount / total * 1000)), 1, 1000);
    s.percent = int(std::lround(s.amount / total * 100));
  }
  return out;
}

// The table is built on the first call and reused afterwards. SplitBar and the swatch beside a
// method's name both take their colour from here, which is what ties a line to its slice.
QColor methodColor(const QString& method) {
  static const QHash<QString, QRgb> colors = {
      {QStringLiteral("cash"), 0xFF15803D},     {QStringLiteral("credit_card"), 0xFF94561F},
      {QStringLiteral("applepay"), 0xFF5C6C64}, {QStringLiteral("stcpay"), 0xFF7C3AED},
      {QStringLiteral("tabby"), 0xFF0D9488},    {QStringLiteral("tamara"), 0xFFDB2777},
      {QStringLiteral("transfer"), 0xFF7A4E8C}, {QStringLiteral("credit"), 0xFFB45309},
      {QStringLiteral("balance"), 0xFF1E6A53},  {QStringLiteral("exchange"), 0xFF9333EA},
  };
  if (method == QLatin1String("mada")) return shadeColor(Shade::Brand);
  return QColor::fromRgba(colors.value(method, 0xFF8E9A93));
}

// ---- DashTile -------------------------------------------------------------------------------

DashTile::DashTile(QWidget* icon, const QString& label, QWidget* value, const QString& below, QWidget* parent)
    : QFrame(parent) {
  setRole(this, "card");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(16, 14, 16, 14);
  col->setSpacing(6);
  auto* top = new QHBoxLayout;
  top->setSpacing(8);
  QLabel* name = makeLabel(label, "secondary", this);
  name->setObjectName(QStringLiteral("tileLabel"));
  name->setWordWrap(true);
  top->addWidget(name, 1);
  if (icon) top->addWidget(icon, 0, Qt::AlignTop);
  col->addLayout(top);
  value->setParent(this);
  col->addWidget(value, 0, Qt::AlignLeading);
  // Without a text no label is made and belowLabel() stays null, so its callers have to test it.
  if (!below.isEmpty()) {
    below_ = muted(below, this);
    below_->setObjectName(QStringLiteral("tileBelow"));
    below_->setWordWrap(true);
    col->addWidget(below_);
  }
  // When the tile is given more height than it needs, the stretch takes the surplus and the
  // contents stay at the top.
  col->addStretch(1);
}

// ---- HeroTile -------------------------------------------------------------------------------

HeroTile::HeroTile(const SalesDashboard& d, QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("heroTile"));
  setAttribute(Qt::WA_StyledBackground, false);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(18, 16, 18, 16);
  col->setSpacing(8);
  auto* top = new QHBoxLayout;
  QLabel* label = makeLabel(t(QStringLiteral("net_sales")), nullptr, this);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(shadeColor(Shade::OnDark))));
  top->addWidget(label, 1);
  top->addWidget(new IconView(Icon::TrendUp, Ink(Shade::OnDark), 22, this), 0, Qt::AlignTop);
  col->addLayout(top);
  auto* money = new Money(d.netSales, headingFont(26, 700), false, this);
  money->setObjectName(QStringLiteral("heroAmount"));
  money->setColor(Ink(Qt::white));
  col->addWidget(money, 0, Qt::AlignLeading);
  // p is empty when yesterday's net sales were 0, and the chip then carries a sentence without a
  // number.
  const std::optional<QString> p = vsYesterday(d.netSales, d.netSalesYesterday);
  chip_ = p ? t(QStringLiteral("vs_yesterday"), {{QStringLiteral("p"), ltrRun(*p)}}) : t(QStringLiteral("no_yesterday"));
  QLabel* chip = makeLabel(chip_, nullptr, this);
  chip->setObjectName(QStringLiteral("heroChip"));
  chip->setStyleSheet(QStringLiteral("color: white; background: rgba(255,255,255,40); border-radius: 10px; "
                                     "padding: 3px 10px; font-size: 12px;"));
  col->addWidget(chip, 0, Qt::AlignLeading);
  col->addStretch(1);
}

void HeroTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(rect().topLeft(), rect().bottomRight());
  g.setColorAt(0, shadeColor(Shade::Brand));
  g.setColorAt(1, shadeColor(Shade::BrandDark));
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 18, 18);
  p.fillPath(path, g);
}

// ---- HourChart ------------------------------------------------------------------------------

HourChart::HourChart(std::vector<double> byHour, QWidget* parent)
    : QWidget(parent), byHour_(std::move(byHour)), range_(hourRange(byHour_)), scale_(hourScale(byHour_)) {
  // The initialisers above rely on the order of the fields in the class: byHour_ is filled first,
  // then range_ and scale_ are computed from it. They must read the member and not the parameter,
  // which has been moved from.
  setObjectName(QStringLiteral("hourChart"));
  // Time runs left to right in both languages.
  setLayoutDirection(Qt::LeftToRight);
  setMouseTracking(true);
  if (!range_) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 12, 0, 12);
    QLabel* none = makeLabel(t(QStringLiteral("no_sales_today")), "secondary", this);
    none->setObjectName(QStringLiteral("noSales"));
    none->setLayoutDirection(Language::instance().direction());
    col->addWidget(none);
  }
}

QSize HourChart::sizeHint() const {
  if (!range_) return QWidget::sizeHint();
  return {360, kChartTop + kBarMax + kLabelGap + kLabelHeight};
}

QSize HourChart::minimumSizeHint() const {
  if (!range_) return QWidget::minimumSizeHint();
  return {120, kChartTop + kBarMax + kLabelGap + kLabelHeight};
}

// Needs a range, which the callers check first. A range spans at least 8..22, so count is 15 or
// more. At 300 px width a slot is 20 px, and hour 10 starts at 40.
QRectF HourChart::slot(int hour) const {
  const int count = range_->last - range_->first + 1;
  const double w = double(width()) / count;
  return {w * (hour - range_->first), double(kChartTop), w, double(kBarMax)};
}

// For hour 10 of 8..22 in a 300 px wide chart the slot is centred at 50, and 62% of its 20 px
// gives a bar 12 px wide from x 44. At half the scale it is 70 px high; bars stand on the base at
// 148, so its top is at 78.
QRect HourChart::barRect(int hour) const {
  if (!range_ || hour < range_->first || hour > range_->last) return {};
  const QRectF s = slot(hour);
  const int h = barHeight(hourValue(byHour_, hour), scale_);
  const double bw = std::max(2.0, s.width() * 0.62);
  const int base = kChartTop + kBarMax;
  return QRect(int(std::lround(s.center().x() - bw / 2)), base - h, int(std::lround(bw)), h);
}

void HourChart::paintEvent(QPaintEvent*) {
  if (!range_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int now = QDateTime::currentDateTime().time().hour();
  const bool ar = Language::instance().code() == QLatin1String("ar");
  p.setFont(textFont(10, 500));
  for (int h = range_->first; h <= range_->last; ++h) {
    const QRect bar = barRect(h);
    if (bar.height() > 0) paintBar(p, bar, h == now ? shadeColor(Shade::Brand) : shadeColor(Shade::BrandSoft));
    // Odd hours get no label. The text box is 48 px around the slot's centre, so on a narrow chart
    // it may reach over the neighbouring slots.
    if (h % 2 == 0) {
      const QRectF s = slot(h);
      const QRectF label(s.center().x() - 24, kChartTop + kBarMax + kLabelGap, 48, kLabelHeight);
      p.setPen(QColor::fromRgba(ink::muted));
      p.drawText(label, Qt::AlignHCenter | Qt::AlignTop, hourLabel(h, use24h(), ar));
    }
  }
  // The half pixel centres the 1 px pen on the pixel row just below the bars, which keeps the line
  // sharp under antialiasing.
  p.setPen(QPen(QColor::fromRgba(ink::line), 1));
  p.drawLine(QPointF(0, kChartTop + kBarMax + 0.5), QPointF(width(), kChartTop + kBarMax + 0.5));
}

// The hour is found by slot and not by bar, so an hour with a low bar or none answers over the
// full bar height. Pointing at the labels matches no slot and hides the tip. On an edge shared by
// two slots the earlier hour wins.
bool HourChart::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip && range_) {
    auto* help = static_cast<QHelpEvent*>(e);
    for (int h = range_->first; h <= range_->last; ++h) {
      if (!slot(h).contains(help->pos())) continue;
      const QDateTime start(QDate::currentDate(), QTime(h, 0));
      QToolTip::showText(help->globalPos(), shownTime(start) + QStringLiteral(" · ") + ltrRun(n2(hourValue(byHour_, h))),
                         this);
      return true;
    }
    QToolTip::hideText();
    e->ignore();
    return true;
  }
  return QWidget::event(e);
}

// ---- MethodsSplit ---------------------------------------------------------------------------

namespace {

// The one bar cut into the methods' weights, in the reading direction.
class SplitBar : public QWidget {
public:
  SplitBar(std::vector<MethodShare> shares, QWidget* parent) : QWidget(parent), shares_(std::move(shares)) {
    setObjectName(QStringLiteral("methodsBar"));
    setFixedHeight(14);
  }

protected:
  // The weights are divided by their own sum, since rounding can take it away from 1000; shares_
  // must not be empty, or that sum would be 0. At 200 px width, weights 750 and 250 cover 0..150
  // and 150..200, or 50..200 and 0..50 on a right-to-left screen.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 7, 7);
    p.setClipPath(clip);
    double sum = 0;
    for (const MethodShare& s : shares_) sum += s.weight;
    double at = 0;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (const MethodShare& s : shares_) {
      const double w = width() * s.weight / sum;
      const double x = rtl ? width() - at - w : at;
      // The extra half pixel lets neighbouring slices overlap, so antialiasing leaves no light
      // seam between them.
      p.fillRect(QRectF(x, 0, w + 0.5, height()), methodColor(s.method));
      at += w;
    }
  }

private:
  std::vector<MethodShare> shares_;
};

class Swatch : public QWidget {
public:
  Swatch(QColor color, QWidget* parent) : QWidget(parent), color_(std::move(color)) { setFixedSize(12, 12); }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 3, 3);
    p.fillPath(path, color_);
  }

private:
  QColor color_;
};

}  // namespace

MethodsSplit::MethodsSplit(const std::vector<std::pair<QString, double>>& byMethod, QWidget* parent)
    : QWidget(parent), shares_(methodShares(byMethod)) {
  setObjectName(QStringLiteral("methods"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(10);
  // This also happens for a list that has entries but no amount above 0. Returning here keeps
  // SplitBar from being made without shares.
  if (shares_.empty()) {
    QLabel* none = makeLabel(t(QStringLiteral("no_sales_today")), "secondary", this);
    none->setObjectName(QStringLiteral("noSales"));
    col->addWidget(none);
    return;
  }
  col->addWidget(new SplitBar(shares_, this));
  for (const MethodShare& s : shares_) {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("methodRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(new Swatch(methodColor(s.method), row));
    QLabel* name = makeLabel(methodLabel(s.method), nullptr, row);
    name->setObjectName(QStringLiteral("methodName"));
    line->addWidget(name, 1);
    QLabel* share = makeLabel(ltrRun(QString::number(s.percent) + u'%'), "secondary", row);
    share->setObjectName(QStringLiteral("methodShare"));
    line->addWidget(share);
    auto* money = new Money(s.amount, textFont(13, 600), false, row);
    // The rows have separate layouts and don't know each other's widths. The fixed cell gives the
    // amounts a common column and keeps the percentages before them in line as well.
    auto* cell = new QWidget(row);
    cell->setFixedWidth(112);
    auto* cellRow = new QHBoxLayout(cell);
    cellRow->setContentsMargins(0, 0, 0, 0);
    cellRow->addWidget(money, 0, Qt::AlignTrailing | Qt::AlignVCenter);
    line->addWidget(cell);
    col->addWidget(row);
  }
}

// ---- Best sellers, branches -----------------------------------------------------------------

namespace {

class RankBadge : public QWidget {
public:
  RankBadge(int rank, QWidget* parent) : QWidget(parent), rank_(rank) { setFixedSize(26, 26); }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool first = rank_ == 1;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(path, first ? QColor::fromRgba(kAmberSoft) : QColor::fromRgba(ink::neutralSoft));
    p.setPen(first ? QColor::fromRgba(kAmber) : QColor::fromRgba(ink::secondary));
    p.setFont(textFont(12, 700));
    p.drawText(rect(), Qt::AlignCenter, QString::number(rank_));
  }

private:
  int rank_;
};

// A name of either script, as a line of the screen's direction.
QString nameOf(const QString& ar, const std::optional<QString>& en) {
  return inDirection(isolated(l10n().pick(ar, en.value_or(QString()))), Language::instance().direction());
}

}  // namespace

TopProductsList::TopProductsList(const std::vector<TopProduct>& rows, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("topProducts"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(10);
  if (rows.empty()) {
    QLabel* none = makeLabel(t(QStringLiteral("no_sales_today")), "secondary", this);
    none->setObjectName(QStringLiteral("noSales"));
    col->addWidget(none);
    return;
  }
  // The rows are shown in the order given and are not sorted here. The rank is the position
  // counted from 1, so equal totals still get successive numbers.
  int rank = 0;
  for (const TopProduct& p : rows) {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("topRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    line->addWidget(new RankBadge(++rank, row));
    auto* text = new QVBoxLayout;
    text->setSpacing(0);
    QLabel* name = makeLabel(nameOf(p.name, p.nameEn), nullptr, row);
    name->setObjectName(QStringLiteral("topName"));
    name->setWordWrap(true);  // a long name takes a second line rather than being cut
    text->addWidget(name);
    QLabel* pieces = muted(t(QStringLiteral("pieces"), {{QStringLiteral("n"), fmtQty(p.quantity)}}), row);
    pieces->setObjectName(QStringLiteral("topPieces"));
    text->addWidget(pieces);
    line->addLayout(text, 1);
    line->addWidget(new Money(p.total, textFont(13, 600), false, row), 0, Qt::AlignVCenter);
    col->addWidget(row);
  }
}

namespace {

// The clamp holds the fraction to 0..1 for the life of the bar, so the fill can't run past the
// track, and a negative share shows the bare track.
class FillBar : public QWidget {
public:
  FillBar(double fraction, QWidget* parent) : QWidget(parent), fraction_(std::clamp(fraction, 0.0, 1.0)) {
    setObjectName(QStringLiteral("branchBar"));
    setFixedHeight(6);
  }
  double fraction() const { return fraction_; }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintBar(p, QRectF(rect()), QColor::fromRgba(ink::neutralSoft));
    if (fraction_ <= 0) return;
    const double w = width() * fraction_;
    // The fill grows from the reading side: at 200 px and a fraction of 0.25 it covers 0..50, or
    // 150..200 on a right-to-left screen.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    paintBar(p, QRectF(rtl ? width() - w : 0, 0, w, height()), shadeColor(Shade::Brand));
  }

private:
  double fraction_;
};

}  // namespace

BranchSalesList::BranchSalesList(const std::vector<BranchSales>& rows, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("branches"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(12);
  // Bars are measured against the best branch and not against the sum: totals of 400, 100 and -20
  // give 1, 0.25 and -0.05, which FillBar clamps to 0. When no branch is above 0, best stays 0,
  // nothing is divided and the bars are empty.
  double best = 0;
  for (const BranchSales& b : rows) best = std::max(best, b.total);
  for (const BranchSales& b : rows) {
    auto* block = new QWidget(this);
    block->setObjectName(QStringLiteral("branchRow"));
    auto* v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    auto* line = new QHBoxLayout;
    auto* text = new QVBoxLayout;
    text->setSpacing(0);
    text->addWidget(makeLabel(nameOf(b.name, b.nameEn), nullptr, block));
    text->addWidget(muted(t(QStringLiteral("invoices_n"), {{QStringLiteral("n"), QString::number(b.invoices)}}), block));
    line->addLayout(text, 1);
    line->addWidget(new Money(b.total, textFont(13, 600), false, block), 0, Qt::AlignVCenter);
    v->addLayout(line);
    v->addWidget(new FillBar(best > 0 ? b.total / best : 0, block));
    col->addWidget(block);
  }
}

// ---- Drawers --------------------------------------------------------------------------------

namespace {

QWidget* drawerRow(const DrawerRow& d, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("drawerRow"));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(10);
  const bool open = d.summary.open;
  line->addWidget(open ? new IconBadge(Icon::Till, Ink(kGreen), Ink(kGreenSoft), 34, row)
                       : new IconBadge(Icon::Till, Ink(ink::muted), Ink(ink::neutralSoft), 34, row));
  auto* text = new QVBoxLayout;
  text->setSpacing(0);
  const Qt::LayoutDirection dir = Language::instance().direction();
  QLabel* branch = makeLabel(inDirection(isolated(d.branchName), dir), nullptr, row);
  branch->setWordWrap(true);
  text->addWidget(branch);
  QString state;
  // openedAt is optional and is dereferenced below, so the flag alone is not enough. A missing
  // name goes into the sentence as an empty string.
  if (open && d.summary.openedAt) {
    state = t(QStringLiteral("drawer_opened_by"), {{QStringLiteral("t"), shownTime(*d.summary.openedAt)},
                                                   {QStringLiteral("by"), isolated(d.summary.openedBy.value_or(QString()))}});
  } else {
    state = t(QStringLiteral("drawer_not_opened"));
  }
  QLabel* stateLabel = makeLabel(inDirection(state, dir), nullptr, row);
  stateLabel->setObjectName(QStringLiteral("drawerState"));
  stateLabel->setWordWrap(true);
  stateLabel->setStyleSheet(
      QStringLiteral("color: %1; font-size: 12px;").arg(cssColor(QColor::fromRgba(open ? ink::muted : kAmber))));
  text->addWidget(stateLabel);
  line->addLayout(text, 1);
  if (open) {
    auto* money = new Money(d.summary.expected, textFont(13, 700), false, row);
    money->setObjectName(QStringLiteral("drawerExpected"));
    money->setColor(Ink(kGreen));
    line->addWidget(money, 0, Qt::AlignVCenter);
  }
  return row;
}

}  // namespace

DrawersList::DrawersList(r::Container& container, QString tenantId, QWidget* parent)
    : ConsumerWidget(container, parent), tenantId_(std::move(tenantId)) {
  setObjectName(QStringLiteral("drawers"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  // A failure shows its text without a retry: the section's refresh fetches the drawers again.
  auto* body = new AsyncBody<std::vector<DrawerRow>>([](const std::vector<DrawerRow>& rows) -> QWidget* {
    auto* list = new QWidget;
    auto* v = new QVBoxLayout(list);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    for (const DrawerRow& d : rows) v->addWidget(drawerRow(d, list));
    return list;
  });
  // The class holds the body through its base type, so the header needs no definition of
  // AsyncBody. build casts it back, and the template argument there has to match this one.
  body_ = body;
  col->addWidget(body);
}

void DrawersList::build(r::WidgetRef& ref) {
  // The tenant id is fixed at construction, so successive builds watch the same entry and setValue
  // hands its current state to the one body.
  static_cast<AsyncBody<std::vector<DrawerRow>>*>(body_)->setValue(ref.watch(cashOverviewProvider(tenantId_)));
}

}  // namespace dm
