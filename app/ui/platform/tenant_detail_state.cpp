/*
 * Decides what a store's detail says, apart from any widget. The e-invoicing card is settled in
 * stages that may each end it: an unregistered store stops before the counters, a certificate near
 * its end stops before the general verdict. The remaining functions build the subtitle, write
 * dates and look a store up by identifier.
 */
#include "ui/platform/tenant_detail_state.h"

#include "ui/widgets/bidi.h"

#include <QLocale>

namespace dm::detail {

ZatcaCardView zatcaCard(const AdminTenant& s, const QDateTime& now, const L10n& l) {
  ZatcaCardView v;
  const bool look = s.zatcaNeedsLook(now);
  v.tone = look ? Tone::Bad : s.zatcaUnits <= 0 ? Tone::Neutral : Tone::Good;
  // The overdue, problem and incident counters are not consulted here. The tone set above stays,
  // while rows, certificate line and note remain empty.
  if (s.zatcaUnits == 0 && s.zatcaUnitsFailed == 0 && s.zatcaQueue == 0) {
    v.unregistered = true;
    return v;
  }
  const auto row = [](const char* key, long long value, bool bad) {
    return ZatcaRow{QString::fromLatin1(key), value, bad && value > 0};
  };
  v.rows = {row("zh_units", s.zatcaUnits, false),      row("zh_units_failed", s.zatcaUnitsFailed, true),
            row("zh_queue", s.zatcaQueue, false),      row("zh_overdue", s.zatcaOverdue, true),
            row("zh_problems", s.zatcaProblems, true), row("zh_incidents", s.zatcaIncidents, true)};
  if (s.zatcaCertExpires) {
    v.certLine = l.t(QStringLiteral("zh_cert"), {{QStringLiteral("d"), certDate(*s.zatcaCertExpires, l)}});
    // Whole days left, cut toward zero: an expired certificate counts too.
    const qint64 days = now.msecsTo(*s.zatcaCertExpires) / 86'400'000;
    // With 29 days and 23 hours left the count is 29 and warns; with exactly 30 days it does not.
    if (days <= 29) {
      v.note = ZatcaNote::CertSoon;
      return v;
    }
  }
  v.note = look ? ZatcaNote::Look : ZatcaNote::Ok;
  return v;
}

QString tenantSubtitle(const AdminTenant& s, const L10n& l) {
  QStringList parts;
  if (s.ownerEmail) parts << l.t(QStringLiteral("owner")) + QStringLiteral(": ") + ltrRun(*s.ownerEmail);
  parts << l.t(QStringLiteral("tenant_members"), {{QStringLiteral("n"), s.membersCount}});
  parts << l.t(QStringLiteral("tenant_branches"), {{QStringLiteral("n"), s.branchesCount}});
  // Joining a list leaves no stray separator when the e-mail is missing.
  return parts.join(QStringLiteral("   \u00B7   "));
}

QString certDate(const QDateTime& when, const L10n& l) {
  const QDate d = when.toLocalTime().date();
  // The year-month-day skeleton with the abbreviated month, as each language writes it.
  if (l.ar()) return QLocale(QLocale::Arabic).toString(d, QStringLiteral("d MMM yyyy"));
  return QLocale(QLocale::English, QLocale::UnitedStates).toString(d, QStringLiteral("MMM d, yyyy"));
}

// The pointer refers into the caller's vector, so it lasts only until that vector is changed or
// destroyed; null means no match.
const AdminTenant* findTenant(const std::vector<AdminTenant>& stores, const QString& id) {
  for (const AdminTenant& s : stores)
    if (s.id == id) return &s;
  return nullptr;
}

}  // namespace dm::detail
