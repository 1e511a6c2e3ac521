#include "ui/sales/qr_modules.h"

#include <zint.h>

#include <memory>

namespace dm {

namespace {
struct SymbolDeleter {
  void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};
}  // namespace

QrModules qrModules(const QByteArray& text) {
  QrModules out;
  if (text.isEmpty()) return out;
  std::unique_ptr<zint_symbol, SymbolDeleter> sym(ZBarcode_Create());
  if (!sym) return out;
  sym->symbology = BARCODE_QRCODE;
  sym->input_mode = DATA_MODE;
  sym->option_1 = 2;  // level M
  const int rc = ZBarcode_Encode(sym.get(), reinterpret_cast<const unsigned char*>(text.constData()), int(text.size()));
  if (rc >= ZINT_ERROR || sym->rows <= 0 || sym->rows != sym->width) return out;
  out.size = sym->rows;
  out.cells.resize(size_t(out.size) * size_t(out.size));
  // Each encoded row holds its modules one bit each, the first module in the lowest bit.
  for (int r = 0; r < out.size; ++r)
    for (int c = 0; c < out.size; ++c)
      out.cells[size_t(r) * size_t(out.size) + size_t(c)] = (sym->encoded_data[r][c >> 3] >> (c & 7)) & 1;
  return out;
}

}  // namespace dm
