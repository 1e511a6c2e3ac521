// The customer display's screens: which screen and rows a frame gets, the fade between screens,
// the list's scroll to its end, the text scale and the wide layout; pictured in both schemes at
// three sizes (only when DUNMORA_TEST_ARTIFACTS is set).

#include "../widgets/theme_fixture.h"
#include "display/customer_display_view.h"
#include "display/display_images.h"
#include "display/display_qr.h"
#include "dm/clock.h"
#include "dm/test/async.h"
#include "dm/test/paths.h"

#include <QBuffer>
#include <QDir>
#include <QPainter>

namespace dm {
namespace {

using DisplayView = test::ThemeTest;

QByteArray picturePng() {
  QImage image(360, 300, QImage::Format_RGB32);
  image.fill(QColor(0xE8, 0xD5, 0xB5));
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
DisplayFrame longSale(const DisplaySettings& s, DisplayPhase phase) {
  DisplayFrame f = DisplayFrame::sample(s, std::nullopt, phase, QStringLiteral("أسواق النخلة"));
  for (int i = 0; i < 6; ++i)
    f.lines.push_back(DisplayLine{QStringLiteral("تمر سكري فاخر %1 كغ").arg(i + 1), 1 + i % 3, 42.5, 42.5 * (1 + i % 3),
                                  std::nullopt});
  f.rounding = -0.01;
  f.photo = QStringLiteral("t/p-1.jpg");
  return f;
}

TEST_F(DisplayView, PicturedInBothSchemesAtThreeSizes) {
  const QString dir = test::artifactsDir();
  if (dir.isEmpty()) GTEST_SKIP() << "DUNMORA_TEST_ARTIFACTS not set";
  ScopedFakeClock fake;
  const QByteArray picture = picturePng();
  (void)DisplayImages::instance().picture(picture);
  ASSERT_TRUE(test::waitUntil([&] { return DisplayImages::instance().picture(picture).has_value(); }));
  for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
    const DisplaySettings s = shownSettings(theme);
    const std::pair<const char*, DisplayFrame> frames[] = {
        {"idle", DisplayFrame::sample(s, std::nullopt, DisplayPhase::idle, QStringLiteral("أسواق النخلة"))},
        {"cart", longSale(s, DisplayPhase::cart)},
        {"paying", longSale(s, DisplayPhase::paying)},
        {"done", DisplayFrame::sample(s, std::nullopt, DisplayPhase::done, QStringLiteral("أسواق النخلة"))}};
    for (const QSize size : {QSize(1024, 640), QSize(640, 1024), QSize(1920, 1080)}) {
      for (const auto& [name, frame] : frames) {
        CustomerDisplayView view;
        view.resize(size);
        view.setFrame(frame, picture);
        fake.clock.advance(std::chrono::seconds(1));
        const QString file = QStringLiteral("display_%1_%2_%3x%4.png").arg(QLatin1String(name), theme).arg(size.width()).arg(size.height());
        ASSERT_TRUE(view.grab().save(QDir(dir).filePath(file))) << file.toStdString();
      }
    }
  }
}

}  // namespace
}  // namespace dm
