/*
 * Encodes a text as UTF-8 into a QR code with zint and returns it as a black and white greyscale
 * image, or a null image for empty text or a failed encoding.
 */
#include "display/display_qr.h"

#include <zint.h>

#include <memory>

namespace dm {
namespace {

struct SymbolDeleter {
  void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};

}  // namespace

QImage qrModules(const QString& text) {
  const QByteArray data = text.toUtf8();
  if (data.isEmpty()) return {};
  std::unique_ptr<zint_symbol, SymbolDeleter> sym(ZBarcode_Create());
  if (!sym) return {};
  sym->symbology = BARCODE_QRCODE;
  sym->input_mode = DATA_MODE;
  sym->option_1 = 2;  // level M
  sym->scale = 0.5f;  // zint's raster draws 2 pixels per module at scale 1
  const int rc = ZBarcode_Encode_and_Buffer(sym.get(), reinterpret_cast<const unsigned char*>(data.constData()),
                                            int(data.size()), 0);
  // Codes below ZINT_ERROR are warnings and still come with a symbol.
  if (rc >= ZINT_ERROR || !sym->bitmap) return {};
  const int w = sym->bitmap_width;
  const int h = sym->bitmap_height;
  QImage img(w, h, QImage::Format_Grayscale8);
  for (int y = 0; y < h; ++y) {
    // zint packs three bytes per pixel without padding, whereas QImage may pad its lines, hence
    // the copy row by row.
    const unsigned char* row = sym->bitmap + size_t(y) * size_t(w) * 3;
    uchar* out = img.scanLine(y);
    for (int x = 0; x < w; ++x) out[x] = row[3 * x] < 128 ? 0 : 255;
  }
  return img;
}

}  // namespace dm
