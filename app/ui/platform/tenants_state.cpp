/*
 * Decides which stores pass a search and quick filter and how they sort, working on numbers and
 * lower-cased texts. factsOf extracts these from a store; TenantIndex does so once for its whole
 * list, and the functions in detail do it on each call. Both then use the same private rules, so
 * they agree about a store. facts_ runs parallel to stores_, and the positions handed out are
 * valid in both. The clock is not read here: callers pass `now`.
 */
#include "ui/platform/tenants_state.h"

#include <algorithm>
#include <numeric>

namespace dm {
namespace {

using Facts = TenantIndex::Facts;

constexpr std::int64_t kDayMs = 86'400'000;

// Made once per call, so a scan of all the stores converts the current time to a local month only
// once.
struct Now {
  std::int64_t ms;
  int month;  // local year * 12 + month
};

// Numbers months without a break across years: December 2024 is 24300 and January 2025 is 24301.
// The same month of another year therefore never matches.
int monthOf(const QDateTime& t) {
  const QDate d = t.toLocalTime().date();
  return d.year() * 12 + d.month();
}

Now nowOf(const QDateTime& now) { return {now.toMSecsSinceEpoch(), monthOf(now)}; }

// Midnight of 1 January 1970 in local time: where stores without the date sort.
std::int64_t missingDate() {
  // Worked out on first use and kept, so a later change of time zone doesn't move it. Where local
  // time was three hours ahead of UTC it is -10,800,000, not 0.
  static const std::int64_t ms = QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
  return ms;
}

// A missing date counts as long ago, so a store with neither date is idle. One created 5 days ago
// with no activity is not, and exactly 14 days is already enough.
bool idle(const Facts& f, const Now& now) {
  if (f.stopped) return false;
  const bool oldEnough = !f.hasCreated || now.ms - f.created >= kIdleMs;
  const bool silent = !f.hasLastActive || now.ms - f.lastActive >= kIdleMs;
  return oldEnough && silent;
}

// The same rule as AdminTenant::zatcaNeedsLook, on the kept numbers: a counter above 0, or a
// certificate whose whole days left (cut toward zero, so an expired one counts) are under 30.
bool needsLook(const Facts& f, const Now& now) {
  if (f.zatcaCounters) return true;
  if (!f.hasCert) return false;
  // One millisecond short of 30 days divides to 29 and needs a look; exactly 30 days gives 30 and
  // doesn't.
  return (f.cert - now.ms) / kDayMs < 30;
}

// The groups overlap: an active store can also be new this month or need a look, so the tiles'
// counts needn't add up to the total.
bool matchesFacts(const Facts& f, Quick quick, const Now& now) {
  switch (quick) {
    case Quick::All:
      return true;
    case Quick::Active:
      return f.active;
    case Quick::Stopped:
      return f.stopped;
    case Quick::NewMonth:
      return f.hasCreated && f.createdMonth == now.month;
    case Quick::Idle:
      return idle(f, now);
    case Quick::Zatca:
      return needsLook(f, now);
  }
  return false;
}

// A larger key sorts first. Keys of different sorts can't be compared, being milliseconds for
// dates and a plain count for invoices.
std::int64_t keyOf(const Facts& f, TenantSort sort) {
  switch (sort) {
    case TenantSort::Newest:
      return f.hasCreated ? f.created : missingDate();
    case TenantSort::Active:
      return f.hasLastActive ? f.lastActive : missingDate();
    case TenantSort::Invoices:
      return f.invoices;
  }
  return 0;
}

}  // namespace

TenantsView TenantsView::withSearch(const QString& text) const {
  TenantsView v = *this;
  v.typed = text;
  // Matching is a plain substring test, so this must be lower-cased like the names in Facts. A
  // search of spaces alone becomes empty and lets every store through.
  v.search = text.trimmed().toLower();
  return v;
}

TenantsView TenantsView::toggled(Quick tile) const {
  TenantsView v = *this;
  v.quick = quick == tile ? Quick::All : tile;
  return v;
}

namespace detail {

bool matches(Quick quick, const AdminTenant& store, const QDateTime& now) {
  return matchesFacts(TenantIndex::factsOf(store), quick, nowOf(now));
}

bool isIdle(const AdminTenant& store, const QDateTime& now) { return idle(TenantIndex::factsOf(store), nowOf(now)); }

std::int64_t sortKey(TenantSort sort, const AdminTenant& store) { return keyOf(TenantIndex::factsOf(store), sort); }

}  // namespace detail

int tilesPerRow(int width) { return width >= 1000 ? 8 : width >= 520 ? 4 : 2; }

int tileWidth(int width) {
  const int n = tilesPerRow(width);
  // At 1000 wide, (1000 - 56) / 8 = 118. Widths smaller than the gaps would go negative, hence the
  // floor at 0.
  return std::max(0, (width - 8 * (n - 1)) / n);
}

TenantIndex::Facts TenantIndex::factsOf(const AdminTenant& s) {
  Facts f;
  f.name = s.name.toLower();
  // A missing address becomes an empty text, which no non-empty search can match.
  f.email = s.ownerEmail.value_or(QString()).toLower();
  if (s.createdAt) {
    f.hasCreated = true;
    f.created = s.createdAt->toMSecsSinceEpoch();
    f.createdMonth = monthOf(*s.createdAt);
  }
  if (const auto last = s.lastActiveAt()) {
    f.hasLastActive = true;
    f.lastActive = last->toMSecsSinceEpoch();
  }
  if (s.zatcaCertExpires) {
    f.hasCert = true;
    f.cert = s.zatcaCertExpires->toMSecsSinceEpoch();
  }
  f.active = s.status == QLatin1String("active");
  f.stopped = s.status == QLatin1String("suspended") || s.status == QLatin1String("cancelled");
  f.zatcaCounters = s.zatcaOverdue > 0 || s.zatcaProblems > 0 || s.zatcaUnitsFailed > 0 || s.zatcaIncidents > 0;
  f.invoices = s.invoicesCount;
  return f;
}

TenantIndex::TenantIndex(std::vector<AdminTenant> stores) : stores_(std::move(stores)) {
  facts_.reserve(stores_.size());
  for (const AdminTenant& s : stores_) facts_.push_back(factsOf(s));
}

std::vector<int> TenantIndex::visible(const TenantsView& view, const QDateTime& now) const {
  const Now n = nowOf(now);
  std::vector<int> out;
  out.reserve(facts_.size());
  for (int i = 0; i < int(facts_.size()); ++i) {
    const Facts& f = facts_[std::size_t(i)];
    if (!view.search.isEmpty() && !f.name.contains(view.search) && !f.email.contains(view.search)) continue;
    if (!matchesFacts(f, view.quick, n)) continue;
    out.push_back(i);
  }
  // One slot per store, filled only for those that passed, so the comparison finds a key directly
  // by position.
  std::vector<std::int64_t> keys(facts_.size());
  for (int i : out) keys[std::size_t(i)] = keyOf(facts_[std::size_t(i)], view.sort);
  // Equal keys keep the order of the load: keys 5, 9, 5 give positions 1, 0, 2. The comparison
  // must stay strict, as the sort requires.
  std::stable_sort(out.begin(), out.end(), [&](int a, int b) { return keys[std::size_t(a)] > keys[std::size_t(b)]; });
  return out;
}

// Casts 0 to 5 to Quick and adds each match as 0 or 1. A new filter needs the 6 raised here and in
// the array type.
std::array<int, 6> TenantIndex::counts(const QDateTime& now) const {
  const Now n = nowOf(now);
  std::array<int, 6> out{};
  for (const Facts& f : facts_)
    for (int q = 0; q < 6; ++q) out[std::size_t(q)] += matchesFacts(f, Quick(q), n);
  return out;
}

// Like the two checks below, takes a position in stores() and throws std::out_of_range when there
// is none.
bool TenantIndex::matches(int index, Quick quick, const QDateTime& now) const {
  return matchesFacts(facts_.at(std::size_t(index)), quick, nowOf(now));
}

bool TenantIndex::isIdle(int index, const QDateTime& now) const {
  return idle(facts_.at(std::size_t(index)), nowOf(now));
}

bool TenantIndex::zatcaNeedsLook(int index, const QDateTime& now) const {
  return needsLook(facts_.at(std::size_t(index)), nowOf(now));
}

}  // namespace dm
