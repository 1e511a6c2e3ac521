// How the display looks, as rules: the two schemes' colours, the text scale, the wide layout,
// the screen of each phase and the rows a frame shows.

#include "core/l10n.h"
#include "display/display_style.h"

#include <gtest/gtest.h>

using namespace dm;
using namespace dm::display;

// Dark takes its background, panel, muted and highlight from the brand palette, while light takes
// only its highlight from there and fixes the rest.
TEST(DisplayStyle, TheTwoSchemesByRole) {
  const BrandPalette brand = BrandPalette::of(0xFF1E40AF, 0xFFF59E0B);
  const DisplayPalette dark = DisplayPalette::of(QStringLiteral("dark"), brand);
  EXPECT_EQ(dark.background.rgba(), brand.brandDark);
  EXPECT_EQ(dark.panel.rgba(), brand.brand);
  EXPECT_EQ(dark.text.rgba(), 0xFFF6F2E8u);
  EXPECT_EQ(dark.muted.rgba(), brand.onDark);
  EXPECT_EQ(dark.highlight.rgba(), brand.accentLight);
  // The top byte is alpha, so this is the text colour at 0x22 of 0xFF, about 13% opaque.
  EXPECT_EQ(dark.rule.rgba(), 0x22F6F2E8u);
  EXPECT_EQ(dark.success.rgba(), 0xFF7FD6A4u);
  const DisplayPalette light = DisplayPalette::of(QStringLiteral("light"), brand);
  EXPECT_EQ(light.background.rgba(), 0xFFF6F2E8u);
  EXPECT_EQ(light.panel.rgba(), 0xFFFFFDF8u);
  EXPECT_EQ(light.text.rgba(), 0xFF10251Du);
  EXPECT_EQ(light.muted.rgba(), 0xFF5C6C64u);
  EXPECT_EQ(light.highlight.rgba(), brand.accentDark);
  EXPECT_EQ(light.rule.rgba(), 0xFFE4DCCBu);
  EXPECT_EQ(light.success.rgba(), 0xFF15803Du);
  // The scheme name is matched by case: "Light" is not "light" and gets the dark palette.
  EXPECT_EQ(DisplayPalette::of(QStringLiteral("Light"), brand), dark);
}

TEST(DisplayStyle, ScaleWidthAndScreens) {
  // The scale is width / 1100 held between 0.45 and 2.2: 400 gives 0.36 and is raised to 0.45,
  // 3000 gives 2.73 and is cut to 2.2.
  const std::pair<double, double> scales[] = {{400, 0.45}, {1100, 1}, {3000, 2.2}, {550, 0.5}, {1920, 1920 / 1100.0}};
  for (const auto& [width, scale] : scales) EXPECT_DOUBLE_EQ(textScale(width), scale) << width;
  EXPECT_TRUE(isWide(QSizeF(1024, 640)));
  EXPECT_FALSE(isWide(QSizeF(640, 1024)));
  // Wide starts at a width of 1.15 times the height, inclusive, so a nearly square window is not
  // wide.
  EXPECT_TRUE(isWide(QSizeF(1150, 1000)));
  EXPECT_FALSE(isWide(QSizeF(1149, 1000)));
  // Cart and paying share one screen, so moving to payment does not switch it.
  EXPECT_EQ(screenOf(DisplayPhase::cart), screenOf(DisplayPhase::paying));
  EXPECT_NE(screenOf(DisplayPhase::paying), screenOf(DisplayPhase::done));
  EXPECT_NE(screenOf(DisplayPhase::idle), screenOf(DisplayPhase::cart));
}

TEST(DisplayStyle, RowsAFrameShows) {
  // One frame is changed step by step, so each check depends on the values set above it.
  DisplayFrame f;
  f.rounding = 0.003;
  EXPECT_TRUE(showsVat(f));
  EXPECT_FALSE(showsRounding(f));
  // The sign is ignored: a rounding of -0.01 shows, while 0.003 is too small to.
  f.rounding = -0.01;
  EXPECT_TRUE(showsRounding(f));
  // Without VAT registration the rounding row goes too, although rounding is still -0.01.
  f.vatRegistered = false;
  EXPECT_FALSE(showsVat(f));
  EXPECT_FALSE(showsRounding(f));
  f.vatRegistered = true;
  f.settings.showVat = false;
  EXPECT_FALSE(showsVat(f));

  f.discount = 0.004;
  EXPECT_FALSE(showsSaved(f));
  f.discount = 0.01;
  EXPECT_TRUE(showsSaved(f));

  f.paid = 100;
  // The change decides for both rows: 100 paid with under a hundredth back shows neither.
  f.change = 0.004;
  EXPECT_FALSE(showsPaidAndChange(f));
  f.change = 0.01;
  EXPECT_TRUE(showsPaidAndChange(f));
  f.settings.showChange = false;
  EXPECT_FALSE(showsPaidAndChange(f));

  f.qr = QStringLiteral("AQ==");
  EXPECT_FALSE(showsQr(f));  // hidden by default
  f.settings.showQr = true;
  EXPECT_TRUE(showsQr(f));
  f.qr = QString();
  EXPECT_FALSE(showsQr(f));

  EXPECT_TRUE(showsListPrice(DisplayLine{{}, 1, 320, 320, 350}));
  // A gap of 0.003 to the list price does not count as a reduction.
  EXPECT_FALSE(showsListPrice(DisplayLine{{}, 1, 349.997, 349.997, 350}));
  EXPECT_FALSE(showsListPrice(DisplayLine{{}, 1, 320, 320, std::nullopt}));

  f.last = QStringLiteral("x");
  f.phase = DisplayPhase::cart;
  EXPECT_TRUE(showsLastName(f, true));
  EXPECT_FALSE(showsLastName(f, false));
  EXPECT_TRUE(showsPicture(f, true, true));
  EXPECT_FALSE(showsPicture(f, false, true));
  EXPECT_FALSE(showsPicture(f, true, false));
  // Both flags are still true here, so the phase alone hides the name and the picture.
  f.phase = DisplayPhase::paying;
  EXPECT_FALSE(showsLastName(f, true));
  EXPECT_FALSE(showsPicture(f, true, true));

  f.cashier = QStringLiteral("Sara");
  EXPECT_FALSE(showsCashier(f));
  f.settings.showCashier = true;
  EXPECT_TRUE(showsCashier(f));
  f.logo = QString();
  EXPECT_FALSE(showsLogo(f));
}

TEST(DisplayStyle, TextsAreArabicWhateverTheTillSpeaks) {
  // The language is shared by the whole process, so the last line puts Arabic back for later
  // tests.
  Language::instance().set(QStringLiteral("en"));
  DisplaySettings s;
  EXPECT_EQ(welcomeText(s), L10n(true).t(QStringLiteral("cd_welcome_default")));
  EXPECT_EQ(thanksText(s), L10n(true).t(QStringLiteral("cd_thanks_default")));
  EXPECT_EQ(text("cd_pieces", QStringLiteral("4")), QStringLiteral("4 قطع"));  // 3 to 10 take the plural
  s.welcome = QStringLiteral("Hi");
  EXPECT_EQ(welcomeText(s), "Hi");
  Language::instance().set(QStringLiteral("ar"));
}
