#pragma once

// The customer display's screen for one frame: idle, sale or thanks by the frame's phase, in
// the frame's colour scheme, with the footer bar below. A change of screen fades over 250 ms; a
// sale frame with more or fewer lines or pieces scrolls the list to its end over 200 ms. The
// settings card's preview lays it out at a fixed size and scales the picture to its box.
//
//   auto* view = new CustomerDisplayView(parent);
//   view->setFrame(frame, pictureBytes);   // pictureBytes: the frame's "photo", when received

#include "display/display_frame.h"
#include "display/display_parts.h"
#include "display/display_style.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QWidget>

#include <memory>
#include <optional>

namespace dm {

class TimerHandle;

class CustomerDisplayView : public QWidget {
public:
  static constexpr int kFadeMs = 250;
  static constexpr int kScrollMs = 200;

  explicit CustomerDisplayView(QWidget* parent = nullptr);
  ~CustomerDisplayView() override;

  void setFrame(const DisplayFrame& frame, std::optional<QByteArray> picture = std::nullopt);
  const std::optional<DisplayFrame>& frame() const { return frame_; }
  const std::optional<QByteArray>& picture() const { return picture_; }
  // Lays the screens out at `size` and scales them uniformly into the widget (the preview).
  void setDesignSize(std::optional<QSize> size);
  // The size the screens are laid out at.
  QSizeF logicalSize() const;

  // Paints the current picture into `target` (benchmarks, screenshots).
  void render(QPainter& p, const QRectF& target);

  // State, for tests.
  display::Screen screen() const;
  DisplayPalette palette() const;
  bool wide() const { return laidOut().wide(); }
  bool fading() const { return fadeStart_ >= 0; }
  double fadeProgress() const;
  double scroll() const;
  double maxScroll() const { return laidOut().maxScroll(); }
  const SaleLayout& saleLayout() const { return laidOut(); }

protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

private:
  struct Shown {
    DisplayFrame frame;
    std::optional<QByteArray> picture;
    SaleLayout sale;
    double scroll = 0;
    QImage qr;
  };
  void relayout();
  // The sale layout for the size the screens have now (a hidden widget hears of no resize).
  const SaleLayout& laidOut() const;
  void tick();
  void animate();
  void paintFrame(QPainter& p, const QRectF& area, const DisplayFrame& frame, const std::optional<QByteArray>& picture,
                  const SaleLayout& sale, double scroll, const QImage& qr);
  std::int64_t now() const;

  std::optional<DisplayFrame> frame_;
  std::optional<QByteArray> picture_;
  SaleLayout sale_;
  QSizeF laidOutAt_;
  std::optional<QSize> design_;
  // Fading out: the screen before the change.
  std::optional<Shown> previous_;
  std::int64_t fadeStart_ = -1;
  // Scrolling to the end.
  double scrollFrom_ = 0, scrollTo_ = 0;
  std::int64_t scrollStart_ = -1;
  double scrollRest_ = 0;
  // The QR modules of the frame's QR text.
  QString qrText_;
  QImage qr_;
  std::unique_ptr<TimerHandle> ticker_;
};

}  // namespace dm
