#pragma once

// Tells that a scrolling list holds more than it shows: over an edge with more behind it, the
// list fades into its ground and a small chevron points that way, so that entries past the
// fold (the side bar's last destinations on a 768-pixel screen, the till's last category chips
// at 1024) are not taken for missing. The hint goes as soon as that edge is reached; the wheel
// and the entries under it work as before.
//
//   ScrollHint::attach(scroll, Ink(Shade::Brand), Ink(Shade::OnDark));

#include <QPointer>
#include <QWidget>

#include "core/theme.h"

class QAbstractScrollArea;
class QScrollBar;

namespace dm {

class ScrollHint : public QWidget {
  Q_OBJECT
public:
  enum class Edge { Top, Bottom, Left, Right };
  static constexpr int kDepth = 30;

  // Lays a hint over both edges of `area` across `orientation` (top and bottom, or left and
  // right). `ground`: the colour behind the list; `ink`: the chevron's.
  static void attach(QAbstractScrollArea* area, const Ink& ground, const Ink& ink,
                     Qt::Orientation orientation = Qt::Vertical);
  // The hint over `edge` of `area` (nullptr when none was attached).
  static ScrollHint* of(const QAbstractScrollArea* area, Edge edge);

protected:
  void paintEvent(QPaintEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  ScrollHint(QAbstractScrollArea* area, Edge edge, const Ink& ground, const Ink& ink);
  QScrollBar* bar() const;
  bool vertical() const { return edge_ == Edge::Top || edge_ == Edge::Bottom; }
  void follow();
  QPointer<QAbstractScrollArea> area_;
  Edge edge_;
  Ink ground_, ink_;
};

}  // namespace dm
