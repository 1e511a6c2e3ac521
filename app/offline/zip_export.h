#pragma once

// The two pieces every export for the user shares: a ZIP built in memory (entries compressed
// with deflate, names in UTF-8) and "index.csv" text (a byte-order mark, CR LF line ends, values
// quoted when they hold a double quote, a comma, CR or LF).
//
//   ZipBuilder zip;
//   zip.add("a.xml", bytes);
//   CsvText csv({"file", "sha256"});
//   csv.row({"a.xml", digest});
//   zip.add("index.csv", csv.bytes());
//   const QByteArray archive = zip.finish();

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace dm {

// A value as it stands in "index.csv": quoted, with inner quotes doubled, when it holds '"',
// ',', CR or LF; as it is otherwise.
QString csvField(const QString& value);

class CsvText {
public:
  explicit CsvText(const QStringList& header);
  void row(const QStringList& values);
  // The byte-order mark and the lines in UTF-8.
  QByteArray bytes() const;

private:
  QString text_;
};

class ZipBuilder {
public:
  ZipBuilder();
  ~ZipBuilder();
  ZipBuilder(const ZipBuilder&) = delete;
  ZipBuilder& operator=(const ZipBuilder&) = delete;

  // Adds an entry; the bytes are kept until finish(). Throws std::runtime_error.
  void add(const QString& name, QByteArray bytes);
  int count() const { return int(kept_.size()); }
  // The encoded archive; the builder takes no more entries afterwards.
  QByteArray finish();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::vector<QByteArray> kept_;
};

}  // namespace dm
