#pragma once

// QR codes and linear barcodes drawn as vector rectangles from libzint, so that they stay sharp
// at any printer resolution.
//
//   NodePtr code = qrCode("DMQ:" + id, 64);                          // 64 pt square, level L
//   NodePtr bars = barcode(Symbology::Ean13, "6281234567895", digits);  // fills the box it gets

#include "dm/docs/layout.h"

#include <QString>

#include <stdexcept>

namespace dm::docs {

// A text the symbology cannot hold (a wrong EAN-13 check digit, letters outside Code 128's set).
struct BarcodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A square QR code of `side` points, error correction level L, black modules, no text under it.
// Throws BarcodeError when the text cannot be encoded.
NodePtr qrCode(const QString& text, double side);

enum class Symbology { Ean13, Code128 };

// Bars filling the width and height they are given, the human-readable text under them in
// `digits` with no extra gap (EAN-13: the usual three groups, the first outside the bars).
// Throws BarcodeError when the text cannot be encoded (Code 128 takes ISO 8859-1 only).
NodePtr barcode(Symbology symbology, const QString& text, TextStyle digits);

}  // namespace dm::docs
