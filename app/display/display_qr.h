#pragma once

// The e-invoice's QR code as the thanks screen draws it: one pixel per module, no quiet zone of
// its own (the screen's white box gives the border), error correction level M.

#include <QImage>
#include <QString>

namespace dm {

// A black-on-white image of the code, or a null image when the text cannot be encoded.
QImage qrModules(const QString& text);

}  // namespace dm
