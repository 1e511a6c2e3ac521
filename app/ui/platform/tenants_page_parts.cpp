/*
 * Shows the counter tiles and the list area, which share one TenantsView held in
 * tenantsViewProvider. A click on a tile or on the clear button only updates that view, and both
 * widgets watch it in build, where they read their TenantIndex again. The index itself arrives
 * through setIndex; a null one is shown as zero counts and an empty list. Each build reads the
 * clock once and uses that instant for all its counts or rows.
 */
#include "ui/platform/tenants_page_parts.h"

#include "core/l10n.h"
#include "dm/clock.h"
#include "ui/platform/platform_providers.h"
#include "ui/widgets/common.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTextLayout>
#include <QVBoxLayout>

namespace dm {
namespace {

// Colours as ARGB with full alpha. Amber is not a tile's own colour: SummaryTile::color puts it
// over the resting one.
constexpr QRgb kGreen = 0xFF15803D, kPurple = 0xFF7C3AED, kGrey = 0xFF5C6C64, kRed = 0xFFC0392B, kAmber = 0xFFB45309;

Icon tileGlyph(Quick q) {
  switch (q) {
    case Quick::All:
      return Icon::Store;
    case Quick::Active:
      return Icon::Verified;
    case Quick::NewMonth:
      return Icon::NewLabel;
    case Quick::Idle:
      return Icon::Moon;
    case Quick::Zatca:
      return Icon::LongReceipt;
    case Quick::Stopped:
      return Icon::Block;
  }
  // Reached only by a value outside the enumeration. Without a default case, compilers can warn
  // when a new Quick has no glyph.
  return Icon::Store;
}

QColor tileColor(Quick q) {
  switch (q) {
    case Quick::All:
      return shadeColor(Shade::Brand);
    case Quick::Active:
      return QColor::fromRgba(kGreen);
    case Quick::NewMonth:
      return QColor::fromRgba(kPurple);
    // Grey is the resting colour of the two alert tiles; they leave it once their count is above
    // 0.
    case Quick::Idle:
    case Quick::Zatca:
      return QColor::fromRgba(kGrey);
    case Quick::Stopped:
      return QColor::fromRgba(kRed);
  }
  return QColor::fromRgba(kGrey);
}

}  // namespace

// ---- SummaryTile ------------------------------------------------------------------------------

SummaryTile::SummaryTile(const TileSpec& spec, QWidget* parent) : QAbstractButton(parent), spec_(spec) {
  setObjectName(QStringLiteral("tile:") + QString::fromLatin1(spec.key));
  setCursor(Qt::PointingHandCursor);
  // The tile takes keyboard focus by Tab but not by a mouse click.
  setFocusPolicy(Qt::TabFocus);
}

// Runs on every build of StoreTiles, including the one after a language change, which is why the
// translated accessible name is set again here. The visible label is looked up in paintEvent, so
// update() is enough to refresh it.
void SummaryTile::setState(int count, bool selected) {
  count_ = count;
  selected_ = selected;
  setAccessibleName(t(QString::fromLatin1(spec_.key)));
  update();
}

QColor SummaryTile::color() const {
  if (spec_.alert && count_ > 0) return QColor::fromRgba(kAmber);
  return tileColor(spec_.quick);
}

QSize SummaryTile::sizeHint() const { return {120, StoreTiles::kTileHeight}; }

void SummaryTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Qt::LayoutDirection dir = layoutDirection();
  const QColor c = color();
  // Half of the 1.5 px selected outline falls outside its path, so the box is inset by 0.75 to
  // keep the whole stroke within the widget.
  const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
  if (selected_) {
    // The selected fill is the tile's own colour at 12 percent, so an alert tile in amber also
    // gets an amber tint.
    QColor soft = c;
    soft.setAlphaF(0.12);
    p.setBrush(soft);
    p.setPen(QPen(c, 1.5));
  } else {
    p.setBrush(QColor::fromRgba(ink::surface));
    p.setPen(QPen(QColor::fromRgba(ink::line), 1));
  }
  p.drawRoundedRect(box, 14, 14);

  const auto vis = [&](const QRect& r) { return QStyle::visualRect(dir, rect(), r); };
  const int pad = 12;
  paintIcon(p, vis(QRect(pad, pad, 22, 22)), tileGlyph(spec_.quick), c, dir);
  const QFont countFont = headingFont(24, 700);
  p.setFont(countFont);
  p.setPen(count_ == 0 ? QColor::fromRgba(ink::muted) : QColor::fromRgba(ink::text));
  const int align = int(QStyle::visualAlignment(dir, Qt::AlignLeft | Qt::AlignVCenter));
  p.drawText(vis(QRect(pad, pad + 26, width() - 2 * pad, 32)), align, QString::number(count_));

