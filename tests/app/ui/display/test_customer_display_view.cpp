// The customer display's screens and its root: the fade between screens, the list's scroll to
// its end, the wide and narrow layouts, the logo fetched once, and the root's handling of the
// till's messages; pictured in both schemes at three sizes (only when DUNMORA_TEST_ARTIFACTS is
// set).

#include "../widgets/theme_fixture.h"
#include "display/customer_display_app.h"
#include "display/customer_display_view.h"
#include "display/display_images.h"
#include "dm/clock.h"
#include "dm/devbackend/server.h"
#include "dm/test/async.h"
#include "dm/test/paths.h"

#include <QBuffer>
#include <QDir>
#include <QPainter>

namespace dm {
namespace {

using DisplayView = test::ThemeTest;

QByteArray picturePng(QColor ground = QColor(0xE8, 0xD5, 0xB5)) {
  QImage image(360, 300, QImage::Format_RGB32);
  image.fill(ground);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0x6B, 0x3F, 0x1E));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QRectF(90, 60, 180, 180));
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

DisplaySettings shownSettings(const QString& theme) {
  DisplaySettings s;
  s.theme = theme;
  s.showQr = true;
  s.showCashier = true;
  s.footer = QStringLiteral("الاستبدال خلال 7 أيام مع الإيصال");
  return s;
}

// A sale long enough to scroll, with a struck list price on its first line.
DisplayFrame longSale(const DisplaySettings& s, DisplayPhase phase, int extra = 6,
                      std::optional<QString> logo = std::nullopt) {
  DisplayFrame f = DisplayFrame::sample(s, logo, phase, QStringLiteral("أسواق النخلة"));
  for (int i = 0; i < extra; ++i)
    f.lines.push_back(DisplayLine{QStringLiteral("تمر سكري فاخر %1 كغ").arg(i + 1), 1 + i % 3, 42.5, 42.5 * (1 + i % 3),
                                  std::nullopt});
  f.rounding = -0.01;
  f.photo = QStringLiteral("t/p-1.jpg");
  return f;
}

void settleImages(const QByteArray& picture) {
  (void)DisplayImages::instance().picture(picture);
  ASSERT_TRUE(test::waitUntil([&] { return DisplayImages::instance().picture(picture).has_value(); }));
}

// A client that records what the root asks of it.
class FakeClient : public DisplayClient {
public:
  int hellos = 0, quits = 0;
  void hello() override { ++hellos; }
  void quit() override { ++quits; }
};

}  // namespace

TEST_F(DisplayView, FadesBetweenScreensButNotBetweenCartAndPaying) {
  ScopedFakeClock fake;
  CustomerDisplayView view;
  view.resize(1024, 640);
  const DisplaySettings s;
  view.setFrame(longSale(s, DisplayPhase::cart));
  EXPECT_FALSE(view.fading());  // the first frame just shows
  view.setFrame(longSale(s, DisplayPhase::paying));
  EXPECT_FALSE(view.fading());
  EXPECT_EQ(view.screen(), display::Screen::sale);
  view.setFrame(DisplayFrame::sample(s, std::nullopt, DisplayPhase::done, QStringLiteral("S")));
  EXPECT_TRUE(view.fading());
  EXPECT_EQ(view.fadeProgress(), 0);
  fake.clock.advance(std::chrono::milliseconds(128));
  EXPECT_NEAR(view.fadeProgress(), 0.5, 0.05);
  fake.clock.advance(std::chrono::milliseconds(128));
  EXPECT_FALSE(view.fading());
  EXPECT_EQ(view.screen(), display::Screen::done);
  view.setFrame(DisplayFrame::sample(s, std::nullopt, DisplayPhase::idle, QStringLiteral("S")));
  EXPECT_TRUE(view.fading());
  // A fading view still paints both screens without trouble.
  EXPECT_FALSE(view.grab().isNull());
}

