#pragma once

// The catalogue's pictures in the line style of the other icons: grid (models), category, label,
// QR, swap, history, bell, flight, badge, mosaic, till, undo, truck, checklist, file upload,
// flag, pencil, minus, barcode, add photo and shop; and a badge that holds any picture.
//
//   new CatalogueGlyphBadge(paintOf(CatalogueGlyph::Grid), Ink(0xFF7A4E8C), Ink(0xFFF1E8F4), 38);
//   button->setIcon(makeCatalogueIcon(CatalogueGlyph::Label));

#include "core/theme.h"
#include "ui/widgets/icons.h"

#include <QIcon>
#include <QWidget>

#include <functional>

class QPainter;

namespace dm {

enum class CatalogueGlyph {
  Grid,
  Category,
  Label,
  Qr,
  Swap,
  History,
  Bell,
  Flight,
  Badge,
  Mosaic,
  Till,
  Undo,
  Truck,
  Checklist,
  FileUpload,
  Flag,
  Pencil,
  Minus,
  Barcode,
  AddPhoto,
  Shop,
};

void paintCatalogueGlyph(QPainter& painter, const QRectF& box, CatalogueGlyph glyph, const QColor& color);
QIcon makeCatalogueIcon(CatalogueGlyph glyph, const Ink& ink = Ink(ink::text));
// The painter of a glyph, for CatalogueGlyphBadge and CatalogueGlyphView.
IconPainter paintOf(CatalogueGlyph glyph);

// A picture of any painter at a fixed size.
class CatalogueGlyphView : public GlyphFrame {
public:
  CatalogueGlyphView(IconPainter paint, const Ink& ink, int size, QWidget* parent = nullptr);

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  IconPainter paint_;
  Ink ink_;
};

// A rounded square (radius 0.32 x size) holding a picture at half its size.
class CatalogueGlyphBadge : public GlyphFrame {
public:
  CatalogueGlyphBadge(IconPainter paint, const Ink& color, const Ink& background, int size, QWidget* parent = nullptr);

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  IconPainter paint_;
  Ink color_, background_;
};

}  // namespace dm
