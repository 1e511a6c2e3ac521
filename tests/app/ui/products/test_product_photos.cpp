// Product pictures through the device's cache: a picture seen once shows after a restart with
// the backend gone, without a request; a failed download gives the fallback and is tried again
// 45 s later (on a fake clock).

#include "catalogue_fixture.h"

#include "offline/image_files.h"
#include "ui/widgets/product_photo.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

namespace dm {
namespace {

using test::waitUntil;

const QString kWaterPicture = QStringLiteral("d0000001-0000-4000-8000-000000000001/p-water.jpg");

struct ProductPhotosTest : test::CatalogueFixture {
  // Belongs to the fixture rather than to the application, so the saved pictures outlast a
  // root.reset() inside a test. Each test gets a new, empty directory.
  QTemporaryDir appData;
  void SetUp() override {
    CatalogueFixture::SetUp();
    ImageFiles::setInstance(createImageFiles(appData.path()));
  }
  void TearDown() override {
    // Cleared here because appData is deleted after TearDown, when the fixture is destroyed; the
    // instance must not outlive its directory.
    ImageFiles::setInstance(nullptr);
    CatalogueFixture::TearDown();
  }
  // Counts the picture requests that reached the backend, whether they succeeded or failed, since
  // the request log was last cleared.
  int downloads() {
    int n = 0;
    for (const Json& r : server->requestLog())
      n += r.value("method", "") == "GET" && r.value("path", "").find("/product-images/") != std::string::npos;
    return n;
  }
};

TEST_F(ProductPhotosTest, APictureSeenOnceShowsAfterARestartWithoutTheBackend) {
  signedIn(QStringLiteral("owner@demo.dunmora.test"), QStringLiteral("Demo-Owner-2026"));
  const std::optional<QByteArray> first = test::run(c().future(productImageProvider(kWaterPicture)));
  // A JPEG begins with the bytes FF D8, so this tells a real picture from an error body.
  ASSERT_TRUE(first && first->startsWith("\xFF\xD8"));
  EXPECT_EQ(downloads(), 1);
  EXPECT_TRUE(QFile::exists(QDir(appData.path()).filePath(QStringLiteral("product_images/") + imageCacheName(kWaterPicture))));

  // The backend gone, the application started again: the picture comes from the device.
  server->stop();
  // The window and the local store are closed before startApp, so what the second run shows cannot
  // come from the first run's memory. From here on the container to use is the returned one.
  root.reset();
  LocalStore::close();
  reactive::Container& again = startApp();
  auto* photo = new ProductPhoto(again, kWaterPicture, std::nullopt, new QLabel(QStringLiteral("fallback")), 12);
  std::unique_ptr<ProductPhoto> owner(photo);
  photo->resize(38, 38);
  photo->show();
  EXPECT_TRUE(waitUntil([&] { return photo->showsPicture(); }));
  // Compares the whole content, not just that some picture was found; first is known to hold a
  // value from the check above.
  EXPECT_EQ(test::run(again.future(productImageProvider(kWaterPicture))), first);
}

TEST_F(ProductPhotosTest, AFailedDownloadShowsTheFallbackAndIsTriedAgainAfterFortyFiveSeconds) {
  FakeClock& clock = useFakeClock();
  signedIn(QStringLiteral("owner@demo.dunmora.test"), QStringLiteral("Demo-Owner-2026"));
  server->clearLog();
  // Only the next picture request gets the 503; the retry further down is answered normally.
  server->script(Json{{"procedure", "storage:product-images"}, {"error", {{"status", 503}, {"body", {{"error", "down"}}}}}});
  auto* photo = new ProductPhoto(c(), kWaterPicture, std::nullopt, new QLabel(QStringLiteral("fallback")), 12);
  std::unique_ptr<ProductPhoto> owner(photo);
  photo->resize(38, 38);
  photo->show();
  // The logged request alone is not enough: the answer may still be on its way, and the fallback
  // checks would then pass before the failure was handled.
  ASSERT_TRUE(waitUntil([&] { return downloads() == 1 && !c().read(productImageProvider(kWaterPicture)).isLoading(); }));
  EXPECT_FALSE(photo->showsPicture());
  EXPECT_TRUE(photo->fallback()->isVisible());

  clock.advance(std::chrono::seconds(44));
  // The fake clock stands at 44 s; this real wait gives a retry that came too early the time to
  // reach the log. One more second makes the 45.
  QTest::qWait(100);
  EXPECT_EQ(downloads(), 1);
  clock.advance(std::chrono::seconds(1));
  EXPECT_TRUE(waitUntil([&] { return photo->showsPicture(); }));
  EXPECT_EQ(downloads(), 2);
}

}  // namespace
}  // namespace dm
