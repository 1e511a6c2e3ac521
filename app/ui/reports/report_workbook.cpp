/*
 * Turns a period report, its invoices and optional purchases and expenses into the bytes of an
 * Excel workbook with Arabic labels. buildReportWorkbook checks the report and translates writer
 * errors, while writeWorkbook fills the sheets in order: summary, documents, days and, when there
 * are any, products. Book holds the writer and gives each sheet a cursor to its next row; cells
 * are written at that row, and the caller moves it on once the row is complete. Money is rounded
 * as it is written, so sums and differences are worked out on unrounded values.
 */
#include "ui/reports/report_workbook.h"

#include "core/format.h"
#include "data/json_read.h"
#include "data/report_api.h"

#include <QDateTime>
#include <QTimeZone>

#include "dm/sheets/xlsx_writer.h"

#include <cmath>
#include <deque>
#include <memory>
#include <stdexcept>

namespace dm {
using detail::n;

namespace {

// The workbook's sheets, each written row after row, right to left.
class Book {
public:
  Book() { header_.bold = true, header_.fill = 0xE8EFFF; }

  // A sheet and its write position. The SheetWriter belongs to the XlsxWriter in book_, so a Sheet
  // must not outlive its Book.
  struct Sheet {
    sheets::SheetWriter* ws = nullptr;
    int row = 0;  // the next row to write
  };

  // The reference returned stays valid while more sheets are added, because push_back on a deque
  // does not move existing elements. writeWorkbook relies on this: it still uses the summary after
  // adding the others.
  Sheet& add(const QString& name) {
    sheets::SheetWriter& ws = book_.addSheet(name);
    ws.setRightToLeft();
    sheets_.push_back(Sheet{&ws, 0});
    return sheets_.back();
  }
  void text(Sheet& s, int col, const QString& value, bool head = false) {
    if (head) s.ws->writeText(s.row, col, value, header_);
    else s.ws->writeText(s.row, col, value);
  }
  // Writes the value as given and leaves the row alone; rounding and moving to the next row are up
  // to the caller.
  void number(Sheet& s, int col, double value) { s.ws->writeNumber(s.row, col, value); }
  // One header row: bold titles on the header colour; the first column 30 wide, the others 18.
  void head(Sheet& s, const QStringList& titles) {
    // Widths belong to the whole column, so the second table of the summary sets its columns to
    // the same widths again.
    for (int i = 0; i < titles.size(); ++i) {
      text(s, i, titles[i], true);
      s.ws->setColumnWidth(i, i == 0 ? 30 : 18);
    }
    ++s.row;
  }
  // Makes the given sheet the active one, then produces the file. Empty output counts as a failure
  // and throws, so a caller does not save an empty file as a workbook.
  QByteArray finish(Sheet& active) {
    active.ws->activate();
    QByteArray bytes = book_.finish();
    if (bytes.isEmpty()) throw std::runtime_error("workbook_failed");
    return bytes;
  }

private:
  sheets::XlsxWriter book_;
  sheets::CellFormat header_;
  std::deque<Sheet> sheets_;
};

using field::textOf;

double at(const Json& row, const char* key) { return n(field::at(row, key)); }

// Declared ahead because buildReportWorkbook calls it before its definition, which sits in the
// reopened unnamed namespace below.
QByteArray writeWorkbook(const QString& branchLabel, const std::optional<Json>& expenses,
                         const std::vector<Json>& invoices, const MethodLabel& methodLabel,
                         const std::optional<Json>& purchases, const Json& report, const QString& storeName);

}  // namespace

// Rounds to two decimals: 0.125 becomes 12.5, then 13, then 0.13, and -0.125 becomes -0.13, so a
// credit note mirrors its invoice. 1.005 gives 1, since its double times 100 falls just below
// 100.5.
double workbookAmount(double value) {
  // std::round takes halves away from zero, on the double as it is.
  return std::round(value * 100) / 100;
}

// Drops the fraction towards zero: 2.9 becomes 2 and -2.9 becomes -2.
double workbookCount(double value) { return std::trunc(value); }

// Tries the format with milliseconds first, then the plain ISO one. A value that is not a string
// or does not parse gives empty text, so one bad time leaves a blank cell and does not stop the
// export.
QString workbookTime(const Json& issuedAt) {
  if (!issuedAt.is_string()) return {};
  const QString text = qstr(issuedAt.get<std::string>());
  QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!when.isValid()) when = QDateTime::fromString(text, Qt::ISODate);
  if (!when.isValid()) return {};
  // A time with a zone ("Z" or an offset) is shown in local time; one without is local already.
  if (when.timeSpec() != Qt::LocalTime) when = when.toLocalTime();
  return fmtDate(when) + u' ' + fmtTime(when, true);
}

