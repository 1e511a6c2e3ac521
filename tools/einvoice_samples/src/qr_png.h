#pragma once

#include <QByteArray>

namespace dm::samples {

// The QR code of `text` as a black-and-white PNG: zint's raster output at 4 pixels per module
// with the standard quiet zone of 4 modules, error correction level M. Equal text gives equal
// bytes. Throws std::runtime_error with zint's message when the text does not fit.
QByteArray qrPng(const QByteArray& text);

}  // namespace dm::samples
