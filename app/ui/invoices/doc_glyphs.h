#pragma once

// The pictures of documents after the sale and of customer accounts (undo for a credit note, a
// document with a plus for a debit note, the review flag, the till, a bell for reminders, the
// repeat arrows of recurring invoices...), in the line style of the shared icons.
//
//   auto* badge = new DocBadge(DocGlyph::Undo, toneInk(Tone::Bad).color, toneInk(Tone::Bad).background, 38);
//   button->setIcon(makeDocIcon(DocGlyph::Send, Ink(Qt::white)));

#include "core/theme.h"
#include "ui/widgets/icons.h"

#include <QIcon>
#include <QWidget>

class QPainter;

namespace dm {

enum class DocGlyph {
  Undo,
  PostAdd,
  Flag,
  Hourglass,
  Till,
  Bell,
  Repeat,
  Send,
  Business,
  Shop,
  Payments,
  Calendar,
  Stock,
  Chat,
  PersonAdd,
  Wallet,
};

// Draws `glyph` fitted in `box` (square, centred) in `color`; the undo arrow turns with `dir`.
void paintDocGlyph(QPainter& painter, const QRectF& box, DocGlyph glyph, const QColor& color,
                   Qt::LayoutDirection dir = Qt::LeftToRight);
// For buttons and menus; colour and direction are read when it paints.
QIcon makeDocIcon(DocGlyph glyph, const Ink& ink);

// A rounded square (radius 0.32 x size) holding the glyph at half its size, or the glyph alone
// when the background is transparent.
class DocBadge : public GlyphFrame {
public:
  DocBadge(DocGlyph glyph, const Ink& color, const Ink& background, int size, QWidget* parent = nullptr);
  void setGlyph(DocGlyph glyph, const Ink& color, const Ink& background);
  DocGlyph glyph() const { return glyph_; }
  QColor color() const { return color_.color(); }

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  DocGlyph glyph_;
  Ink color_;
  Ink background_;
};

// Colours of this area that the shared tones do not have: the purple of invoices and recurring
// invoices.
inline constexpr QRgb kPurple = 0xFF7A4E8C;
inline constexpr QRgb kPurpleSoft = 0xFFF1E8F4;

}  // namespace dm
