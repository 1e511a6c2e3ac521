#include "ui/widgets/emerald_panel.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>

#include "core/brand_palette.h"

namespace dm {

EmeraldPanel::EmeraldPanel(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  setAttribute(Qt::WA_StyledBackground, false);
  setAutoFillBackground(false);
}

void EmeraldPanel::setContent(QWidget* child) {
  if (content_) {
    layout_->removeWidget(content_);
    content_->deleteLater();
  }
  content_ = child;
  if (child) layout_->addWidget(child);
}

void EmeraldPanel::setPadding(const QMargins& padding) { layout_->setContentsMargins(padding); }
QMargins EmeraldPanel::padding() const { return layout_->contentsMargins(); }

void EmeraldPanel::setPanelWidth(std::optional<int> width) {
  if (width) setFixedWidth(*width);
  else {
    setMinimumWidth(0);
    setMaximumWidth(QWIDGETSIZE_MAX);
  }
}

void EmeraldPanel::setRadius(std::optional<double> radius) {
  radius_ = radius;
  updateMask();
  update();
}

std::vector<std::pair<QPointF, QPointF>> EmeraldPanel::latticeLines(double w, double h) {
  std::vector<std::pair<QPointF, QPointF>> lines;
  for (double x = -h; x < w + h; x += 26) {
    lines.emplace_back(QPointF(x, 0), QPointF(x + h, h));
    lines.emplace_back(QPointF(x + h, 0), QPointF(x, h));
  }
  return lines;
}

void EmeraldPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = rect();
  QPainterPath shape;
  if (radius_) shape.addRoundedRect(r, *radius_, *radius_);
  else shape.addRect(r);
  p.fillPath(shape, QColor::fromRgba(AppColors::brand()));
  p.setClipPath(shape);
  QColor line = QColor::fromRgba(AppColors::copper());
  line.setAlpha(20);
  p.setPen(QPen(line, 1));
  for (const auto& [a, b] : latticeLines(r.width(), r.height())) p.drawLine(a, b);
}

void EmeraldPanel::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  updateMask();
}

// Children are clipped to the rounded shape through a mask. A mask has hard pixel edges, so it
// is one pixel larger than the shape: the panel's own smoothed edge stays whole, and content
// never shows more than that pixel beyond the curve.
void EmeraldPanel::updateMask() {
  if (!radius_) {
    clearMask();
    return;
  }
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()).adjusted(-1, -1, 1, 1), *radius_ + 1, *radius_ + 1);
  setMask(QRegion(path.toFillPolygon().toPolygon()));
}

}  // namespace dm
