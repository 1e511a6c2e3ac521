// The print settings dialog: paper, automatic printing and the printers the service offers;
// what each choice does to the settings, cancel and a save the store refuses.

#include "../widgets/theme_fixture.h"
#include "core/l10n.h"
#include "dm/test/async.h"
#include "dm/test/paths.h"
#include "core/local_store.h"
#include "print/printing.h"
#include "state/providers.h"
#include "ui/onboarding/create_store_page.h"
#include "ui/sales/print_settings_dialog.h"
#include "ui/widgets/snack.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace dm {
namespace {

namespace r = reactive;

// The name is read as UTF-8 because one of the printers has an Arabic one; the URLs are plain
// ASCII.
PrinterInfo printer(const char* url, const char* name, bool available = true) {
  return {QString::fromLatin1(url), QString::fromUtf8(name), available, false};
}

// Runs the real dialog against a preferences file of its own, a fake printing service and a
// container whose store context is fixed to A4. No backend is needed, and both the settings in
// memory and the stored values can be checked.
struct PrintSettingsDialogTest : test::ThemeTest {
  QTemporaryDir dir;
  FakePrintingService service;
  std::unique_ptr<r::Container> c;
  QWidget host;
  // Holds the task of the dialog on show. Being optional, it can be empty before the first open()
  // and replaced when a test opens the dialog again.
  std::optional<QCoro::Task<void>> showing;

  void SetUp() override {
    test::ThemeTest::SetUp();
    // The directory is new for each test, so each starts with nothing saved.
    test::run(LocalStore::init(dir.filePath(QStringLiteral("prefs.db"))));
    setPrintingService(&service);
    // The printer that takes no jobs stands in the middle on purpose: the dialog's entries 1 and 2
    // are then the first and third of this list, which shows that the rest keep their order.
    service.printerList = {printer("ipp://front", "Front counter"), printer("ipp://paused", "Paused", false),
                           printer("ipp://back", "طابعة المستودع")};
    // The store's paper is what the settings fall back to while the user has saved none, hence the
    // A4 expected in the tests that start empty.
    c = std::make_unique<r::Container>(std::vector<r::Override>{
        storeContextProvider.overrideWith([](r::Ref&) -> QCoro::Task<std::optional<StoreContext>> {
          StoreContext s;
          s.paper = QStringLiteral("a4");
          co_return s;
        })});
    host.resize(900, 700);
    host.show();
  }
  void TearDown() override {
    // Order matters from here on. The dialog is closed so its task can end, then the task is
    // dropped, and then the container it was given by reference. The service and the store, which
    // both may still use, go last.
    if (QDialog* d = dialog()) d->reject();
    test::waitUntil([&] { return !dialog(); });
    showing.reset();
    c.reset();
    setPrintingService(nullptr);
    LocalStore::close();
    test::ThemeTest::TearDown();
  }

