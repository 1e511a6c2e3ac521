// The device's print settings: read from the preferences with the store's paper as default,
// and saved key by key.

#include "dm/test/async.h"
#include "offline/local_store.h"
#include "print/print_settings.h"
#include "state/providers.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace dm {
namespace {

namespace r = reactive;

struct PrintSettingsStore : ::testing::Test {
  QTemporaryDir dir;
  void SetUp() override { test::run(LocalStore::init(dir.filePath(QStringLiteral("prefs.json")))); }
  void TearDown() override { LocalStore::close(); }

  static r::Override storePaper(std::optional<QString> paper) {
    return storeContextProvider.overrideWith([paper](r::Ref&) -> QCoro::Task<std::optional<StoreContext>> {
      StoreContext s;
      s.paper = paper;
      co_return s;
    });
  }
  static PrintSettings load(std::optional<QString> paper) {
    r::Container c({storePaper(std::move(paper))});
    test::run(c.future(storeContextProvider));
    return test::run(c.future(printSettingsProvider));
  }
  static void put(const char* key, Json value) { test::run(LocalStore::putJson(QString::fromLatin1(key), value)); }
};

TEST_F(PrintSettingsStore, DefaultsComeFromTheStoreUntilTheDeviceSaves) {
  PrintSettings s = load(QStringLiteral("a4"));
  EXPECT_EQ(s.paper, PaperSize::a4);
  EXPECT_FALSE(s.autoPrint);
  EXPECT_FALSE(s.saved);
  EXPECT_EQ(load(QStringLiteral("letter")).paper, PaperSize::roll80);

  put("print.paper", "roll58");
  put("print.printer_url", "ipp://till");
  s = load(QStringLiteral("a4"));
  EXPECT_EQ(s.paper, PaperSize::roll58);
  EXPECT_TRUE(s.autoPrint);  // a printer and no stored flag
  EXPECT_TRUE(s.saved);
  put("print.auto", false);
  EXPECT_FALSE(load(std::nullopt).autoPrint);

  put("print.auto", "yes");  // a flag stored as text: the whole load falls back
  s = load(QStringLiteral("a4"));
  EXPECT_EQ(s.paper, PaperSize::a4);
  EXPECT_FALSE(s.printerUrl);
  EXPECT_FALSE(s.saved);
}

TEST_F(PrintSettingsStore, SavingWritesEveryKeyAndTheValueAtOnce) {
  r::Container c({storePaper(std::nullopt)});
  test::run(c.future(printSettingsProvider));
  PrintSettings s;
  s.paper = PaperSize::a4;
  s.autoPrint = true;
  s.printerUrl = QStringLiteral("ipp://till");
  auto saving = c.read(printSettingsProvider.notifier()).save(s);
  EXPECT_TRUE(c.read(printSettingsProvider).value().saved);  // before any write finished
  test::run(std::move(saving));
  EXPECT_EQ(LocalStore::getJson(QStringLiteral("print.paper")), Json("a4"));
  EXPECT_EQ(LocalStore::getJson(QStringLiteral("print.printer_name")), Json("ipp://till"));

  s.printerUrl.reset();
  test::run(c.read(printSettingsProvider.notifier()).save(s));
  EXPECT_FALSE(LocalStore::getJson(QStringLiteral("print.printer_url")));
  EXPECT_FALSE(LocalStore::getJson(QStringLiteral("print.printer_name")));
  EXPECT_EQ(LocalStore::getJson(QStringLiteral("print.auto")), Json(true));
}

}  // namespace
}  // namespace dm
