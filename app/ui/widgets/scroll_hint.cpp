/*
 * Overlays the edges of a scroll area with a fade and a chevron while more content lies beyond
 * them. Hints are made in pairs as children of the area, and each follows its scroll bar and the
 * area's own events. Every such signal leads to one routine that recomputes visibility and
 * geometry, and painting depends only on the edge, the size and the two colours.
 */
#include "ui/widgets/scroll_hint.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>

#include "ui/widgets/icons.h"

#include <algorithm>

namespace dm {

namespace {
// These object names are also the key by which `of` finds a hint again.
const char* nameOf(ScrollHint::Edge edge) {
  switch (edge) {
    case ScrollHint::Edge::Top: return "scrollHintTop";
    case ScrollHint::Edge::Bottom: return "scrollHintBottom";
    case ScrollHint::Edge::Left: return "scrollHintLeft";
    case ScrollHint::Edge::Right: return "scrollHintRight";
  }
  return "";
}
}  // namespace

ScrollHint::ScrollHint(QAbstractScrollArea* area, Edge edge, const Ink& ground, const Ink& ink)
    : QWidget(area), area_(area), edge_(edge), ground_(ground), ink_(ink) {
  setObjectName(QLatin1String(nameOf(edge)));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  connect(bar(), &QScrollBar::valueChanged, this, [this] { follow(); });
  // Content that grows or shrinks can change what lies beyond an edge without moving the value, so
  // the range is watched too.
  connect(bar(), &QScrollBar::rangeChanged, this, [this] { follow(); });
  area->installEventFilter(this);
  follow();
}

void ScrollHint::attach(QAbstractScrollArea* area, const Ink& ground, const Ink& ink, Qt::Orientation orientation) {
  const bool vertical = orientation == Qt::Vertical;
  // Hints are made in pairs, so testing one edge is enough. A repeated call does nothing, and the
  // first colours stay.
  if (of(area, vertical ? Edge::Bottom : Edge::Right)) return;
  new ScrollHint(area, vertical ? Edge::Top : Edge::Left, ground, ink);
  new ScrollHint(area, vertical ? Edge::Bottom : Edge::Right, ground, ink);
}

ScrollHint* ScrollHint::of(const QAbstractScrollArea* area, Edge edge) {
  // Direct children only, so a hint of a scroll area nested inside this one is not taken for its
  // own.
  return area->findChild<ScrollHint*>(QLatin1String(nameOf(edge)), Qt::FindDirectChildrenOnly);
}

QScrollBar* ScrollHint::bar() const {
  return vertical() ? area_->verticalScrollBar() : area_->horizontalScrollBar();
}

void ScrollHint::follow() {
  if (!area_) return;
  const QScrollBar* b = bar();
  // When everything fits, minimum equals maximum, both flags are true and both hints hide.
  const bool atStart = b->value() <= b->minimum(), atEnd = b->value() >= b->maximum();
  // A sideways list in a right-to-left screen starts at its right edge.
  const bool rtl = area_->layoutDirection() == Qt::RightToLeft;
  bool more = false;
  switch (edge_) {
    case Edge::Top: more = !atStart; break;
    case Edge::Bottom: more = !atEnd; break;
    case Edge::Left: more = rtl ? !atEnd : !atStart; break;
    case Edge::Right: more = rtl ? !atStart : !atEnd; break;
  }
  const QRect port = area_->viewport()->geometry();
  if (vertical()) {
    // At most a third of the viewport: 60 pixels high gives 20 instead of 30. QRect's bottom() is
    // the last row inside, hence the + 1: rows 0 to 299 put a 30-pixel hint at 270.
    const int h = std::min(kDepth, port.height() / 3);
    setGeometry(port.left(), edge_ == Edge::Top ? port.top() : port.bottom() - h + 1, port.width(), h);
  } else {
    const int w = std::min(kDepth + 10, port.width() / 3);
    setGeometry(edge_ == Edge::Left ? port.left() : port.right() - w + 1, port.top(), w, port.height());
  }
  setVisible(more);
  if (more) raise();
}

bool ScrollHint::eventFilter(QObject* watched, QEvent* event) {
  if (watched == area_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show ||
                           event->type() == QEvent::LayoutDirectionChange))
    follow();
  // False passes the event on, so the area still handles it.
  return false;
}

void ScrollHint::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The ground's own colour at zero alpha, so only the opacity changes along the fade.
  QColor clear = ground_.color();
  clear.setAlpha(0);
  // From clear over the list to the ground at the edge.
  QLinearGradient fade;
  switch (edge_) {
    case Edge::Top: fade = QLinearGradient(0, height(), 0, 0); break;
    case Edge::Bottom: fade = QLinearGradient(0, 0, 0, height()); break;
    case Edge::Left: fade = QLinearGradient(width(), 0, 0, 0); break;
    case Edge::Right: fade = QLinearGradient(0, 0, width(), 0); break;
  }
  fade.setColorAt(0, clear);
  // Solid from here to the edge: on a depth of 30 the last 7.5 pixels, behind the chevron's outer
  // part.
  fade.setColorAt(0.75, ground_.color());
  fade.setColorAt(1, ground_.color());
  p.fillRect(rect(), fade);
  // The chevron at the edge, pointing at what is behind it.
  const double s = 16;
  QRectF box(width() / 2.0 - s / 2, height() / 2.0 - s / 2, s, s);
  if (edge_ == Edge::Top) box.moveTop(2);
  if (edge_ == Edge::Bottom) box.moveBottom(height() - 2);
  if (edge_ == Edge::Left) box.moveLeft(2);
  if (edge_ == Edge::Right) box.moveRight(width() - 2);
  p.translate(box.center());
  // The icon points down and positive angles turn clockwise, so 90 points left and -90 right.
  // Moving the origin to the box's centre first makes it turn in place.
  p.rotate(edge_ == Edge::Top ? 180 : edge_ == Edge::Left ? 90 : edge_ == Edge::Right ? -90 : 0);
  paintIcon(p, QRectF(-s / 2, -s / 2, s, s), Icon::ChevronDown, ink_.color());
}

}  // namespace dm
