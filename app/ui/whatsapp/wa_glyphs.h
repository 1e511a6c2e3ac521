#pragma once

// The pictures of the WhatsApp screens (a QR code, a chat, the clip, the send arrow, delivery
// ticks, file kinds...), in the line style of the shared icons, and the app's WhatsApp greens.
//
//   button->setIcon(makeWaIcon(WaGlyph::Send, Ink(Qt::white)));
//   paintWaGlyph(painter, box, WaGlyph::DoubleTick, QColor(kWaReadBlue));

#include "core/theme.h"
#include "ui/widgets/icons.h"

#include <QIcon>
#include <QWidget>

class QPainter;

namespace dm {

// The green of the WhatsApp actions and icons (white text reads on it), its light bubble and the
// sand of the message area and of a selected chat.
inline constexpr QRgb kWaGreen = 0xFF1E8E5A;
inline constexpr QRgb kWaBubbleOut = 0xFFDDF4E4;
inline constexpr QRgb kWaSand = 0xFFF3EEE2;
inline constexpr QRgb kWaSelected = 0xFFEDE5D3;
inline constexpr QRgb kWaReadBlue = 0xFF2A7DE1;

enum class WaGlyph {
  Qr,
  Chat,
  NewChat,
  Attach,
  Send,
  Clock,
  Tick,
  DoubleTick,
  Mic,
  Video,
  Picture,
  BrokenPicture,
  Pdf,
  File,
  Phone,
  Shield,
  Hourglass,
};

// Draws `glyph` fitted in `box` (square, centred) in `color`; the send arrow turns with `dir`.
void paintWaGlyph(QPainter& painter, const QRectF& box, WaGlyph glyph, const QColor& color,
                  Qt::LayoutDirection dir = Qt::LeftToRight);
// For buttons; colour and direction are read when it paints.
QIcon makeWaIcon(WaGlyph glyph, const Ink& ink);

// A rounded square (radius 0.32 x size) holding the glyph at half its size, or the glyph alone when
// the background is transparent.
class WaBadge : public GlyphFrame {
 public:
  WaBadge(WaGlyph glyph, const Ink& color, const Ink& background, int size, QWidget* parent = nullptr);
  void setGlyph(WaGlyph glyph);
  WaGlyph glyph() const { return glyph_; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  WaGlyph glyph_;
  Ink color_;
  Ink background_;
};

}  // namespace dm
