#pragma once

// The painted screens of the customer display: idle, sale (header, line list and summary),
// thanks, and the footer bar, all laid out right to left in the display's colours. They paint
// what display_style decides; the view (customer_display_view) chooses the screen, fades between
// screens and scrolls the line list.

#include "display/display_frame.h"
#include "display/display_style.h"

#include <QImage>
#include <QRectF>

#include <optional>
#include <vector>

class QPainter;

namespace dm {

// What one screen is painted from.
struct DisplayScene {
  const DisplayFrame* frame = nullptr;
  DisplayPalette palette;
  double scale = 1;               // the text scale
  std::optional<QImage> picture;  // the last item's picture, decoded
  std::optional<QImage> logo;     // the store logo, once fetched
  QImage qr;                      // the QR code's modules (thanks screen), or null
};

// The footer bar's height at this width, 0 without a footer text.
double footerHeight(const DisplayFrame& frame, double width, double scale);
void paintFooter(QPainter& p, const QRectF& bar, const DisplayScene& scene);

void paintIdle(QPainter& p, const QRectF& area, const DisplayScene& scene);
void paintDone(QPainter& p, const QRectF& area, const DisplayScene& scene);

// The sale screen's geometry for one frame and size; the list's rows are measured once here,
// so that painting and scrolling touch only the rows in view.
class SaleLayout {
public:
  void layout(const DisplayFrame& frame, const QRectF& area, double scale, bool hasPicture);
  bool wide() const { return wide_; }
  // The list's own height beyond its viewport (0 when it fits).
  double maxScroll() const;
  QRectF viewport() const { return viewport_; }
  QRectF summary() const { return summary_; }
  const std::vector<double>& rowHeights() const { return rows_; }
  void paint(QPainter& p, const DisplayScene& scene, double scroll) const;

private:
  void paintHeader(QPainter& p, const DisplayScene& scene) const;
  void paintRows(QPainter& p, const DisplayScene& scene, double scroll) const;
  void paintSummary(QPainter& p, const DisplayScene& scene) const;
  double summaryFixedHeight(const DisplayFrame& f, double width) const;

  bool wide_ = false;
  double s_ = 1;
  double pad_ = 0;
  QRectF pane_, header_, viewport_, summary_;
  std::vector<double> rows_;
  double listHeight_ = 0;
};

}  // namespace dm
