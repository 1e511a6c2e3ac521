/*
 * Prints, lists printers and saves PDFs on the desktop. The caller's layout callback yields the
 * PDF bytes, which then take one of two routes: drawn page by page through QPainter when
 * options_.rasterise is set, or handed to CUPS unchanged on a worker thread. The dialogs are
 * replaceable callables in options_. A cancelled dialog gives false, while a failed job or file
 * write throws PrintError.
 */
#include "dm/printing.h"

#include "dm/docs/pdf_document.h"

#if DM_PRINTING_CUPS
#include "cups_jobs.h"
#endif

#include <QApplication>
#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <memory>

namespace dm {

namespace {

// QPageSize wants the portrait form, and the orientation turns it back: a 288 x 144 label becomes
// a 144 x 288 page set to Landscape. Passing the wide size with Landscape would turn it twice.
QPageLayout layoutOf(QSizeF points) {
  const bool landscape = points.width() > points.height();
  const QSizeF portrait(std::min(points.width(), points.height()), std::max(points.width(), points.height()));
  return QPageLayout(QPageSize(portrait, QPageSize::Point, QString(), QPageSize::ExactMatch),
                     landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(), QPageLayout::Point);
}

// The paper a job proposes: the format, or for a roll the document's own first page.
QSizeF paperOf(const PrintFormat& format, const QByteArray& bytes) {
  // A height of zero or less marks a roll, whose length comes from the document.
  if (format.height > 0) return {format.width, format.height};
  if (const auto pages = docs::pagesOf(bytes); pages && pages->count() > 0) return pages->pointSize(0);
  // An unreadable or empty document still needs some paper: a 200 point roll gets 600 points of
  // length.
  return {format.width, format.width * 3};
}

// Every page drawn by the layout kernel on the paper, from its top-left corner at full size:
// nothing is fitted into the printer's margins, and text stays text for the printer's driver.
void drawPages(QPrinter& printer, const QByteArray& bytes) {
  // Checked before the printer is touched, so a bad document starts no job.
  const auto pages = docs::pagesOf(bytes);
  if (!pages || pages->count() == 0) throw PrintError("print: the document cannot be read");
  printer.setFullPage(true);
  printer.setPageLayout(layoutOf(pages->pointSize(0)));
  QPainter painter;
  if (!painter.begin(&printer)) throw PrintError("print: the printer cannot start the job");
  painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
  for (int page = 0; page < pages->count(); ++page) {
    // The first page's layout was set before begin(). Later ones must be set before newPage(),
    // since a new layout applies from the next page on.
    if (page > 0) {
      printer.setPageLayout(layoutOf(pages->pointSize(page)));
      printer.newPage();
    }
    // Without the reset each page's scale would multiply the one before.
    painter.resetTransform();
    // Pages are measured in points, 72 to the inch: at 600 dpi one point becomes 8.33 device
    // pixels.
    const double scale = printer.resolution() / 72.0;
    painter.scale(scale, scale);
    pages->paint(page, painter);
  }
  painter.end();
}

// The url is the queue name that printers() put into PrinterInfo; nothing is returned once that
// printer is gone.
std::optional<QPrinterInfo> findPrinter(const QString& url) {
  for (const QPrinterInfo& p : QPrinterInfo::availablePrinters())
    if (p.printerName() == url) return p;
  return std::nullopt;
}

// Qt's own state is asked first; with CUPS built in, the queue must also exist, be running and
// accept jobs.
bool takesJobs(const QPrinterInfo& p) {
  if (p.state() == QPrinter::Error || p.state() == QPrinter::Aborted) return false;
#if DM_PRINTING_CUPS
  return cups::takesJobs(p.printerName());
#else
  return true;
#endif
}

// open() returns at once and the coroutine waits for finished, so no nested event loop runs. The
// dialog must outlive the wait; if it was destroyed meanwhile, guard is null and the answer is no.
QCoro::Task<bool> showDialog(QPrintDialog& dialog) {
  QPointer<QPrintDialog> guard(&dialog);
  dialog.open();
  const int result = co_await qCoro(&dialog, &QDialog::finished);
  co_return guard && result == QDialog::Accepted;
}

QCoro::Task<std::optional<QString>> askSavePath(QString suggestedName) {
  // The active window owns the dialog, if there is one, and may delete it during the wait; guard
  // tells whether it is still there to be read.
  auto* dialog = new QFileDialog(QApplication::activeWindow());
  QPointer<QFileDialog> guard(dialog);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilters({QStringLiteral("PDF (*.pdf)")});
  dialog->setDefaultSuffix(QStringLiteral("pdf"));
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  dialog->setDirectory(QDir(documents).exists() ? documents : QDir::homePath());
  dialog->selectFile(suggestedName);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->open();
  const int result = co_await qCoro(dialog, &QDialog::finished);
  std::optional<QString> path;
  if (guard) {
    if (result == QDialog::Accepted && !guard->selectedFiles().isEmpty()) path = guard->selectedFiles().first();
    // Deleted later because this can run inside the dialog's own finished signal.
    guard->deleteLater();
  }
  co_return path;
}


}  // namespace

// Turns any text into a usable file name: "Bill 7/12?. " becomes "Bill 7-12-", "con.pdf" becomes
// "_con.pdf", ".pdf" becomes "document.pdf" and an empty name "document".
QString safeFileName(const QString& name) {
  static const QRegularExpression refused(QStringLiteral(R"([<>:"/\\|?*\x00-\x1F])"));
  QString s = name;
  s.replace(refused, QStringLiteral("-"));
  while (!s.isEmpty() && (s.endsWith(u'.') || s.endsWith(u' '))) s.chop(1);
  // Trimming comes before the device test, which would not recognise "NUL" with a space around it.
  s = s.trimmed();
  // "CON", "NUL", "COM1" and their kin name devices on Windows, whatever follows the dot.
  static const QRegularExpression device(QStringLiteral(R"(^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\..*)?$)"),
                                         QRegularExpression::CaseInsensitiveOption);
  if (device.match(s).hasMatch()) s.prepend(u'_');
  if (s.isEmpty() || s.startsWith(u'.')) s.prepend(QStringLiteral("document"));
  return s;
}

SystemPrintingService::Options SystemPrintingService::defaults() {
  Options o;
  o.dialog = &showDialog;
  o.save = &askSavePath;
#if defined(Q_OS_WIN) || !DM_PRINTING_CUPS
  // Without CUPS there is nothing to take the PDF as it is, so pages are drawn through Qt.
  o.rasterise = true;
#endif
  return o;
}

// Empty callables get the real dialogs, so later calls need no check; rasterise stays as the
// caller set it.
SystemPrintingService::SystemPrintingService(Options options) : options_(std::move(options)) {
  if (!options_.dialog) options_.dialog = &showDialog;
  if (!options_.save) options_.save = &askSavePath;
}

// With a null parent, layoutPdf uses the active window.
void SystemPrintingService::setParent(QWidget* parent) { parent_ = parent; }

QCoro::Task<PrintingCapabilities> SystemPrintingService::capabilities() {
  PrintingCapabilities c;
  c.canPrint = true;
  c.directPrint = true;
  c.listPrinters = true;
  c.canShare = true;
  c.canRaster = true;
  co_return c;
}

QCoro::Task<std::vector<PrinterInfo>> SystemPrintingService::printers() {
  std::vector<PrinterInfo> out;
  for (const QPrinterInfo& p : QPrinterInfo::availablePrinters()) {
    PrinterInfo info;
    // The queue name serves as the identifier that directPrint looks up again.
    info.url = p.printerName();
    // A blank description falls back to the queue name, so the list shows no nameless printer.
    info.name = p.description().trimmed().isEmpty() ? p.printerName() : p.description().trimmed();
    info.available = takesJobs(p);
    info.isDefault = p.isDefault();
    out.push_back(info);
  }
  co_return out;
}

// Returns false when the printer is missing or takes no jobs now, and throws when the job itself
// fails, so a caller can tell the two apart.
QCoro::Task<bool> SystemPrintingService::directPrint(PrinterInfo printer, QString jobName, PrintFormat format,
                                                     LayoutCallback layout) {
  const std::optional<QPrinterInfo> found = findPrinter(printer.url);
  // Tested before the layout runs, sparing that work for a printer that can't take the job.
  if (!found || !takesJobs(*found)) co_return false;
  const QByteArray bytes = co_await layout(format);
  if (options_.rasterise) {
    QPrinter target(*found, QPrinter::HighResolution);
    target.setDocName(jobName);
    drawPages(target, bytes);
    co_return true;
  }
#if DM_PRINTING_CUPS
  // On a worker thread: the scheduler may take its time over a large file.
  const QString queue = found->printerName();
  const QSizeF paper = paperOf(format, bytes);
  // GCC 12 destroys a temporary of a co_await expression twice: the job and its future are named.
  const auto job = [queue, jobName, bytes, paper] { return cups::printPdf(queue, jobName, bytes, paper, 1); };
  QFuture<cups::Outcome> pending = QtConcurrent::run(job);
  const cups::Outcome outcome = co_await pending;
  // The queue may have stopped while the layout ran. This test precedes the error test because a
  // refusal carries error text as well.
  if (outcome.refusedNow) co_return false;
  if (!outcome.error.isEmpty()) throw PrintError("print: " + outcome.error.toStdString());
  co_return true;
#else
  co_return false;
#endif
}

QCoro::Task<bool> SystemPrintingService::layoutPdf(QString jobName, PrintFormat format, LayoutCallback layout) {
  // The layout runs before the dialog opens, since a roll's paper size is read from the finished
  // document.
  const QByteArray bytes = co_await layout(format);
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  printer->setDocName(jobName);
  printer->setFullPage(true);
  printer->setPageLayout(layoutOf(paperOf(format, bytes)));
  // A roll keeps the zero margins from layoutOf.
  if (format.height > 0) printer->setPageMargins(format.margins, QPageLayout::Point);
  QWidget* parent = parent_ ? parent_ : QApplication::activeWindow();
  // The dialog writes the user's choices into this printer; declared second, it is destroyed
  // before the printer it points to.
  auto dialog = std::make_unique<QPrintDialog>(printer.get(), parent);
  dialog->setWindowTitle(jobName);
  dialog->setOption(QAbstractPrintDialog::PrintToFile, true);
  const bool chosen = co_await options_.dialog(*dialog);
  if (!chosen) co_return false;

  if (options_.rasterise) {
    drawPages(*printer, bytes);
    co_return true;
  }
  if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty()) {
    // Printing to a file keeps the document exactly as made.
    QSaveFile file(printer->outputFileName());
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
      throw PrintError("print: " + file.errorString().toStdString());
    co_return true;
  }
#if DM_PRINTING_CUPS
  // Read after the dialog closed, so queue and copies are the user's choices; the paper is still
  // the one the job proposed.
  const QString queue = printer->printerName();
  const QSizeF paper = paperOf(format, bytes);
  const int copies = printer->copyCount();
  const auto job = [queue, jobName, bytes, paper, copies] { return cups::printPdf(queue, jobName, bytes, paper, copies); };
  QFuture<cups::Outcome> pending = QtConcurrent::run(job);
  const cups::Outcome outcome = co_await pending;
  // Unlike in directPrint, a refusal throws here, so false is left to mean that the dialog was
  // cancelled. The fixed text serves when CUPS gave none.
  if (!outcome.error.isEmpty() || outcome.refusedNow)
    throw PrintError("print: " + (outcome.error.isEmpty() ? std::string("the printer takes no jobs now") : outcome.error.toStdString()));
#endif
  co_return true;
}

QCoro::Task<bool> SystemPrintingService::sharePdf(QByteArray bytes, QString fileName, QString) {
  const std::optional<QString> path = co_await options_.save(safeFileName(fileName));
  // No path means the user cancelled, which is no error.
  if (!path || path->isEmpty()) co_return false;
  QSaveFile file(*path);
  // A short write counts as failure. QSaveFile replaces the target only on commit, so an existing
  // file survives a failed save.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw PrintError("share: " + file.errorString().toStdString());
  co_return true;
}

QCoro::Task<QImage> SystemPrintingService::raster(QByteArray pdf, int page, double dpi) {
  // An unreadable document gives a null image, not an exception.
  const auto pages = docs::pagesOf(pdf);
  co_return pages ? pages->image(page, dpi) : QImage();
}

}  // namespace dm
