/*
 * Derives the shades of a store's palette from two colours and tests whether those colours leave
 * enough contrast. of() returns the fixed built-in palette for the default pair; otherwise it
 * makes the shades by blending, darkening, or searching for the first blend that passes a contrast
 * test. It does not run the two problem checks, so callers that need them do so themselves. The
 * palette in force is one object shared by the process and replaced whole.
 */
#include "core/brand_palette.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace dm {
namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kPage = 0xFFF6F2E8;
constexpr QRgb kSurface = 0xFFFFFDF8;

double linear(int channel) {
  const double c = channel / 255.0;
  // Channels 0 to 10 take the straight part (10 / 255 = 0.0392), 11 and up the curve.
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(QRgb c) { return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c)); }

// Blends `from` toward `to` in steps of 0.04 until the test passes; `to` when none does.
QRgb towards(QRgb from, QRgb to, const std::function<bool(QRgb)>& test) {
  // The test at x = 0 comes first, so a colour that already passes is returned unchanged. Repeated
  // adding of 0.04 is inexact and may step past 1; the final return covers that end.
  for (double x = 0; x <= 1;) {
    const QRgb c = BrandPalette::blend(from, to, x);
    x += 0.04;
    if (test(c)) return c;
  }
  return to;
}

BrandPalette g_palette;

}  // namespace

QRgb BrandPalette::blend(QRgb from, QRgb to, double t) {
  // The fraction is cut, not rounded: 13 toward 255 at 0.88 is 225.96 and gives 225.
  auto ch = [t](int x, int y) { return std::clamp(int(std::trunc(x + (y - x) * t)), 0, 255); };
  return qRgba(ch(qRed(from), qRed(to)), ch(qGreen(from), qGreen(to)), ch(qBlue(from), qBlue(to)),
               ch(qAlpha(from), qAlpha(to)));
}

// Splits the colour into hue, saturation and lightness and scales only the lightness. For 0x0D3A2D
// (13, 58, 45) a factor of 0.55 gives 7, 32, 25.
QRgb BrandPalette::withLightnessFactor(QRgb colour, double factor) {
  const double r = qRed(colour) / 255.0, g = qGreen(colour) / 255.0, b = qBlue(colour) / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), delta = mx - mn;
  double hue = 0;
  if (mx != 0 && delta != 0) {
    // fmod keeps the sign, so a red leaning to blue comes out negative: red 1, green 0, blue 0.5
    // gives -30, shifted to 330 below.
    if (mx == r) hue = 60.0 * std::fmod((g - b) / delta, 6.0);
    else if (mx == g) hue = 60.0 * ((b - r) / delta + 2);
    else hue = 60.0 * ((r - g) / delta + 4);
    if (hue < 0) hue += 360.0;
  }
  const double l0 = (mx + mn) / 2.0;
  const double s = l0 == 1.0 ? 0.0 : std::clamp(delta / (1.0 - std::fabs(2.0 * l0 - 1.0)), 0.0, 1.0);
  const double l = std::clamp(l0 * factor, 0.0, 1.0);

  const double chroma = (1.0 - std::fabs(2.0 * l - 1.0)) * s;
  const double secondary = chroma * (1.0 - std::fabs(std::fmod(hue / 60.0, 2.0) - 1.0));
  const double match = l - chroma / 2.0;
  double rr = 0, gg = 0, bb = 0;
  if (hue < 60) rr = chroma, gg = secondary;
  else if (hue < 120) rr = secondary, gg = chroma;
  else if (hue < 180) gg = chroma, bb = secondary;
  else if (hue < 240) gg = secondary, bb = chroma;
  else if (hue < 300) rr = secondary, bb = chroma;
  else rr = chroma, bb = secondary;
  auto to8 = [](double v) { return std::clamp(int(std::lround(v * 255.0)), 0, 255); };
  return qRgba(to8(rr + match), to8(gg + match), to8(bb + match), qAlpha(colour));
}

std::optional<QRgb> BrandPalette::parse(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  QString s = text->trimmed();
  const int hash = s.indexOf(u'#');
  if (hash >= 0) s.remove(hash, 1);
  if (s.size() != 6) return std::nullopt;
  bool ok = false;
  const uint v = s.toUInt(&ok, 16);
  // toUInt in base 16 also reads a sign or a "0x" prefix, so "+12345" needs this check to be
  // refused.
  for (const QChar c : s)
    if (!c.isDigit() && !(c.toLower() >= u'a' && c.toLower() <= u'f')) return std::nullopt;
  if (!ok) return std::nullopt;
  return 0xFF000000u | v;
}

QString BrandPalette::hex(QRgb colour) {
  return u'#' + QString::number(colour & 0xFFFFFF, 16).rightJustified(6, u'0').toUpper();
}

double BrandPalette::contrast(QRgb a, QRgb b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

BrandPalette BrandPalette::of(std::optional<QRgb> brandIn, std::optional<QRgb> accentIn) {
  const QRgb b = brandIn.value_or(kDefaultBrand);
  const QRgb a = accentIn.value_or(kDefaultAccent);
  // Deriving would not reproduce the fixed shades: brandSoft's red would be 225, not 226.
  if (b == kDefaultBrand && a == kDefaultAccent) return builtIn();
  BrandPalette p;
  p.brand = b;
  p.accent = a;
  p.brandDark = withLightnessFactor(b, 0.55);
  // Reads p.brandDark, which must be set before. If no blend passes, the result is white all the
  // same.
  p.accentLight = towards(a, kWhite, [&](QRgb c) { return contrast(c, b) >= 4.5 && contrast(c, p.brandDark) >= 4.5; });
  p.brandSoft = blend(b, kWhite, 0.88);
  p.onDark = towards(blend(b, kWhite, 0.7), kWhite, [&](QRgb c) { return contrast(c, b) >= 4.5; });
  p.accentDark = towards(a, kBlack, [](QRgb c) { return contrast(c, kSurface) >= 4.5; });
  p.accentSoft = blend(a, kWhite, 0.9);
  return p;
}

std::optional<QString> BrandPalette::brandProblem(QRgb brand) {
  if (contrast(brand, kPage) < 4.5) return QStringLiteral("brand_too_light");
  return std::nullopt;
}

std::optional<QString> BrandPalette::accentProblem(QRgb accent, QRgb brand) {
  if (contrast(accent, withLightnessFactor(brand, 0.55)) < 3) return QStringLiteral("accent_too_dark");
  if (contrast(accent, kSurface) < 1.5) return QStringLiteral("accent_too_light");
  return std::nullopt;
}

const BrandPalette& AppColors::palette() { return g_palette; }
void AppColors::setPalette(const BrandPalette& p) { g_palette = p; }

}  // namespace dm
