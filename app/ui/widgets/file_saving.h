#pragma once

// Saving bytes to a file the user picks, through the platform's save dialog.
//
//   co_await saveBytes(this, workbookBytes, "products.xlsx");                       // Excel
//   co_await saveBytes(this, zipBytes, "archive.zip", FileTypeGroup::zip());        // archives
//
// The dialog comes from the file-selection service: the plug-in's, once the application has
// installed it with setFileSelector, otherwise Qt's own dialogs.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

#if __has_include(<dm/file_selector.h>)
#include <dm/file_selector.h>
#else
namespace dm {
// The file-selection service (the plug-in publishes one under the name "file_selector").
class FileSelector {
public:
  virtual ~FileSelector() = default;
  // Where to save a file named `suggestedName`; filters in the dialog form "Excel (*.xlsx)".
  // Nothing when the user cancels.
  virtual QCoro::Task<std::optional<QString>> saveFileName(QString suggestedName, QStringList filters) = 0;
  // An existing file to open; nothing when the user cancels.
  virtual QCoro::Task<std::optional<QString>> openFileName(QStringList filters) = 0;
  // An existing picture; nothing when the user cancels.
  virtual QCoro::Task<std::optional<QString>> openImage() = 0;
};
}  // namespace dm
#endif

class QWidget;

namespace dm {

// Thrown by a selector on a platform that offers no save dialog at all.
struct NoSaveDialog : std::runtime_error {
  NoSaveDialog() : std::runtime_error("no_save_dialog") {}
};

// Qt's own file dialogs, window-modal over the active window.
class QtFileSelector : public FileSelector {
public:
  QCoro::Task<std::optional<QString>> saveFileName(QString suggestedName, QStringList filters) override;
  QCoro::Task<std::optional<QString>> openFileName(QStringList filters) override;
  QCoro::Task<std::optional<QString>> openImage() override;
};

// The selector in use; setFileSelector(nullptr) goes back to Qt's dialogs. Not owned.
FileSelector& fileSelector();
void setFileSelector(FileSelector* selector);

// A type group of the save dialog.
struct FileTypeGroup {
  QString label;
  QStringList extensions;
  QStringList mimeTypes;
  // "Excel", xlsx, the spreadsheet MIME type: the default.
  static FileTypeGroup excel();
  // "ZIP", zip, application/zip: for archives.
  static FileTypeGroup zip();
  // The dialog filter: "Excel (*.xlsx)".
  QString filter() const;
};

// Asks where to save `bytes` and writes them there. False when the user cancelled (nothing
// shown) or when the platform has no save dialog (the failure message "import_no_save_here").
// On success shows "file_saved" while `context` still exists, and gives true. A failed write
// throws to the caller.
QCoro::Task<bool> saveBytes(QWidget* context, QByteArray bytes, QString suggestedName,
                            FileTypeGroup type = FileTypeGroup::excel());

}  // namespace dm
