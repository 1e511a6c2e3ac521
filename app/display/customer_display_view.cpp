/*
 * Shows one frame at a time and animates the step from the last one. setFrame saves the outgoing
 * screen when the screen changes, lays out the sale list and sets the start times of the fade and
 * the scroll. Progress is computed from the clock whenever it is asked for, so the ticker just
 * requests repaints and ends finished animations. A start time of -1 means that the animation is
 * not running.
 */
#include "display/customer_display_view.h"

#include "display/display_images.h"
#include "display/display_qr.h"
#include "dm/clock.h"

#include <QEasingCurve>
#include <QPainter>

#include <algorithm>
#include <chrono>

namespace dm {

CustomerDisplayView::CustomerDisplayView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("CustomerDisplayView"));
  setLayoutDirection(Qt::RightToLeft);
  // Qt does not clear the widget before a paint, so render has to fill the background itself in
  // each of its branches.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // A logo or picture that arrives later shows at once.
  connect(&DisplayImages::instance(), &DisplayImages::ready, this, qOverload<>(&QWidget::update));
}

CustomerDisplayView::~CustomerDisplayView() = default;

std::int64_t CustomerDisplayView::now() const { return defaultClock().elapsedMs(); }

QSizeF CustomerDisplayView::logicalSize() const { return design_ ? QSizeF(*design_) : QSizeF(size()); }

display::Screen CustomerDisplayView::screen() const {
  return frame_ ? display::screenOf(frame_->phase) : display::Screen::idle;
}

DisplayPalette CustomerDisplayView::palette() const {
  return DisplayPalette::of(frame_ ? frame_->settings.theme : QStringLiteral("dark"), AppColors::palette());
}

double CustomerDisplayView::fadeProgress() const {
  if (fadeStart_ < 0) return 1;
  // At 100 ms into the 250 ms fade this gives 0.4; late ticks are held at 1.
  return std::clamp(double(now() - fadeStart_) / kFadeMs, 0.0, 1.0);
}

double CustomerDisplayView::scroll() const {
  if (scrollStart_ < 0) return scrollRest_;
  const double t = std::clamp(double(now() - scrollStart_) / kScrollMs, 0.0, 1.0);
  // The curve is fast first and slow at the end: halfway through the time, a scroll from 0 to 400
  // already stands at 350.
  return scrollFrom_ + (scrollTo_ - scrollFrom_) * QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
}

void CustomerDisplayView::setDesignSize(std::optional<QSize> size) {
  design_ = size;
  relayout();
  update();
}

void CustomerDisplayView::setFrame(const DisplayFrame& frame, std::optional<QByteArray> picture) {
  const std::optional<DisplayFrame> before = frame_;
  // Phases that share a screen follow each other without a fade.
  const bool changesScreen = before && display::screenOf(before->phase) != display::screenOf(frame.phase);
  if (changesScreen) {
    // The old screen fades out as the new one fades in.
    previous_ = Shown{*before, picture_, sale_, scroll(), qr_};
    fadeStart_ = now();
  }
  // Read before the relayout below, which can move the scroll's target and limit and so change the
  // answer.
  const double kept = scroll();
  frame_ = frame;
  picture_ = std::move(picture);
  // The modules are rebuilt only when the text differs, so a frame sent again reuses the image. A
  // missing QR text counts as empty.
  if (frame.qr.value_or(QString()) != qrText_) {
    qrText_ = frame.qr.value_or(QString());
    qr_ = qrText_.isEmpty() ? QImage() : qrModules(qrText_);
  }
  relayout();
  const bool sale = display::screenOf(frame.phase) == display::Screen::sale;
  // Pieces are compared as well as lines: going from 5 to 6 pieces on the same three lines still
  // scrolls, while a mere price change leaves the list where it is.
  const bool listChanged = !before || before->lines.size() != frame.lines.size() || before->pieces() != frame.pieces();
  if (sale && listChanged) {
    // To the newest line, from where the list stood (the top for a new sale screen).
    scrollFrom_ = changesScreen || !before ? 0 : std::min(kept, sale_.maxScroll());
    scrollTo_ = sale_.maxScroll();
    scrollStart_ = now();
    // The resting place is set to the target now, so the list does not jump when the tick clears
    // scrollStart_.
    scrollRest_ = scrollTo_;
  } else {
    scrollStart_ = -1;
    // The list stays where it stood, even if a scroll was under way, but within the new limit: a
    // position of 120 with a limit of 80 becomes 80. Other screens rest at 0.
    scrollRest_ = sale ? std::min(kept, sale_.maxScroll()) : 0;
  }
  // Started even when nothing moves; the first tick then finds both animations idle and stops the
  // ticker.
  animate();
  update();
}

