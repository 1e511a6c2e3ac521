// A product picture: bytes at once, a path through the picture provider, the fallback otherwise.

#include "dm/test/async.h"
#include "theme_fixture.h"
#include "ui/widgets/product_photo.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>

namespace dm {
namespace {

namespace r = reactive;
using ProductPhotoTest = test::ThemeTest;

// Encodes a real 4 by 2 picture in memory, so the tests need no file and the bytes are sure to
// decode.
QByteArray png() {
  QImage image(4, 2, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

TEST_F(ProductPhotoTest, BytesPathOrFallback) {
  // The replaced provider knows a single path; every other path gives nullopt, as for a picture
  // that cannot be had.
  r::Container c({productImageProvider.overrideWith(
      [](r::Ref&, const QString& path) -> QCoro::Task<std::optional<QByteArray>> {
        if (path == u"t/p-1.jpg") co_return png();
        co_return std::nullopt;
      })});
  const auto shown = [&](std::optional<QString> path, std::optional<QByteArray> bytes) {
    auto* photo = new ProductPhoto(c, std::move(path), std::move(bytes), new QLabel(QStringLiteral("fb")), 12);
    photo->resize(38, 38);
    photo->show();
    // The result is ignored on purpose: cases that end on the fallback use up the whole 100 ms,
    // and the caller decides which outcome is right.
    test::waitUntil([&] { return photo->showsPicture(); }, std::chrono::milliseconds(100));
    return std::unique_ptr<ProductPhoto>(photo);
  };
  EXPECT_TRUE(shown(std::nullopt, png())->showsPicture());
  EXPECT_TRUE(shown(QStringLiteral("t/p-1.jpg"), std::nullopt)->showsPicture());
  // Kept in a variable because two checks need the same widget alive. Declared after the
  // container, it is destroyed before it.
  const auto missing = shown(QStringLiteral("t/p-2.jpg"), std::nullopt);
  EXPECT_FALSE(missing->showsPicture());
  EXPECT_TRUE(missing->fallback()->isVisible());
  // Bytes that are present but do not decode also end on the fallback.
  EXPECT_FALSE(shown(std::nullopt, QByteArray("not a picture"))->showsPicture());
}

}  // namespace
}  // namespace dm
