// Pictures prepared for a product, from files that ImageMagick and exiftool make at test time:
// sizes, transparency, the EXIF orientation, files that are no picture, and the qualities tried
// while the result is too large (through an encoder that reports its sizes).

#include "products/photo_prepare.h"

#include "core/failure.h"
#include "dm/test/async.h"
#include "offline/image_files.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace dm;

namespace {

class PhotoPrepare : public ::testing::Test {
protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable(QStringLiteral("convert")).isEmpty()) GTEST_SKIP() << "ImageMagick is missing";
    ASSERT_TRUE(dir.isValid());
  }
  // A file made by ImageMagick from its arguments (the output name last).
  QByteArray magick(QStringList args, const QString& name) {
    const QString out = dir.filePath(name);
    args << out;
    QProcess p;
    p.start(QStringLiteral("convert"), args);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
    QFile f(out);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QTemporaryDir dir;
};

QImage decoded(const QByteArray& jpeg) {
  QImage image;
  EXPECT_TRUE(image.loadFromData(jpeg, "JPEG"));
  return image;
}

TEST_F(PhotoPrepare, SizesByTheLongerSide) {
  const std::vector<std::tuple<QString, QSize>> cases = {
      {"4000x3000", {600, 450}}, {"1000x2000", {300, 600}}, {"800x800", {600, 600}},
      {"600x600", {600, 600}},   {"320x200", {320, 200}},   {"601x100", {600, 100}},
  };
  for (const auto& [size, want] : cases) {
    const QByteArray in = magick({"-size", size, "xc:gray", "-quality", "90"}, size + ".jpg");
    const QByteArray out = preparePhoto(in);
    EXPECT_EQ(decoded(out).size(), want) << size.toStdString();
    EXPECT_TRUE(out.startsWith("\xFF\xD8")) << "a JPEG";
  }
}

TEST_F(PhotoPrepare, TransparencyOverWhiteAndTheOrientationApplied) {
  const QByteArray png =
      magick({"-size", "100x100", "xc:none", "-fill", "red", "-draw", "rectangle 0,0 49,99"}, "alpha.png");
  const QImage flat = decoded(preparePhoto(png));
  EXPECT_FALSE(flat.hasAlphaChannel());
  EXPECT_GT(qRed(flat.pixel(20, 50)), 200);
  EXPECT_LT(qGreen(flat.pixel(20, 50)), 60);
  EXPECT_GT(qGreen(flat.pixel(80, 50)), 240) << "transparent parts come out white";
  EXPECT_GT(qBlue(flat.pixel(80, 50)), 240);

  // Taken sideways: stored 200 x 100, red on the left; the tag says turn it a quarter clockwise.
  magick({"-size", "200x100", "xc:red", "-fill", "blue", "-draw", "rectangle 100,0 199,99"}, "side.jpg");
  const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
  if (exiftool.isEmpty()) GTEST_SKIP() << "exiftool is missing";
  QProcess tag;
  tag.start(exiftool, {"-overwrite_original", "-Orientation=6", "-n", dir.filePath("side.jpg")});
  tag.closeWriteChannel();
  ASSERT_TRUE(tag.waitForFinished(60000) && tag.exitCode() == 0);
  QFile side(dir.filePath("side.jpg"));
  ASSERT_TRUE(side.open(QIODevice::ReadOnly));
  const QImage upright = decoded(preparePhoto(side.readAll()));
  ASSERT_EQ(upright.size(), QSize(100, 200));
  EXPECT_GT(qRed(upright.pixel(50, 20)), 200) << "the left side is now on top";
  EXPECT_GT(qBlue(upright.pixel(50, 180)), 200);
}

TEST_F(PhotoPrepare, WhatIsNoPictureFailsWithPhotoType) {
  for (const QByteArray& bytes : {QByteArray("just some text, named photo.jpg"), QByteArray(), QByteArray("\xFF\xD8\xFF")}) {
    try {
      preparePhoto(bytes);
      ADD_FAILURE() << "no failure";
    } catch (const LocalFailure& e) {
      EXPECT_STREQ(e.what(), "photo_type");
    }
  }
  // The same through the worker.
  EXPECT_THROW(test::run(prepareProductPhoto("not a picture")), LocalFailure);
  const QByteArray in = magick({"-size", "900x300", "xc:green"}, "w.png");
  EXPECT_EQ(decoded(test::run(prepareProductPhoto(in))).size(), QSize(600, 200));
}

TEST(PhotoQualities, LoweredWhileTooLargeDownToThirtyFour) {
  QImage image(50, 50, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  const auto encoder = [](std::map<int, qsizetype> sizes, std::vector<int>& tried) {
    return [sizes, &tried](const QImage&, int quality) {
      tried.push_back(quality);
      return QByteArray(sizes.count(quality) ? sizes.at(quality) : 100, 'j');
    };
  };
  std::vector<int> tried;
  EXPECT_EQ(preparePhoto(buffer.data(), encoder({{82, 600000}, {70, 500000}}, tried)).size(), 500000);
  EXPECT_EQ(tried, (std::vector<int>{82, 70}));
  tried.clear();
  EXPECT_EQ(preparePhoto(buffer.data(), encoder({{82, 524288}}, tried)).size(), 524288);
  EXPECT_EQ(tried, (std::vector<int>{82}));
  tried.clear();
  const std::map<int, qsizetype> huge{{82, 900000}, {70, 900000}, {58, 900000}, {46, 900000}, {34, 800000}};
  EXPECT_EQ(preparePhoto(buffer.data(), encoder(huge, tried)).size(), 800000) << "the last one, even when too large";
  EXPECT_EQ(tried, (std::vector<int>{82, 70, 58, 46, 34}));
}

TEST(ImageCache, NamesFilesAndSwallowsFailures) {
  EXPECT_EQ(imageCacheName(QStringLiteral("d0000001/p-1700000000000000.jpg")), u"d0000001_p-1700000000000000.jpg");
  EXPECT_EQ(imageCacheName(QStringLiteral("a b/../c\\d:é.jpg")), u"a_b_.._c_d__.jpg");

  QTemporaryDir dir;
  auto files = createImageFiles(dir.path());
  EXPECT_FALSE(test::run(files->get(QStringLiteral("t/p-1.jpg"))));
  test::run(files->put(QStringLiteral("t/p-1.jpg"), "bytes"));
  EXPECT_EQ(test::run(files->get(QStringLiteral("t/p-1.jpg"))), QByteArray("bytes"));
  // Inside the folder, under the platform's separator, with no temporary file left behind.
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("product_images/t_p-1.jpg"))));
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("product_images/t_p-1.jpg.tmp"))));
#if !defined(_WIN32)  // a backslash separates folders on Windows; on Linux it would be part of a name
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("product_images\\t_p-1.jpg"))));
#endif
  test::run(files->put(QStringLiteral("t/p-1.jpg"), "again"));
  EXPECT_EQ(test::run(files->get(QStringLiteral("t/p-1.jpg"))), QByteArray("again"));
  // Names that would be the folder itself or its parent are never written.
  test::run(files->put(QStringLiteral(".."), "x"));
  EXPECT_FALSE(test::run(files->get(QStringLiteral(".."))));

  // A folder that cannot be made: nothing is kept, nothing fails.
  QFile blocker(dir.filePath(QStringLiteral("blocked")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  auto broken = createImageFiles(dir.filePath(QStringLiteral("blocked")));
  test::run(broken->put(QStringLiteral("t/p-2.jpg"), "bytes"));
  EXPECT_FALSE(test::run(broken->get(QStringLiteral("t/p-2.jpg"))));
}

}  // namespace
