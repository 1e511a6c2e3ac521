#include "offline/till_archive.h"

#include "archive.h"
#include "core/failure.h"
#include "dm/clock.h"
#include "dm/json.h"
#include "keys.h"
#include "offline/durable_file.h"
#include "offline/fault_point.h"
#include "offline/zip_export.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <map>
#include <set>
#include <stdexcept>

namespace dm {

QString archiveTenantFolder(const QString& tenantId) {
  QString out;
  for (const QChar c : tenantId) {
    const char16_t u = c.unicode();
    if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '-') out += c;
  }
  return out;
}

namespace {

QString digestOf(const QByteArray& bytes) { return einv::hex(einv::sha256(bytes)); }

// One line of the index as read.
struct IndexLine {
  QString name, invoiceNo, sha256, savedAt;
  std::optional<long long> icv;
};

std::optional<IndexLine> parseLine(const QByteArray& raw) {
  const QByteArray line = raw.trimmed();
  if (line.isEmpty()) return std::nullopt;
  const Json j = parseJsonOrDiscarded(line);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  IndexLine out;
  const auto text = [&](const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? qstr(it->get<std::string>()) : QString();
  };
  out.name = text("name");
  out.invoiceNo = text("invoice_no");
  out.sha256 = text("sha256");
  out.savedAt = text("saved_at");
  const auto icv = j.find("icv");
  if (icv != j.end() && icv->is_number()) out.icv = icv->is_number_integer() ? icv->get<long long>() : (long long)icv->get<double>();
  return out;
}

// What the archive knows of one store's index: the lines read so far and where reading stopped.
// The index is only ever appended to, so a later call reads just what was added since; a file
// that got shorter is read again from the start.
struct IndexCache {
  qint64 readUpTo = 0;
  bool endsWithNewline = true;
  std::vector<IndexLine> lines;
  std::map<QString, QString> firstDigest;  // name -> the digest of its first line
};

class FileTillArchive final : public TillArchive {
public:
  explicit FileTillArchive(QString root) : root_(std::move(root)) {}

  QCoro::Task<QString> keep(QString tenantId, QString xml, std::optional<long long> icv, QString invoiceNo) override {
    const std::optional<QString> base = einv::archiveNameFromXml(xml);
    if (!base) throw std::invalid_argument("not_an_e_invoice");
    const QString dir = folder(tenantId);
    const QByteArray bytes = xml.toUtf8();
    const QString digest = digestOf(bytes);
    IndexCache& index = entries(dir);
    QString candidate = *base;
    for (int counter = 2;; ++counter) {
      const QString path = QDir(dir).filePath(candidate);
      const std::optional<QByteArray> present = readFileBytes(path);
      const auto recorded = index.firstDigest.find(candidate);
      if (present) {
        if (digestOf(*present) == digest) {
          // Already stored; a lost index line is written again.
          if (recorded == index.firstDigest.end()) append(dir, candidate, invoiceNo, icv, digest);
          co_return candidate;
        }
      } else if (recorded == index.firstDigest.end() || recorded->second == digest) {
        writeDurably(path, bytes, QStringLiteral("archive_write_failed"), "archive");
        if (recorded == index.firstDigest.end()) append(dir, candidate, invoiceNo, icv, digest);
        co_return candidate;
      }
      // Taken: by a file with other content, or by an index line of another digest whose file
      // is gone (its name must keep pointing at what was recorded).
      candidate = base->left(base->size() - 4) + u'_' + QString::number(counter) + QStringLiteral(".xml");
    }
  }

  QCoro::Task<std::vector<ArchivedDoc>> list(QString tenantId) override {
    const QString dir = folder(tenantId);
    const IndexCache& index = entries(dir);
    std::vector<ArchivedDoc> out;
    std::set<QString> seen;
    for (const IndexLine& line : index.lines) {
      if (!seen.insert(line.name).second) continue;
      ArchivedDoc doc;
      doc.name = line.name;
      doc.invoiceNo = line.invoiceNo;
      doc.icv = line.icv;
      doc.sha256 = line.sha256;
      doc.savedAt = QDateTime::fromString(line.savedAt, Qt::ISODateWithMs);
      if (!doc.savedAt.isValid()) doc.savedAt = QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc()).toLocalTime();
      const std::optional<QByteArray> present = safeName(line.name) ? readFileBytes(QDir(dir).filePath(line.name)) : std::nullopt;
      doc.state = !present ? QStringLiteral("missing") : digestOf(*present) == line.sha256 ? QStringLiteral("ok") : QStringLiteral("altered");
      out.push_back(std::move(doc));
    }
    co_return out;
  }

  QCoro::Task<std::optional<QByteArray>> read(QString tenantId, QString name) override {
    if (!safeName(name)) co_return std::nullopt;
    co_return readFileBytes(QDir(folder(tenantId)).filePath(name));
  }

private:
  static bool safeName(const QString& name) {
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') && !name.contains(QStringLiteral(".."));
  }

