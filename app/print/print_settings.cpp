/*
 * Converts between four separate preference keys and one PrintSettings value. Reading takes the
 * keys together or not at all: one value of the wrong type sends the whole load back to the
 * defaults, with only the store's paper kept. The notifier builds its state from that read, and a
 * save works in the opposite order, publishing the new state first and writing afterwards. If the
 * write fails, the stored settings are read again and published in its place.
 */
#include "print/print_settings.h"

#include "core/failure.h"
#include "core/local_store.h"
#include "state/providers.h"

#include <stdexcept>

namespace dm {

namespace {
const QString kPaper = QStringLiteral("print.paper");
const QString kAuto = QStringLiteral("print.auto");
const QString kPrinterUrl = QStringLiteral("print.printer_url");
const QString kPrinterName = QStringLiteral("print.printer_name");

// A stored text, none when missing; a value of another type fails the whole load.
std::optional<QString> storedText(const QString& key) {
  const std::optional<Json> v = LocalStore::getJson(key);
  // A key holding JSON null counts as missing, so the caller's default applies and the load does
  // not fail.
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) throw std::runtime_error("print settings: a text was expected");
  return qstr(v->get<std::string>());
}

std::optional<bool> storedBool(const QString& key) {
  const std::optional<Json> v = LocalStore::getJson(key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_boolean()) throw std::runtime_error("print settings: a flag was expected");
  return v->get<bool>();
}
}  // namespace

QString paperName(PaperSize paper) {
  switch (paper) {
    case PaperSize::roll80: return QStringLiteral("roll80");
    case PaperSize::roll58: return QStringLiteral("roll58");
    case PaperSize::a4: return QStringLiteral("a4");
  }
  // Reached only by a value outside the enum; it gets the same fallback as parsePaper.
  return QStringLiteral("roll80");
}

PaperSize parsePaper(const std::optional<QString>& text) {
  // An empty optional equals no text, so it falls through to roll80. The match is exact: "A4" in
  // capitals gives roll80 too.
  if (text == u"roll58") return PaperSize::roll58;
  if (text == u"a4") return PaperSize::a4;
  return PaperSize::roll80;
}

PrintSettings PrintSettings::copyWith(const Changes& c) const {
  PrintSettings next = *this;
  if (c.paper) next.paper = *c.paper;
  if (c.autoPrint) next.autoPrint = *c.autoPrint;
  // Address and name change together: a new address given without a name drops the old name, which
  // belonged to another printer.
  if (c.printer) {
    next.printerUrl = *c.printer;
    next.printerName = c.printerName;
  }
  return next;
}

PrintSettings storedPrintSettings(const std::optional<QString>& storePaper) {
  PrintSettings s;
  try {
    if (!LocalStore::available()) throw std::runtime_error("print settings: no preferences store");
    const std::optional<QString> paper = storedText(kPaper);
    const std::optional<bool> autoPrint = storedBool(kAuto);
    const std::optional<QString> url = storedText(kPrinterUrl);
    const std::optional<QString> name = storedText(kPrinterName);
    // A stored text wins over the store's paper even when it is unknown: "a5" gives roll80, not
    // the store's choice, and still counts as saved.
    s.paper = parsePaper(paper ? paper : storePaper);
    // Without a stored flag, automatic printing is on exactly when a printer address is stored.
    s.autoPrint = autoPrint.value_or(url.has_value());
    s.printerUrl = url;
    s.printerName = name;
    s.saved = paper.has_value();
  } catch (...) {
    s = PrintSettings{};
    s.paper = parsePaper(storePaper);
  }
  return s;
}

namespace {
std::optional<QString> storePaperOf(const reactive::AsyncValue<std::optional<StoreContext>>& context) {
  if (const auto* ctx = context.valueOrNull(); ctx && *ctx) return (*ctx)->paper;
  return std::nullopt;
}
}  // namespace

QCoro::Task<PrintSettings> PrintSettingsNotifier::build() {
  const auto context = ref().watch(storeContextProvider);
  co_return storedPrintSettings(storePaperOf(context));
}

QCoro::Task<void> PrintSettingsNotifier::save(PrintSettings settings) {
  settings.saved = true;
  // The value changes now: a screen reading the settings right after sees them.
  setState(reactive::AsyncValue<PrintSettings>::data(settings));
  // Taken before the write suspends, so a rollback uses the store paper known when the save began.
  const auto context = ref().read(storeContextProvider);
  const std::optional<QString> storePaper = storePaperOf(context);
  // The order matters: the printer's address and name are filled in below by their positions, 2
  // and 3.
  std::vector<std::pair<QString, std::optional<Json>>> values{
      {kPaper, Json(str(paperName(settings.paper)))}, {kAuto, Json(settings.autoPrint)}, {kPrinterUrl, std::nullopt},
      {kPrinterName, std::nullopt}};
  if (settings.printerUrl) {
    values[2].second = Json(str(*settings.printerUrl));
    values[3].second = Json(str(settings.printerName.value_or(*settings.printerUrl)));
  }
  bool stored = true;
  try {
    // The four keys in one commit, read back: a failure leaves the device's settings as they were.
    co_await LocalStore::putAllStrict(std::move(values));
  } catch (...) {
    // Only a flag leaves the handler, so callers get the same named failure whatever the write
    // threw.
    stored = false;
  }
  if (stored) co_return;
  // Never print with settings the device does not keep: back to what is stored.
  setState(reactive::AsyncValue<PrintSettings>::data(storedPrintSettings(storePaper)));
  throw LocalFailure(QStringLiteral("print_settings_save_failed"));
}

const reactive::AsyncNotifierProvider<PrintSettingsNotifier> printSettingsProvider;

}  // namespace dm
