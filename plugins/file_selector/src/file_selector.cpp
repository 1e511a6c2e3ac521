#include "dm/file_selector.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>

#include <memory>

namespace dm {

namespace {

// Resumes the waiting dialog task once: with the chosen path, or with an empty text when the
// dialog was cancelled or went away together with its window.
class DialogWaiter : public QObject {
  Q_OBJECT
signals:
  void done(QString path);
};

QCoro::Task<std::optional<QString>> showDialog(QFileDialog& dialog) {
  DialogWaiter waiter;
  QPointer<QFileDialog> guard(&dialog);
  QObject::connect(&dialog, &QDialog::finished, &waiter, [&waiter, guard](int result) {
    const QString path = result == QDialog::Accepted && guard ? guard->selectedFiles().value(0) : QString();
    emit waiter.done(path);
  });
  QObject::connect(&dialog, &QObject::destroyed, &waiter, [&waiter] { emit waiter.done(QString()); });
  dialog.open();
  const QString path = co_await qCoro(&waiter, &DialogWaiter::done);
  if (path.isEmpty()) co_return std::nullopt;
  co_return path;
}

// "Excel (*.xlsx)" -> "xlsx": the extension a typed name without one receives.
QString defaultSuffix(const QStringList& filters) {
  if (filters.isEmpty()) return {};
  static const QRegularExpression pattern(QStringLiteral(R"(\*\.([A-Za-z0-9]+))"));
  const auto match = pattern.match(filters.first());
  return match.hasMatch() ? match.captured(1) : QString();
}

// Deletes a dialog that is still there when the task ends; a dialog that went with its window
// is left alone. The task resumes from a queued call, never inside the dialog's own signal, so
// the dialog can go at once (a deferred delete would wait for an outer event loop).
struct DialogDeleter {
  void operator()(QPointer<QFileDialog>* dialog) const {
    delete dialog->data();
    delete dialog;
  }
};
using DialogHolder = std::unique_ptr<QPointer<QFileDialog>, DialogDeleter>;

}  // namespace

QStringList imageFilters() {
  return {QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.bmp *.gif)")};
}

DialogFileSelector::DialogFileSelector(Runner runner)
    : runner_(runner ? std::move(runner) : Runner(&showDialog)) {}

QCoro::Task<std::optional<QString>> DialogFileSelector::run(QFileDialog& dialog) {
  return runner_(dialog);
}

namespace {

DialogHolder makeDialog(QWidget* parent, const QStringList& filters) {
  if (!parent) parent = QApplication::activeWindow();
  auto* dialog = new QFileDialog(parent);
  dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
#if defined(Q_OS_LINUX)
  // The portal or desktop dialogs are not there on every Linux desktop; Qt's own always is.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
#endif
  if (!filters.isEmpty()) dialog->setNameFilters(filters);
  return DialogHolder(new QPointer<QFileDialog>(dialog));
}

}  // namespace

QCoro::Task<std::optional<QString>> DialogFileSelector::saveFileName(QString suggestedName, QStringList filters) {
  DialogHolder holder = makeDialog(parent_, filters);
  QFileDialog& dialog = **holder;
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(defaultSuffix(filters));
  const QFileInfo suggested(suggestedName);
  if (!suggestedName.isEmpty() && suggested.isAbsolute()) {
    dialog.setDirectory(suggested.absolutePath());
  } else {
    // The user's documents; a home without that folder starts at home.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    dialog.setDirectory(QDir(documents).exists() ? documents : QDir::homePath());
  }
  // Only the name: a suggested name never picks the folder by itself.
  if (!suggestedName.isEmpty()) dialog.selectFile(suggested.fileName());
  co_return co_await run(dialog);
}

QCoro::Task<std::optional<QString>> DialogFileSelector::openFileName(QStringList filters) {
  DialogHolder holder = makeDialog(parent_, filters);
  QFileDialog& dialog = **holder;
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  co_return co_await run(dialog);
}

QCoro::Task<std::optional<QString>> DialogFileSelector::openImage() {
  co_return co_await openFileName(imageFilters());
}

QCoro::Task<std::optional<QString>> FakeFileSelector::saveFileName(QString suggestedName, QStringList filters) {
  calls_.push_back({Call::Kind::Save, std::move(suggestedName), std::move(filters)});
  co_return answer_;
}

QCoro::Task<std::optional<QString>> FakeFileSelector::openFileName(QStringList filters) {
  calls_.push_back({Call::Kind::Open, {}, std::move(filters)});
  co_return answer_;
}

QCoro::Task<std::optional<QString>> FakeFileSelector::openImage() {
  calls_.push_back({Call::Kind::Image, {}, imageFilters()});
  co_return answer_;
}

}  // namespace dm

#include "file_selector.moc"
