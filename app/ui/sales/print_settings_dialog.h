#pragma once

// The dialog that edits this device's print settings: the paper, automatic printing after each
// sale, and the printer (only where the print service prints without a dialog and lists its
// printers). Nothing is stored before "save"; "cancel" drops every change.
//
//   co_await showPrintSettingsDialog(this, container);  // completes when the dialog closes

#include "dm/printing.h"
#include "dm/reactive/reactive.h"
#include "print/print_settings.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

class QWidget;

namespace dm {

// The printers the dialog offers: those the service marks available, in its order; none (the
// field hidden) where it cannot print directly or list printers, or when asking fails.
struct PrinterChoices {
  bool shown = false;
  std::vector<PrinterInfo> printers;
};
QCoro::Task<PrinterChoices> loadPrinterChoices(PrintingService& service);

// The settings after choosing `url` in the printer field (none: "ask each time"). The name is
// the listed printer's; choosing a printer where none was saved switches automatic printing on.
PrintSettings choosePrinter(const PrintSettings& settings, const std::vector<PrinterInfo>& printers,
                            const std::optional<QString>& url);

// Completes when the dialog closes; "save" stores the settings, "cancel" drops every change.
QCoro::Task<void> showPrintSettingsDialog(QWidget* context, reactive::Container& container);

}  // namespace dm
