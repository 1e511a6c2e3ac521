#pragma once

// Turning whatever picture the user picks into the small JPEG a product keeps: upright by its
// EXIF orientation, at most 600 pixels on its longer side, transparency over white, and JPEG
// quality lowered step by step (82, 70, 58, 46, 34) while the result is over 512 KiB.
//
//   const QByteArray jpeg = co_await prepareProductPhoto(fileBytes);   // throws "photo_type"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>

#include <functional>

namespace dm {

// Encodes a picture at a JPEG quality. Tests give their own to see which qualities are tried.
using JpegEncoder = std::function<QByteArray(const QImage& image, int quality)>;
QByteArray encodeJpeg(const QImage& image, int quality);

// The preparation itself, on the calling thread. Throws LocalFailure("photo_type") for bytes
// that no decoder reads.
QByteArray preparePhoto(const QByteArray& bytes, const JpegEncoder& encode = encodeJpeg);

// The same on a worker thread, with copies of the bytes going in and out.
QCoro::Task<QByteArray> prepareProductPhoto(QByteArray bytes);

}  // namespace dm
