#pragma once

// The pictures of the operator console: the shared line icons and navigation glyphs it reuses,
// and the few of its own (moon, block sign, server, backup ...) drawn in the same 24-unit line
// style, with the badge, the bare view, the pill and the button icon that show one of them.

#include <QIcon>
#include <QWidget>

#include <optional>

#include "core/theme.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/common.h"

class QPainter;

namespace dm {

enum class Glyph {
  // Shared line icons.
  Shop,
  Verified,
  Mail,
  Check,
  Error,
  Renew,
  Cancel,
  Warning,
  Search,
  Expand,
  Edit,
  Refresh,
  Forward,
  Back,
  Info,
  // Navigation glyphs.
  History,
  Megaphone,
  LongReceipt,
  People,
  // The console's own.
  AddShop,
  NewLabel,
  Moon,
  Block,
  Server,
  Storage,
  Clock,
  Backup,
  Sort,
  FilterOff,
  Copy,
  Calendar,
  Stop,
  Branch,
};

// Draws `glyph` fitted in `box` (square, centred) in `color`; directional ones follow `dir`.
void paintGlyph(QPainter& painter, const QRectF& box, Glyph glyph, const QColor& color,
                Qt::LayoutDirection dir = Qt::LeftToRight);

// A button icon whose colour is read when it paints.
QIcon glyphIcon(Glyph glyph, const Ink& ink = Ink(ink::text));

// A rounded square (radius 0.32 x size) holding the glyph at half its size.
class GlyphBadge : public GlyphFrame {
public:
  GlyphBadge(Glyph glyph, const Ink& color, const Ink& background, int size, QWidget* parent = nullptr);
  void setColors(const Ink& color, const Ink& background);
  Glyph glyph() const { return glyph_; }
  QColor color() const { return color_.color(); }
  QColor background() const { return background_.color(); }

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  Glyph glyph_;
  Ink color_;
  Ink background_;
};

// The glyph alone at a fixed size.
class GlyphView : public GlyphFrame {
public:
  GlyphView(Glyph glyph, const Ink& color, int size, QWidget* parent = nullptr);
  Glyph glyph() const { return glyph_; }
  QColor color() const { return color_.color(); }

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  Glyph glyph_;
  Ink color_;
};

// A pill of the shared look whose icon is any glyph of the console.
class GlyphPill : public Pill {
public:
  GlyphPill(const QString& text, Tone tone, std::optional<Glyph> glyph, QWidget* parent = nullptr);
  std::optional<Glyph> glyph() const { return glyph_; }
  Tone tone() const { return tone_; }

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  Tone tone_;
  std::optional<Glyph> glyph_;
};

// The geometry of the shared pill, for pills painted by a delegate: its size for `text`, and
// the painting of one in `rect`.
QSize pillSize(const QString& text, bool withGlyph);
void paintPill(QPainter& painter, const QRect& rect, const QString& text, Tone tone, std::optional<Glyph> glyph,
               Qt::LayoutDirection dir);

}  // namespace dm