const SaleLayout& CustomerDisplayView::laidOut() const {
  // Layout is caught up here on demand, so the getters and render agree with the current size even
  // if no resize event came.
  if (frame_ && laidOutAt_ != logicalSize()) const_cast<CustomerDisplayView*>(this)->relayout();
  return sale_;
}

void CustomerDisplayView::relayout() {
  if (!frame_) return;
  const QSizeF size = logicalSize();
  laidOutAt_ = size;
  const double s = display::textScale(size.width());
  const double footer = footerHeight(*frame_, size.width(), s);
  sale_.layout(*frame_, QRectF(0, 0, size.width(), std::max(0.0, size.height() - footer)), s, picture_.has_value());
  // A scroll under way heads for the new end of the list, and the resting place is pulled back if
  // the list now fits further up.
  if (scrollStart_ >= 0) scrollTo_ = sale_.maxScroll();
  scrollRest_ = std::min(scrollRest_, sale_.maxScroll());
}

void CustomerDisplayView::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // With a design size the layout does not depend on the widget's size; render scales it instead.
  if (!design_) relayout();
}

void CustomerDisplayView::animate() {
  if (ticker_) return;
  ticker_ = defaultClock().every(std::chrono::milliseconds(16), [this] { tick(); });
}

void CustomerDisplayView::tick() {
  if (fadeStart_ >= 0 && now() - fadeStart_ >= kFadeMs) {
    // Dropping previous_ frees the old screen's picture, layout and QR image once the fade is
    // over.
    fadeStart_ = -1;
    previous_.reset();
  }
  if (scrollStart_ >= 0 && now() - scrollStart_ >= kScrollMs) scrollStart_ = -1;
  update();
  if (fadeStart_ < 0 && scrollStart_ < 0) ticker_.reset();
}

void CustomerDisplayView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  render(p, QRectF(rect()));
}

void CustomerDisplayView::render(QPainter& p, const QRectF& target) {
  (void)laidOut();
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QSizeF logical = design_ ? QSizeF(*design_) : target.size();
  if (design_) {
    p.fillRect(target, palette().background);
    // The smaller ratio keeps the proportions: a 1280 by 800 design in a 640 by 300 box scales by
    // 0.375 to 480 by 300, leaving 80 pixels of background on either side.
    const double k = std::min(target.width() / logical.width(), target.height() / logical.height());
    p.translate(target.center() - QPointF(logical.width() * k / 2, logical.height() * k / 2));
    p.scale(k, k);
  } else {
    p.translate(target.topLeft());
  }
  const QRectF area(QPointF(0, 0), logical);
  if (!frame_) {
    p.fillRect(area, palette().background);
  } else if (previous_ && fading()) {
    const double t = fadeProgress();
    // The old screen goes first and the new one over it: at 0.4 they are drawn with opacities 0.6
    // and 0.4.
    p.setOpacity(1 - t);
    paintFrame(p, area, previous_->frame, previous_->picture, previous_->sale, previous_->scroll, previous_->qr);
    p.setOpacity(t);
    paintFrame(p, area, *frame_, picture_, sale_, scroll(), qr_);
  } else {
    paintFrame(p, area, *frame_, picture_, sale_, scroll(), qr_);
  }
  p.restore();
}

// Everything that belongs to a screen comes in as an argument, not from the members, so the
// outgoing and incoming screens can be drawn by the same code, each with its own theme.
void CustomerDisplayView::paintFrame(QPainter& p, const QRectF& area, const DisplayFrame& frame,
                                     const std::optional<QByteArray>& picture, const SaleLayout& sale, double scroll,
                                     const QImage& qr) {
  DisplayScene scene;
  scene.frame = &frame;
  scene.palette = DisplayPalette::of(frame.settings.theme, AppColors::palette());
  scene.scale = display::textScale(area.width());
  if (display::showsLogo(frame)) scene.logo = DisplayImages::instance().logo(*frame.logo);
  if (picture && frame.settings.showPhotos) scene.picture = DisplayImages::instance().picture(*picture);
  scene.qr = qr;

  p.fillRect(area, scene.palette.background);
  // The footer is measured as in relayout, from the same width and scale, so the content area
  // matches the one the sale list was laid out for.
  const double footer = footerHeight(frame, area.width(), scene.scale);
  const QRectF content(area.left(), area.top(), area.width(), area.height() - footer);
  switch (display::screenOf(frame.phase)) {
    case display::Screen::idle: paintIdle(p, content, scene); break;
    case display::Screen::sale: sale.paint(p, scene, scroll); break;
    case display::Screen::done: paintDone(p, content, scene); break;
  }
  if (footer > 0) paintFooter(p, QRectF(area.left(), content.bottom(), area.width(), footer), scene);
}

}  // namespace dm
