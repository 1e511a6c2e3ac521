#include "ui/widgets/qr_view.h"

#include <zint.h>

#include <QPainter>

#include <cmath>
#include <memory>

namespace dm {
namespace {

struct SymbolDeleter {
  void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};

constexpr int kQuietModules = 4;

}  // namespace

std::vector<std::vector<bool>> qrModules(const QString& text) {
  std::unique_ptr<zint_symbol, SymbolDeleter> symbol(ZBarcode_Create());
  if (!symbol || text.isEmpty()) return {};
  symbol->symbology = BARCODE_QRCODE;
  symbol->input_mode = UNICODE_MODE;
  symbol->option_1 = 2;  // error correction level M
  symbol->show_hrt = 0;
  const QByteArray bytes = text.toUtf8();
  const int rc = ZBarcode_Encode_and_Buffer_Vector(symbol.get(), reinterpret_cast<const unsigned char*>(bytes.constData()),
                                                   int(bytes.size()), 0);
  if (rc >= ZINT_ERROR || !symbol->vector || symbol->width <= 0 || symbol->rows <= 0) return {};
  // The vector output is a set of dark rectangles, each one or more whole modules; read them
  // back onto the module grid so the drawing can snap every module to whole pixels.
  const int n = symbol->width;
  const double unit = double(symbol->vector->width) / n;
  std::vector<std::vector<bool>> grid(std::size_t(symbol->rows), std::vector<bool>(std::size_t(n), false));
  for (const zint_vector_rect* r = symbol->vector->rectangles; r; r = r->next) {
    const int x0 = int(std::lround(r->x / unit)), y0 = int(std::lround(r->y / unit));
    const int x1 = int(std::lround((r->x + r->width) / unit)), y1 = int(std::lround((r->y + r->height) / unit));
    for (int y = std::max(0, y0); y < std::min(symbol->rows, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(n, x1); ++x) grid[std::size_t(y)][std::size_t(x)] = true;
  }
  return grid;
}

QrView::QrView(const QString& text, int side, QWidget* parent) : QWidget(parent), side_(side) {
  setFixedSize(side, side);
  setText(text);
}

void QrView::setText(const QString& text) {
  text_ = text;
  modules_ = qrModules(text);
  update();
}

void QrView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  const int n = int(modules_.size());
  if (n == 0) return;
  // Whole pixels per module, the code centred with at least the quiet zone around it.
  const int total = n + 2 * kQuietModules;
  const int module = std::max(1, std::min(width(), height()) / total);
  const int drawn = module * n;
  const int left = (width() - drawn) / 2, top = (height() - drawn) / 2;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      if (modules_[std::size_t(y)][std::size_t(x)]) p.fillRect(left + x * module, top + y * module, module, module, Qt::black);
}

}  // namespace dm
