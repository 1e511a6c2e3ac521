#pragma once

// Tells that a scrolling list holds more than it shows: over an edge with more behind it, the
// list fades into its ground and a small chevron points that way, so that entries below the
// fold (the side bar's last destinations on a 768-pixel screen) are not taken for missing. The
// hint goes as soon as that edge is reached; the wheel and the entries under it work as before.
//
//   ScrollHint::attach(scroll, Ink(Shade::Brand), Ink(Shade::OnDark));

#include <QPointer>
#include <QWidget>

#include "core/theme.h"

class QAbstractScrollArea;

namespace dm {

class ScrollHint : public QWidget {
  Q_OBJECT
public:
  enum class Edge { Top, Bottom };
  static constexpr int kHeight = 30;

  // Lays a hint over the top and the bottom edge of `area`. `ground`: the colour behind the
  // list; `ink`: the chevron's.
  static void attach(QAbstractScrollArea* area, const Ink& ground, const Ink& ink);
  // The hint over `edge` of `area` (nullptr when none was attached).
  static ScrollHint* of(const QAbstractScrollArea* area, Edge edge);

protected:
  void paintEvent(QPaintEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  ScrollHint(QAbstractScrollArea* area, Edge edge, const Ink& ground, const Ink& ink);
  void follow();
  QPointer<QAbstractScrollArea> area_;
  Edge edge_;
  Ink ground_, ink_;
};

}  // namespace dm
