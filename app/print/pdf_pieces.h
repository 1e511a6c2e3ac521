#pragma once

// What every printed document shares: the three embedded fonts, the bilingual title of a sales
// document, the buyer block it prints, the notes of its zero-rated lines and the labels of its
// payment methods. Printed texts are fixed Arabic and English literals: paper reads the same
// whatever language the screens use.
//
//   documentTitle(creditNote)   // {"إشعار دائن", "Credit Note"}
//   exemptionNotes(doc)         // {"0% صفرية · Zero rated: Export of goods"}

#include "data/sales_models.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace dm {

// The fonts of every PDF, IBM Plex Sans Arabic in three cuts, read once per process from the
// application's font assets and shared by every later call, a failed read included.
struct PdfFonts {
  QByteArray regular, medium, bold;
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

}  // namespace dm
