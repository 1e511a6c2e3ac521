#pragma once

// A brand-coloured panel with a faint diagonal lattice in the accent colour: the side bar,
// the navigation rail and the sign-in hero. Content goes into contentLayout() (or setContent),
// inside the padding; with a radius the corners are rounded and the content clipped to them.

#include <QMargins>
#include <QWidget>

#include <QPointF>

#include <optional>
#include <utility>
#include <vector>

class QVBoxLayout;

namespace dm {

class EmeraldPanel : public QWidget {
public:
  explicit EmeraldPanel(QWidget* parent = nullptr);

  // Replaces the content with `child` (owned by the panel).
  void setContent(QWidget* child);
  QVBoxLayout* contentLayout() const { return layout_; }
  void setPadding(const QMargins& padding);
  QMargins padding() const;
  // Fixed width, or none to take the width the parent gives.
  void setPanelWidth(std::optional<int> width);
  // Corner radius, or none for square corners (and no clipping).
  void setRadius(std::optional<double> radius);
  std::optional<double> radius() const { return radius_; }

  // The lattice lines for a box of w x h: pairs of end points.
  static std::vector<std::pair<QPointF, QPointF>> latticeLines(double w, double h);

protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

private:
  void updateMask();
  QVBoxLayout* layout_;
  QWidget* content_ = nullptr;
  std::optional<double> radius_;
};

}  // namespace dm
