#include "offline/offline_stamping.h"

#include "core/failure.h"
#include "core/format.h"

#include <QByteArray>
#include <QTimeZone>

#include <cmath>
#include <map>

namespace dm {

std::int64_t basisPoints(double rate) { return std::int64_t(std::llround(rate * 100.0)); }

std::int64_t netCents(std::int64_t cents, double rate) {
  const std::int64_t d = 10000 + basisPoints(rate);
  // C++ division cuts toward zero, as the rule asks, for refunds (negative amounts) too.
  return (cents * 20000 + d) / (2 * d);
}

std::int64_t documentNetCents(const std::vector<LinePair>& lines) {
  std::int64_t sum = 0;
  for (const LinePair& l : lines) sum += netCents(l.cents, l.rate);
  return sum;
}

std::int64_t documentVatCents(const std::vector<LinePair>& lines) {
  // Grouped by the exact rate given, not by its basis points: 15 and 15.001 are two groups.
  std::map<double, std::int64_t> netByRate;
  for (const LinePair& l : lines) netByRate[l.rate] += netCents(l.cents, l.rate);
  std::int64_t vat = 0;
  for (const auto& [rate, net] : netByRate) vat += (2 * net * basisPoints(rate) + 10000) / 20000;
  return vat;
}

bool zatcaStampingRequired(const StoreContext& store) { return store.zatcaEnv.has_value() && store.vatRegistered; }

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
  const QByteArray values[] = {sellerName.toUtf8(), vatNumber.value_or(QString()).toUtf8(), zatcaTime(time).toUtf8(),
                               QByteArray::number(round2(total), 'f', 2), QByteArray::number(round2(vat), 'f', 2)};
  QByteArray tlv;
  char tag = 1;
  for (const QByteArray& v : values) {
    // One length byte: a longer value cannot be written, whichever record it is.
    if (v.size() > 255) throw LocalFailure(QStringLiteral("seller_name_too_long"));
    tlv.append(tag++);
    tlv.append(char(quint8(v.size())));
    tlv.append(v);
  }
  return QString::fromLatin1(tlv.toBase64());
}

}  // namespace dm
