#pragma once

// The pictures of the inventory screens (tabs, badges, buttons, the count sheet's save line),
// drawn in the 24-unit line style of the shared icons.

#include "core/theme.h"
#include "ui/widgets/icons.h"

#include <QIcon>
#include <QWidget>

class QPainter;

namespace dm {

enum class InvGlyph {
  BoxLimit,   // a box with a limit mark: running out
  Cart,       // purchases
  Truck,      // transfers
  Checklist,  // counts
  Bag,        // suppliers
  Scanner,    // the code field
  PickList,   // pick from a list
  Send,       // send on WhatsApp
  Share,      // share
  Inbox,      // receive
  ClockSend,  // waiting for goods
  CloudOff,   // not saved
  CloudDone,  // saved
  Sync,       // saving
  DoneAll,    // post
  Undo,       // cancel a document
  AddPerson,  // new supplier
  Calendar,   // a day
  Minus,
  Plus,
};

void paintInvGlyph(QPainter& painter, const QRectF& box, InvGlyph glyph, const QColor& color);
// For buttons; the colour is read when it paints.
QIcon invIcon(InvGlyph glyph, const Ink& ink = Ink(ink::text));

class InvGlyphView : public GlyphFrame {
public:
  InvGlyphView(InvGlyph glyph, const Ink& ink, int size, QWidget* parent = nullptr);
  void setGlyph(InvGlyph glyph, const Ink& ink);
  InvGlyph glyph() const { return glyph_; }

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  InvGlyph glyph_;
  Ink ink_;
};

// A rounded square (radius 0.32 x size) holding a glyph at half its size.
class InvBadge : public GlyphFrame {
public:
  InvBadge(InvGlyph glyph, const Ink& color, const Ink& background, int size, QWidget* parent = nullptr);

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  InvGlyph glyph_;
  Ink color_, background_;
};

}  // namespace dm
