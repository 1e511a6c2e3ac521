/*
 * Turns a list of positions in a shared TenantIndex into painted rows. setRows takes the index,
 * the positions and an instant together, and the delegate asks rowView for a row's texts and pills
 * each time it paints, so ages and flags are all read against that one stored instant. The view
 * shows no scroll bars: when the model resets or the width changes, it passes the width to the
 * delegate and fixes its own height to fit every row. Painting, size hint and view height must
 * agree on narrow or wide, so all three go through the delegate's static functions.
 */
#include "ui/platform/tenant_list_model.h"

#include "core/l10n.h"
#include "ui/platform/platform_wording.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/icons.h"

#include <QPainter>
#include <QResizeEvent>
#include <QStyle>

namespace dm {
namespace {

constexpr int kPad = 16, kBadge = 40, kGap = 12, kChevron = 20, kPillGap = 6;

struct MetaItem {
  Icon glyph;
  QString text;
};

// One line of small grey items from `x` (logical, left to right) within `width`; the item that
// runs out of room is cut with an ellipsis and the rest dropped.
void paintMeta(QPainter& p, const QRect& area, Qt::LayoutDirection dir, int x, int y, int width,
               const std::vector<MetaItem>& items) {
  const QFont font = textFont(12.5);
  const QFontMetrics fm(font);
  const QColor grey = QColor::fromRgba(ink::secondary);
  const QColor iconGrey = QColor::fromRgba(ink::muted);
  const int end = x + width;
  p.setFont(font);
  for (const MetaItem& item : items) {
    // An item needs its 14 px icon, a 4 px gap and about three average characters. With less room
    // the loop ends, so no icon is left standing without readable text.
    if (x + 14 + 4 + fm.averageCharWidth() * 3 > end) break;
    // Positions run left to right and are mirrored inside the whole row, so the first item sits on
    // the reading side in either direction.
    paintIcon(p, QStyle::visualRect(dir, area, QRect(x, y + 2, 14, 14)), item.glyph, iconGrey, dir);
    x += 18;
    const int room = end - x;
    const QString text = fm.elidedText(item.text, Qt::ElideRight, room);
    const int w = std::min(room, fm.horizontalAdvance(text));
    p.setPen(grey);
    p.drawText(QStyle::visualRect(dir, area, QRect(x, y, w + 1, 18)),
               int(QStyle::visualAlignment(dir, Qt::AlignLeft | Qt::AlignVCenter)), text);
    x += w + 16;
  }
}

}  // namespace

// ---- TenantListModel --------------------------------------------------------------------------

TenantListModel::TenantListModel(QObject* parent) : QAbstractListModel(parent) {
  // Row texts are made while painting, so announcing changed data is enough to show the new
  // language. An empty model is skipped because it has no first or last index to name.
  connect(&Language::instance(), &Language::changed, this, [this] {
    if (!rows_.empty()) emit dataChanged(index(0), index(int(rows_.size()) - 1));
  });
}

// The index is compared by pointer, so a newly built one resets the model even if its stores are
// equal. `index` may be null only when `rows` is empty, since store() and rowView() dereference
// it.
void TenantListModel::setRows(std::shared_ptr<const TenantIndex> index, std::vector<int> rows, const QDateTime& now) {
  const bool same = index == index_ && rows == rows_;
  now_ = now;
  if (same) {
    // Same stores in the same order: only the ages may read differently.
    if (!rows_.empty()) emit dataChanged(this->index(0), this->index(int(rows_.size()) - 1));
    return;
  }
  // Positions mean something only together with their own index, so both are swapped inside one
  // reset. Ending the reset also makes the view fit its height to the new row count.
  beginResetModel();
  index_ = std::move(index);
  rows_ = std::move(rows);
  endResetModel();
}

int TenantListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

// Goes from row to position to store; at() throws std::out_of_range on a bad row. Don't keep the
// reference across setRows, which may release the index.
const AdminTenant& TenantListModel::store(int row) const {
  return index_->stores().at(std::size_t(rows_.at(std::size_t(row))));
}

// Serves only the name and the identifier; the other texts in a row reach the delegate through
// rowView.
QVariant TenantListModel::data(const QModelIndex& i, int role) const {
  if (!i.isValid() || i.row() >= int(rows_.size())) return {};
  const AdminTenant& s = store(i.row());
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return s.name;
  if (role == IdRole) return s.id;
  return {};
}

TenantRowView TenantListModel::rowView(int row) const {
  // The index's own checks take this position, not the row: with rows_ {4, 2}, row 0 must ask
  // isIdle(4).
  const int pos = rows_.at(std::size_t(row));
  const AdminTenant& s = index_->stores().at(std::size_t(pos));
  const L10n l = l10n();
  TenantRowView v;
  v.id = s.id;
  v.name = s.name;
  // An empty address counts as none, so the row doesn't start with a mail icon and no text.
  if (s.ownerEmail && !s.ownerEmail->isEmpty()) v.email = *s.ownerEmail;
  v.staff = l.t(QStringLiteral("tenant_members"), {{QStringLiteral("n"), s.membersCount}});
  v.branches = l.t(QStringLiteral("tenant_branches"), {{QStringLiteral("n"), s.branchesCount}});
  const auto last = s.lastActiveAt();
  v.lastActive = last ? l.t(QStringLiteral("pd_last_active"), {{QStringLiteral("t"), detail::ago(l, *last, now_)}})
                      : l.t(QStringLiteral("pd_never_active"));
  v.invoices = l.t(QStringLiteral("pd_invoices_n"), {{QStringLiteral("n"), s.invoicesCount}});

  // A cancelled store gets the neutral tone, although the Stopped filter groups it with the
  // suspended ones.
  const Tone status = s.status == QLatin1String("active")      ? Tone::Good
                      : s.status == QLatin1String("suspended") ? Tone::Bad
                                                               : Tone::Neutral;
  // The status goes first because a narrow row drops pills from the end when they don't fit. Its
  // text key is built from the status: "active" looks up "st_active".
  v.pills.push_back({l.t(QStringLiteral("st_") + s.status), status, std::nullopt});
  // The pill tells how long the silence has lasted: last active 20 days ago gives a span of
  // 1,728,000,000 ms. A store with no activity gets the "no sale" text instead, as there is
  // nothing to count from.
  if (index_->isIdle(pos, now_)) {
    const QString text =
        last ? l.t(QStringLiteral("pd_idle_pill"), {{QStringLiteral("t"), detail::span(l, last->msecsTo(now_))}})
             : l.t(QStringLiteral("pd_no_sale_pill"));
    v.pills.push_back({text, Tone::Warning, Icon::Moon});
  }
  if (index_->zatcaNeedsLook(pos, now_))
    v.pills.push_back({l.t(QStringLiteral("pd_zatca_pill")), Tone::Bad, Icon::LongReceipt});
  return v;
}

// ---- TenantRowDelegate ------------------------------------------------------------------------

QSize TenantRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  // The view treats all rows as equally tall, so this must depend on the list's width alone and
  // not on the row's content.
  return {width_, rowHeight(width_)};
}

void TenantRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The cast holds only while the view sits directly on a TenantListModel; a proxy model in
  // between would break it.
  const auto* model = static_cast<const TenantListModel*>(index.model());
  const TenantRowView row = model->rowView(index.row());
  const Qt::LayoutDirection dir = option.direction;
  const QRect area = option.rect;
  const auto vis = [&](const QRect& r) { return QStyle::visualRect(dir, area, r); };
  const bool isNarrow = narrow(area.width());

  // The same painter goes on to other rows, so the pen, brush, font and direction set here must be
  // undone by the restore at the end.
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  p->setLayoutDirection(dir);
  if (option.state & QStyle::State_MouseOver) p->fillRect(area, QColor::fromRgba(ink::page));
  if (index.row() + 1 < model->rowCount())
    p->fillRect(QRect(area.left() + kPad, area.bottom(), area.width() - 2 * kPad, 1), QColor::fromRgba(ink::line));

  const int top = area.top() + 14;
  int x = area.left() + kPad;
  // The shop badge in the brand's colours.
  const QRect badge = vis(QRect(x, top, kBadge, kBadge));
  p->setPen(Qt::NoPen);
  p->setBrush(shadeColor(Shade::BrandSoft));
  p->drawRoundedRect(QRectF(badge), 0.32 * kBadge, 0.32 * kBadge);
  paintIcon(*p, QRectF(badge).adjusted(10, 10, -10, -10), Icon::Store, shadeColor(Shade::Brand), dir);

  // The chevron at the end, pointing forward in the reading direction.
  paintIcon(*p, vis(QRect(area.right() - kPad - kChevron, area.center().y() - kChevron / 2, kChevron, kChevron)),
            Icon::ChevronForward, QColor::fromRgba(ink::muted), dir);

  const int textLeft = x + kBadge + kGap;
  int textRight = area.right() - kPad - kChevron - kGap;

  // Pills: at the end of a wide row, under the texts of a narrow one.
  std::vector<QSize> sizes;
  // Gaps count only between pills: widths of 60 and 80 make 60 + 80 + 6 = 146.
  int pillsWidth = 0;
  for (const auto& pill : row.pills) {
    sizes.push_back(pillSize(pill.text, pill.glyph.has_value()));
    pillsWidth += sizes.back().width() + (sizes.size() > 1 ? kPillGap : 0);
  }
  if (!isNarrow) {
    int px = textRight - pillsWidth;
    for (std::size_t i = 0; i < row.pills.size(); ++i) {
      const QRect r(px, area.center().y() - sizes[i].height() / 2, sizes[i].width(), sizes[i].height());
      paintPill(*p, vis(r), row.pills[i].text, row.pills[i].tone, row.pills[i].glyph, dir);
      px += sizes[i].width() + kPillGap;
    }
    // The texts give up the pills' width and one gap. In a 1000 px row starting at 0, textRight is
    // 951; pills of 146 start at 805 and leave the texts 68 to 793.
    textRight -= pillsWidth + kGap;
  } else {
    int px = textLeft;
    for (std::size_t i = 0; i < row.pills.size(); ++i) {
      // The first pill that would reach past the text column ends the line, even if a later one
      // were short enough.
      if (px + sizes[i].width() > textRight) break;
      const QRect r(px, top + 70, sizes[i].width(), sizes[i].height());
      paintPill(*p, vis(r), row.pills[i].text, row.pills[i].tone, row.pills[i].glyph, dir);
      px += sizes[i].width() + kPillGap;
    }
  }

  // Wide pills can push textRight left of textLeft. A width of 0 then makes paintMeta draw
  // nothing.
  const int textWidth = std::max(0, textRight - textLeft);
  const QFont nameFont = textFont(15, 600);
  p->setFont(nameFont);
  p->setPen(QColor::fromRgba(ink::text));
  p->drawText(vis(QRect(textLeft, top, textWidth, 22)),
              int(QStyle::visualAlignment(dir, Qt::AlignLeft | Qt::AlignVCenter)),
              QFontMetrics(nameFont).elidedText(row.name, Qt::ElideRight, textWidth));

  std::vector<MetaItem> second;
  // The address leads the line, so the counts are the first to be dropped when room runs out.
  // ltrRun keeps it reading left to right in a right-to-left language.
  if (row.email) second.push_back({Icon::Mail, ltrRun(*row.email)});
  second.push_back({Icon::People, row.staff});
  second.push_back({Icon::Store, row.branches});
  paintMeta(*p, area, dir, textLeft, top + 26, textWidth, second);
  paintMeta(*p, area, dir, textLeft, top + 47, textWidth,
            {{Icon::History, row.lastActive}, {Icon::LongReceipt, row.invoices}});
  p->restore();
}

