/*
 * Turns a frame, its settings and the window size into plain decisions: colours, a text scale, a
 * screen and yes-or-no answers. The functions keep no state between calls, so a repaint can ask
 * them again. DisplayPalette::of builds a scheme and mix blends two of them; the display namespace
 * picks the screen, the texts and the rows, with 0.004 as the amount a difference must pass to
 * count.
 */
#include "display/display_style.h"

#include "core/l10n.h"

#include <algorithm>
#include <cmath>

namespace dm {

DisplayPalette DisplayPalette::of(const QString& theme, const BrandPalette& brand) {
  // QColor's constructor from a QRgb ignores the alpha byte; fromRgba keeps it, which the
  // translucent rule colour 0x22F6F2E8 of the dark scheme needs.
  const auto c = [](QRgb v) { return QColor::fromRgba(v); };
  if (theme == u"light")
    return {c(0xFFF6F2E8),       c(0xFFFFFDF8), c(0xFF10251D), c(0xFF5C6C64),
            c(brand.accentDark), c(0xFFE4DCCB), c(0xFF15803D)};
  return {c(brand.brandDark),   c(brand.brand), c(0xFFF6F2E8), c(brand.onDark),
          c(brand.accentLight), c(0x22F6F2E8),  c(0xFF7FD6A4)};
}

DisplayPalette DisplayPalette::mix(const DisplayPalette& a, const DisplayPalette& b, double t) {
  // A t past either end, such as 1.2, gives the end colour instead of channels outside 0..1.
  t = std::clamp(t, 0.0, 1.0);
  const auto m = [t](const QColor& x, const QColor& y) {
    return QColor::fromRgbF(
        float(x.redF() + (y.redF() - x.redF()) * t), float(x.greenF() + (y.greenF() - x.greenF()) * t),
        float(x.blueF() + (y.blueF() - x.blueF()) * t), float(x.alphaF() + (y.alphaF() - x.alphaF()) * t));
  };
  return {m(a.background, b.background), m(a.panel, b.panel), m(a.text, b.text),      m(a.muted, b.muted),
          m(a.highlight, b.highlight),   m(a.rule, b.rule),   m(a.success, b.success)};
}

namespace display {

// A width of 1100 gives 1.0 and 550 gives 0.5; 300 would give 0.27 and is held to 0.45.
double textScale(double width) { return std::clamp(width / 1100.0, 0.45, 2.2); }

bool isWide(const QSizeF& size) { return size.width() >= 1.15 * size.height(); }

Screen screenOf(DisplayPhase phase) {
  switch (phase) {
    case DisplayPhase::idle: return Screen::idle;
    case DisplayPhase::cart:
    case DisplayPhase::paying: return Screen::sale;
    case DisplayPhase::done: return Screen::done;
  }
  return Screen::idle;
}

QString text(const char* key) { return L10n(true).t(QString::fromLatin1(key)); }
QString text(const char* key, const QString& n) {
  return L10n(true).t(QString::fromLatin1(key), {{QStringLiteral("n"), n}});
}

QString welcomeText(const DisplaySettings& s) { return s.welcome.isEmpty() ? text("cd_welcome_default") : s.welcome; }
QString thanksText(const DisplaySettings& s) { return s.thanks.isEmpty() ? text("cd_thanks_default") : s.thanks; }

bool showsVat(const DisplayFrame& f) { return f.settings.showVat && f.vatRegistered; }
// Resting on showsVat keeps the rounding row from standing without the VAT rows; the absolute
// value lets -0.02 count like 0.02.
bool showsRounding(const DisplayFrame& f) { return showsVat(f) && std::abs(f.rounding) > 0.004; }
bool showsSaved(const DisplayFrame& f) { return f.discount > 0.004; }
// The phase is not tested here, so keeping these rows to the thanks screen is up to the caller.
bool showsPaidAndChange(const DisplayFrame& f) {
  return f.settings.showChange && f.paid && f.change && *f.change > 0.004;
}
bool showsQr(const DisplayFrame& f) { return f.settings.showQr && f.qr && !f.qr->isEmpty(); }
bool showsListPrice(const DisplayLine& l) { return l.l && *l.l > l.u + 0.004; }
bool showsLogo(const DisplayFrame& f) { return f.settings.showLogo && f.logo && !f.logo->isEmpty(); }
bool showsCashier(const DisplayFrame& f) { return f.settings.showCashier && f.cashier && !f.cashier->isEmpty(); }
bool showsPicture(const DisplayFrame& f, bool wide, bool hasPicture) {
  return f.settings.showPhotos && hasPicture && wide && f.phase != DisplayPhase::paying;
}
bool showsLastName(const DisplayFrame& f, bool wide) {
  return wide && f.phase != DisplayPhase::paying && f.last && !f.last->isEmpty();
}

}  // namespace display
}  // namespace dm
