#pragma once

// The dialog that edits this device's print settings: the paper, automatic printing after each
// sale, and the printer (where the printing service can list printers).

#include "dm/reactive/reactive.h"

#include <QCoro/QCoroTask>

class QWidget;

namespace dm {

// Completes when the dialog closes; "save" stores the settings, "cancel" drops every change.
QCoro::Task<void> showPrintSettingsDialog(QWidget* context, reactive::Container& container);

}  // namespace dm
