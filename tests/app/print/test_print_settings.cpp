// The device's print settings: read from the preferences with the store's paper as default,
// saved as four keys in one commit, and never left claiming settings the device does not keep.

#include "core/failure.h"
#include "dm/test/async.h"
#include "core/local_store.h"
#include "print/print_settings.h"
#include "state/providers.h"

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <map>

namespace dm {
namespace {

namespace r = reactive;

// Works on a real database file in a temporary directory. open() stands apart from SetUp so that a
// test can close the store and open the same file again, as a restart would.
struct PrintSettingsStore : ::testing::Test {
  QTemporaryDir dir;
  void SetUp() override { open(); }
  void TearDown() override { LocalStore::close(); }
  void open() { test::run(LocalStore::init(dir.filePath(QStringLiteral("prefs.db")))); }

  // Replaces the store context with one that holds just the paper, so a test sets the profile's
  // default without a real store.
  static r::Override storePaper(std::optional<QString> paper) {
    return storeContextProvider.overrideWith([paper](r::Ref&) -> QCoro::Task<std::optional<StoreContext>> {
      StoreContext s;
      s.paper = paper;
      co_return s;
    });
  }
  // Each call builds a new container, so the settings are read from the database again and not
  // from a value kept earlier. The store context is awaited first, so the profile's paper is there
  // when the settings load.
  static PrintSettings load(std::optional<QString> paper) {
    r::Container c({storePaper(std::move(paper))});
    test::run(c.future(storeContextProvider));
    return test::run(c.future(printSettingsProvider));
  }
  static void put(const char* key, Json value) { test::run(LocalStore::putJson(QString::fromLatin1(key), value)); }
  // Reads the database past the provider, so a test can tell what is stored from what the provider
  // claims. Empty when the key is absent.
  static std::optional<Json> stored(const char* key) { return LocalStore::getJson(QString::fromLatin1(key)); }

