#pragma once

// A QR code as its grid of dark and light modules, for drawing it as squares at any size.
//
//   const QrModules qr = qrModules("DMQ:...");   // qr.size x qr.size modules
//   if (qr.dark(row, col)) painter.fillRect(...);

#include <QByteArray>

#include <vector>

namespace dm {

struct QrModules {
  int size = 0;  // modules per side; 0 when the text could not be encoded
  std::vector<bool> cells;
  bool dark(int row, int col) const { return cells[size_t(row) * size_t(size) + size_t(col)]; }
};

// Error correction level M, without a quiet zone; the text is taken as UTF-8 bytes.
QrModules qrModules(const QByteArray& text);

}  // namespace dm