  // The label on at most two lines.
  const QFont labelFont = textFont(12.5);
  const QFontMetrics fm(labelFont);
  p.setFont(labelFont);
  p.setPen(QColor::fromRgba(ink::secondary));
  // The layout only finds where the label breaks; the lines are drawn afterwards with drawText, so
  // the second can be cut with an ellipsis.
  QTextLayout layout(t(QString::fromLatin1(spec_.key)), labelFont);
  QTextOption option;
  option.setTextDirection(dir);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setAlignment(Qt::Alignment(align));
  layout.setTextOption(option);
  const int textWidth = width() - 2 * pad;
  layout.beginLayout();
  QStringList lines;
  const QString text = layout.text();
  for (int i = 0; i < 2; ++i) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(textWidth);
    // The second line takes all the text that is left, not just its own part. A label that would
    // wrap as A, B, C becomes "A" and "B C", and the latter is elided if too wide. A label that
    // fits on one line ends the loop at the invalid second line.
    QString part = text.mid(line.textStart(), i == 1 ? -1 : line.textLength()).trimmed();
    if (i == 1) part = fm.elidedText(part, Qt::ElideRight, textWidth);
    lines << part;
  }
  layout.endLayout();
  // The count's box ends at 12 + 26 + 32 = 70, so the label starts at 72 and has 40 px of the 112
  // px tile for its two lines.
  int y = pad + 60;
  for (const QString& line : lines) {
    p.drawText(vis(QRect(pad, y, textWidth, fm.height())), align, line);
    y += fm.height();
  }
}

// ---- StoreTiles ----------------------------------------------------------------------------

