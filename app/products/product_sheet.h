#pragma once

// The product spreadsheet: reading a store's workbook into checked product rows, and the
// template workbook the store fills in. The header row is found in Arabic or English anywhere
// in the first 15 rows of any sheet, columns may stand in any order, Arabic-Indic digits and
// currency marks are read, and every row collects all its problems as message keys so that the
// import dialog can list them before anything is sent.
//
//   const ImportSheet sheet = readProductSheet(bytes);
//   if (sheet.error) showError(t(*sheet.error));            // "import_not_xlsx", ...
//   for (const ImportRow& row : sheet.valid()) send(row.toJson());
//
// Both run synchronously and touch no file: bytes in, bytes out.

#include "dm/json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace dm {

struct ImportRow {
  int rowNumber = 0;  // as in the sheet, from 1
  QString name;       // a variant's name is its model and values: "عباية نيدا · 54 · أسود"
  std::optional<QString> nameEn;
  std::optional<QString> model;  // set only for a variant
  QStringList optionNames;       // "المقاس", "الطول", "اللون" of the options that hold a value
  QStringList options;
  std::optional<QString> barcode;  // as read, also when it is not valid
  std::optional<double> price;     // two decimals; none when not valid
  std::optional<QString> category;
  std::optional<double> quantity;  // none for an empty cell
  QStringList errors;              // message keys, in the order found

  bool ok() const { return errors.isEmpty(); }
  // What the server's import takes; absent values are left out, not sent as null.
  Json toJson() const;
};

struct ImportSheet {
  std::vector<ImportRow> rows;  // sheet order, valid and invalid
  std::optional<QString> error;  // "import_not_xlsx", "import_no_header", "import_no_rows"
  bool hasQuantity = false;

  std::vector<ImportRow> valid() const;
  std::vector<ImportRow> invalid() const;
};

// Never throws: a failure of the whole file is in `error`, a row's in its `errors`.
ImportSheet readProductSheet(const QByteArray& bytes);
// The template "dunmora-products.xlsx": the items sheet with three sample rows, and the
// instructions sheet.
QByteArray buildProductTemplate();

namespace detail {
// How header texts are compared: diacritics and tatweel dropped, ()[]:* as blanks, blanks
// collapsed, trimmed, lower case.
QString norm(const QString& text);
// Arabic-Indic and Extended Arabic-Indic digits to ASCII, the Arabic decimal separator to ".",
// the Arabic thousands separator and "," removed.
QString westernDigits(const QString& text);
// The repairs made before reading: absolute part paths in the workbook's relationships made
// relative, and empty inline-string cells made plain empty cells. The input itself when there
// was nothing to repair (or it is no ZIP package).
QByteArray normalizeXlsx(const QByteArray& bytes);
}  // namespace detail

}  // namespace dm
