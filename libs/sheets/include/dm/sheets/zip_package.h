#pragma once

// ZIP packages (workbooks are ZIP files of XML parts) read and written in memory over libzip.
// Reading is bounded: a package comes from outside, and a few kilobytes of deflate can claim
// gigabytes, so every entry is inflated against a cap and the whole package against another.
//
//   const dm::sheets::ZipPackage pkg = dm::sheets::ZipPackage::read(bytes);   // throws ZipError
//   const QByteArray* sheet = pkg.find("xl/worksheets/sheet1.xml");
//   const QByteArray again = dm::sheets::ZipPackage::write(pkg.entries);       // deflated

#include <QByteArray>
#include <QString>

#include <stdexcept>
#include <vector>

namespace dm::sheets {

struct ZipError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ZipLimits {
  qsizetype maxEntryBytes = 64 * 1024 * 1024;   // one inflated entry
  qsizetype maxTotalBytes = 192 * 1024 * 1024;  // every inflated entry together
  int maxEntries = 4096;
};

struct ZipEntry {
  QString name;  // as stored, UTF-8 decoded
  QByteArray data;
};

struct ZipPackage {
  std::vector<ZipEntry> entries;  // in package order

  // The entry's bytes, or null when there is no entry of that name.
  const QByteArray* find(const QString& name) const;

  // Every entry inflated. Throws ZipError for bytes that are not a ZIP package, a damaged or
  // encrypted entry, or a package beyond `limits`; nothing larger than a cap is ever held.
  static ZipPackage read(const QByteArray& bytes, const ZipLimits& limits = {});
  // A new package holding `entries` in order, each compressed with deflate.
  static QByteArray write(const std::vector<ZipEntry>& entries);
};

}  // namespace dm::sheets
