#include "ui/widgets/combo_box.h"

#include "core/theme.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/window_rules.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QStylePainter>

#include <algorithm>

namespace dm {

namespace {
constexpr int kChevron = 16;
}

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent) {
  // Rows drawn as list rows by the style sheet: the menu-like rows Qt draws for a styled box come
  // out wider than the list and are cut at its edge.
  setItemDelegate(new QStyledItemDelegate(this));
  // The list may be as long as the window: no entry is left to scroll for while there is room.
  setMaxVisibleItems(1000);
}

void ComboBox::showPopup() {
  view()->setIconSize(iconSize());  // the entries' icons as the box shows the chosen one's
  QComboBox::showPopup();
  QAbstractItemView* list = view();
  QWidget* popup = list->window();
  if (!popup || popup == window()) return;
  int rows = 0;
  for (int i = 0; i < count(); ++i) rows += std::max(list->sizeHintForRow(i), 1);
  const QMargins frame = popup->contentsMargins(), inner = list->contentsMargins();
  const int chrome = 2 * list->frameWidth();
  const int wantedHeight = rows + chrome + inner.top() + inner.bottom() + frame.top() + frame.bottom();
  const int wantedWidth = list->sizeHintForColumn(modelColumn()) + chrome + inner.left() + inner.right() +
                          frame.left() + frame.right() + 2;

  const QRect area = popupArea(window());
  const QRect box(mapToGlobal(QPoint(0, 0)), size());
  QRect g = popup->geometry();
  const int w = std::min(std::max(width(), wantedWidth), area.width());
  const int h = std::min(wantedHeight, area.height());
  // As wide as its widest entry, growing away from the box's start.
  if (layoutDirection() == Qt::RightToLeft)
    g.setLeft(box.right() - w + 1);
  else
    g.setLeft(box.left());
  g.setWidth(w);
  g.setHeight(h);
  if (box.bottom() + h <= area.bottom())
    g.moveTop(box.bottom() + 1);
  else if (box.top() - h >= area.top())
    g.moveBottom(box.top() - 1);
  else
    g.moveTop(std::clamp(box.bottom() + 1 - h, area.top(), area.bottom() - h + 1));
  g.moveLeft(std::clamp(g.left(), area.left(), std::max(area.left(), area.right() - w + 1)));
  if (g != popup->geometry()) popup->setGeometry(g);
  list->scrollTo(list->currentIndex(), QAbstractItemView::EnsureVisible);
}

QString ComboBox::elided(const QStyleOptionComboBox& opt) const {
  QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
  int width = field.width();
  if (!opt.currentIcon.isNull()) width -= opt.iconSize.width() + 4;
  return fontMetrics().elidedText(opt.currentText, Qt::ElideRight, std::max(0, width));
}

QString ComboBox::shownText() const {
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  return elided(opt);
}

void ComboBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  painter.setPen(palette().color(QPalette::Text));
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  painter.drawComplexControl(QStyle::CC_ComboBox, opt);
  if (!isEditable()) {
    const QString whole = opt.currentText;
    opt.currentText = elided(opt);
    // A cut entry can still be read in full from its tool tip; a tip of the caller's own stays.
    const QString tip = opt.currentText == whole ? QString() : whole;
    if (toolTip() == shownTip_ && toolTip() != tip) {
      setToolTip(tip);
      shownTip_ = tip;
    }
  }
  painter.drawControl(QStyle::CE_ComboBoxLabel, opt);

  const QRect arrow = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, this);
  if (arrow.isEmpty()) return;
  const QRectF box(QPointF(arrow.center()) - QPointF(kChevron / 2.0, kChevron / 2.0), QSizeF(kChevron, kChevron));
  painter.setRenderHint(QPainter::Antialiasing);
  paintIcon(painter, box, Icon::ChevronDown, QColor::fromRgba(isEnabled() ? ink::secondary : ink::muted));
}

}  // namespace dm
