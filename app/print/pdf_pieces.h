#pragma once

// What every printed document shares: the three embedded fonts, the bilingual title of a sales
// document, the buyer block it prints, the notes of its zero-rated lines and the labels of its
// payment methods. Printed texts are fixed Arabic and English literals: paper reads the same
// whatever language the screens use.
//
//   documentTitle(creditNote)   // {"إشعار دائن", "Credit Note"}
//   exemptionNotes(doc)         // {"0% صفرية · Zero rated: Export of goods"}

#include "data/sales_models.h"
#include "dm/docs/layout.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QCoro/QCoroTask>
#include <QString>
#include <QImage>
#include <QStringList>

#include <optional>
#include <utility>

namespace dm {

// The fonts of every PDF, IBM Plex Sans Arabic in three cuts, read once per process from the
// application's font assets and shared by every later call, a failed read included. The cuts
// are registered with the font database so that the PDF writer embeds them; no other font is
// ever drawn (no fallback).
struct PdfFonts {
  QByteArray regular, medium, bold;       // the files
  QFont regularFont, mediumFont, boldFont;  // the cuts, by family and weight
  static QCoro::Task<PdfFonts> load();
  // The folder the assets are read from: $DUNMORA_FONTS when set, else data/assets/fonts beside
  // the program.
  static QString folder();
};

// (Arabic, English), the first rule that matches: credit note, debit note, seller not
// VAT-registered, export, standard invoice, otherwise the simplified tax invoice.
std::pair<QString, QString> documentTitle(const InvoiceDoc& doc);

// The document's buyer block; else, when it names a customer (even an empty name), a buyer of
// that name with the customer's VAT number and phone; else none.
std::optional<Buyer> printedBuyer(const InvoiceDoc& doc);

// One note per distinct (category, exemption code) among the lines of VAT rate 0 whose category
// is set and not "S", in line order: "0% " + the category's label + ": " + the exemption
// reason, else the code, else nothing.
QStringList exemptionNotes(const InvoiceDoc& doc);

// The printed label of a payment method ("نقدًا · Cash"); an unknown code prints as itself.
QString printedMethodLabel(const QString& method);

// Quantities: a whole number without decimals (3), anything else with two (1.50).
QString printedQuantity(double quantity);
// VAT rates: the quantity rule and "%" (15%, 7.50%).
QString printedRate(double rate);
// The text of a sales document's QR code: its e-invoicing state's QR text when it has a state
// (empty: no code), else its own "qr".
QString documentQrText(const InvoiceDoc& doc);

// The fixed colours of paper.
namespace paper {
inline const QColor black{0x00, 0x00, 0x00};
inline const QColor muted{0x6B, 0x72, 0x80};      // English sub-labels, row numbers, footers
inline const QColor secondary{0x4B, 0x55, 0x63};  // seller details, field labels, terms
inline const QColor rule{0xE5, 0xE7, 0xEB};
inline const QColor headerFill{0xF3, 0xF4, 0xF6};
inline const QColor creditBand{0xFE, 0xE2, 0xE2};
inline const QColor creditTitle{0xB9, 0x1C, 0x1C};
}  // namespace paper

// A text style of a document: a cut at `size` points in `color`, each paragraph in the direction
// of its first letter, 1 pt between lines.
docs::TextStyle pdfStyle(const QFont& cut, double size, const QColor& color = paper::black);
// The same for an amount, a number or a date standing alone: left to right.
docs::TextStyle pdfNumberStyle(const QFont& cut, double size, const QColor& color = paper::black);

// fmtDateTime of a time, placed by `align`. With the Arabic mark, the date, the time and the mark
// are three texts in a row read from the right (digits shaped inside an Arabic run could not be
// read back from the file); otherwise one line left to right.
docs::NodePtr printedDateTime(const QDateTime& at, const docs::TextStyle& style, Qt::Alignment align);

// "عربي · English" with the English part isolated, so that "No." keeps its full stop on its right.
QString bilingual(const QString& ar, const QString& en);

// The picture of a logo, or none for empty or unreadable bytes.
std::optional<QImage> logoImage(const std::optional<QByteArray>& bytes);

}  // namespace dm
