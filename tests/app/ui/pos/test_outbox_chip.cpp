// The outbox chip, its dialog and the till archive button on screen: states, actions and
// pictures in both languages.

#include "../widgets/theme_fixture.h"

#include "core/l10n.h"
#include "dm/secure_storage.h"
#include "dm/test/async.h"
#include "dm/test/paths.h"
#include "core/local_store.h"
#include "offline/outbox.h"
#include "offline/support_folder.h"
#include "offline/till_archive.h"
#include "state/providers.h"
#include "ui/pos/outbox_chip.h"
#include "ui/widgets/till_archive_button.h"
#include "ui/widgets/file_saving.h"
#include "ui/widgets/snack.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

namespace dm {
namespace {

namespace r = reactive;

// Runs the outbox chip, its dialog and the archive button in a window over a temporary folder,
// with a null backend client. The fixture opens the local store and builds a container. Its
// helpers write sale files and then start a new container, so the outbox loads them as it would
// after a restart. Loading and showing happen on the event loop, so tests wait for a state before
// reading it. The class here takes the place of the file picker, letting a test choose the answer
// and count the requests. Pictures are taken once per language.
class SaveTo : public FileSelector {
public:
  // No value means the user cancelled the save dialog.
  std::optional<QString> answer;
  // Lets a test prove that no dialog was opened, or wait for a particular one.
  int asked = 0;
  QString lastName;
  QCoro::Task<std::optional<QString>> saveFileName(QString name, QStringList) override {
    ++asked;
    lastName = name;
    std::optional<QString> copy = answer;
    co_return copy;
  }
  QCoro::Task<std::optional<QString>> openFileName(QStringList) override { co_return std::nullopt; }
  QCoro::Task<std::optional<QString>> openImage() override { co_return std::nullopt; }
};

// Also names the tenant's folder under zatca_archive, so the paths built in the tests have to
// match it.
const QString kTenant = QStringLiteral("d0000001-0000-4000-8000-000000000001");

// Members are destroyed in reverse order, so the temporary folder, declared first, outlives the
// container and the window.
struct OutboxOnScreen : test::ThemeTest {
  QTemporaryDir dir;
  SaveTo selector;
  std::unique_ptr<r::Container> container;
  QWidget window;

