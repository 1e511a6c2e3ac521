#pragma once

// Writes .xlsx workbooks over libxlsxwriter, which writes to a file: the workbook is made in a
// temporary folder and its bytes are read back when it is finished.
//
//   dm::sheets::XlsxWriter book;
//   auto& sheet = book.addSheet("الأصناف");
//   sheet.setRightToLeft();
//   dm::sheets::CellFormat header;
//   header.bold = true;
//   header.fill = 0xE8EFFF;
//   sheet.writeText(0, 0, "اسم الصنف", header);
//   sheet.writeNumber(1, 3, 250.0);
//   sheet.setColumnWidth(0, 32);
//   const QByteArray bytes = book.finish();   // throws XlsxWriteError

#include <QByteArray>
#include <QtGlobal>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace dm::sheets {

struct XlsxWriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// How a cell looks. Equal formats share one style of the workbook.
struct CellFormat {
  bool bold = false;
  std::optional<quint32> fill;            // solid background, 0xRRGGBB
  std::optional<quint32> color;           // text colour, 0xRRGGBB
  std::optional<QString> numberFormat;  // "#,##0.00", "yyyy-mm-dd"
  bool wrap = false;
  bool operator==(const CellFormat&) const = default;
};

class XlsxWriter;

class SheetWriter {
public:
  void writeText(int row, int column, const QString& text, const CellFormat& format = {});
  void writeNumber(int row, int column, double value, const CellFormat& format = {});
  // Width of 0-based columns in character units.
  void setColumnWidth(int column, double width);
  void setRightToLeft();
  // This sheet opens first.
  void activate();

private:
  friend class XlsxWriter;
  SheetWriter(XlsxWriter& book, lxw_worksheet* sheet) : book_(&book), sheet_(sheet) {}
  XlsxWriter* book_;
  lxw_worksheet* sheet_;
};

class XlsxWriter {
public:
  XlsxWriter();
  ~XlsxWriter();
  XlsxWriter(const XlsxWriter&) = delete;
  XlsxWriter& operator=(const XlsxWriter&) = delete;

  // Names are cut to the 31 characters a sheet name may have.
  SheetWriter& addSheet(const QString& name);
  // Closes the workbook and gives its bytes; the writer cannot be used afterwards.
  QByteArray finish();

private:
  friend class SheetWriter;
  lxw_format* format(const CellFormat& format);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dm::sheets
