/*
 * Turns queued sales into JSON records and back, and keeps each record in a file named after its
 * client id. Writes and deletes are done on the calling thread before their coroutine ends, while
 * the listing reads and decodes on a worker thread. The listing checks only that a file holds
 * JSON; whether a record makes a usable sale is decided by fromJson, which throws on a wrong type.
 * The folder is worked out at the first call and its path reused by later ones.
 */
#include "offline/sale_files.h"

#include "data/json_read.h"
#include "offline/durable_file.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

namespace dm {

QString PendingSale::invoiceNo() const {
  const Json& no = field::at(doc, "invoice_no");
  return no.is_string() ? qstr(no.get<std::string>()) : QString();
}

double PendingSale::total() const { return field::d(field::at(doc, "total")); }

namespace {

// An absent text is written as null, which textOrNone reads back as absent.
Json textOrNull(const std::optional<QString>& t) { return t ? Json(str(*t)) : Json(); }

// A text or null under `key`; any other JSON type rejects the record.
std::optional<QString> textOrNone(const Json& j, const char* key) {
  const Json& v = field::at(j, key);
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) throw TypeError(std::string("field \"") + key + "\": expected text or null");
  return qstr(v.get<std::string>());
}

}  // namespace

Json PendingSale::toJson() const {
  // Local time as the device showed it, with microseconds only when there are any: QDateTime
  // keeps milliseconds, so there never are.
  const QString created = createdAt.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
  return Json{{"client_id", str(clientId)}, {"params", params},        {"doc", doc},
              {"created_at", str(created)}, {"tenant_id", textOrNull(tenantId)}, {"user_id", textOrNull(userId)},
              {"status", str(status)},      {"error", textOrNull(error)}};
}

PendingSale PendingSale::fromJson(const Json& j, const QDateTime& now) {
  if (!j.is_object()) throw TypeError("a pending sale must be an object");
  PendingSale s;
  const Json& id = field::at(j, "client_id");
  if (!id.is_string()) throw TypeError("field \"client_id\": expected text");
  s.clientId = qstr(id.get<std::string>());
  const Json& params = field::at(j, "params");
  const Json& doc = field::at(j, "doc");
  if (!params.is_object()) throw TypeError("field \"params\": expected an object");
  if (!doc.is_object()) throw TypeError("field \"doc\": expected an object");
  s.params = params;
  s.doc = doc;
  const std::optional<QString> created = textOrNone(j, "created_at");
  QDateTime at;
  // Tried with milliseconds first, then without. Text without a zone, as toJson writes it, is
  // taken as local time.
  if (created) {
    at = QDateTime::fromString(*created, Qt::ISODateWithMs);
    if (!at.isValid()) at = QDateTime::fromString(*created, Qt::ISODate);
  }
  s.createdAt = at.isValid() ? at : now;
  s.tenantId = textOrNone(j, "tenant_id");
  s.userId = textOrNone(j, "user_id");
  s.status = textOrNone(j, "status").value_or(QStringLiteral("pending"));
  s.error = textOrNone(j, "error");
  return s;
}

// Works on one UTF-16 unit at a time, so the length stays the same and a character stored as a
// surrogate pair becomes two underscores. No dot or path separator is left, so the result is a
// single plain file name.
QString saleFileSafeName(const QString& clientId) {
  QString out = clientId;
  for (QChar& c : out) {
    const char16_t u = c.unicode();
    const bool safe = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '-';
    if (!safe) c = QLatin1Char('_');
  }
  return out;
}

namespace {

// The sales of the folder, read and decoded: the work of `all`, on a worker thread.
SaleFileListing listSales(const QString& dir) {
  SaleFileListing out;
  // Hidden files are listed too. The pattern passes over what an unfinished write leaves behind,
  // since that name ends in ".json.tmp".
  QDirIterator it(dir, {QStringLiteral("*.json")}, QDir::Files | QDir::Hidden);
  while (it.hasNext()) {
    const QString path = it.next();
    QString name = it.fileName();
    name.remove(QStringLiteral(".json"));
    std::optional<QByteArray> text;
    try {
      text = readFileBytes(path, kMaxSaleFileBytes);
    } catch (const std::exception&) {
      // Unreadable: reported as damaged below.
    }
    // A file that gave no bytes and one that is not JSON both end as a discarded value, so a
    // single check reports either as damaged and the loop goes on.
    Json record = text ? parseJsonOrDiscarded(*text) : Json(Json::value_t::discarded);
    if (record.is_discarded()) {
      out.damaged << name;
      continue;
    }
    out.records.emplace(name, std::move(record));
  }
  return out;
}

class FileSaleFiles final : public SaleFiles {
public:
  explicit FileSaleFiles(QString supportFolder) : root_(std::move(supportFolder)) {}

  QCoro::Task<void> put(QString clientId, QByteArray text) override {
    writeDurably(pathOf(clientId), text, QStringLiteral("outbox_write_failed"), "sale");
    co_return;
  }

  QCoro::Task<void> remove(QString clientId) override {
    const QString path = pathOf(clientId);
    QString failed;
    // Both go even when one of them cannot.
    for (const QString& p : {QString(path + QStringLiteral(".tmp")), path}) {
      QFile f(p);
      if (f.exists() && !f.remove()) failed = QStringLiteral("cannot delete ") + p + QStringLiteral(": ") + f.errorString();
    }
    // Runs even after a failed delete, so that a deletion that did succeed is synced before the
    // error is thrown. If both fail, the error names the sale's own file, the last one tried.
    syncFolder(folder());
    if (!failed.isEmpty()) throw std::runtime_error(failed.toStdString());
    co_return;
  }

  QCoro::Task<SaleFileListing> all() override {
    // Resolved before the worker starts, because folder() may write folder_; the worker gets its
    // own copy of the path and touches no member.
    const QString dir = folder();
    QFuture<SaleFileListing> listing = QtConcurrent::run([dir] { return listSales(dir); });
    co_return co_await listing;
  }

  QString location() override { return folder(); }

private:
  // Found and made on first use, then reused.
  const QString& folder() {
    // If ensureFolder throws, folder_ stays empty and the next call tries again.
    if (folder_.isEmpty()) folder_ = ensureFolder(QDir(root_).filePath(QStringLiteral("outbox")));
    return folder_;
  }
  QString pathOf(const QString& clientId) {
    return QDir(folder()).filePath(saleFileSafeName(clientId) + QStringLiteral(".json"));
  }

  QString root_;
  QString folder_;
};

}  // namespace

std::unique_ptr<SaleFiles> createSaleFiles(QString supportFolder) {
  return std::make_unique<FileSaleFiles>(std::move(supportFolder));
}

}  // namespace dm
