#include "dm/file_selector.h"
#include "dm/test/async.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

#ifdef HAVE_PLUGIN
#  include "dunmora_plugins.h"
#endif

using dm::test::run;

namespace {

// What the stand-in runner saw of the dialog it was handed.
struct Seen {
  QFileDialog::AcceptMode mode{};
  QFileDialog::FileMode fileMode{};
  QStringList filters;
  QString suffix;
  QString directory;
  QString fileName;
  // Starts as true so that the check for false outside Windows can pass only if the runner really
  // wrote it.
  bool native = true;
};

// The answer is copied but seen is held by reference, so it must outlive the selector's calls. The
// runner is a coroutine whose captures live in the lambda, not in the coroutine's frame, so the
// selector must also stay until the call is through.
dm::DialogFileSelector answering(std::optional<QString> answer, Seen& seen) {
  return dm::DialogFileSelector([answer, &seen](QFileDialog& d) -> QCoro::Task<std::optional<QString>> {
    seen.mode = d.acceptMode();
    seen.fileMode = d.fileMode();
    seen.filters = d.nameFilters();
    seen.suffix = d.defaultSuffix();
    seen.directory = d.directory().absolutePath();
    // selectedFiles() gives full paths, of which only the name is kept; value(0) gives an empty
    // string when nothing is selected, where indexing would be out of range.
    seen.fileName = QFileInfo(d.selectedFiles().value(0)).fileName();
    seen.native = !d.testOption(QFileDialog::DontUseNativeDialog);
    co_return answer;
  });
}

// The file dialog the selector shows, once it is up.
QFileDialog* shownDialog() {
  // Stays null if no dialog shows up before the wait gives up, so callers must check it before
  // use.
  QFileDialog* found = nullptr;
  dm::test::waitUntil([&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) found = d;
    }
    return found != nullptr;
  });
  return found;
}

}  // namespace

TEST(DialogFileSelector, SetsUpTheSaveDialogFromTheSuggestionAndFilters) {
  Seen seen;
  auto selector = answering(QString("/home/u/Documents/sales.xlsx"), seen);
  const auto path = run(selector.saveFileName("sales-2026-01.xlsx", {"Excel (*.xlsx)"}));
  EXPECT_EQ(path, QString("/home/u/Documents/sales.xlsx"));
  EXPECT_EQ(seen.mode, QFileDialog::AcceptSave);
  EXPECT_EQ(seen.filters, QStringList{"Excel (*.xlsx)"});
  // A name typed without an extension gets the type's own.
  EXPECT_EQ(seen.suffix, "xlsx");
  EXPECT_EQ(seen.fileName, "sales-2026-01.xlsx");
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // The suggestion names no folder, so the dialog starts in the documents folder, or in the home
  // folder on a machine where that one does not exist.
  EXPECT_EQ(seen.directory, QDir(QDir(documents).exists() ? documents : QDir::homePath()).absolutePath());
  // Windows' own dialog on Windows; Qt's on Linux, where no desktop's dialog is sure to be there.
#if defined(_WIN32)
  EXPECT_TRUE(seen.native);
#else
  EXPECT_FALSE(seen.native);
#endif

  // A suggestion with a folder starts there; a filter without an extension adds none.
  QTemporaryDir dir;
  Seen seen2;
  auto selector2 = answering(std::nullopt, seen2);
  // The runner's "no answer" must come out unchanged, as a cancelled dialog would.
  EXPECT_EQ(run(selector2.saveFileName(dir.filePath("archive.zip"), {"All files (*)"})), std::nullopt);
  EXPECT_EQ(seen2.directory, QDir(dir.path()).absolutePath());
  EXPECT_EQ(seen2.fileName, "archive.zip");
  EXPECT_EQ(seen2.suffix, "");
}

TEST(DialogFileSelector, OpensExistingFilesAndImages) {
  Seen seen;
  auto selector = answering(QString("/tmp/products.xlsx"), seen);
  EXPECT_EQ(run(selector.openFileName({"Excel (*.xlsx)"})), QString("/tmp/products.xlsx"));
  EXPECT_EQ(seen.mode, QFileDialog::AcceptOpen);
  EXPECT_EQ(seen.fileMode, QFileDialog::ExistingFile);
  EXPECT_EQ(seen.filters, QStringList{"Excel (*.xlsx)"});

  Seen image;
  auto picker = answering(std::nullopt, image);
  EXPECT_EQ(run(picker.openImage()), std::nullopt);
  EXPECT_EQ(image.fileMode, QFileDialog::ExistingFile);
  // All image types share one filter, so the user sees them together without switching.
  ASSERT_EQ(image.filters.size(), 1);
  for (const char* ext : {"*.png", "*.jpg", "*.jpeg", "*.webp"}) EXPECT_TRUE(image.filters[0].contains(ext)) << ext;
}

