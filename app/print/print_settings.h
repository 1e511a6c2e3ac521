#pragma once

// This device's print settings: the paper, whether each finished sale prints at once, and the
// printer that receives the jobs. They live in the device's preferences under "print.paper",
// "print.auto", "print.printer_url" and "print.printer_name", shared by every user and store of
// the device; without a saved paper the store's business activity names the default.
//
//   const PrintSettings s = co_await c.future(printSettingsProvider);
//   co_await c.read(printSettingsProvider.notifier()).save(s.copyWith({.paper = PaperSize::a4}));

#include "dm/reactive/reactive.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace dm {

// The order is the value's index: 80 mm roll, 58 mm roll, A4 sheet.
enum class PaperSize { roll80 = 0, roll58 = 1, a4 = 2 };

// "roll80", "roll58", "a4": the stored form and the suffix of the message keys.
QString paperName(PaperSize paper);
// The value named exactly by the text; anything else, and no text, gives roll80.
PaperSize parsePaper(const std::optional<QString>& text);

struct PrintSettings {
  bool saved = false;  // "print.paper" exists, or the settings were saved during this run
  PaperSize paper = PaperSize::roll80;
  bool autoPrint = false;
  std::optional<QString> printerUrl;   // none: the system dialog asks each time
  std::optional<QString> printerName;

  struct Changes {
    std::optional<PaperSize> paper = std::nullopt;
    std::optional<bool> autoPrint = std::nullopt;
    // Given: the printer becomes this address (none clears it) and its name becomes
    // `printerName`. Not given: both printer fields stay, and a name alone is ignored.
    std::optional<std::optional<QString>> printer = std::nullopt;
    std::optional<QString> printerName = std::nullopt;
  };
  PrintSettings copyWith(const Changes& c) const;
  bool operator==(const PrintSettings&) const = default;
};

// The settings as the preferences hold them, with the store's paper (StoreContext.paper) as the
// default. A key holding a value of another type, or no store at all, gives the store's paper,
// no automatic printing, no printer and `saved` false. Never fails.
PrintSettings storedPrintSettings(const std::optional<QString>& storePaper);

class PrintSettingsNotifier : public reactive::AsyncNotifier<PrintSettings> {
public:
  // Read from the preferences, again on every change of the store context; never fails.
  QCoro::Task<PrintSettings> build() override;
  // Makes the settings the value at once (saved), then writes the four keys in one commit and
  // reads them back. When that fails the value goes back to what is stored and the save throws
  // "print_settings_save_failed": the device never prints with settings it does not keep.
  QCoro::Task<void> save(PrintSettings settings);
};

extern const reactive::AsyncNotifierProvider<PrintSettingsNotifier> printSettingsProvider;

}  // namespace dm
