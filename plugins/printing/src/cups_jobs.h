#pragma once

// PDF jobs handed to CUPS as they are, through libcups: the scheduler's own filters print them
// page for page, with scaling switched off.

#include <QByteArray>
#include <QSizeF>
#include <QString>

namespace dm::cups {

struct Outcome {
  bool refusedNow = false;  // the queue takes no jobs now (stopped, refusing, gone)
  QString error;            // any other refusal; empty when the job was handed over
};

// The queue exists, is not stopped and accepts jobs.
bool takesJobs(const QString& queue);

// Sends the PDF as one job named `jobName`, on paper of `paper` points, `copies` times. Blocks
// until CUPS has taken the whole file.
Outcome printPdf(const QString& queue, const QString& jobName, const QByteArray& bytes, QSizeF paper, int copies);

}  // namespace dm::cups
