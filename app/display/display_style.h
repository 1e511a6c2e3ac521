#pragma once

// How the customer display looks, as rules without a window: the two colour schemes, the text
// scale, the wide layout, the kind of screen a phase gets and which rows a frame shows. The
// screens (display_parts) only paint what these decide.

#include "core/brand_palette.h"
#include "display/display_frame.h"

#include <QColor>
#include <QSizeF>
#include <QString>

namespace dm {

// The seven colours of a display theme, by role.
struct DisplayPalette {
  QColor background, panel, text, muted, highlight, rule, success;

  // "light" gives the light scheme, anything else the dark one, both from `brand` (the palette
  // in force, which the frames' colours set).
  static DisplayPalette of(const QString& theme, const BrandPalette& brand);
  // The colours `t` of the way from `a` to `b` (0..1): theme changes are animated.
  static DisplayPalette mix(const DisplayPalette& a, const DisplayPalette& b, double t);
  bool operator==(const DisplayPalette&) const = default;
};

namespace display {

// Every text is scaled by the available width / 1100, held to 0.45..2.2.
double textScale(double width);
// Header and list beside the summary when the width is at least 1.15 x the height.
bool isWide(const QSizeF& size);

// The three screens; a change of screen fades, a change within one does not ("cart" and
// "paying" are both the sale screen).
enum class Screen { idle, sale, done };
Screen screenOf(DisplayPhase phase);

// Texts of the store, or the Arabic defaults when left empty.
QString welcomeText(const DisplaySettings& settings);
QString thanksText(const DisplaySettings& settings);
// Arabic texts of the display, whatever language the till speaks.
QString text(const char* key);
QString text(const char* key, const QString& n);

// Which parts a frame shows.
bool showsVat(const DisplayFrame& f);            // subtotal, VAT (and rounding) rows and the VAT note
bool showsRounding(const DisplayFrame& f);       // |rounding| > 0.004, with the VAT rows
bool showsSaved(const DisplayFrame& f);          // discount > 0.004
bool showsPaidAndChange(const DisplayFrame& f);  // on the thanks screen
bool showsQr(const DisplayFrame& f);
bool showsListPrice(const DisplayLine& line);  // list price above the unit price by more than 0.004
bool showsLogo(const DisplayFrame& f);
bool showsCashier(const DisplayFrame& f);
// The picture of the last item: shown only wide, not paying, when photos are on and bytes exist.
bool showsPicture(const DisplayFrame& f, bool wide, bool hasPicture);
// The last item's name under the picture: wide, not paying, not empty.
bool showsLastName(const DisplayFrame& f, bool wide);

}  // namespace display
}  // namespace dm
