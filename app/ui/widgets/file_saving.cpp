/*
 * Asks for a file path through a replaceable selector and writes bytes to the path chosen.
 * saveBytes turns a FileTypeGroup into a dialog filter, awaits the path from fileSelector(), then
 * writes and reports through a snack. The Qt selector's three requests all go through runDialog
 * and differ only in mode, name and filters. An empty optional means nothing was chosen, which
 * saveBytes answers with false, while a failed write throws.
 */
#include "ui/widgets/file_saving.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>

#include "core/l10n.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/snack.h"

namespace dm {
namespace {

// Not owned, so it must outlive its use here; null selects the Qt dialogs.
FileSelector* g_selector = nullptr;

// The first extension named by a dialog filter: "Excel (*.xlsx)" -> "xlsx".
QString firstSuffix(const QStringList& filters) {
  // Takes letters and digits up to the next other character: "*.tar.gz" gives "tar", and "*.*"
  // gives no match.
  static const QRegularExpression ext(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
  for (const QString& f : filters)
    if (const auto m = ext.match(f); m.hasMatch()) return m.captured(1);
  return {};
}

// The arguments are taken by value to live in the coroutine frame: the callers return the task
// without awaiting it, so references to their parameters would dangle.
QCoro::Task<std::optional<QString>> runDialog(QFileDialog::AcceptMode mode, QString name, QStringList filters) {
  QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow(), QString(), name, filters.join(";;"));
  dialog->setAcceptMode(mode);
  dialog->setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // Qt adds the suffix itself and asks before overwriting the file that name points to.
  if (mode == QFileDialog::AcceptSave) dialog->setDefaultSuffix(firstSuffix(filters));
  dialog->setWindowModality(Qt::WindowModal);
  dialog->open();
  // Also ends when the dialog goes with the window it was opened on.
  DialogFinished finished(dialog);
  const int result = co_await finished;
  std::optional<QString> chosen;
  if (dialog) {
    if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) chosen = dialog->selectedFiles().first();
    // Deferred because this code can be running inside the dialog's own finished signal, where a
    // direct delete would destroy the sender.
    dialog->deleteLater();
  }
  co_return chosen;
}

}  // namespace

QCoro::Task<std::optional<QString>> QtFileSelector::saveFileName(QString suggestedName, QStringList filters) {
  return runDialog(QFileDialog::AcceptSave, std::move(suggestedName), std::move(filters));
}

QCoro::Task<std::optional<QString>> QtFileSelector::openFileName(QStringList filters) {
  return runDialog(QFileDialog::AcceptOpen, QString(), std::move(filters));
}

QCoro::Task<std::optional<QString>> QtFileSelector::openImage() {
  return runDialog(QFileDialog::AcceptOpen, QString(),
                   {t(QStringLiteral("file_images")) + QStringLiteral(" (*.png *.jpg *.jpeg *.webp *.bmp *.gif)")});
}

FileSelector& fileSelector() {
  static QtFileSelector qtDialogs;
  return g_selector ? *g_selector : qtDialogs;
}

void setFileSelector(FileSelector* selector) { g_selector = selector; }

FileTypeGroup FileTypeGroup::excel() {
  return {QStringLiteral("Excel"), {QStringLiteral("xlsx")},
          {QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")}};
}

FileTypeGroup FileTypeGroup::zip() {
  return {QStringLiteral("ZIP"), {QStringLiteral("zip")}, {QStringLiteral("application/zip")}};
}

QString FileTypeGroup::filter() const {
  QStringList patterns;
  // With "xlsx" and the label "Excel" the result is "Excel (*.xlsx)", the form firstSuffix reads
  // the suffix back from.
  for (const QString& e : extensions) patterns << QStringLiteral("*.") + e;
  return QStringLiteral("%1 (%2)").arg(label, patterns.join(QLatin1Char(' ')));
}

QCoro::Task<bool> saveBytes(QWidget* context, QByteArray bytes, QString suggestedName, FileTypeGroup type) {
  const QPointer<QWidget> guard(context);
  std::optional<QString> path;
  bool noDialog = false;
  QStringList filters;
  filters << type.filter();
  try {
    path = co_await fileSelector().saveFileName(suggestedName, filters);
  } catch (const NoSaveDialog&) {
    noDialog = true;
  }
  if (noDialog) {
    if (guard) showSnack(guard, t(QString::fromLatin1("import_no_save_here")), true);
    co_return false;
  }
  if (!path || path->isEmpty()) co_return false;

  // Written beside the target and renamed into place, so a failed write leaves no half file.
  QSaveFile file(*path);
  // Checked left to right: a short write, say 10 of 20 bytes, never reaches commit, so an existing
  // target keeps its old content.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw std::runtime_error("file_write_failed: " + file.errorString().toStdString());
  if (guard) showSnack(guard, t(QString::fromLatin1("file_saved")));
  co_return true;
}

}  // namespace dm
