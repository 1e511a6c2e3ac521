#pragma once

// Reads the cells of every sheet of an .xlsx workbook, the way the product import and any other
// reader of the user's spreadsheets needs them: values as written (formulas are not evaluated),
// shared strings with their rich-text runs joined, inline strings, the t="str|b|e|d" types,
// numbers whose style is a date, cells and rows without an "r" reference, sparse rows and
// element names under any namespace prefix.
//
//   const dm::sheets::Workbook book = dm::sheets::readXlsx(bytes);   // throws XlsxError
//   for (const auto& row : book.sheets.front().rows)
//     if (const auto* cell = row.at(0)) qDebug() << row.number << cell->text;
//
// The input is a stranger's file: the package is inflated against caps (ZipLimits), XML with a
// document type declaration or deeper than 64 elements is refused, and the number of cells is
// bounded.

#include "dm/sheets/zip_package.h"

#include <QString>

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace dm::sheets {

struct XlsxError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class CellKind { Empty, Number, Text, Bool, Error, Date, Formula };

struct Cell {
  CellKind kind = CellKind::Empty;
  // Number and Date (the day serial of a date-styled number; 0 for an ISO date of t="d").
  double number = 0;
  // A Number written as a whole decimal integer that fits in 64 bits ("20", not "20.0" or "2E1").
  bool integer = false;
  long long whole = 0;
  // Text, Error ("#N/A"), Bool ("true"/"false"), Date ("2026-01-31" or "2026-01-31T08:30:00"),
  // Formula (the formula without "=").
  QString text;
};

struct Row {
  int number = 0;  // 1-based, as in the sheet
  std::vector<std::pair<int, Cell>> cells;  // 0-based column, ascending
  // The cell of a 0-based column, or null when the row has none there.
  const Cell* at(int column) const;
};

struct Sheet {
  QString name;
  std::vector<Row> rows;  // ascending row numbers; rows the file leaves out are absent
};

struct Workbook {
  std::vector<Sheet> sheets;  // in workbook order
};

struct ReadLimits {
  ZipLimits zip;
  long long maxCells = 4'000'000;
};

// Throws XlsxError (also for a ZIP failure) when the bytes are not a readable workbook.
Workbook readXlsx(const QByteArray& bytes, const ReadLimits& limits = {});

// "A1" -> (0, 1), "AB12" -> (27, 12); none for anything else or beyond column XFD.
std::optional<std::pair<int, int>> cellReference(QStringView ref);

}  // namespace dm::sheets
