#include "offline/till_archive.h"

#include "archive.h"
#include "core/failure.h"
#include "dm/clock.h"
#include "dm/json.h"
#include "keys.h"
#include "offline/durable_file.h"
#include "offline/fault_point.h"
#include "offline/zip_export.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>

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
  if (out.name.isEmpty()) return std::nullopt;  // names no file
  out.invoiceNo = text("invoice_no");
  out.sha256 = text("sha256");
  out.savedAt = text("saved_at");
  const auto icv = j.find("icv");
  if (icv != j.end() && icv->is_number()) out.icv = icv->is_number_integer() ? icv->get<long long>() : (long long)icv->get<double>();
  return out;
}

// An index line holds a few hundred bytes: a far longer one is damage, skipped without being kept.
constexpr qint64 kMaxIndexLine = 64 * 1024;
// A signed invoice is tens of kilobytes: a larger file is not one the unit signed, and is never read.
constexpr qint64 kMaxArchivedXml = 4 * 1024 * 1024;

// An index read from a position on.
struct IndexRead {
  std::vector<IndexLine> lines;
  int damaged = 0;      // lines that name no file: not JSON, not an object, too long
  qint64 readUpTo = 0;  // where the next read goes on
  bool shorter = false; // the file is shorter than the position: it must be read from the start
};

// Reads `path` from `from` line by line, holding no more than one line at a time, so that a
// damaged or huge index costs no memory and may be read off the UI thread. What follows the last
// line feed is either a whole line whose line feed has not been written yet, or a line cut short
// by a crash: a whole one is taken; a cut one is left to be read again once the next append has
// ended it (and then counted as damaged), unless `tailEnded` says nothing more will be written.
IndexRead readIndex(const QString& path, qint64 from, bool tailEnded) {
  IndexRead out;
  out.readUpTo = from;
  QFile file(path);
  if (!file.exists()) return out;
  const auto failed = [&] {
    return std::runtime_error(
        QString(QStringLiteral("cannot read ") + path + QStringLiteral(": ") + file.errorString()).toStdString());
  };
  if (!file.open(QIODevice::ReadOnly)) throw failed();
  if (file.size() < from) {
    out.shorter = true;
    return out;
  }
  if (!file.seek(from)) throw failed();
  QByteArray line;
  bool tooLong = false;
  const auto take = [&] {
    if (tooLong) ++out.damaged;
    else if (line.trimmed().isEmpty()) return;
    else if (auto parsed = parseLine(line)) out.lines.push_back(std::move(*parsed));
    else ++out.damaged;
  };
  qint64 at = from;
  for (;;) {
    const QByteArray block = file.read(64 * 1024);
    if (block.isEmpty()) {
      if (file.error() != QFileDevice::NoError) throw failed();
      break;
    }
    for (qsizetype i = 0; i < block.size();) {
      const qsizetype feed = block.indexOf('\n', i);
      const qsizetype end = feed < 0 ? block.size() : feed;
      if (!tooLong && line.size() + (end - i) > kMaxIndexLine) {
        tooLong = true;
        line.clear();
      }
      if (!tooLong) line.append(block.constData() + i, end - i);
      if (feed < 0) break;
      take();
      line.clear();
      tooLong = false;
      out.readUpTo = at + feed + 1;
      i = feed + 1;
    }
    at += block.size();
  }
  // The tail: a line no append can mend any more, or one that reads whole, is done with.
  if (tooLong || (!line.trimmed().isEmpty() && (tailEnded || parseLine(line)))) {
    take();
    out.readUpTo = at;
  }
  return out;
}

// What the archive knows of one store's index: the lines read so far and where reading stopped.
// The index is only ever appended to, so a later call reads just what was added since; a file
// that got shorter is read again from the start.
struct IndexCache {
  qint64 readUpTo = 0;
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
    IndexCache* cache = co_await entries(dir);
    IndexCache& index = *cache;
    QString candidate = *base;
    for (int counter = 2;; ++counter) {
      const QString path = QDir(dir).filePath(candidate);
      bool tooLarge = false;
      const std::optional<QByteArray> present = readFileBytes(path, kMaxArchivedXml, &tooLarge);
      const auto recorded = index.firstDigest.find(candidate);
      if (tooLarge) {
        // Taken by something that is not this invoice.
      } else if (present) {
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
    const IndexCache* cache = co_await entries(dir);
    const IndexCache& index = *cache;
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
      bool tooLarge = false;
      const std::optional<QByteArray> present =
          safeName(line.name) ? readFileBytes(QDir(dir).filePath(line.name), kMaxArchivedXml, &tooLarge) : std::nullopt;
      doc.state = tooLarge                             ? QStringLiteral("altered")
                  : !present                           ? QStringLiteral("missing")
                  : digestOf(*present) == line.sha256 ? QStringLiteral("ok")
                                                       : QStringLiteral("altered");
      out.push_back(std::move(doc));
    }
    co_return out;
  }

  QCoro::Task<std::optional<QByteArray>> read(QString tenantId, QString name) override {
    if (!safeName(name)) co_return std::nullopt;
    co_return readFileBytes(QDir(folder(tenantId)).filePath(name), kMaxArchivedXml);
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

  // The store's index as read so far, brought up to date; the reading is done on a worker.
  QCoro::Task<IndexCache*> entries(QString dir) {
    const QString path = QDir(dir).filePath(QStringLiteral("index.jsonl"));
    IndexCache* cache = &caches_[dir];
    for (;;) {
      const qint64 from = cache->readUpTo;
      QFuture<IndexRead> reading = QtConcurrent::run([path, from] { return readIndex(path, from, false); });
      IndexRead added = co_await reading;
      cache = &caches_[dir];
      if (!QFile::exists(path)) {
        *cache = IndexCache{};
        co_return cache;
      }
      if (added.shorter) {
        *cache = IndexCache{};
        continue;
      }
      for (IndexLine& line : added.lines) {
        cache->firstDigest.emplace(line.name, line.sha256);
        cache->lines.push_back(std::move(line));
      }
      cache->readUpTo = added.readUpTo;
      co_return cache;
    }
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

QCoro::Task<TillArchiveDamage> findTillArchiveDamage(QString supportFolder) {
  const QString root = QDir(supportFolder).filePath(QStringLiteral("zatca_archive"));
  QFuture<int> counting = QtConcurrent::run([root] {
    int damaged = 0;
    for (const QFileInfo& store : QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      try {
        damaged += readIndex(QDir(store.filePath()).filePath(QStringLiteral("index.jsonl")), 0, true).damaged;
      } catch (const std::exception&) {
        ++damaged;  // an index that cannot be opened is unreadable as a whole
      }
    }
    return damaged;
  });
  const int damaged = co_await counting;
  co_return TillArchiveDamage{damaged, QDir::toNativeSeparators(root)};
}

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
      if (bytes) {
        zip.add(d.name, *bytes);
        ++out.files;
      } else if (state != u"altered") {
        state = QStringLiteral("missing");
      }
      // A file too large to be an invoice the unit signed is altered, and stays out of the ZIP.
      if (state == u"altered") ++out.altered;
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