  // A failing disk, played by the database itself: writing `key` aborts the transaction.
  void refuseWritesOf(const char* key) {
    {
      // A second connection to the store's file under its own name. The trigger belongs to the
      // database, not to the connection, so it also stops the store's writes after this connection
      // is gone. The inner block destroys the handle and the query first, because removeDatabase
      // expects that nothing uses the connection any more.
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("refuse"));
      db.setDatabaseName(LocalStore::path());
      ASSERT_TRUE(db.open());
      QSqlQuery q(db);
      ASSERT_TRUE(q.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON preferences WHEN NEW.key = '%1' "
                                        "BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                             .arg(QLatin1String(key))));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("refuse"));
  }
};

TEST_F(PrintSettingsStore, LoadingFromWhatTheDeviceHolds) {
  struct Case {
    const char* name;
    std::map<std::string, Json> keys;
    std::optional<QString> profile;
    PrintSettings expected;
  };
  // Builds the expected value; the last argument says whether the device counts as having saved
  // settings.
  const auto settings = [](PaperSize p, bool autoPrint, std::optional<QString> url, std::optional<QString> name, bool saved) {
    PrintSettings s;
    s.paper = p;
    s.autoPrint = autoPrint;
    s.printerUrl = std::move(url);
    s.printerName = std::move(name);
    s.saved = saved;
    return s;
  };
  const QString ipp = QStringLiteral("ipp://till");
  // The saved flag follows print.paper: a printer without a stored paper still counts as unsaved,
  // while an unknown stored paper counts as saved and gives the 80 mm roll, not the profile's A4.
  // A printer without a flag turns automatic printing on. A value of the wrong type discards all
  // that is stored, valid keys included, and leaves the profile's paper or the 80 mm roll.
  const Case cases[] = {
      {"nothing stored, the store's A4", {}, QStringLiteral("a4"), settings(PaperSize::a4, false, {}, {}, false)},
      {"nothing stored, no profile paper", {}, std::nullopt, settings(PaperSize::roll80, false, {}, {}, false)},
      {"a profile paper of no size", {}, QStringLiteral("letter"), settings(PaperSize::roll80, false, {}, {}, false)},
      {"the device wins", {{"print.paper", "roll58"}}, QStringLiteral("a4"), settings(PaperSize::roll58, false, {}, {}, true)},
      {"a stored paper of no size", {{"print.paper", "A4"}}, QStringLiteral("a4"), settings(PaperSize::roll80, false, {}, {}, true)},
      {"a printer and no flag prints at once",
       {{"print.paper", "roll80"}, {"print.printer_url", "ipp://till"}},
       std::nullopt,
       settings(PaperSize::roll80, true, ipp, {}, true)},
      {"a printer and the flag off",
       {{"print.printer_url", "ipp://till"}, {"print.printer_name", "Till"}, {"print.auto", false}},
       std::nullopt,
       settings(PaperSize::roll80, false, ipp, QStringLiteral("Till"), false)},
      {"a flag stored as text: the whole load falls back",
       {{"print.paper", "roll58"}, {"print.printer_url", "ipp://till"}, {"print.auto", "yes"}},
       QStringLiteral("a4"),
       settings(PaperSize::a4, false, {}, {}, false)},
      {"a paper stored as a number: the same", {{"print.paper", 2}}, std::nullopt, settings(PaperSize::roll80, false, {}, {}, false)},
  };
  for (const Case& c : cases) {
    // The cases share one database, so a printer left by one would show up in the next.
    for (const char* key : {"print.paper", "print.auto", "print.printer_url", "print.printer_name"})
      test::run(LocalStore::remove(QString::fromLatin1(key)));
    for (const auto& [key, value] : c.keys) put(key.c_str(), value);
    EXPECT_EQ(load(c.profile), c.expected) << c.name;
  }
}

TEST_F(PrintSettingsStore, SavingWritesEveryKeyAndTheValueAtOnce) {
  r::Container c({storePaper(std::nullopt)});
  test::run(c.future(printSettingsProvider));
  PrintSettings s;
  s.paper = PaperSize::a4;
  s.autoPrint = true;
  s.printerUrl = QStringLiteral("ipp://till");  // no name: the address stands for it
  // The save is started but not yet awaited, so the value read next shows that the provider
  // changes at once, not after the commit.
  auto saving = c.read(printSettingsProvider.notifier()).save(s);
  const PrintSettings now = c.read(printSettingsProvider).value();  // before any write finished
  EXPECT_TRUE(now.saved);
  EXPECT_EQ(now.paper, PaperSize::a4);
  test::run(std::move(saving));
  EXPECT_EQ(stored("print.paper"), Json("a4"));
  // Without a name the address is stored in its place, so the key is never missing beside a
  // printer.
  EXPECT_EQ(stored("print.printer_name"), Json("ipp://till"));

  // The settings outlive the program; the name is the address now.
  LocalStore::close();
  open();
  // The profile now says roll58, so getting A4 back shows that the saved paper wins after a
  // restart.
  PrintSettings again = load(QStringLiteral("roll58"));
  EXPECT_EQ(again.printerName, QStringLiteral("ipp://till"));
  EXPECT_EQ(again.paper, PaperSize::a4);
  EXPECT_TRUE(again.saved && again.autoPrint);

  // Without a printer both printer keys go; the flag stays as saved.
  r::Container c2({storePaper(std::nullopt)});
  test::run(c2.future(printSettingsProvider));
  // All else in s stays as it was, so the save has to remove the two printer keys by itself. Left
  // behind, they would bring the old printer back at the next load.
  s.printerUrl.reset();
  test::run(c2.read(printSettingsProvider.notifier()).save(s));
  EXPECT_FALSE(stored("print.printer_url"));
  EXPECT_FALSE(stored("print.printer_name"));
  EXPECT_EQ(stored("print.auto"), Json(true));
}

TEST_F(PrintSettingsStore, AFailedSaveKeepsWhatIsStoredEverywhere) {
  // Stored beforehand, so that the failed save has old values it could overwrite.
  put("print.paper", "roll58");
  put("print.auto", false);
  r::Container c({storePaper(std::nullopt)});
  const PrintSettings before = test::run(c.future(printSettingsProvider));
  // Set only after the settings have loaded. Just one of the four keys is refused, so the other
  // three show whether the save is a single transaction.
  refuseWritesOf("print.printer_name");

  // Differs from the stored settings in every key, so any single write that got through would be
  // seen below.
  PrintSettings next = before.copyWith({.paper = PaperSize::a4, .autoPrint = true, .printer = QStringLiteral("ipp://till"),
                                        .printerName = QStringLiteral("Till")});
  try {
    test::run(c.read(printSettingsProvider.notifier()).save(next));
    ADD_FAILURE() << "the save reported success";
  } catch (const LocalFailure& e) {
    // The caller gets the app's own code, not the database's "disk full".
    EXPECT_STREQ(e.what(), "print_settings_save_failed");
  }
  // Nothing of the four keys was written, and the device prints with what it keeps.
  EXPECT_EQ(stored("print.paper"), Json("roll58"));
  EXPECT_EQ(stored("print.auto"), Json(false));
  EXPECT_FALSE(stored("print.printer_url"));
  // Since a save shows its value at once, a failed one has to put the old value back. Otherwise
  // the till would go on with A4 and the new printer until its next start, then return to the
  // roll.
  EXPECT_EQ(c.read(printSettingsProvider).value(), before);
}

}  // namespace
}  // namespace dm
