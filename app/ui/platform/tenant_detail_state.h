#pragma once

// What one store's detail shows, without a window: the header's subtitle and the e-invoicing
// card (its colour, its counters, the certificate line and the one notice it ends with).

#include "core/l10n.h"
#include "data/models.h"
#include "ui/widgets/common.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace dm::detail {

struct ZatcaRow {
  QString key;
  long long value = 0;
  bool red = false;  // a "bad" counter above 0
  bool operator==(const ZatcaRow&) const = default;
};

// The one line that closes the card: the certificate warning before the sending problem before
// the all-clear pill.
enum class ZatcaNote { None, CertSoon, Look, Ok };

struct ZatcaCardView {
  Tone tone = Tone::Neutral;  // Bad when the store needs a look, Neutral without units, else Good
  bool unregistered = false;  // no units, no failed registration, empty queue: "zh_none" alone
  std::vector<ZatcaRow> rows;
  std::optional<QString> certLine;
  ZatcaNote note = ZatcaNote::None;
};
ZatcaCardView zatcaCard(const AdminTenant& store, const QDateTime& now, const L10n& l);

// "Owner: <e-mail>   ·   Staff: n   ·   Branches: n", the e-mail kept left to right; without an
// owner e-mail it starts with the staff.
QString tenantSubtitle(const AdminTenant& store, const L10n& l);
// A certificate's expiry date in the screen's language: year, short month name, day.
QString certDate(const QDateTime& when, const L10n& l);

// The first store of the list with that identifier.
const AdminTenant* findTenant(const std::vector<AdminTenant>& stores, const QString& id);

}  // namespace dm::detail
