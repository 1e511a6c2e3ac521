#include "print/print_settings.h"

#include "offline/local_store.h"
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
  return QStringLiteral("roll80");
}

PaperSize parsePaper(const std::optional<QString>& text) {
  if (text == u"roll58") return PaperSize::roll58;
  if (text == u"a4") return PaperSize::a4;
  return PaperSize::roll80;
}

PrintSettings PrintSettings::copyWith(const Changes& c) const {
  PrintSettings next = *this;
  if (c.paper) next.paper = *c.paper;
  if (c.autoPrint) next.autoPrint = *c.autoPrint;
  if (c.printer) {
    next.printerUrl = *c.printer;
    next.printerName = c.printerName;
  }
  return next;
}

QCoro::Task<PrintSettings> PrintSettingsNotifier::build() {
  const auto context = ref().watch(storeContextProvider);
  std::optional<QString> storePaper;
  if (const auto* ctx = context.valueOrNull(); ctx && *ctx) storePaper = (*ctx)->paper;
  PrintSettings s;
  try {
    if (!LocalStore::available()) throw std::runtime_error("print settings: no preferences store");
    const std::optional<QString> paper = storedText(kPaper);
    const std::optional<bool> autoPrint = storedBool(kAuto);
    const std::optional<QString> url = storedText(kPrinterUrl);
    const std::optional<QString> name = storedText(kPrinterName);
    s.paper = parsePaper(paper ? paper : storePaper);
    s.autoPrint = autoPrint.value_or(url.has_value());
    s.printerUrl = url;
    s.printerName = name;
    s.saved = paper.has_value();
  } catch (...) {
    s = PrintSettings{};
    s.paper = parsePaper(storePaper);
  }
  co_return s;
}

QCoro::Task<void> PrintSettingsNotifier::save(PrintSettings settings) {
  settings.saved = true;
  setState(reactive::AsyncValue<PrintSettings>::data(settings));
  const Json paper = str(paperName(settings.paper));
  co_await LocalStore::putJsonStrict(kPaper, paper);
  const Json autoPrint = settings.autoPrint;
  co_await LocalStore::putJsonStrict(kAuto, autoPrint);
  if (!settings.printerUrl) {
    co_await LocalStore::remove(kPrinterUrl);
    co_await LocalStore::remove(kPrinterName);
  } else {
    const Json url = str(*settings.printerUrl);
    co_await LocalStore::putJsonStrict(kPrinterUrl, url);
    const Json name = str(settings.printerName.value_or(*settings.printerUrl));
    co_await LocalStore::putJsonStrict(kPrinterName, name);
  }
}

const reactive::AsyncNotifierProvider<PrintSettingsNotifier> printSettingsProvider;

}  // namespace dm
