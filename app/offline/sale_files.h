#pragma once

// The pending sales of the outbox, one durable JSON file per sale under the application-support
// folder ("outbox"), so that a queued sale survives a crash, a restart or a power cut. Only the
// outbox uses the store, from inside its serial queue, so the store itself takes no lock.
//
//   auto files = createSaleFiles(supportFolder);
//   co_await files->put(sale.clientId, bytes(sale.toJson()));
//   const SaleFileListing all = co_await files->all();   // damaged names, decoded records

#include "dm/json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

namespace dm {

// One queued sale.
struct PendingSale {
  QString clientId;                   // also the sale's file name and "p_client_id"
  Json params = Json::object();       // the complete "create_sale" parameters of the offline form
  Json doc = Json::object();          // the invoice document the till received
  QDateTime createdAt;                // the device's local time of the sale
  std::optional<QString> tenantId, userId;
  QString status = QStringLiteral("pending");  // "pending" or "failed"
  std::optional<QString> error;       // the text of the last refusal

  // The document's "invoice_no" when it is text, else empty.
  QString invoiceNo() const;
  // The document's "total", 0 when absent.
  double total() const;
  // A sale without a user counts for every user.
  bool sendableBy(const std::optional<QString>& user) const { return !userId || userId == user; }

  // {"client_id", "params", "doc", "created_at", "tenant_id", "user_id", "status", "error"}, in
  // this order; "created_at" in local time with milliseconds and no zone.
  Json toJson() const;
  // A value of the wrong JSON type under any key, a missing "client_id", or "params" or "doc"
  // that are not objects throw TypeError. A missing or unreadable "created_at" gives `now`; a
  // missing or null "status" gives "pending".
  static PendingSale fromJson(const Json& j, const QDateTime& now);
};

// A sale's file holds a few kilobytes; a file above this size is not a sale and is never read.
inline constexpr qint64 kMaxSaleFileBytes = 4 * 1024 * 1024;

struct SaleFileListing {
  QStringList damaged;             // files that cannot be read, are too large or are not JSON
  std::map<QString, Json> records; // name -> the file's JSON, decoded once
};

class SaleFiles {
public:
  virtual ~SaleFiles() = default;
  // Stores the text as the sale's file, durably. Throws LocalFailure("outbox_write_failed") when
  // the file read back differs, std::runtime_error when a step fails.
  virtual QCoro::Task<void> put(QString clientId, QByteArray text) = 0;
  // Deletes the sale's file (and a temporary file of a write that never finished); a missing
  // file is no error.
  virtual QCoro::Task<void> remove(QString clientId) = 0;
  // Every "*.json" file of the folder: the damaged ones by name and the decoded others. The
  // files are read and decoded on a worker thread, so a large or damaged file never holds up the
  // UI thread.
  virtual QCoro::Task<SaleFileListing> all() = 0;
  // The folder the files are kept in.
  virtual QString location() = 0;
};

// The file name of a client id without ".json": every character other than ASCII letters,
// digits and "-" becomes "_" ("a b{c}" -> "a_b_c_").
QString saleFileSafeName(const QString& clientId);

// The file-backed store in `supportFolder`/outbox (created when missing).
std::unique_ptr<SaleFiles> createSaleFiles(QString supportFolder);

}  // namespace dm