TEST_F(DisplayView, TheListScrollsToItsEndWhenLinesOrPiecesChange) {
  ScopedFakeClock fake;
  CustomerDisplayView view;
  view.resize(1024, 640);
  const DisplaySettings s;
  view.setFrame(longSale(s, DisplayPhase::cart, 10));
  const double end = view.maxScroll();
  ASSERT_GT(end, 0);
  EXPECT_EQ(view.scroll(), 0);
  fake.clock.advance(std::chrono::milliseconds(100));
  EXPECT_GT(view.scroll(), end * 0.7);  // ease-out: most of the way in half the time
  EXPECT_LT(view.scroll(), end);
  fake.clock.advance(std::chrono::milliseconds(100));
  EXPECT_DOUBLE_EQ(view.scroll(), end);

  // The same lines and pieces (a price changed): the list stays where it is.
  DisplayFrame longer = longSale(s, DisplayPhase::cart, 10);
  longer.lines[0].n = QStringLiteral("عباية كريب سوداء طويلة جدًا بأكمام واسعة وتطريز يدوي على الأطراف · 54");
  view.setFrame(longer);
  EXPECT_GT(view.maxScroll(), end);
  EXPECT_DOUBLE_EQ(view.scroll(), end);
  // One more piece of a line: to the end again.
  longer.lines.back().q += 1;
  view.setFrame(longer);
  fake.clock.advance(std::chrono::milliseconds(200));
  EXPECT_DOUBLE_EQ(view.scroll(), view.maxScroll());
  // A short list has nothing to scroll.
  view.setFrame(DisplayFrame::sample(s, std::nullopt, DisplayPhase::cart, QStringLiteral("S")));
  fake.clock.advance(std::chrono::milliseconds(200));
  EXPECT_EQ(view.maxScroll(), 0);
  EXPECT_EQ(view.scroll(), 0);
}

TEST_F(DisplayView, WideBesideTheSummaryNarrowAboveIt) {
  CustomerDisplayView view;
  view.resize(1024, 640);
  view.setFrame(longSale(DisplaySettings{}, DisplayPhase::cart));
  EXPECT_TRUE(view.wide());
  const SaleLayout& wide = view.saleLayout();
  EXPECT_DOUBLE_EQ(wide.summary().width(), 1024 * 0.4);
  EXPECT_LE(wide.summary().right(), wide.viewport().left());  // the list at the start, the right
  view.resize(640, 1024);
  EXPECT_FALSE(view.wide());
  const SaleLayout& narrow = view.saleLayout();
  EXPECT_GE(narrow.summary().top(), narrow.viewport().bottom());
  EXPECT_DOUBLE_EQ(narrow.summary().width(), 640);
}

TEST_F(DisplayView, TheLogoIsFetchedOncePerAddressAndAFailureShowsNothing) {
  devbackend::Server backend;
  backend.start();
  const QString base =
      QString::fromStdString(backend.baseUrl()) + QStringLiteral("/storage/v1/object/public/store-logos/");
  const QString logo = base + QStringLiteral("d0000001-0000-4000-8000-000000000001/logo-demo.png");
  const QString missing = base + QStringLiteral("nowhere/logo.png");
  CustomerDisplayView view;
  view.resize(1024, 640);
  view.show();
  for (const QString& url : {logo, missing}) {
    view.setFrame(DisplayFrame::sample(DisplaySettings{}, url, DisplayPhase::idle, QStringLiteral("S")));
    for (int i = 0; i < 3; ++i) (void)view.grab();
  }
  EXPECT_TRUE(test::waitUntil([&] { return DisplayImages::instance().logo(logo).has_value(); }));
  test::waitUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_FALSE(DisplayImages::instance().logo(missing).has_value());
  EXPECT_EQ(DisplayImages::instance().fetches(logo), 1);
  EXPECT_EQ(DisplayImages::instance().fetches(missing), 1);
  // Addresses that are not on the web are never fetched.
  EXPECT_FALSE(DisplayImages::instance().logo(QStringLiteral("file:///etc/passwd")).has_value());
  EXPECT_EQ(DisplayImages::instance().fetches(QStringLiteral("file:///etc/passwd")), 0);
}

