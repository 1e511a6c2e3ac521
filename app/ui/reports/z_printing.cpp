/*
 * Passes PDF bytes to one process-wide, replaceable print sink, and ends quietly while none is
 * set.
 */
#include "ui/reports/z_printing.h"

namespace dm {

namespace {
ZPrintSink& sink() {
  static ZPrintSink s;
  return s;
}
}  // namespace

void setZPrintSink(ZPrintSink s) { sink() = std::move(s); }

QCoro::Task<void> printZPdf(QByteArray bytes) {
  // Copied, so replacing the sink during the await leaves the running callable alive.
  const ZPrintSink s = sink();
  if (!s) co_return;
  const QString job = QString::fromLatin1(kZJobName);
  co_await s(job, bytes);
}

}  // namespace dm
