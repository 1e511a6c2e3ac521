#pragma once

// What an offline sale needs to carry a valid e-invoice without the backend: whether the store
// must stamp, the till's unit that may sign now, the signing itself with the continuation of the
// unit's counter and hash chain, the simplified QR code every offline invoice prints and its time
// form. The document totals in whole halalas are the sale's own (sale/sale_totals.h).

#include "data/store_context.h"
#include "offline/device_unit.h"
#include "sale/sale_totals.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace dm {

// True when the store has an e-invoicing environment and is VAT-registered.
bool zatcaStampingRequired(const StoreContext& store);

// The time in UTC as "YYYY-MM-DDThh:mm:ssZ" (at least four year digits, no fraction).
QString zatcaTime(const QDateTime& time);

// The simplified QR code: five TLV records (seller name, VAT number or empty, zatcaTime, total
// and VAT with two decimals), each one byte of tag, one of length and the UTF-8 value, in
// standard base64. A value over 255 bytes throws LocalFailure("seller_name_too_long").
QString zatcaQr(const QString& sellerName, const QDateTime& time, const std::optional<QString>& vatNumber,
                double total, double vat);

// ---- Signing on the till ---------------------------------------------------------------------

// The result of signing one offline invoice with the till's unit.
struct TillSignature {
  long long icv = 0;
  QString previousHash;
  QString xml, invoiceHash, qr;  // the signed XML, its hash (base64) and the full QR code
  DeviceUnit unit;

  // "p_zatca": {"unit_id", "icv", "uuid", "previous_hash", "invoice_hash", "xml", "qr"}.
  Json params(const QString& clientId) const;
  // The document's "zatca": {"status": "signed", "qr", "icv", "environment", "standard": false}.
  Json state() const;
};

// A queued stamp of the unit: (invoice hash, counter).
using QueuedStamp = std::pair<QString, long long>;

// The unit of the store's tenant and the branch that may sign now: registered in the store's
// environment for this till, not renewing, its certificate valid at `now`. Throws
// LocalFailure("zatca_renewing"), ("zatca_cert_expired") or ("zatca_offline_unregistered").
DeviceUnit readyTillUnit(const StoreContext& store, const QString& branchId, const QString& tillId,
                         const QDateTime& now);

// Signs the offline document with the unit's key, continuing its chain past the unit's counter
// and every queued stamp. None when the unit's private key is missing. Mapping and signing
// errors pass through (einv::MappingError for a document that cannot be mapped).
QCoro::Task<std::optional<TillSignature>> signOnTill(Json document, QDateTime time, std::vector<QueuedStamp> stamps,
                                                     Json snapshot, DeviceUnit unit);

}  // namespace dm
