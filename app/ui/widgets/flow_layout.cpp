/*
 * Arranges items in rows that break when the width runs out. One routine, doLayout, does all the
 * arithmetic: heightForWidth runs it as a measurement, setGeometry runs it again and moves the
 * items, so the height promised and the rows shown agree. Items that report themselves empty, such
 * as hidden widgets, take neither width nor a gap. sizeHint describes everything on a single row,
 * minimumSize just the largest item.
 */
#include "ui/widgets/flow_layout.h"

#include <QGuiApplication>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace dm {

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing)
    : QLayout(parent), hSpacing_(hSpacing), vSpacing_(vSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items: takeAt removes one from the list and hands it over, so each is
// deleted once.
FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::takeAt(int index) {
  // Null past the end is what stops loops such as the destructor's.
  if (index < 0 || index >= items_.size()) return nullptr;
  return items_.takeAt(index);
}

int FlowLayout::heightForWidth(int width) const { return doLayout(QRect(0, 0, width, 0), false); }

// Every item may end up on a row of its own, so the largest one sets the minimum; the height of
// the wrapped rows comes from heightForWidth.
QSize FlowLayout::minimumSize() const {
  QSize size;
  for (QLayoutItem* item : items_)
    if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
  int w = 0, h = 0, n = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize s = item->sizeHint();
    // A gap goes before each item but the first: widths 50 and 30 with spacing 8 give 88.
    w += s.width() + (n++ ? hSpacing_ : 0);
    h = std::max(h, s.height());
  }
  const QMargins m = contentsMargins();
  return {w + m.left() + m.right(), h + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  doLayout(rect, true);
}

int FlowLayout::doLayout(const QRect& rect, bool apply) const {
  const QMargins m = contentsMargins();
  const QRect area = rect.marginsRemoved(m);
  const int avail = std::max(1, area.width());
  const Qt::LayoutDirection dir = parentWidget() ? parentWidget()->layoutDirection() : QGuiApplication::layoutDirection();

  struct Placed {
    QLayoutItem* item;
    int width;
    int height;
  };
  std::vector<std::vector<Placed>> rows(1);
  int rowWidth = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    // Both bounds are cut to the row, so an item may go below its own minimum: hint 150 and
    // minimum 120 in a row of 100 give 100.
    const int w = std::clamp(item->sizeHint().width(), std::min(item->minimumSize().width(), avail),
                             std::min(item->maximumSize().width(), avail));
    const int needed = rows.back().empty() ? w : rowWidth + hSpacing_ + w;
    // The first item of a row is placed without this test, so a wide item can't leave an empty row
    // before it.
    if (!rows.back().empty() && needed > avail) {
      rows.emplace_back();
      rowWidth = w;
    } else {
      rowWidth = needed;
    }
    // Wrapping text grows taller when narrowed, so the height is asked for at the width just
    // chosen.
    const int h = item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height();
    rows.back().push_back({item, w, h});
  }

  int y = area.top();
  bool firstRow = true;
  for (const auto& row : rows) {
    if (row.empty()) continue;
    if (!firstRow) y += vSpacing_;
    firstRow = false;
    int used = 0, height = 0;
    for (const Placed& p : row) {
      used += p.width;
      height = std::max(height, p.height);
    }
    const int n = int(row.size());
    // With 4 items and 11 pixels free, the three gaps grow by 4, 4 and 3.
    const int free = avail - used - hSpacing_ * (n - 1);
    int x = area.left();
    for (int i = 0; i < n; ++i) {
      const Placed& p = row[size_t(i)];
      // x runs from left to right throughout; visualRect mirrors the finished rectangle within the
      // area for right-to-left screens.
      if (apply) p.item->setGeometry(QStyle::visualRect(dir, area, QRect(x, y, p.width, p.height)));
      x += p.width + hSpacing_;
      // Space between: the free width is shared among the gaps, the remainder to the first ones.
      if (spaceBetween_ && n > 1 && free > 0) x += free / (n - 1) + (i < free % (n - 1) ? 1 : 0);
    }
    y += height;
  }
  return y - area.top() + m.top() + m.bottom();
}

}  // namespace dm
