#pragma once

// What every dialog of the till shares: the dialog itself (opened over the caller's window,
// deleted when it closes), the title row with its icon badge, a badge of the till's own
// pictures, and amount fields typed left to right.
//
//   QDialog* d = tillDialog(context, "payDialog", 420);
//   column->addWidget(dialogHead(Icon::Payments, Ink(Shade::Brand), Ink(Shade::BrandSoft), t("pay_title")));

#include "core/theme.h"
#include "ui/sales/sales_widgets.h"

#include <QString>
#include <QWidget>

class QDialog;
class QLabel;
class QLineEdit;
class QToolButton;

namespace dm {

// A rounded square (radius 0.32 x size) holding one of the till's pictures at half its size.
class SalesBadge : public QWidget {
public:
  SalesBadge(Icon glyph, const Ink& color, const Ink& background, int size, QWidget* parent = nullptr);
  Icon glyph() const { return glyph_; }
  void setColors(const Ink& color, const Ink& background);
  QSize sizeHint() const override { return {size_, size_}; }

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  Icon glyph_;
  Ink color_, background_;
  int size_;
};

// The title row of a till dialog: a 38-pixel badge, the title in bold and, when given, a
// smaller grey subtitle under it. The title label is named "title", the subtitle "subtitle".
QWidget* dialogHead(Icon glyph, const Ink& color, const Ink& background, const QString& title,
                    const QString& subtitle = {});

// The cross of a till dialog's title row: it closes the dialog with nothing.
QToolButton* dialogCloseButton(QDialog* dialog, const char* objectName = "close");

// A modal dialog over the window of `context`, deleted on close, `width` wide (0: as laid out),
// in the screens' reading direction.
QDialog* tillDialog(QWidget* context, const char* objectName, int width = 0);

// A field for amounts and codes: typed and shown left to right in both languages.
QLineEdit* ltrField(const QString& text = {}, const char* objectName = nullptr, int pixelSize = 0);

// A bold line of text at `pixelSize` (weight 700 unless given).
QLabel* strongLabel(const QString& text, int pixelSize, int weight = 700);

}  // namespace dm