  void SetUp() override {
    ThemeTest::SetUp();
    test::run(LocalStore::init(dir.filePath("p.db")));
    // The online flag is shared by the whole process, so it is set here and again in TearDown
    // rather than taken as another test left it.
    LocalStore::online().set(true);
    setFileSelector(&selector);
    start();
    window.resize(720, 560);
    // The window owns this layout; tests add their widgets through window.layout().
    new QHBoxLayout(&window);
  }
  void TearDown() override {
    window.hide();
    container.reset();
    // The registered pointer leads to a member of this fixture, so it is cleared before the
    // fixture goes away.
    setFileSelector(nullptr);
    LocalStore::close();
    LocalStore::online().set(true);
    ThemeTest::TearDown();
  }
  // The program starts: a new container over the same files.
  void start() {
    StoreContext store;
    store.tenantId = kTenant;
    // The old container goes first, so two never work on the same files at once.
    container.reset();
    // The support folder is the same at each start, which is how sales written earlier are found
    // again. The store context carries only a tenant.
    container = std::make_unique<r::Container>(std::vector<r::Override>{
        backendClientProvider.overrideWithValue(nullptr), supportFolderProvider.overrideWithValue(dir.filePath("support")),
        storeContextProvider.overrideWithValue(std::optional<StoreContext>(store))});
  }
  // Queued sales as files, then the outbox of a new start loads them.
  void queue(std::vector<std::pair<const char*, const char*>> sales) {
    const auto files = createSaleFiles(dir.filePath("support"));
    int n = 0;
    for (const auto& [status, error] : sales) {
      PendingSale s;
      // Numbers start at 1: the second sale is c2, its invoice number ends in 000042, its total is
      // 25 and its time 12:02. No user is set, and the chip counts such sales as the current
      // user's own.
      s.clientId = QStringLiteral("c%1").arg(++n);
      s.params = Json{{"p_client_id", str(s.clientId)}};
      s.doc = Json::parse(QStringLiteral(R"({"id": "%1", "kind": "invoice", "invoice_no": "INV-B1-T1-00004%2",
        "total": %3, "issued_at": "2026-01-02T09:00:00.000Z", "lines": [], "payments": [], "pending_sync": true})")
                              .arg(s.clientId).arg(n).arg(12.5 * n).toStdString());
      s.createdAt = QDateTime(QDate(2026, 1, 2), QTime(12, n));
      s.status = QString::fromLatin1(status);
      if (error) s.error = QString::fromLatin1(error);
      test::run(files->put(s.clientId, bytes(s.toJson())));
    }
    // The files must all be written before this, because the outbox reads them when it loads.
    loadOutbox();
  }
  // The outbox of a new start, once it has read its files.
  OutboxNotifier& loadOutbox() {
    // Replaces the container, so a notifier reference or a chip obtained before this call must not
    // be used after it.
    start();
    OutboxNotifier& o = container->read(outboxProvider.notifier());
    // Reading the files is asynchronous; until loaded is set, an empty list does not mean an empty
    // queue.
    EXPECT_TRUE(test::waitUntil([&] { return o.current().loaded; }));
    return o;
  }
  // A chip in the window, built and showing.
  OutboxChip* shownChip() {
    // The caller deletes the chip before building the next one or starting a new container.
    auto* chip = new OutboxChip(*container);
    window.layout()->addWidget(chip);
    window.show();
    chip->ensureBuilt();
    // Call this only when the chip has something to say; with nothing to show it stays hidden and
    // the wait fails.
    EXPECT_TRUE(test::waitUntil([&] { return chip->isVisible(); }));
    return chip;
  }
  void picture(QWidget* w, const QString& name) {
    const QString out = test::artifactsDir();
    // Without an artifacts folder no picture is saved and the checks run just the same.
    if (out.isEmpty()) return;
    QApplication::processEvents();
    // The language code in the name keeps the second round from overwriting the first round's
    // picture.
    w->grab().save(QDir(out).filePath(name + QStringLiteral("-") + Language::instance().code() + QStringLiteral(".png")));
  }
  QDialog* openDialog(OutboxChip& chip) {
    chip.button()->click();
    QDialog* d = nullptr;
    // The dialog is looked up as a child of the window, and must be visible as well as found,
    // since it exists before it is shown.
    EXPECT_TRUE(test::waitUntil([&] { return (d = window.findChild<QDialog*>(QStringLiteral("outboxDialog"))) && d->isVisible(); }));
    QApplication::processEvents();
    return d;
  }
};

TEST_F(OutboxOnScreen, TheChipFollowsTheNetworkAndTheQueue) {
  for (const char* lang : {"ar", "en"}) {
    // Set before the chip is built, so that its texts and the expected ones come from the same
    // language.
    applyLanguage(QString::fromLatin1(lang));
    auto* chip = new OutboxChip(*container);
    window.layout()->addWidget(chip);
    window.show();
    chip->ensureBuilt();
    EXPECT_FALSE(chip->isVisible());  // online, nothing queued
    LocalStore::online().set(false);
    ASSERT_TRUE(test::waitUntil([&] { return chip->isVisible(); }));
    EXPECT_EQ(chip->label()->text(), t(QStringLiteral("offline_chip")));
    EXPECT_TRUE(chip->offlineIcon());
    picture(chip->button(), QStringLiteral("outbox-chip-offline"));
    // Back online, so that the next round starts with a hidden chip again.
    LocalStore::online().set(true);
    delete chip;
  }
  queue({{"pending", nullptr}, {"pending", nullptr}});
  for (const char* lang : {"ar", "en"}) {
    applyLanguage(QString::fromLatin1(lang));
    auto* chip = new OutboxChip(*container);
    window.layout()->addWidget(chip);
    chip->ensureBuilt();
    ASSERT_TRUE(test::waitUntil([&] { return chip->isVisible(); }));
    EXPECT_EQ(chip->label()->text(), t(QStringLiteral("outbox_chip"), {{QStringLiteral("n"), 2}}));
    // Both sales only wait here; none is being sent.
    EXPECT_FALSE(chip->spinning());
    EXPECT_FALSE(chip->offlineIcon());
    picture(chip->button(), QStringLiteral("outbox-chip-waiting"));
    delete chip;
  }
}

TEST_F(OutboxOnScreen, TheDialogListsEverySaleWithItsStateAndOffersRetryOnlyForRefusedOnes) {
  queue({{"pending", nullptr}, {"failed", "P0001 insufficient_stock"}, {"pending", nullptr}});
  for (const char* lang : {"ar", "en"}) {
    applyLanguage(QString::fromLatin1(lang));
    OutboxChip* chip = shownChip();
    // Two sales still wait, but the one refusal decides the text and its count.
    EXPECT_EQ(chip->label()->text(), t(QStringLiteral("outbox_failed_chip"), {{QStringLiteral("n"), 1}}));
    picture(chip->button(), QStringLiteral("outbox-chip-refused"));
    QDialog* dialog = openDialog(*chip);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->findChildren<QPushButton*>(QStringLiteral("print")).size(), 3);
    EXPECT_EQ(dialog->findChildren<QPushButton*>(QStringLiteral("retry")).size(), 1);
    // Each row is named after the client id of its sale; c2 is the second one queued, the refused
    // one.
    QWidget* refused = dialog->findChild<QWidget*>(QStringLiteral("sale_c2"));
    ASSERT_TRUE(refused);
    // The refusal in the user's words.
    EXPECT_TRUE(refused->findChild<QLabel*>(QStringLiteral("subtitle"))->text().contains(t(QStringLiteral("err_insufficient_stock"))));
    // isVisibleTo asks whether the button would show with the dialog, so a button that is present
    // but hidden fails the check.
    EXPECT_TRUE(dialog->findChild<QPushButton*>(QStringLiteral("outbox_send_now"))->isVisibleTo(dialog));
    EXPECT_TRUE(dialog->findChild<QWidget*>(QStringLiteral("tillArchiveButton"))->isVisibleTo(dialog));
    picture(dialog, QStringLiteral("outbox-dialog"));
    dialog->findChild<QPushButton*>(QStringLiteral("close"))->click();
    delete chip;
  }
}

