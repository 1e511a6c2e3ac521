#include "ui/widgets/combo_box.h"

#include "core/theme.h"
#include "ui/widgets/icons.h"

#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace dm {

namespace {
constexpr int kChevron = 16;
}

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent) {}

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