StoreTiles::StoreTiles(reactive::Container& container, QWidget* parent) : ConsumerWidget(container, parent) {
  setObjectName(QStringLiteral("storeTiles"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Makes a parent layout ask heightForWidth, as the number of tile rows depends on the width.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  for (std::size_t i = 0; i < kTiles.size(); ++i) {
    auto* tile = new SummaryTile(kTiles[i], this);
    tiles_[i] = tile;
    const Quick quick = kTiles[i].quick;
    // Clicking the tile in force goes back to all stores, through TenantsView::toggled. The filter
    // is captured by value because the slot outlives the loop.
    connect(tile, &QAbstractButton::clicked, this, [this, quick] {
      ref().read(tenantsViewProvider.notifier()).update([quick](TenantsView v) { return v.toggled(quick); });
    });
  }
  connect(&Language::instance(), &Language::changed, this, [this] { rebuildNow(); });
}

// The index is a plain member that build doesn't watch, so the rebuild has to be asked for.
void StoreTiles::setIndex(std::shared_ptr<const TenantIndex> index) {
  index_ = std::move(index);
  rebuildNow();
}

// Searches by filter because tiles_ follows the order of kTiles, which differs from that of Quick.
// Gives null when no tile has the filter.
SummaryTile* StoreTiles::tile(Quick quick) const {
  for (SummaryTile* t : tiles_)
    if (t->spec().quick == quick) return t;
  return nullptr;
}

void StoreTiles::build(reactive::WidgetRef& ref) {
  const TenantsView view = ref.watch(tenantsViewProvider);
  const QDateTime now = defaultClock().now().toLocalTime();
  const std::array<int, 6> counts = index_ ? index_->counts(now) : std::array<int, 6>{};
  // The counts are indexed by Quick, not by the tile's place: the third tile is NewMonth and reads
  // counts[3], while counts[2] belongs to Stopped.
  for (SummaryTile* tile : tiles_)
    tile->setState(counts[std::size_t(tile->spec().quick)], view.quick == tile->spec().quick);
}

// Rounds the rows up and puts 8 px between them. A width of 600 fits 4 to a row, so (6 + 3) / 4 =
// 2 rows and 2 * 112 + 8 = 232 px; at 1000 one row of 112 is enough.
int StoreTiles::heightForWidth(int width) const {
  const int perRow = tilesPerRow(width);
  const int rows = (int(kTiles.size()) + perRow - 1) / perRow;
  return rows * kTileHeight + (rows - 1) * 8;
}

// Before the widget has a width, 1000 is assumed, which gives the one-row height.
QSize StoreTiles::sizeHint() const { return {1000, heightForWidth(width() > 0 ? width() : 1000)}; }

void StoreTiles::resizeEvent(QResizeEvent* e) {
  ConsumerWidget::resizeEvent(e);
  place();
}

void StoreTiles::changeEvent(QEvent* e) {
  ConsumerWidget::changeEvent(e);
  // The tiles start on the reading side: a language switch lays them out again.
  if (e->type() == QEvent::LayoutDirectionChange) place();
}

// Sets each tile's place from its number, then mirrors it for right-to-left. At a width of 600 a
// tile is 144 wide; the last one (i = 5) is in row 1, column 1, so at x 152 and y 120, or x 304
// when mirrored.
void StoreTiles::place() {
  const int w = width();
  const int perRow = tilesPerRow(w);
  const int tw = tileWidth(w);
  const Qt::LayoutDirection dir = layoutDirection();
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    const int row = int(i) / perRow, col = int(i) % perRow;
    const QRect r(col * (tw + 8), row * (kTileHeight + 8), tw, kTileHeight);
    tiles_[i]->setGeometry(QStyle::visualRect(dir, rect(), r));
  }
  const int h = heightForWidth(w);
  // Changing the height causes another resize and so another call here. The width is then the
  // same, the height already matches, and the chain stops.
  if (minimumHeight() != h) setFixedHeight(h);
}

// ---- TenantListArea ---------------------------------------------------------------------------

TenantListArea::TenantListArea(reactive::Container& container, std::function<void(const QString&)> onOpen,
                               QWidget* parent)
    : ConsumerWidget(container, parent) {
  setObjectName(QStringLiteral("tenantListArea"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  showingRow_ = new QWidget(this);
  auto* row = new QHBoxLayout(showingRow_);
  row->setContentsMargins(4, 0, 0, 0);
  showing_ = makeLabel(QString(), "muted", showingRow_);
  showing_->setObjectName(QStringLiteral("showing"));
  clear_ = makeButton(QString(), "text", std::nullopt, showingRow_);
  clear_->setIcon(makeIcon(Icon::FilterOff, Ink(Shade::AccentDark)));
  clear_->setObjectName(QStringLiteral("clearFilter"));
  // Only the quick filter is reset; the search text and the sort stay as chosen.
  connect(clear_, &QPushButton::clicked, this, [this] {
    ref().read(tenantsViewProvider.notifier()).update([](TenantsView v) {
      v.quick = Quick::All;
      return v;
    });
  });
  row->addWidget(showing_, 1);
  row->addWidget(clear_);
  column->addWidget(showingRow_);

  card_ = new QFrame(this);
  card_->setObjectName(QStringLiteral("tenantCard"));
  setRole(card_, "card");
  auto* cardColumn = new QVBoxLayout(card_);
  cardColumn->setContentsMargins(0, 4, 0, 4);
  model_ = new TenantListModel(this);
  view_ = new TenantListView(model_, card_);
  // Clicks become store identifiers here, so the receiver needs no row numbers, which shift with
  // every search. An empty onOpen makes clicks do nothing.
  connect(view_, &QListView::clicked, this, [this, onOpen = std::move(onOpen)](const QModelIndex& i) {
    if (onOpen && i.isValid()) onOpen(model_->data(i, TenantListModel::IdRole).toString());
  });
  cardColumn->addWidget(view_);
  column->addWidget(card_);

  none_ = makeLabel(QString(), "secondary", this);
  none_->setObjectName(QStringLiteral("noStores"));
  none_->setAlignment(Qt::AlignCenter);
  none_->setContentsMargins(0, 32, 0, 32);
  column->addWidget(none_);
  connect(&Language::instance(), &Language::changed, this, [this] { rebuildNow(); });
}

void TenantListArea::setIndex(std::shared_ptr<const TenantIndex> index) {
  index_ = std::move(index);
  rebuildNow();
}

// The same `now` picks the rows and goes to the model with them, so a row let through by the idle
// filter also shows its idle pill.
void TenantListArea::build(reactive::WidgetRef& ref) {
  const TenantsView view = ref.watch(tenantsViewProvider);
  const QDateTime now = defaultClock().now().toLocalTime();
  std::vector<int> rows = index_ ? index_->visible(view, now) : std::vector<int>();
  const int all = index_ ? int(index_->size()) : 0;
  // Taken now because `rows` is moved into the model further down.
  const int shown = int(rows.size());
  // The line appears only when something is hidden; with no stores at all, 0 equals 0 and it stays
  // away.
  showingRow_->setVisible(shown != all);
  showing_->setText(t(QStringLiteral("pd_showing"), {{QStringLiteral("n"), shown}, {QStringLiteral("m"), all}}));
  clear_->setText(t(QStringLiteral("pd_clear")));
  // When only the search narrows the list, the line shows without this button, which would have no
  // filter to clear.
  clear_->setVisible(view.quick != Quick::All);
  model_->setRows(index_, std::move(rows), now);
  card_->setVisible(shown > 0);
  none_->setText(t(QStringLiteral("no_stores")));
  // The opposite of the card's condition, so either the rows or this text is shown, not both.
  none_->setVisible(shown == 0);
  view_->viewport()->update();
}

}  // namespace dm