TEST_F(DisplayView, TheRootFollowsTheTillsMessages) {
  auto owned = std::make_unique<FakeClient>();
  FakeClient* client = owned.get();
  CustomerDisplayApp app(std::move(owned));
  EXPECT_EQ(client->hellos, 1);
  EXPECT_TRUE(app.waiting());

  // Colours first: a brand that parses and an accent that does not.
  const DisplayFrame cart = longSale(DisplaySettings{}, DisplayPhase::cart);
  app.onMessage(
      Json{{"type", "frame"}, {"frame", cart.toJson()}, {"colors", {{"brand", "#1e40af"}, {"accent", "nope"}}}});
  EXPECT_FALSE(app.waiting());
  EXPECT_EQ(AppColors::palette().brand, 0xFF1E40AFu);
  EXPECT_EQ(AppColors::palette().accent, BrandPalette::kDefaultAccent);
  EXPECT_EQ(app.view()->frame()->toJson(), cart.toJson());
  EXPECT_FALSE(app.view()->picture());

  // A picture for the frame's path shows at once; one for another path changes nothing.
  app.onMessage(Json{{"type", "photo"}, {"path", "t/p-1.jpg"}, {"data", picturePng().toBase64().toStdString()}});
  EXPECT_EQ(app.view()->picture(), picturePng());
  app.onMessage(Json{{"type", "photo"}, {"path", "t/other.jpg"}, {"data", "AAAA"}});
  EXPECT_EQ(app.view()->picture(), picturePng());
  app.onMessage(Json{{"type", "photo"}, {"path", "t/bad.jpg"}, {"data", "not base64!"}});
  EXPECT_EQ(app.pictures().size(), 2u);

  // An unreadable frame keeps the previous one; its colours are in force all the same.
  app.onMessage(Json{{"type", "frame"}, {"frame", {{"total", "5"}}}, {"colors", {{"brand", "#0F766E"}}}});
  EXPECT_EQ(app.view()->frame()->toJson(), cart.toJson());
  EXPECT_EQ(AppColors::palette().brand, 0xFF0F766Eu);
  app.onMessage(Json{{"type", "frame"}, {"frame", "x"}});
  app.onMessage(Json{{"type", "dance"}});
  app.onMessage(Json{{"kind", "frame"}});
  EXPECT_EQ(app.view()->frame()->toJson(), cart.toJson());

  // Eight pictures at most; a path sent again keeps its place.
  for (int i = 3; i <= 9; ++i)
    app.onMessage(Json{{"type", "photo"}, {"path", "p" + std::to_string(i)}, {"data", "AAAA"}});
  ASSERT_EQ(app.pictures().size(), 8u);
  EXPECT_EQ(app.pictures().front().first, "t/other.jpg");  // the first one went
  app.onMessage(Json{{"type", "photo"}, {"path", "p5"}, {"data", "AQID"}});
  EXPECT_EQ(app.pictures()[3].first, "p5");
  EXPECT_EQ(app.pictures()[3].second, QByteArray("\x01\x02\x03"));

  EXPECT_EQ(client->quits, 0);
  app.onMessage(Json{{"type", "close"}});
  EXPECT_EQ(client->quits, 1);
}

TEST_F(DisplayView, PicturedInBothSchemesAtThreeSizes) {
  const QString dir = test::artifactsDir();
  if (dir.isEmpty()) GTEST_SKIP() << "DUNMORA_TEST_ARTIFACTS not set";
  devbackend::Server backend;
  backend.start();
  const QString logo =
      QString::fromStdString(backend.baseUrl()) +
      QStringLiteral("/storage/v1/object/public/store-logos/d0000001-0000-4000-8000-000000000001/logo-demo.png");
  (void)DisplayImages::instance().logo(logo);
  ASSERT_TRUE(test::waitUntil([&] { return DisplayImages::instance().logo(logo).has_value(); }));
  const QByteArray picture = picturePng();
  settleImages(picture);
  ScopedFakeClock fake;
  for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
    const DisplaySettings s = shownSettings(theme);
    const std::pair<const char*, DisplayFrame> frames[] = {
        {"idle", DisplayFrame::sample(s, logo, DisplayPhase::idle, QStringLiteral("أسواق النخلة"))},
        {"cart", longSale(s, DisplayPhase::cart, 6, logo)},
        {"paying", longSale(s, DisplayPhase::paying, 6, logo)},
        {"done", DisplayFrame::sample(s, logo, DisplayPhase::done, QStringLiteral("أسواق النخلة"))}};
    for (const QSize size : {QSize(1024, 640), QSize(640, 1024), QSize(1920, 1080)}) {
      for (const auto& [name, frame] : frames) {
        CustomerDisplayView view;
        view.resize(size);
        view.setFrame(frame, picture);
        fake.clock.advance(std::chrono::seconds(1));
        const QString file = QStringLiteral("display_%1_%2_%3x%4.png")
                                 .arg(QLatin1String(name), theme)
                                 .arg(size.width())
                                 .arg(size.height());
        ASSERT_TRUE(view.grab().save(QDir(dir).filePath(file))) << file.toStdString();
      }
    }
  }
}

}  // namespace dm
