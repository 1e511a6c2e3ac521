#include "offline/image_files.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>


namespace dm {
namespace {

std::shared_ptr<ImageFiles>& current() {
  static std::shared_ptr<ImageFiles> files;
  return files;
}

class FileImageFiles : public ImageFiles {
public:
  explicit FileImageFiles(QString appData) : appData_(std::move(appData)) {}

  QCoro::Task<std::optional<QByteArray>> get(QString path) override {
    const QString file = fileOf(path);
    if (file.isEmpty()) co_return std::nullopt;
    QFile f(file);
    if (!f.exists() || !f.open(QIODevice::ReadOnly)) co_return std::nullopt;
    co_return f.readAll();
  }

  QCoro::Task<void> put(QString path, QByteArray bytes) override {
    const QString file = fileOf(path);
    if (file.isEmpty()) co_return;
    // Written beside its place, flushed, then renamed over it: a reader never sees half a picture.
    const QString tmp = file + QStringLiteral(".tmp");
    {
      QFile f(tmp);
      if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) co_return;
      if (f.write(bytes) != bytes.size() || !f.flush()) {
        f.close();
        QFile::remove(tmp);
        co_return;
      }
    }
    QFile::remove(file);
    if (!QFile::rename(tmp, file)) QFile::remove(tmp);
  }

private:
  // The cache file of a path; empty when the folder cannot be made.
  QString fileOf(const QString& path) {
    if (folder_.isEmpty()) {
      QString base = appData_;
      if (base.isEmpty()) base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
      if (base.isEmpty()) return {};
      // The platform's own separator: a joined "\\" would name a file beside the folder on Linux.
      const QString folder = QDir(base).filePath(QStringLiteral("product_images"));
      if (!QDir().mkpath(folder)) return {};
      folder_ = folder;
    }
    const QString name = imageCacheName(path);
    // "." and ".." would name the folder or its parent, not a file in it.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return {};
    return QDir(folder_).filePath(name);
  }

  QString appData_;
  QString folder_;
};

}  // namespace

ImageFiles& ImageFiles::instance() {
  auto& files = current();
  if (!files) files = createImageFiles();
  return *files;
}

void ImageFiles::setInstance(std::shared_ptr<ImageFiles> files) { current() = std::move(files); }

std::shared_ptr<ImageFiles> createImageFiles(QString appData) { return std::make_shared<FileImageFiles>(std::move(appData)); }

QString imageCacheName(const QString& path) {
  QString out = path;
  for (QChar& c : out) {
    const char16_t u = c.unicode();
    const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' ||
                      u == '_' || u == '-';
    if (!keep) c = QLatin1Char('_');
  }
  return out;
}

}  // namespace dm