// ---- TenantListView ---------------------------------------------------------------------------

TenantListView::TenantListView(TenantListModel* model, QWidget* parent) : QListView(parent) {
  setObjectName(QStringLiteral("tenantList"));
  // setItemDelegate doesn't take ownership, so the view is made the delegate's parent to have it
  // deleted in time.
  delegate_ = new TenantRowDelegate(this);
  setModel(model);
  setItemDelegate(delegate_);
  setUniformItemSizes(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSelectionMode(QAbstractItemView::NoSelection);
  setFocusPolicy(Qt::NoFocus);
  // Rows are tinted under the pointer, which needs move events without a pressed button.
  setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_Hover);
  viewport()->setCursor(Qt::PointingHandCursor);
  setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
  // Only changes in the number of rows need a new height; dataChanged leaves it alone. These
  // connections come after setModel, so the base view has handled a reset before fitRows runs.
  connect(model, &QAbstractItemModel::modelReset, this, &TenantListView::fitRows);
  connect(model, &QAbstractItemModel::rowsInserted, this, &TenantListView::fitRows);
  connect(model, &QAbstractItemModel::rowsRemoved, this, &TenantListView::fitRows);
}

// The delegate must know the width before the items are laid out, because sizeHint reads it. Ten
// rows take 880 px at a width of 1000 and 1160 px at 600; no rows give a height of 0.
void TenantListView::fitRows() {
  delegate_->setWidth(viewport()->width());
  const int rows = model() ? model()->rowCount() : 0;
  setFixedHeight(rows * TenantRowDelegate::rowHeight(viewport()->width()));
  doItemsLayout();
}

void TenantListView::resizeEvent(QResizeEvent* e) {
  QListView::resizeEvent(e);
  // fitRows changes the height, which brings another resize event; testing the width alone keeps
  // that from calling it again.
  if (e->size().width() != e->oldSize().width()) fitRows();
}

}  // namespace dm
