#include "ui/widgets/qr_view.h"

#include "display/display_qr.h"

#include <QPainter>

#include <algorithm>

namespace dm {
namespace {
constexpr int kQuietModules = 4;
}

QrView::QrView(const QString& text, int side, QWidget* parent) : QWidget(parent), side_(side) {
  setFixedSize(side, side);
  setText(text);
}

void QrView::setText(const QString& text) {
  text_ = text;
  modules_ = text.isEmpty() ? QImage() : qrModules(text);
  update();
}

void QrView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  const int n = modules_.width();
  if (n == 0) return;
  // Whole pixels per module, the code centred with at least the quiet zone around it; drawn
  // without smoothing so every module stays a sharp square.
  const int module = std::max(1, std::min(width(), height()) / (n + 2 * kQuietModules));
  const int drawn = module * n;
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  p.drawImage(QRect((width() - drawn) / 2, (height() - drawn) / 2, drawn, drawn), modules_);
}

}  // namespace dm
