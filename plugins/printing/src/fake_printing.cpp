/*
 * Plays a printing service from preset fields, with no printer or dialog: it runs the caller's
 * layout, records what would have been printed or shared in jobs, then returns the preset answer
 * or throws the preset failure.
 */
#include "dm/printing.h"

#include <QFileInfo>

namespace dm {

QCoro::Task<PrintingCapabilities> FakePrintingService::capabilities() {
  if (capabilityFailure) std::rethrow_exception(capabilityFailure);
  // Copies: GCC 12 moves a member named in co_return.
  co_return PrintingCapabilities(caps);
}

QCoro::Task<std::vector<PrinterInfo>> FakePrintingService::printers() {
  if (capabilityFailure) std::rethrow_exception(capabilityFailure);
  co_return std::vector<PrinterInfo>(printerList);
}

QCoro::Task<bool> FakePrintingService::directPrint(PrinterInfo printer, QString jobName, PrintFormat format,
                                                   LayoutCallback layout) {
  const QByteArray bytes = co_await layout(format);
  // Recorded before directFailure is thrown, so a failed print still shows in jobs; a layout that
  // throws leaves no entry.
  jobs.push_back({Job::Kind::Direct, jobName, format, bytes, printer, {}});
  if (directFailure) std::rethrow_exception(directFailure);
  co_return directPrinted;
}

QCoro::Task<bool> FakePrintingService::layoutPdf(QString jobName, PrintFormat format, LayoutCallback layout) {
  const QByteArray bytes = co_await layout(format);
  jobs.push_back({Job::Kind::Dialog, jobName, format, bytes, std::nullopt, {}});
  co_return dialogPrinted;
}

QCoro::Task<bool> FakePrintingService::sharePdf(QByteArray bytes, QString fileName, QString subject) {
  // The file name takes the job name's place, and the format stays at its defaults.
  jobs.push_back({Job::Kind::Share, fileName, {}, bytes, std::nullopt, subject});
  co_return shared;
}

// A null image whatever the input; capabilityFailure plays no part here.
QCoro::Task<QImage> FakePrintingService::raster(QByteArray, int, double) { co_return QImage(); }

}  // namespace dm
