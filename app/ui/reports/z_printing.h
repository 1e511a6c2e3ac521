#pragma once

// The Z report's way to paper: its PDF handed to the system print dialog as the job "z-report",
// on the 80 mm roll whatever format the dialog proposes.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

namespace dm {

inline constexpr char kZJobName[] = "z-report";

// Completes once the dialog was answered (printed or cancelled); failures end it quietly.
QCoro::Task<void> printZPdf(QByteArray bytes);

// Where the job goes until the print service is in place: a test records it here. Without one,
// nothing is printed.
using ZPrintSink = std::function<QCoro::Task<void>(QString jobName, QByteArray bytes)>;
void setZPrintSink(ZPrintSink sink);

}  // namespace dm