// The real dialog, answered the way a user would.
TEST(DialogFileSelector, GivesTheChosenFileOrNothingWhenCancelled) {
  QTemporaryDir dir;
  QFile file(dir.filePath("logo.png"));
  // The file has to exist, if only empty: a dialog for existing files does not accept a name it
  // cannot find.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();

  QWidget window;
  window.show();
  dm::DialogFileSelector selector;
  selector.setParent(&window);

  // The outer optional tells whether the call has ended, the inner one what it answered. A
  // cancelled call is thus a set outer value holding nullopt, which a single optional could not
  // tell from a call still waiting.
  std::optional<std::optional<QString>> result;
  auto pick = [&]() -> QCoro::Task<> { result = co_await selector.openImage(); };
  // The coroutine runs at once up to its first wait, which brings up the dialog; the task is kept
  // while the test plays the user.
  auto task = pick();
  // QPointer turns null when the dialog is destroyed, which the check after the answer relies on;
  // a plain pointer would dangle.
  QPointer<QFileDialog> dialog = shownDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->setDirectory(dir.path());
  dialog->selectFile(file.fileName());
  // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the file
  // dialog's own version still runs.
  static_cast<QDialog*>(dialog)->accept();
  ASSERT_TRUE(dm::test::waitUntil([&] { return result.has_value(); }));
  EXPECT_EQ(*result, QFileInfo(file).absoluteFilePath());
  // The dialog goes once answered.
  EXPECT_TRUE(dialog.isNull());

  // Without this the next wait would end at once on the first call's answer.
  result.reset();
  const QStringList pdf{"PDF (*.pdf)"};
  auto cancel = [&]() -> QCoro::Task<> { result = co_await selector.saveFileName("z.pdf", pdf); };
  auto task2 = cancel();
  dialog = shownDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->reject();
  ASSERT_TRUE(dm::test::waitUntil([&] { return result.has_value(); }));
  EXPECT_EQ(*result, std::nullopt);
}

TEST(DialogFileSelector, EndsWithNothingWhenItsWindowCloses) {
  // Held by pointer so that the test can destroy it in the middle of the call.
  auto window = std::make_unique<QWidget>();
  window->show();
  dm::DialogFileSelector selector;
  selector.setParent(window.get());

  std::optional<std::optional<QString>> result;
  const QStringList excel{"Excel (*.xlsx)"};
  auto save = [&]() -> QCoro::Task<> { result = co_await selector.saveFileName("z.xlsx", excel); };
  auto task = save();
  ASSERT_NE(shownDialog(), nullptr);
  // The window (and the dialog with it) goes while the dialog is open: the caller is not
  // left waiting for ever.
  window.reset();
  ASSERT_TRUE(dm::test::waitUntil([&] { return result.has_value(); }));
  EXPECT_EQ(*result, std::nullopt);
}

TEST(FakeFileSelector, AnswersAsToldAndKeepsTheCalls) {
  dm::FakeFileSelector fake;
  // Until an answer is set the fake behaves like a cancelled dialog, yet the call is still
  // recorded, as the count of two below shows.
  EXPECT_EQ(run(fake.saveFileName("a.zip", {"ZIP (*.zip)"})), std::nullopt);
  fake.setAnswer(QString("/tmp/b.xlsx"));
  EXPECT_EQ(run(fake.openFileName({"Excel (*.xlsx)"})), QString("/tmp/b.xlsx"));
  ASSERT_EQ(fake.calls().size(), 2u);
  EXPECT_EQ(fake.calls()[0].kind, dm::FakeFileSelector::Call::Kind::Save);
  EXPECT_EQ(fake.calls()[0].suggestedName, "a.zip");
  EXPECT_EQ(fake.calls()[1].filters, QStringList{"Excel (*.xlsx)"});
}

#ifdef HAVE_PLUGIN
TEST(FileSelectorPlugin, PublishesTheDialogs) {
  int tag = 0;  // the engine's registrar is only a name tag to Publish
  FileSelectorPluginRegister(reinterpret_cast<DunmoraPluginRegistrarRef>(&tag));
  EXPECT_NE(DunmoraServiceLookup(dm::kFileSelectorService), nullptr);
}
#endif
