#pragma once

// The application's look: one palette and one generated style sheet for the whole process,
// built from the brand palette in force. Screens never colour their own widgets for the common
// cases; they give a widget a role and the sheet does the rest:
//
//   setRole(label, "heading")            large headline (Alexandria)
//   setRole(label, "title")              card / section title
//   setRole(label, "secondary")          grey secondary text;  "muted" lighter grey, small
//   setRole(button, "filled")            main action (brand);  "outlined" (default look of
//                                        QPushButton), "text" (accent text), "tonal" (soft brand),
//                                        "danger" (red filled), "warning" (amber filled), "chip"
//                                        (checkable chip); a disabled main action is pale and grey
//   setRole(frame, "card")               surface card, radius 18, 1-px line
//   setRole(frame, "dialog")             dialog sheet, radius 22
//   setRole(frame, "divider")            1-px line
//   setRole(widget, "page")              page background
//   field->setProperty("error", true)    red field border (call repolish(field) after a change)

#include <QColor>
#include <QObject>
#include <QFont>
#include <QRgb>
#include <QString>

class QWidget;
class QPalette;

namespace dm {

class BrandPalette;

// Fixed colours of the theme (the brand colours come from AppColors).
namespace ink {
inline constexpr QRgb text = 0xFF10251D;
inline constexpr QRgb secondary = 0xFF5C6C64;
inline constexpr QRgb muted = 0xFF8E9A93;
inline constexpr QRgb line = 0xFFE4DCCB;
inline constexpr QRgb page = 0xFFF6F2E8;
inline constexpr QRgb surface = 0xFFFFFDF8;
inline constexpr QRgb error = 0xFFC0392B;
inline constexpr QRgb neutralSoft = 0xFFEFEAE0;
}  // namespace ink

// The two font families of the theme, under the names the screens use, and the real families
// of the shipped font files behind them.
inline constexpr char kTextFont[] = "PlexArabic";
inline constexpr char kHeadingFont[] = "Alexandria";
inline constexpr char kTextFontFamily[] = "IBM Plex Sans Arabic";
inline constexpr char kHeadingFontFamily[] = "Alexandria";
// Shipped beside them for the emoji that customers write (WhatsApp previews and bubbles): the
// theme's families fall back to it for any character they lack.
inline constexpr char kEmojiFontFamily[] = "Noto Color Emoji";

// Layout width below which pages, headers and forms take their narrow form.
inline constexpr int kNarrowWidth = 640;

// Adds every .ttf/.otf of `folder` to the font database and maps the theme's family names onto
// the real ones. Gives the number of files that loaded. The engine loads the fonts itself;
// tests and tools call this.
int loadAppFonts(const QString& folder);
// Makes the emoji family the fallback of the theme's families (buildTheme does it too).
void useFontFallbacks();

// A font of the text family (pixel size) or of the heading family.
QFont textFont(qreal pixelSize, int weight = 400);
QFont headingFont(qreal pixelSize, int weight = 700);

// The style sheet and the palette of the palette in force (AppColors::palette()).
QString themeStyleSheet();
QPalette themePalette();

// Applies palette, style sheet and default font to the application, from the palette in force.
void buildTheme();
// How many times buildTheme has run (for tests that check a theme is not rebuilt needlessly).
int themeBuildCount();

// Makes `palette` the palette in force. When it differs from the previous one the theme is
// built again and every window repainted; an equal palette changes nothing. True when it
// changed.
bool setPalette(const BrandPalette& palette);

// Switches the language of the screens: the application's reading direction (right to left
// for "ar"), Qt's own translations (its dialogs and context menus) and the message tables
// (dm::Language), all at once.
void applyLanguage(const QString& code);

// Gives `w` a role of the style sheet and polishes it again.
void setRole(QWidget* w, const char* role);
// Re-applies the style sheet to `w` after one of its dynamic properties changed.
void repolish(QWidget* w);

// "#RRGGBB" or "rgba(r,g,b,a)" for style sheets.
QString cssColor(const QColor& c);

// A shade of the brand palette, read from AppColors when it is used.
enum class Shade { Brand, BrandDark, BrandSoft, OnDark, Accent, AccentLight, AccentDark, AccentSoft };
QColor shadeColor(Shade s);

// A colour given either as a fixed value or as a shade of the palette in force. Elements keep
// an Ink and resolve it at paint time, so a change of palette repaints them in the new colours.
class Ink {
public:
  Ink(QRgb rgba) : fixed_(QColor::fromRgba(rgba)) {}  // NOLINT: colours are written as 0xAARRGGBB
  Ink(const QColor& c) : fixed_(c) {}                 // NOLINT
  Ink(Qt::GlobalColor c) : fixed_(c) {}               // NOLINT: keeps Qt::white from reading as a number
  Ink(Shade s) : shade_(s), hasShade_(true) {}         // NOLINT
  // The same ink at another opacity (0..255).
  Ink withAlpha(int alpha) const {
    Ink i = *this;
    i.alpha_ = alpha;
    return i;
  }
  QColor color() const;
  bool operator==(const Ink& o) const {
    return hasShade_ == o.hasShade_ && alpha_ == o.alpha_ && (hasShade_ ? shade_ == o.shade_ : fixed_ == o.fixed_);
  }

private:
  QColor fixed_;
  Shade shade_ = Shade::Brand;
  bool hasShade_ = false;
  int alpha_ = -1;
};

// Tells screens that keep colours of their own that the palette changed (setPalette).
class ThemeEvents : public QObject {
  Q_OBJECT
public:
  static ThemeEvents& instance();
signals:
  void paletteChanged();
};

}  // namespace dm
