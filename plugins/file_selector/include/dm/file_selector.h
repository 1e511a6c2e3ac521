#pragma once

// File-save and file-open dialogs and the image picker. The application asks for a path and
// does the reading or writing itself; a dialog the user closes gives nothing, never an error.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QFileDialog;

namespace dm {

// The name under which the file-selector plug-in publishes its service; the application finds
// it with DunmoraServiceLookup(kFileSelectorService) and casts the pointer to FileSelector*.
inline constexpr char kFileSelectorService[] = "file_selector";

class FileSelector {
public:
  virtual ~FileSelector() = default;
  // Where to save a file named `suggestedName` (no folder, or a folder to start in); filters in
  // the dialog form "Workbook (*.xlsx)". Nothing when the user cancels.
  virtual QCoro::Task<std::optional<QString>> saveFileName(QString suggestedName, QStringList filters) = 0;
  // An existing file to open; nothing when the user cancels.
  virtual QCoro::Task<std::optional<QString>> openFileName(QStringList filters) = 0;
  // An existing picture (PNG, JPEG, WebP, BMP, GIF); nothing when the user cancels.
  virtual QCoro::Task<std::optional<QString>> openImage() = 0;
};

// The filter the image picker uses.
QStringList imageFilters();

// Qt's file dialogs, shown window-modal over the window given to setParent, else the active one.
class DialogFileSelector : public FileSelector {
public:
  // Shows a dialog that is already set up and gives the chosen path, or nothing; tests put a
  // stand-in here that inspects the dialog and answers without showing it.
  using Runner = std::function<QCoro::Task<std::optional<QString>>(QFileDialog&)>;

  explicit DialogFileSelector(Runner runner = {});

  QCoro::Task<std::optional<QString>> saveFileName(QString suggestedName, QStringList filters) override;
  QCoro::Task<std::optional<QString>> openFileName(QStringList filters) override;
  QCoro::Task<std::optional<QString>> openImage() override;

  // The window the dialogs belong to; when unset or gone, the application's active window.
  void setParent(QWidget* parent) { parent_ = parent; }

private:
  QCoro::Task<std::optional<QString>> run(QFileDialog& dialog);
  QPointer<QWidget> parent_;
  Runner runner_;
};

// Scripted answers, for tests of screens that save or open files.
class FakeFileSelector : public FileSelector {
public:
  struct Call {
    enum class Kind { Save, Open, Image } kind;
    QString suggestedName;
    QStringList filters;
  };

  QCoro::Task<std::optional<QString>> saveFileName(QString suggestedName, QStringList filters) override;
  QCoro::Task<std::optional<QString>> openFileName(QStringList filters) override;
  QCoro::Task<std::optional<QString>> openImage() override;

  // The answer to every later call; nothing means "the user cancelled".
  void setAnswer(std::optional<QString> path) { answer_ = std::move(path); }
  const std::vector<Call>& calls() const { return calls_; }

private:
  std::optional<QString> answer_;
  std::vector<Call> calls_;
};

}  // namespace dm
