#pragma once

// The till's own copy of every e-invoice its unit signed offline: one folder per store under
// the application-support folder ("zatca_archive/<tenant>"), one file per signed XML, and an
// append-only "index.jsonl" that records each file's invoice number, counter and SHA-256 digest
// as saved. The export packs the files and "index.csv" into a ZIP and tells, for every recorded
// file, whether it is intact ("ok"), was changed after saving ("altered") or is gone ("missing").
//
//   auto archive = createTillArchive(supportFolder);
//   const QString name = co_await archive->keep(tenant, xml, 12, "INV-B1-T1-000046");
//   const TillArchiveExport out = co_await exportTillArchive(*archive, tenant);

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace dm {

struct ArchivedDoc {
  QString name;
  QString invoiceNo;
  std::optional<long long> icv;
  QString sha256;     // as recorded
  QDateTime savedAt;  // the epoch when the recorded text does not parse
  QString state;      // "ok", "altered" or "missing"
};

struct TillArchiveExport {
  int altered = 0;
  int files = 0;
  int missing = 0;
  QByteArray zip;
};

class TillArchive {
public:
  virtual ~TillArchive() = default;
  // Stores one signed invoice once and gives its file name. Throws std::invalid_argument
  // "not_an_e_invoice" for a text without the seller's VAT number, ID, issue date or time,
  // "tenantId" for a store id with nothing left after cleaning, LocalFailure
  // ("archive_write_failed") when the file read back differs; file-system errors pass through.
  virtual QCoro::Task<QString> keep(QString tenantId, QString xml, std::optional<long long> icv, QString invoiceNo) = 0;
  // Every recorded file (the first index line of each name) with its present state.
  virtual QCoro::Task<std::vector<ArchivedDoc>> list(QString tenantId) = 0;
  // The present bytes of one file; none for a missing file or a name with "/", "\" or "..".
  virtual QCoro::Task<std::optional<QByteArray>> read(QString tenantId, QString name) = 0;
};

// The store's folder name: the tenant id with everything but ASCII letters, digits and "-" left out.
QString archiveTenantFolder(const QString& tenantId);

// The file-backed archive under `supportFolder`. It keeps nothing between calls but what it has
// already read of the index, so any number of them may exist.
std::shared_ptr<TillArchive> createTillArchive(QString supportFolder);

// What a look over every store's archive on this till found that cannot be read: lines of the
// indexes that name no file (not JSON, not a record, cut short, far too long) and indexes that
// cannot be opened; the files they named stay in the folder, untold by the export. Read on a
// worker thread.
struct TillArchiveDamage {
  int unreadable = 0;
  QString folder;  // the archive's folder, as the system writes paths
};
QCoro::Task<TillArchiveDamage> findTillArchiveDamage(QString supportFolder);

QCoro::Task<TillArchiveExport> exportTillArchive(std::shared_ptr<TillArchive> archive, QString tenantId);

}  // namespace dm
