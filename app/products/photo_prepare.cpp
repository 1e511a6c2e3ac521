#include "products/photo_prepare.h"

#include "core/failure.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QImageReader>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

namespace dm {
namespace {
constexpr int kLongest = 600;
constexpr qsizetype kLimit = 524288;
}  // namespace

QByteArray encodeJpeg(const QImage& image, int quality) {
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", quality);
  return out;
}

QByteArray preparePhoto(const QByteArray& bytes, const JpegEncoder& encode) {
  QBuffer input;
  input.setData(bytes);
  input.open(QIODevice::ReadOnly);
  QImageReader reader(&input);
  reader.setDecideFormatFromContent(true);
  reader.setAutoTransform(true);  // the EXIF orientation, so that the result is upright without it
  QImage image = reader.read();
  if (image.isNull()) throw LocalFailure(QStringLiteral("photo_type"));

  if (std::max(image.width(), image.height()) > kLongest)
    image = image.width() < image.height() ? image.scaledToHeight(kLongest, Qt::SmoothTransformation)
                                           : image.scaledToWidth(kLongest, Qt::SmoothTransformation);
  if (image.hasAlphaChannel()) {
    QImage flat(image.size(), QImage::Format_RGB888);
    flat.fill(Qt::white);
    QPainter p(&flat);
    p.drawImage(0, 0, image);
    p.end();
    image = flat;
  }
  int quality = 82;
  QByteArray out = encode(image, quality);
  // The test comes before the quality is lowered, so 34 is the last one tried.
  while (out.size() > kLimit && quality > 40) {
    quality -= 12;
    out = encode(image, quality);
  }
  return out;
}

QCoro::Task<QByteArray> prepareProductPhoto(QByteArray bytes) {
  // Decoding and scaling a large picture would freeze the screen: a worker does it. Its failure
  // comes back as an empty answer, since only QException types cross QtConcurrent as they are.
  const QByteArray copy(bytes.constData(), bytes.size());
  QFuture<std::optional<QByteArray>> working = QtConcurrent::run([copy]() -> std::optional<QByteArray> {
    try {
      const QByteArray out = preparePhoto(copy);
      return QByteArray(out.constData(), out.size());
    } catch (const LocalFailure&) {
      return std::nullopt;
    }
  });
  const std::optional<QByteArray> prepared = co_await std::move(working);
  if (!prepared) throw LocalFailure(QStringLiteral("photo_type"));
  co_return *prepared;
}

}  // namespace dm
