#pragma once

// Durations and ages in words, as the operator console writes them: how long ago a store was
// last active, how long it has been idle, how old a server report or backup is, how long until
// the disk fills. A count and a unit; Arabic has its singular, dual, plural (3 to 10) and
// accusative (above 10) forms.
//
//   span(l10n, 11 days)  -> "11 days" / "11 يومًا"      ago(l10n, t, now) -> "3 hours ago" / "قبل 3 ساعات"

#include "core/l10n.h"

#include <QDateTime>
#include <QString>

#include <cstdint>

namespace dm::detail {

// The duration `ms` (its sign dropped): below an hour whole minutes (at least 1), below a day
// whole hours, below 60 days days, below 730 days months of 30 days, else years of 365 days.
QString span(const L10n& l, std::int64_t ms);
// "pd_ago" with span(now - instant) once at least a whole minute has passed; otherwise (an
// instant less than a minute ago, or in the future) "pd_now".
QString ago(const L10n& l, const QDateTime& instant, const QDateTime& now);

}  // namespace dm::detail
