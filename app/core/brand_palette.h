#pragma once

// The store's brand and accent colours and the shades derived from them, with the contrast
// tests that keep text readable.

#include <QRgb>
#include <QString>

#include <optional>

namespace dm {

class BrandPalette {
public:
  static constexpr QRgb kDefaultBrand = 0xFF0D3A2D;
  static constexpr QRgb kDefaultAccent = 0xFFC98B4A;

  QRgb brand = kDefaultBrand;
  QRgb brandDark = 0xFF072319;
  QRgb brandSoft = 0xFFE2ECE6;
  QRgb onDark = 0xFFB9CCC1;
  QRgb accent = kDefaultAccent;
  QRgb accentLight = 0xFFE7B57E;
  QRgb accentDark = 0xFF94561F;
  QRgb accentSoft = 0xFFFBF1E4;

  // The built-in palette (deep green and copper).
  static BrandPalette builtIn() { return {}; }
  // "#0d3a2d", "0D3A2D" (blanks around, the first "#" removed) -> opaque colour; else none.
  static std::optional<QRgb> parse(const std::optional<QString>& text);
  // "#RRGGBB", upper case, alpha dropped.
  static QString hex(QRgb colour);
  // The palette of two colours; missing ones take the defaults, the default pair gives the
  // built-in palette.
  static BrandPalette of(std::optional<QRgb> brand, std::optional<QRgb> accent);
  // WCAG 2.x contrast ratio.
  static double contrast(QRgb a, QRgb b);
  static std::optional<QString> brandProblem(QRgb brand);
  static std::optional<QString> accentProblem(QRgb accent, QRgb brand);

  // Equal when brand and accent are; the other shades follow from them.
  bool operator==(const BrandPalette& o) const { return brand == o.brand && accent == o.accent; }

  // Helpers of the derivation, exposed for the tests and the settings card.
  static QRgb blend(QRgb from, QRgb to, double t);
  static QRgb withLightnessFactor(QRgb colour, double factor);
};

// The palette in force in this process (the chosen store's, or the built-in one).
class AppColors {
public:
  static const BrandPalette& palette();
  static void setPalette(const BrandPalette& p);
  static QRgb brand() { return palette().brand; }
  static QRgb brandDark() { return palette().brandDark; }
  static QRgb brandSoft() { return palette().brandSoft; }
  static QRgb onDark() { return palette().onDark; }
  static QRgb copper() { return palette().accent; }
  static QRgb copperLight() { return palette().accentLight; }
  static QRgb copperDark() { return palette().accentDark; }
  static QRgb copperSoft() { return palette().accentSoft; }
};

}  // namespace dm
