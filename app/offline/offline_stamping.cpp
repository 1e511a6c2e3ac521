/*
 * Decides whether an offline sale needs a signed stamp and makes that stamp on the till.
 * readyTillUnit finds a unit that may sign at the given moment, and signOnTill then continues that
 * unit's counter and hash chain. The resulting TillSignature feeds both the printed document and
 * the parameters for the backend. Nothing here stores the advanced counter: the caller must save
 * it or pass the new stamp in as queued next time, or a counter would be used twice. The simple QR
 * code needs no unit and serves unsigned invoices too.
 */
#include "offline/offline_stamping.h"

#include "core/failure.h"
#include "core/format.h"
#include "data/json_read.h"

#include "cert.h"
#include "mapping.h"
#include "signer.h"

#include <QByteArray>
#include <QTimeZone>

#include <cmath>
#include <map>

namespace dm {

bool zatcaStampingRequired(const StoreContext& store) { return store.zatcaEnv.has_value() && store.vatRegistered; }

// Converts before taking the parts, so 14:05:09 at +03:00 becomes T11:05:09Z. Milliseconds are
// dropped, not rounded.
QString zatcaTime(const QDateTime& time) {
  const QDateTime utc = time.toTimeZone(QTimeZone::utc());
  const QDate d = utc.date();
  const QTime t = utc.time();
  return QStringLiteral("%1-%2-%3T%4:%5:%6Z")
      .arg(d.year(), 4, 10, QLatin1Char('0'))
      .arg(d.month(), 2, 10, QLatin1Char('0'))
      .arg(d.day(), 2, 10, QLatin1Char('0'))
      .arg(t.hour(), 2, 10, QLatin1Char('0'))
      .arg(t.minute(), 2, 10, QLatin1Char('0'))
      .arg(t.second(), 2, 10, QLatin1Char('0'));
}

QString zatcaQr(const QString& sellerName, const QDateTime& time, const std::optional<QString>& vatNumber,
                double total, double vat) {
  // The order of this array sets the tags, 1 for the seller name up to 5 for the VAT, so values
  // must not be moved. Amounts are rounded first and then written with two decimals: 11.5 becomes
  // 11.50.
  const QByteArray values[] = {sellerName.toUtf8(), vatNumber.value_or(QString()).toUtf8(), zatcaTime(time).toUtf8(),
                               QByteArray::number(round2(total), 'f', 2), QByteArray::number(round2(vat), 'f', 2)};
  QByteArray tlv;
  char tag = 1;
  for (const QByteArray& v : values) {
    // One length byte: a longer value cannot be written, whichever record it is.
    if (v.size() > 255) throw LocalFailure(QStringLiteral("seller_name_too_long"));
    tlv.append(tag++);
    // The length is in bytes, not letters, and goes through quint8 so that 128 to 255 fit the
    // single byte.
    tlv.append(char(quint8(v.size())));
    tlv.append(v);
  }
  return QString::fromLatin1(tlv.toBase64());
}

// ---- Signing on the till ---------------------------------------------------------------------

Json TillSignature::params(const QString& clientId) const {
  // The uuid is the sale's client id, the same value as the document's id.
  return Json{{"unit_id", str(unit.unitId)},   {"icv", icv},          {"uuid", str(clientId)},
              {"previous_hash", str(previousHash)}, {"invoice_hash", str(invoiceHash)}, {"xml", str(xml)},
              {"qr", str(qr)}};
}

Json TillSignature::state() const {
  return Json{{"status", "signed"}, {"qr", str(qr)}, {"icv", icv}, {"environment", str(unit.environment)}, {"standard", false}};
}

DeviceUnit readyTillUnit(const StoreContext& store, const QString& branchId, const QString& tillId,
                         const QDateTime& now) {
  // The unit is stored per branch, so it must also be matched with this till and with the store's
  // environment.
  const std::optional<DeviceUnit> unit = DeviceUnitStore::read(store.tenantId, branchId);
  if (!unit || !store.zatcaEnv || unit->environment != *store.zatcaEnv || unit->deviceId != tillId)
    throw LocalFailure(QStringLiteral("zatca_offline_unregistered"));
  if (unit->renewing) throw LocalFailure(QStringLiteral("zatca_renewing"));
  QDateTime notBefore, notAfter;
  try {
    const einv::ZatcaCert cert = einv::ZatcaCert::fromBase64(unit->certificate);
    notBefore = cert.notBefore;
    notAfter = cert.notAfter;
  } catch (const std::exception&) {
    // A certificate that cannot be read cannot sign either.
    throw LocalFailure(QStringLiteral("zatca_offline_unregistered"));
  }
  const QDateTime at = now.toUTC();
  // Both ends of the period still count as valid. A certificate that is not valid yet gives the
  // same failure as an expired one.
  if (at > notAfter || at < notBefore) throw LocalFailure(QStringLiteral("zatca_cert_expired"));
  return *unit;
}

QCoro::Task<std::optional<TillSignature>> signOnTill(Json document, QDateTime time, std::vector<QueuedStamp> stamps,
                                                     Json snapshot, DeviceUnit unit) {
  const std::optional<einv::EcKey> key = co_await DeviceUnitStore::key(unit.unitId);
  if (!key) co_return std::nullopt;
  // Where the chain stands: queued sales the outbox has not committed yet count, so two offline
  // sales never share a counter.
  long long counter = unit.lastIcv;
  QString previous = unit.lastHash;
  for (const QueuedStamp& s : stamps)
    if (s.second > counter) {
      // Counter and hash move together, since the next invoice must name the hash of the one just
      // before it. With the unit at 10 and 12 and 11 queued, the chain stands at 12 and this
      // invoice becomes 13.
      counter = s.second;
      previous = s.first;
    }
  // Layered in order: the registered snapshot, then the sale's own seller block over it, then the
  // address and registration number from the snapshot again, so that for these two the registered
  // values win.
  Json seller = snapshot.is_object() ? snapshot : Json::object();
  const Json& own = field::at(document, "seller");
  if (own.is_object())
    for (auto it = own.begin(); it != own.end(); ++it) seller[it.key()] = it.value();
  seller["national_address"] = field::at(snapshot, "national_address");
  seller["cr_number"] = field::at(snapshot, "cr_number");
  Json invoice = document;
  invoice["seller"] = seller;
  const Json input{{"invoice", invoice}, {"icv", counter + 1}, {"previous_hash", str(previous)}, {"standard", false}};
  const einv::ZatcaDocument doc = einv::documentFromJson(input);
  const einv::ZatcaCert cert = einv::ZatcaCert::fromBase64(unit.certificate);
  const einv::SignedDocument signedDoc = einv::signDocument(doc, *key, cert, time.toUTC());
  TillSignature out;
  out.icv = counter + 1;
  out.previousHash = previous;
  out.xml = signedDoc.xml;
  out.invoiceHash = signedDoc.invoiceHash;
  out.qr = signedDoc.qr;
  // The unit is returned as it was before signing; advancing it is left to the caller.
  out.unit = unit;
  co_return out;
}

}  // namespace dm