  QString folder(const QString& tenantId) const {
    const QString cleaned = archiveTenantFolder(tenantId);
    if (cleaned.isEmpty()) throw std::invalid_argument("tenantId");
    return ensureFolder(QDir(QDir(root_).filePath(QStringLiteral("zatca_archive"))).filePath(cleaned));
  }

  IndexCache& entries(const QString& dir) {
    IndexCache& cache = caches_[dir];
    QFile file(QDir(dir).filePath(QStringLiteral("index.jsonl")));
    if (!file.exists()) {
      cache = IndexCache{};
      return cache;
    }
    if (!file.open(QIODevice::ReadOnly))
      throw std::runtime_error(QString(QStringLiteral("cannot read ") + file.fileName() + QStringLiteral(": ") +
                                       file.errorString()).toStdString());
    if (file.size() < cache.readUpTo) cache = IndexCache{};
    if (file.size() == cache.readUpTo) return cache;
    file.seek(cache.readUpTo);
    const QByteArray added = file.readAll();
    const auto take = [&cache](const QByteArray& raw) {
      if (auto line = parseLine(raw)) {
        cache.firstDigest.emplace(line->name, line->sha256);
        cache.lines.push_back(std::move(*line));
      }
    };
    const qsizetype end = added.lastIndexOf('\n');
    if (end >= 0)
      for (const QByteArray& raw : added.left(end).split('\n')) take(raw);
    cache.readUpTo += end + 1;
    // What follows the last line feed is either a whole line whose line feed has not been
    // written yet, or a line cut short by a crash. A whole one is taken now; a cut one is read
    // again once the next append has ended it, and then skipped as damaged.
    const QByteArray tail = added.mid(end + 1);
    if (!tail.trimmed().isEmpty() && parseLine(tail)) {
      take(tail);
      cache.readUpTo += tail.size();
    }
    return cache;
  }

  void append(const QString& dir, const QString& name, const QString& invoiceNo,
              std::optional<long long> icv, const QString& digest) {
    const QString path = QDir(dir).filePath(QStringLiteral("index.jsonl"));
    const Json line{{"name", str(name)},
                    {"invoice_no", str(invoiceNo)},
                    {"icv", icv ? Json(*icv) : Json()},
                    {"sha256", str(digest)},
                    {"saved_at", str(defaultClock().now().toUTC().toString(Qt::ISODateWithMs))}};
    QByteArray text = bytes(line) + '\n';
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append))
      throw std::runtime_error(QString(QStringLiteral("cannot write ") + path + QStringLiteral(": ") + file.errorString()).toStdString());
    // A line cut short by a crash would swallow this one: end it first.
    if (file.size() > 0) {
      QFile tail(path);
      if (tail.open(QIODevice::ReadOnly) && tail.seek(file.size() - 1) && tail.read(1) != "\n") text.prepend('\n');
    }
    fault::point("archive.index", path, text);
    if (file.write(text) != text.size() || !file.flush())
      throw std::runtime_error(QString(QStringLiteral("cannot write ") + path + QStringLiteral(": ") + file.errorString()).toStdString());
    file.close();
    fault::point("archive.indexed", path, text);
  }

  QString root_;
  std::map<QString, IndexCache> caches_;
};

}  // namespace

std::shared_ptr<TillArchive> createTillArchive(QString supportFolder) {
  return std::make_shared<FileTillArchive>(std::move(supportFolder));
}

QCoro::Task<TillArchiveExport> exportTillArchive(std::shared_ptr<TillArchive> archive, QString tenantId) {
  TillArchiveExport out;
  ZipBuilder zip;
  CsvText csv({QStringLiteral("file"), QStringLiteral("invoice_no"), QStringLiteral("icv"), QStringLiteral("sha256"),
               QStringLiteral("saved_at"), QStringLiteral("state")});
  const std::vector<ArchivedDoc> docs = co_await archive->list(tenantId);
  for (const ArchivedDoc& d : docs) {
    QString state = d.state;
    if (state != u"missing") {
      const std::optional<QByteArray> bytes = co_await archive->read(tenantId, d.name);
      if (!bytes) {
        state = QStringLiteral("missing");
      } else {
        zip.add(d.name, *bytes);
        ++out.files;
        if (state == u"altered") ++out.altered;
      }
    }
    if (state == u"missing") ++out.missing;
    csv.row({d.name, d.invoiceNo, d.icv ? QString::number(*d.icv) : QString(), d.sha256,
             d.savedAt.toUTC().toString(Qt::ISODateWithMs), state});
  }
  zip.add(QStringLiteral("index.csv"), csv.bytes());
  out.zip = zip.finish();
  co_return out;
}

}  // namespace dm
