#include "qr_png.h"

#include <QBuffer>
#include <QImage>

#include <zint.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace dm::samples {
namespace {

struct SymbolDeleter {
  void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};

}  // namespace

QByteArray qrPng(const QByteArray& text) {
  std::unique_ptr<zint_symbol, SymbolDeleter> sym(ZBarcode_Create());
  if (!sym) throw std::runtime_error("zint: out of memory");
  sym->symbology = BARCODE_QRCODE;
  sym->input_mode = DATA_MODE;
  sym->option_1 = 2;  // level M
  sym->scale = 2.0f;  // zint's raster draws 2 pixels per module at scale 1
  sym->output_options |= BARCODE_QUIET_ZONES;
  const int rc = ZBarcode_Encode_and_Buffer(sym.get(), reinterpret_cast<const unsigned char*>(text.constData()),
                                            int(text.size()), 0);
  if (rc >= ZINT_ERROR) throw std::runtime_error(std::string("zint: ") + sym->errtxt);

  // zint hands back 3 bytes (RGB) per pixel; the symbol is two-coloured, so one bit per pixel.
  const int w = sym->bitmap_width;
  const int h = sym->bitmap_height;
  QImage img(w, h, QImage::Format_Mono);
  img.setColorCount(2);
  img.setColor(0, qRgb(255, 255, 255));
  img.setColor(1, qRgb(0, 0, 0));
  img.fill(0);  // also the unused bits at the end of each row, which the PNG writer copies
  for (int y = 0; y < h; ++y) {
    const unsigned char* row = sym->bitmap + size_t(y) * size_t(w) * 3;
    for (int x = 0; x < w; ++x) img.setPixel(x, y, row[3 * x] < 128 ? 1 : 0);
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!img.save(&buffer, "PNG")) throw std::runtime_error("cannot write the QR image as PNG");
  return png;
}

}  // namespace dm::samples
