#pragma once

// The device's cache of product pictures: the bytes downloaded for a storage path, kept under
// the application-support folder so that a till that is offline still shows the pictures it
// has seen once. A storage path names one picture for ever (every upload makes a new path), so
// entries are never refreshed or expired.
//
//   co_await ImageFiles::instance().put("t1/p-1700000000000000.jpg", bytes);
//   const std::optional<QByteArray> cached = co_await ImageFiles::instance().get(path);

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace dm {

class ImageFiles {
public:
  virtual ~ImageFiles() = default;
  // The cached bytes, or none when there are none or they cannot be read. Never throws.
  virtual QCoro::Task<std::optional<QByteArray>> get(QString path) = 0;
  // Keeps the bytes; every failure is swallowed.
  virtual QCoro::Task<void> put(QString path, QByteArray bytes) = 0;

  // The process-wide cache, made on first use by createImageFiles().
  static ImageFiles& instance();
  // Replaces the process-wide cache (tests); null makes a new one on next use.
  static void setInstance(std::shared_ptr<ImageFiles> files);
};

// The file-backed cache in "product_images" under `appData` (the application-support folder
// when empty). The folder is made on first use and remembered for the run.
std::shared_ptr<ImageFiles> createImageFiles(QString appData = {});

// The cache file's name for a storage path: every character other than an ASCII letter, digit,
// ".", "_" or "-" becomes "_" ("t1/p-1.jpg" -> "t1_p-1.jpg").
QString imageCacheName(const QString& path);

}  // namespace dm