// Unreadable files stay on disk for a manager: the chip says how many, in red even online with
// nothing queued, and the dialog says where they are.
TEST_F(OutboxOnScreen, UnreadableFilesAreToldWithTheFolderTheyAreKeptIn) {
  const QString support = dir.filePath("support");
  QDir().mkpath(support + "/outbox");
  for (const char* name : {"cut.json", "noise.json"}) {
    QFile f(support + "/outbox/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // JSON cut off after a key, which cannot be parsed.
    f.write("{\"client_id\": ");
  }
  QDir().mkpath(support + "/zatca_archive/" + kTenant);
  QFile index(support + "/zatca_archive/" + kTenant + "/index.jsonl");
  ASSERT_TRUE(index.open(QIODevice::WriteOnly));
  // One bad line in the archive's index adds one to the unreadable count, beside the two sale
  // files.
  index.write("not json\n");
  index.close();
  OutboxNotifier& o = loadOutbox();
  for (const char* lang : {"ar", "en"}) {
    applyLanguage(QString::fromLatin1(lang));
    OutboxChip* chip = shownChip();
    // Two sale files and one index line make 3 on the chip; the dialog below splits them again
    // into 2 and 1, each with its own folder.
    EXPECT_EQ(chip->label()->text(), t(QStringLiteral("outbox_unreadable_chip"), {{QStringLiteral("n"), 3}}));
    EXPECT_TRUE(outboxChipFace(o.current(), true)->red);
    picture(chip->button(), QStringLiteral("outbox-chip-unreadable"));
    QDialog* dialog = openDialog(*chip);
    ASSERT_TRUE(dialog);
    const QLabel* sales = dialog->findChild<QLabel*>(QStringLiteral("outbox_unreadable"));
    const QLabel* archive = dialog->findChild<QLabel*>(QStringLiteral("ta_unreadable"));
    ASSERT_TRUE(sales && archive);
    EXPECT_TRUE(sales->isVisibleTo(dialog));
    EXPECT_TRUE(sales->text().startsWith(t(QStringLiteral("outbox_unreadable"), {{QStringLiteral("n"), 2}})));
    EXPECT_TRUE(sales->text().contains(QDir::toNativeSeparators(QFileInfo(support + "/outbox").filePath())));
    EXPECT_TRUE(archive->text().startsWith(t(QStringLiteral("ta_unreadable"), {{QStringLiteral("n"), 1}})));
    EXPECT_TRUE(archive->text().contains(QDir::toNativeSeparators(support + "/zatca_archive")));
    // Unreadable files are not listed as sales, so the queue still counts as empty.
    EXPECT_TRUE(dialog->findChild<QLabel*>(QStringLiteral("outbox_empty"))->isVisibleTo(dialog));
    picture(dialog, QStringLiteral("outbox-dialog-unreadable"));
    dialog->findChild<QPushButton*>(QStringLiteral("close"))->click();
    delete chip;
  }
  // Once queued sales wait too, the chip tells both.
  queue({{"pending", nullptr}});
  // The notifier is read again because queue() has replaced the container that the earlier
  // reference came from.
  EXPECT_EQ(outboxChipFace(container->read(outboxProvider.notifier()).current(), true)->text,
            t(QStringLiteral("outbox_chip"), {{QStringLiteral("n"), 1}}) + " · " +
                t(QStringLiteral("outbox_unreadable_chip"), {{QStringLiteral("n"), 3}}));
  // Two loads have passed over the file by now, and neither removed it.
  EXPECT_TRUE(QFile::exists(support + "/outbox/cut.json"));
}

TEST_F(OutboxOnScreen, AnotherUsersSalesAloneShowNoSendButton) {
  const auto files = createSaleFiles(dir.filePath("support"));
  PendingSale s;
  s.clientId = "theirs";
  s.userId = QStringLiteral("someone-else");
  s.doc = Json{{"invoice_no", "INV-B1-T1-000009"}, {"total", 3}};
  test::run(files->put(s.clientId, bytes(s.toJson())));
  // The outbox is first read here, after the file was written, so no new start is needed.
  OutboxNotifier& o = container->read(outboxProvider.notifier());
  ASSERT_TRUE(test::waitUntil([&] { return o.current().loaded; }));
  auto* chip = new OutboxChip(*container);
  window.layout()->addWidget(chip);
  window.show();
  chip->ensureBuilt();
  ASSERT_TRUE(test::waitUntil([&] { return chip->isVisible(); }));
  // The till is online and the queue is not empty, but none of the sales belongs to this user, so
  // there is no number to show.
  EXPECT_EQ(chip->label()->text(), t(QStringLiteral("offline_chip")));
  QDialog* dialog = openDialog(*chip);
  EXPECT_FALSE(dialog->findChild<QPushButton*>(QStringLiteral("outbox_send_now"))->isVisibleTo(dialog));
  // The other user's sale is still listed and can be printed; only sending is withheld.
  EXPECT_EQ(dialog->findChildren<QPushButton*>(QStringLiteral("print")).size(), 1);
  dialog->reject();
}

TEST_F(OutboxOnScreen, TheArchiveButtonSavesTheZipAndWarnsOfDamage) {
  auto* button = new TillArchiveButton(*container);
  window.layout()->addWidget(button);
  window.show();
  button->ensureBuilt();
  ASSERT_TRUE(test::waitUntil([&] { return button->isVisible(); }));
  button->button()->click();
  ASSERT_TRUE(test::waitUntil([&] { return !button->busy(); }));
  EXPECT_EQ(selector.asked, 0);  // nothing archived: no save dialog
  EXPECT_EQ(SnackHost::of(&window)->text(), t(QStringLiteral("ta_empty")));

  // Uses the support folder that the container was given, so the button finds what is archived
  // here.
  const auto archive = createTillArchive(dir.filePath("support"));
  const QString xml = QStringLiteral(
      "<Invoice><cbc:ProfileID>reporting:1.0</cbc:ProfileID><cbc:ID>INV-1</cbc:ID><cbc:IssueDate>2026-01-02</cbc:IssueDate>"
      "<cbc:IssueTime>10:11:12</cbc:IssueTime><cac:AccountingSupplierParty><cac:Party><cac:PartyTaxScheme>"
      "<cbc:CompanyID>399999999900003</cbc:CompanyID></cac:PartyTaxScheme></cac:Party></cac:AccountingSupplierParty></Invoice>");
  // The returned file name is kept so that the test can remove the file later.
  const QString name = test::run(archive->keep(kTenant, xml, 1, "INV-1"));
  // Cancelled: nothing at all.
  button->button()->click();
  // The count rises as soon as the picker is asked, while the button may still be working, so both
  // conditions are needed.
  ASSERT_TRUE(test::waitUntil([&] { return selector.asked == 1 && !button->busy(); }));
  EXPECT_TRUE(selector.lastName.startsWith("zatca-xml-device-"));
  EXPECT_TRUE(selector.lastName.endsWith(".zip"));
  // The archived file changed since: saved, with the warning in place of "file_saved".
  QFile::remove(dir.filePath("support/zatca_archive/d0000001-0000-4000-8000-000000000001/") + name);
  // From here on the picker answers with a path, so the next click saves instead of being
  // cancelled.
  selector.answer = dir.filePath("out.zip");
  button->button()->click();
  ASSERT_TRUE(test::waitUntil([&] { return selector.asked == 2 && !button->busy(); }));
  EXPECT_TRUE(QFile::exists(dir.filePath("out.zip")));
  // The zip is written although its one archived file is gone. That file is counted under m and
  // nothing under a.
  EXPECT_EQ(SnackHost::of(&window)->text(), t(QStringLiteral("ta_damaged"), {{QStringLiteral("a"), 0}, {QStringLiteral("m"), 1}}));
  EXPECT_TRUE(SnackHost::of(&window)->isError());
}

}  // namespace
}  // namespace dm
