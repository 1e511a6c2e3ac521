#include "ui/widgets/scroll_hint.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>

#include "ui/widgets/icons.h"

#include <algorithm>

namespace dm {

ScrollHint::ScrollHint(QAbstractScrollArea* area, Edge edge, const Ink& ground, const Ink& ink)
    : QWidget(area), area_(area), edge_(edge), ground_(ground), ink_(ink) {
  setObjectName(edge == Edge::Top ? QStringLiteral("scrollHintTop") : QStringLiteral("scrollHintBottom"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  QScrollBar* bar = area->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this, [this] { follow(); });
  connect(bar, &QScrollBar::rangeChanged, this, [this] { follow(); });
  area->installEventFilter(this);
  follow();
}

void ScrollHint::attach(QAbstractScrollArea* area, const Ink& ground, const Ink& ink) {
  if (of(area, Edge::Bottom)) return;
  new ScrollHint(area, Edge::Top, ground, ink);
  new ScrollHint(area, Edge::Bottom, ground, ink);
}

ScrollHint* ScrollHint::of(const QAbstractScrollArea* area, Edge edge) {
  for (ScrollHint* h : area->findChildren<ScrollHint*>(QString(), Qt::FindDirectChildrenOnly))
    if (h->edge_ == edge) return h;
  return nullptr;
}

void ScrollHint::follow() {
  if (!area_) return;
  const QScrollBar* bar = area_->verticalScrollBar();
  const bool more = edge_ == Edge::Top ? bar->value() > bar->minimum() : bar->value() < bar->maximum();
  const QRect port = area_->viewport()->geometry();
  const int h = std::min(kHeight, port.height() / 3);
  setGeometry(port.left(), edge_ == Edge::Top ? port.top() : port.bottom() - h + 1, port.width(), h);
  setVisible(more);
  if (more) raise();
}

bool ScrollHint::eventFilter(QObject* watched, QEvent* event) {
  if (watched == area_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) follow();
  return false;
}

void ScrollHint::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor clear = ground_.color();
  clear.setAlpha(0);
  const bool bottom = edge_ == Edge::Bottom;
  QLinearGradient fade(0, bottom ? 0 : height(), 0, bottom ? height() : 0);
  fade.setColorAt(0, clear);
  fade.setColorAt(0.75, ground_.color());
  fade.setColorAt(1, ground_.color());
  p.fillRect(rect(), fade);
  const double s = 16;
  const QRectF box(width() / 2.0 - s / 2, bottom ? height() - s - 2 : 2, s, s);
  // The chevron points at the edge with more behind it.
  p.translate(box.center());
  if (!bottom) p.rotate(180);
  paintIcon(p, QRectF(-s / 2, -s / 2, s, s), Icon::ChevronDown, ink_.color());
}

}  // namespace dm