QByteArray buildReportWorkbook(const QString& branchLabel, const std::optional<Json>& expenses,
                               const std::vector<Json>& invoices, const MethodLabel& methodLabel,
                               const std::optional<Json>& purchases, const Json& report, const QString& storeName) {
  if (!report.is_object()) throw TypeError("period_report: expected an object");
  // Only the writer's own errors are turned into "workbook_failed", the same message Book::finish
  // uses. Other exceptions, such as the TypeError for a malformed invoice, reach the caller
  // unchanged.
  try {
    return writeWorkbook(branchLabel, expenses, invoices, methodLabel, purchases, report, storeName);
  } catch (const sheets::XlsxWriteError&) {
    throw std::runtime_error("workbook_failed");
  }
}

namespace {
QByteArray writeWorkbook(const QString& branchLabel, const std::optional<Json>& expenses,
                         const std::vector<Json>& invoices, const MethodLabel& methodLabel,
                         const std::optional<Json>& purchases, const Json& report, const QString& storeName) {
  Book book;

  // The summary.
  Book::Sheet& summary = book.add(QStringLiteral("الملخص"));
  // Writes label and value side by side and moves the cursor down, so the order of the calls is
  // the order of the rows.
  const auto amountRow = [&](Book::Sheet& s, const QString& label, double value) {
    book.text(s, 0, label);
    book.number(s, 1, workbookAmount(value));
    ++s.row;
  };
  const auto countRow = [&](Book::Sheet& s, const QString& label, double value) {
    book.text(s, 0, label);
    book.number(s, 1, workbookCount(value));
    ++s.row;
  };
  book.text(summary, 0, storeName);
  ++summary.row;
  book.text(summary, 0, QStringLiteral("الفترة"));
  book.text(summary, 1, textOf(report, "from") + QStringLiteral(" → ") + textOf(report, "to"));
  ++summary.row;
  book.text(summary, 0, QStringLiteral("الفرع"));
  book.text(summary, 1, branchLabel);
  ++summary.row;
  // A second step leaves an empty row between the heading block and the table.
  ++summary.row;
  book.head(summary, {QStringLiteral("البند"), QStringLiteral("المبلغ (ر.س)")});
  // Pairs of row label and report key, in sheet order. The labels are plain UTF-8 literals, hence
  // the fromUtf8 below.
  const std::pair<const char*, const char*> figures[] = {
      {"المبيعات شاملة الضريبة", "sales"},
      {"المرتجعات شاملة الضريبة", "returns"},
      {"صافي المبيعات شامل الضريبة", "net"},
      {"صافي المبيعات غير شامل الضريبة", "taxable_net"},
      {"ضريبة المبيعات", "vat_sales"},
      {"ضريبة المرتجعات", "vat_returns"},
      {"صافي ضريبة المخرجات", "vat_net"},
      {"مبيعات بنسبة صفر", "zero_rated_net"},
      {"مبيعات للشركات (فواتير ضريبية)", "b2b_net"},
      {"الخصومات", "discounts"},
  };
  for (const auto& [label, key] : figures) amountRow(summary, QString::fromUtf8(label), at(report, key));
  // Without purchases these three rows are left out. The tax due is output tax minus input tax:
  // 150 and 40 give 110, while 40 and 150 give -110.
  if (purchases && at(*purchases, "count") > 0) {
    amountRow(summary, QStringLiteral("المشتريات شاملة الضريبة"), at(*purchases, "total"));
    amountRow(summary, QStringLiteral("ضريبة المدخلات"), at(*purchases, "vat"));
    amountRow(summary, QStringLiteral("صافي الضريبة المستحقة (المخرجات − المدخلات)"),
              at(report, "vat_net") - at(*purchases, "vat"));
  }
  countRow(summary, QStringLiteral("عدد الفواتير"), at(report, "invoices"));
  countRow(summary, QStringLiteral("عدد الإشعارات الدائنة"), at(report, "credit_notes"));
  countRow(summary, QStringLiteral("عدد الإشعارات المدينة"), at(report, "debit_notes"));
  amountRow(summary, QStringLiteral("الإشعارات المدينة"), at(report, "debits"));
  const Json& profit = field::at(report, "profit");
  // The expenses are written inside this block, so a report without a profit object shows neither
  // profit nor expenses.
  if (profit.is_object()) {
    ++summary.row;
    // Taken from the unrounded figures, so it can differ by a cent from the rows shown: 10.006 -
    // 5.004 is written as 5.00, although the rows read 10.01 and 5.00.
    const double gross = at(profit, "net_ex_vat") - at(profit, "cost");
    amountRow(summary, QStringLiteral("الإيراد غير شامل الضريبة"), at(profit, "net_ex_vat"));
    amountRow(summary, QStringLiteral("تكلفة البضاعة المباعة"), at(profit, "cost"));
    amountRow(summary, QStringLiteral("مجمل الربح"), gross);
    // The expenses row shows the total with tax, but net profit subtracts the net without it. With
    // a gross of 1000 and expenses of 115, of which 100 is net, the profit is 900, not 885.
    if (expenses) {
      amountRow(summary, QStringLiteral("المصروفات (شاملة الضريبة)"), at(*expenses, "total"));
      amountRow(summary, QStringLiteral("صافي الربح (مجمل الربح − المصروفات بلا ضريبة)"), gross - at(*expenses, "net"));
    }
    if (at(profit, "lines_without_cost") > 0)
      countRow(summary, QStringLiteral("بنود بلا تكلفة مسجّلة (الربح تقريبي)"), at(profit, "lines_without_cost"));
  }
  ++summary.row;
  book.head(summary, {QStringLiteral("طريقة الدفع"), QStringLiteral("المبيعات"), QStringLiteral("المسترد")});
  // Refunds stand in their own column and are not taken off the sales.
  for (const Json& m : detail::listOf(field::at(report, "by_method"))) {
    book.text(summary, 0, methodLabel(textOf(m, "method")));
    book.number(summary, 1, workbookAmount(at(m, "sales")));
    book.number(summary, 2, workbookAmount(at(m, "refunds")));
    ++summary.row;
  }

  // The period's documents; a credit note's money is negative.
  Book::Sheet& docs = book.add(QStringLiteral("الفواتير"));
  book.head(docs, {QStringLiteral("رقم المستند"), QStringLiteral("النوع"), QStringLiteral("التاريخ"), QStringLiteral("الفرع"),
                   QStringLiteral("فاتورة"), QStringLiteral("العميل"), QStringLiteral("رقمه الضريبي"),
                   QStringLiteral("غير شامل الضريبة"), QStringLiteral("الضريبة"), QStringLiteral("الإجمالي"),
                   QStringLiteral("طريقة الدفع"), QStringLiteral("الفاتورة الأصلية"), QStringLiteral("الكاشير")});
  const QString credit = QStringLiteral("credit_note"), debit = QStringLiteral("debit_note");
  for (const Json& inv : invoices) {
    // One entry that is not an object ends the whole export; no partial workbook is returned.
    if (!inv.is_object()) throw TypeError("period_invoices: expected objects");
    const QString kind = textOf(inv, "kind");
    // Only credit notes are negated, so a total of 115 is written as -115; debit notes stay
    // positive like invoices. This expects credit notes to arrive with positive amounts.
    const double sign = kind == credit ? -1 : 1;
    book.text(docs, 0, textOf(inv, "invoice_no"));
    // A kind other than the two notes is labelled as an invoice.
    book.text(docs, 1, kind == credit  ? QStringLiteral("إشعار دائن")
                       : kind == debit ? QStringLiteral("إشعار مدين")
                                       : QStringLiteral("فاتورة"));
    book.text(docs, 2, workbookTime(field::at(inv, "issued_at")));
    book.text(docs, 3, textOf(inv, "branch_name"));
    // Any type other than "standard", a missing one included, is shown as simplified.
    book.text(docs, 4, textOf(inv, "invoice_type") == QLatin1String("standard") ? QStringLiteral("ضريبية")
                                                                                 : QStringLiteral("مبسطة"));
    book.text(docs, 5, textOf(inv, "customer_name"));
    book.text(docs, 6, textOf(inv, "customer_vat"));
    book.number(docs, 7, workbookAmount(sign * at(inv, "subtotal")));
    book.number(docs, 8, workbookAmount(sign * at(inv, "vat_total")));
    book.number(docs, 9, workbookAmount(sign * at(inv, "total")));
    QStringList methods;
    const QString codes = textOf(inv, "methods");
    // Splitting an empty string would yield one empty code and ask methodLabel for its name, so an
    // invoice without methods skips the loop and gets an empty cell.
    if (!codes.isEmpty())
      for (const QString& code : codes.split(QStringLiteral(", "))) methods << methodLabel(code);
    book.text(docs, 10, methods.join(QStringLiteral("، ")));
    book.text(docs, 11, textOf(inv, "original_invoice_no"));
    book.text(docs, 12, textOf(inv, "cashier_name"));
    ++docs.row;
  }

  // By day.
  Book::Sheet& days = book.add(QStringLiteral("حسب اليوم"));
  book.head(days, {QStringLiteral("اليوم"), QStringLiteral("عدد الفواتير"), QStringLiteral("الصافي"), QStringLiteral("الضريبة")});
  for (const Json& d : detail::listOf(field::at(report, "by_day"))) {
    book.text(days, 0, textOf(d, "day"));
    book.number(days, 1, workbookCount(at(d, "invoices")));
    book.number(days, 2, workbookAmount(at(d, "net")));
    book.number(days, 3, workbookAmount(at(d, "vat")));
    ++days.row;
  }

  // Every product, when there are any.
  const std::vector<Json> products = detail::listOf(field::at(report, "products"));
  // An empty list adds no sheet, so the workbook has three sheets or four.
  if (!products.empty()) {
    Book::Sheet& items = book.add(QStringLiteral("الأصناف"));
    book.head(items, {QStringLiteral("الصنف"), QStringLiteral("الكمية"), QStringLiteral("الصافي شامل الضريبة"),
                      QStringLiteral("غير شامل الضريبة"), QStringLiteral("التكلفة"), QStringLiteral("الربح")});
    for (const Json& p : products) {
      book.text(items, 0, textOf(p, "name"));
      // Written as it is, neither rounded nor truncated, so a weighed quantity such as 1.375 keeps
      // its decimals.
      book.number(items, 1, at(p, "quantity"));
      book.number(items, 2, workbookAmount(at(p, "net")));
      book.number(items, 3, workbookAmount(at(p, "net_ex_vat")));
      book.number(items, 4, workbookAmount(at(p, "cost")));
      const Json& profitOf = field::at(p, "profit");
      // A null profit becomes a dash, which keeps an unknown profit apart from a real zero.
      if (profitOf.is_null()) book.text(items, 5, QStringLiteral("—"));
      else book.number(items, 5, workbookAmount(n(profitOf)));
      ++items.row;
    }
  }
  // The summary is made active here, so the workbook opens on it.
  return book.finish(summary);
}
}  // namespace

}  // namespace dm
