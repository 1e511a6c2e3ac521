/*
 * Builds a workbook through libxlsxwriter in a temporary folder and gives back the bytes of the
 * finished file. XlsxWriter owns the library's workbook, while a SheetWriter only points to its
 * book and worksheet and asks the book for each cell's format, so equal formats are made once.
 * Sheets and cells are written first and finish() is called once at the end: closing writes the
 * file and frees the library's objects, after which the sheet references must not be used.
 */
#include "dm/sheets/xlsx_writer.h"

#include <QFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <deque>
#include <utility>

namespace dm::sheets {

struct XlsxWriter::Impl {
  QTemporaryDir dir;
  QByteArray path, tmpdir;
  lxw_workbook* book = nullptr;
  std::deque<SheetWriter> sheets;  // stable addresses for the references handed out
  // The format pointers belong to the workbook and end with it.
  std::vector<std::pair<CellFormat, lxw_format*>> formats;
  bool finished = false;
};

XlsxWriter::XlsxWriter() : impl_(std::make_unique<Impl>()) {
  if (!impl_->dir.isValid()) throw XlsxWriteError("no temporary folder for the workbook");
  impl_->path = QFile::encodeName(impl_->dir.filePath(QStringLiteral("book.xlsx")));
  impl_->tmpdir = QFile::encodeName(impl_->dir.path());
  lxw_workbook_options options{};
  // With constant memory off, cells may be written in any row order.
  options.constant_memory = 0;
  options.tmpdir = impl_->tmpdir.data();
  options.use_zip64 = 0;
  impl_->book = workbook_new_opt(impl_->path.constData(), &options);
  // A throwing constructor skips the destructor, but impl_ is already built and its folder is
  // removed with it.
  if (!impl_->book) throw XlsxWriteError("cannot start a workbook");
}

XlsxWriter::~XlsxWriter() {
  // A workbook never finished is closed so that libxlsxwriter frees it; its file goes with the folder.
  if (impl_ && impl_->book && !impl_->finished) workbook_close(impl_->book);
}

SheetWriter& XlsxWriter::addSheet(const QString& name) {
  if (impl_->finished) throw XlsxWriteError("the workbook is finished");
  // The cut counts UTF-16 units and comes before the UTF-8 conversion, so it cannot split a byte
  // sequence. For an empty name, null lets the library choose one.
  const QByteArray utf8 = name.left(31).toUtf8();
  lxw_worksheet* sheet = workbook_add_worksheet(impl_->book, utf8.isEmpty() ? nullptr : utf8.constData());
  if (!sheet) throw XlsxWriteError("cannot add the sheet");
  impl_->sheets.push_back(SheetWriter(*this, sheet));
  return impl_->sheets.back();
}

lxw_format* XlsxWriter::format(const CellFormat& f) {
  // A plain format needs no style; null writes the cell without one.
  if (f == CellFormat{}) return nullptr;
  for (const auto& [known, made] : impl_->formats)
    if (known == f) return made;
  lxw_format* made = workbook_add_format(impl_->book);
  if (!made) throw XlsxWriteError("cannot add a cell format");
  if (f.bold) format_set_bold(made);
  if (f.fill) {
    format_set_pattern(made, LXW_PATTERN_SOLID);
    // The mask keeps the low 24 bits: 0xFFE8EFFF becomes 0xE8EFFF.
    format_set_bg_color(made, lxw_color_t(*f.fill & 0xFFFFFF));
  }
  if (f.color) format_set_font_color(made, lxw_color_t(*f.color & 0xFFFFFF));
  if (f.numberFormat) format_set_num_format(made, f.numberFormat->toUtf8().constData());
  if (f.wrap) format_set_text_wrap(made);
  impl_->formats.emplace_back(f, made);
  return made;
}

QByteArray XlsxWriter::finish() {
  if (impl_->finished) throw XlsxWriteError("the workbook is finished");
  // Set before closing, because workbook_close frees the workbook even when it fails; neither a
  // second finish() nor the destructor may close it again.
  impl_->finished = true;
  const lxw_error closed = workbook_close(impl_->book);
  impl_->book = nullptr;
  if (closed != LXW_NO_ERROR) throw XlsxWriteError(std::string("cannot write the workbook: ") + lxw_strerror(closed));
  QFile file(QFile::decodeName(impl_->path));
  if (!file.open(QIODevice::ReadOnly)) throw XlsxWriteError("cannot read the written workbook");
  return file.readAll();
}

// Row and column are 0-based, so row 0 here is read back by readXlsx as row number 1.
void SheetWriter::writeText(int row, int column, const QString& text, const CellFormat& format) {
  const QByteArray utf8 = text.toUtf8();
  const lxw_error e = worksheet_write_string(sheet_, lxw_row_t(row), lxw_col_t(column), utf8.constData(),
                                             book_->format(format));
  if (e != LXW_NO_ERROR) throw XlsxWriteError(std::string("cannot write a cell: ") + lxw_strerror(e));
}

void SheetWriter::writeNumber(int row, int column, double value, const CellFormat& format) {
  const lxw_error e = worksheet_write_number(sheet_, lxw_row_t(row), lxw_col_t(column), value, book_->format(format));
  if (e != LXW_NO_ERROR) throw XlsxWriteError(std::string("cannot write a cell: ") + lxw_strerror(e));
}

void SheetWriter::setColumnWidth(int column, double width) {
  worksheet_set_column(sheet_, lxw_col_t(column), lxw_col_t(column), width, nullptr);
}

void SheetWriter::setRightToLeft() { worksheet_right_to_left(sheet_); }

void SheetWriter::activate() { worksheet_activate(sheet_); }

}  // namespace dm::sheets
