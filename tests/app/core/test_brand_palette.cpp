/*
 * Checks the colour arithmetic behind a store's branding: reading and printing hex colours,
 * deriving a palette from a brand and an accent, and naming the reason a colour is unfit. Some
 * expectations are fixed colours, others are recomputed with blend or withLightnessFactor, which
 * have fixed figures of their own here.
 */
#include "core/brand_palette.h"

#include <gtest/gtest.h>

using namespace dm;

TEST(BrandPalette, ParseAndHex) {
  // One '#' is dropped wherever it stands, but a second one makes the text invalid. "+0d3a2" has
  // six characters, so the length alone does not refuse it: the sign must be rejected as a non-hex
  // character.
  const std::vector<std::pair<std::optional<QString>, std::optional<QRgb>>> cases = {
      {QString(" #0d3a2d "), 0xFF0D3A2Du}, {QString("0D3A2D"), 0xFF0D3A2Du}, {QString("0D#3A2D"), 0xFF0D3A2Du},
      {QString("#0d3a2"), std::nullopt},   {QString("#0d3a2d00"), std::nullopt}, {QString("green"), std::nullopt},
      {std::nullopt, std::nullopt},        {QString("+0d3a2"), std::nullopt},    {QString("##0d3a2d"), std::nullopt},
  };
  for (const auto& [text, colour] : cases) EXPECT_EQ(BrandPalette::parse(text), colour) << text.value_or("none").toStdString();
  EXPECT_EQ(BrandPalette::hex(0xFF0D3A2D), "#0D3A2D");
  // The alpha byte, here 0x50, is left out of the text.
  EXPECT_EQ(BrandPalette::hex(0x500D3A2D), "#0D3A2D");
  // Small values keep their leading zeros, so there are always six digits.
  EXPECT_EQ(BrandPalette::hex(0xFF000001), "#000001");
}

TEST(BrandPalette, BuiltInAndDerived) {
  const BrandPalette builtIn = BrandPalette::of(std::nullopt, std::nullopt);
  EXPECT_EQ(builtIn.brandDark, 0xFF072319u);
  // Naming this pair gives the same dark shade as naming no colours.
  EXPECT_EQ(BrandPalette::of(0xFF0D3A2D, 0xFFC98B4A).brandDark, 0xFF072319u);
  EXPECT_NE(BrandPalette::withLightnessFactor(0xFF0D3A2D, 0.55), 0xFF072319u);  // derivation differs

  // Hand-checked figures for a blue brand with an orange accent.
  const BrandPalette p = BrandPalette::of(0xFF1E40AF, 0xFFF59E0B);
  EXPECT_EQ(p.brandSoft, BrandPalette::blend(0xFF1E40AF, 0xFFFFFFFF, 0.88));
  // Half of 255 is 127.5, cut to 127 or 0x7F; rounding would give 0x80.
  EXPECT_EQ(BrandPalette::blend(0xFF000000, 0xFFFFFFFF, 0.5), 0xFF7F7F7Fu);  // truncated, not rounded
  // Not enough contrast with the blue: moved toward white until it has.
  EXPECT_NE(p.accentLight, 0xFFF59E0Bu);
  EXPECT_GE(BrandPalette::contrast(p.accentLight, p.brand), 4.5);
  // A blend at 0.0 leaves the accent as it was, which shows that the unmoved colour misses 4.5.
  EXPECT_LT(BrandPalette::contrast(BrandPalette::blend(0xFFF59E0B, 0xFFFFFFFF, 0.0), p.brand), 4.5);
  // An accent that already contrasts with the brand and its dark shade is kept (first blend, at 0).
  EXPECT_EQ(BrandPalette::of(0xFF0D3A2D, 0xFFF59E0B).accentLight, 0xFFF59E0Bu);
  EXPECT_GE(BrandPalette::contrast(p.onDark, p.brand), 4.5);
  EXPECT_GE(BrandPalette::contrast(p.accentDark, 0xFFFFFDF8), 4.5);
  EXPECT_EQ(p.accentSoft, BrandPalette::blend(0xFFF59E0B, 0xFFFFFFFF, 0.9));
  EXPECT_EQ(p, BrandPalette::of(0xFF1E40AF, 0xFFF59E0B));
  EXPECT_FALSE(p == builtIn);
}

TEST(BrandPalette, LightnessAndContrast) {
  // White on black is (1 + 0.05) / (0 + 0.05) = 21, the highest ratio there is.
  EXPECT_NEAR(BrandPalette::contrast(0xFFFFFFFF, 0xFF000000), 21.0, 1e-9);
  EXPECT_NEAR(BrandPalette::contrast(0xFF777777, 0xFF777777), 1.0, 1e-9);
  // Pure red at half lightness: hsl(0, 100%, 50%) * 0.5 -> hsl(0, 100%, 25%) = #800000.
  EXPECT_EQ(BrandPalette::withLightnessFactor(0xFFFF0000, 0.5), 0xFF800000u);
  // A grey has no saturation, and a factor of 1 must bring it back unchanged.
  EXPECT_EQ(BrandPalette::withLightnessFactor(0xFF808080, 1.0), 0xFF808080u);
}

TEST(BrandPalette, Problems) {
  EXPECT_EQ(BrandPalette::brandProblem(0xFFFFFFFF), QString("brand_too_light"));
  EXPECT_EQ(BrandPalette::brandProblem(0xFF0D3A2D), std::nullopt);
  const QRgb dark = BrandPalette::withLightnessFactor(0xFF0D3A2D, 0.55);
  // The accent is judged against the brand: a darker shade of the brand itself does not stand out
  // on it.
  EXPECT_EQ(BrandPalette::accentProblem(dark, 0xFF0D3A2D), QString("accent_too_dark"));
  EXPECT_EQ(BrandPalette::accentProblem(0xFFFFFFF0, 0xFF0D3A2D), QString("accent_too_light"));
  EXPECT_EQ(BrandPalette::accentProblem(0xFFC98B4A, 0xFF0D3A2D), std::nullopt);
}