  void save(PrintSettings s) { test::run(c->read(printSettingsProvider.notifier()).save(s)); }
  QDialog* dialog() const { return host.findChild<QDialog*>(QStringLiteral("printSettingsDialog")); }
  // Looks in the open dialog alone. A missing dialog or child is recorded under the name asked
  // for, so the failure says which field it was.
  template <class T>
  T* find(const char* name) const {
    T* w = dialog() ? dialog()->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  void open() {
    // Replaces the task of an earlier dialog, so tests call closed() before they open a second
    // one.
    showing.emplace(showPrintSettingsDialog(&host, *c));
    // The dialog can be there before it has read the settings and printers. The enabled save
    // button is taken as the sign that it is ready to be used.
    ASSERT_TRUE(test::waitUntil([&] { return dialog() && find<QPushButton>("save")->isEnabled(); }));
  }
  // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user. It is
  // emitted by hand so the dialog takes this as such a choice and not as a change made by code.
  void choosePrinter(int index) {
    QComboBox* box = find<QComboBox>("printer");
    box->setCurrentIndex(index);
    emit box->activated(index);
  }
  void pressSave() {
    find<QPushButton>("save")->click();
  }
  // Waits, because a save has to finish before the dialog goes away. False after five seconds
  // means it stayed open.
  bool closed() { return test::waitUntil([&] { return !dialog(); }, std::chrono::seconds(5)); }
  PrintSettings current() { return c->read(printSettingsProvider).value(); }
  void keep(const QString& name) {
    const QString out = test::artifactsDir();
    if (!out.isEmpty()) dialog()->grab().save(QDir(out).filePath(name));
  }
};

// The printer is saved by URL and name, and the dialog finds its entry again by the URL, which
// each entry carries as data.
TEST_F(PrintSettingsDialogTest, ShowsWhatIsSavedAndOffersOnlyPrintersThatTakeJobs) {
  PrintSettings s;
  s.paper = PaperSize::roll58;
  s.printerUrl = QStringLiteral("ipp://back");
  s.printerName = QStringLiteral("طابعة المستودع");
  s.autoPrint = true;
  save(s);
  open();
  EXPECT_TRUE(find<QPushButton>("paper_roll58")->isChecked());
  EXPECT_FALSE(find<QPushButton>("paper_a4")->isChecked());
  EXPECT_EQ(find<QLabel>("paperSub")->text(), t(QStringLiteral("paper_roll58_sub")));
  EXPECT_TRUE(find<QAbstractButton>("autoPrint")->isChecked());
  QComboBox* box = find<QComboBox>("printer");
  ASSERT_EQ(box->count(), 3);  // "ask each time", then the two that take jobs, in order
  EXPECT_EQ(box->itemText(0), t(QStringLiteral("printer_ask")));
  EXPECT_EQ(box->itemData(1).toString(), "ipp://front");
  EXPECT_EQ(box->itemData(2).toString(), "ipp://back");
  EXPECT_EQ(box->currentIndex(), 2);
  keep(QStringLiteral("print_settings_dialog_ar.png"));

  // The texts are set when the dialog is built, so it is closed and opened again for the other
  // language.
  dialog()->reject();
  ASSERT_TRUE(closed());
  applyLanguage(QStringLiteral("en"));
  buildTheme();
  open();
  keep(QStringLiteral("print_settings_dialog_en.png"));
  EXPECT_EQ(find<QPushButton>("paper_a4")->text(), "A4");
  EXPECT_EQ(find<QComboBox>("printer")->currentIndex(), 2);
}

TEST_F(PrintSettingsDialogTest, PrinterChoicesAndTheAutomaticSwitch) {
  open();  // nothing saved: the store's A4, no automatic printing
  EXPECT_TRUE(find<QPushButton>("paper_a4")->isChecked());
  EXPECT_FALSE(find<QAbstractButton>("autoPrint")->isChecked());
  choosePrinter(1);  // a printer where none was: print at once
  EXPECT_TRUE(find<QAbstractButton>("autoPrint")->isChecked());
  // The choice by hand comes after the automatic one and must win: the saved value below is false.
  find<QAbstractButton>("autoPrint")->click();  // and off again by hand
  find<QPushButton>("paper_roll80")->click();
  pressSave();
  ASSERT_TRUE(closed());
  EXPECT_EQ(current().printerUrl, QStringLiteral("ipp://front"));
  EXPECT_EQ(current().printerName, QStringLiteral("Front counter"));
  EXPECT_FALSE(current().autoPrint);
  EXPECT_EQ(current().paper, PaperSize::roll80);
  // Read from the store itself, so the choice is known to be written and not just held by the
  // provider.
  EXPECT_EQ(LocalStore::getJson(QStringLiteral("print.printer_name")), Json("Front counter"));

  // Another printer keeps the switch as it is; "ask each time" clears the printer alone.
  open();
  // A printer is already saved now, so choosing another is not the step from none to one that
  // turned the switch on before. It stays off.
  choosePrinter(2);
  EXPECT_FALSE(find<QAbstractButton>("autoPrint")->isChecked());
  choosePrinter(0);
  pressSave();
  ASSERT_TRUE(closed());
  EXPECT_FALSE(current().printerUrl);
  // The stored URL is removed, not kept as an empty text, while the automatic switch keeps its
  // stored value.
  EXPECT_FALSE(LocalStore::getJson(QStringLiteral("print.printer_url")));
  EXPECT_EQ(LocalStore::getJson(QStringLiteral("print.auto")), Json(false));
}

// The first entry can mean two things here: shown because the saved printer is not on offer, or
// chosen by the user. Saving after a change of paper alone must not take the first for the second.
TEST_F(PrintSettingsDialogTest, APrinterNotListedStaysSavedUnlessAnotherIsChosen) {
  PrintSettings s;
  s.printerUrl = QStringLiteral("ipp://gone");
  s.printerName = QStringLiteral("Gone");
  save(s);
  open();
  EXPECT_EQ(find<QComboBox>("printer")->currentIndex(), 0);  // shown as "ask each time"
  find<QPushButton>("paper_roll58")->click();
  pressSave();
  ASSERT_TRUE(closed());
  EXPECT_EQ(current().printerUrl, QStringLiteral("ipp://gone"));
  EXPECT_EQ(current().printerName, QStringLiteral("Gone"));

  // Where the service cannot print directly, or cannot say, there is no printer field at all.
  service.caps.directPrint = false;
  open();
  // The box still exists and is found, but hidden. isVisibleTo asks whether it would show with the
  // dialog, so the answer does not depend on the window being on screen.
  EXPECT_FALSE(find<QComboBox>("printer")->isVisibleTo(dialog()));
  pressSave();
  ASSERT_TRUE(closed());
  // Saving without the field leaves the stored printer alone, ready for a service that can print
  // directly again.
  EXPECT_EQ(LocalStore::getJson(QStringLiteral("print.printer_url")), Json("ipp://gone"));
  // Direct printing is allowed again, so the field can be missing below just because the
  // capabilities could not be read.
  service.caps.directPrint = true;
  service.capabilityFailure = std::make_exception_ptr(std::runtime_error("no print system"));
  open();
  EXPECT_FALSE(find<QComboBox>("printer")->isVisibleTo(dialog()));
}

TEST_F(PrintSettingsDialogTest, CancelKeepsEverythingAsItWas) {
  open();
  // Taken with the dialog open and before any change, so the comparison covers the paper and the
  // printer together.
  const PrintSettings before = current();
  find<QPushButton>("paper_roll58")->click();
  choosePrinter(1);
  find<QPushButton>("cancel")->click();
  ASSERT_TRUE(closed());
  EXPECT_EQ(current(), before);
  // Nothing was written at all: the A4 on the screen came from the store context and is not made a
  // saved choice by cancelling.
  EXPECT_FALSE(LocalStore::getJson(QStringLiteral("print.paper")));
}

TEST_F(PrintSettingsDialogTest, ASaveTheStoreRefusesIsSaidAndTheDialogStays) {
  open();
  {
    // A second connection under its own name, so the one LocalStore uses is not replaced. The
    // block ends before removeDatabase because Qt needs every copy of the connection and every
    // query on it gone by then.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("refuse"));
    db.setDatabaseName(LocalStore::path());
    ASSERT_TRUE(db.open());
    // From now on each insert into the table fails while reading still works, so the refusal meets
    // the save and not the opening of the dialog.
    ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON preferences BEGIN SELECT RAISE(ABORT, 'disk full'); END")));
  }
  QSqlDatabase::removeDatabase(QStringLiteral("refuse"));
  find<QPushButton>("paper_roll58")->click();
  pressSave();
  SnackHost* snack = nullptr;
  // The message comes after the failed write, so both its host and its being on show are waited
  // for. The assignment keeps the host for the checks below.
  ASSERT_TRUE(test::waitUntil([&] { return (snack = SnackHost::of(&host, false)) && snack->showing(); }));
  EXPECT_TRUE(snack->isError());
  EXPECT_EQ(snack->text(), t(QStringLiteral("err_print_settings_save_failed")));
  ASSERT_NE(dialog(), nullptr);
  EXPECT_TRUE(find<QPushButton>("paper_roll58")->isChecked());  // the entries stay
  EXPECT_TRUE(find<QPushButton>("save")->isEnabled());
  EXPECT_EQ(current().paper, PaperSize::a4);  // the stored settings, not the refused ones
  // Nothing counts as saved, so the paper is still the store's own.
  EXPECT_FALSE(current().saved);
}

}  // namespace
}  // namespace dm
