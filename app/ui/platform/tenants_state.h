#pragma once

// The rules of the operators' stores list, without a window: the quick filters and the idle
// rule, the search, the sorts, the counter tiles and their layout. Everything is worked out
// against one "now" per build, so ages and groups follow the clock without timers.
//
//   TenantIndex index(stores);                      // once per load: lower-cased texts, date keys
//   auto rows = index.visible(view, now);           // each keystroke: search, filter, sort
//   auto counts = index.counts(now);                // the tiles, over the full list

#include "data/models.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace dm {

// The quick filters, in the order of the counter tiles' values.
enum class Quick { All, Active, Stopped, NewMonth, Idle, Zatca };
// The sorts, each descending.
enum class TenantSort { Newest, Active, Invoices };

// What the operator chose on the stores list; kept while the console's screens are open.
struct TenantsView {
  QString typed;   // the search field as typed
  QString search;  // trimmed and lower-cased
  Quick quick = Quick::All;
  TenantSort sort = TenantSort::Newest;
  bool operator==(const TenantsView&) const = default;

  TenantsView withSearch(const QString& text) const;
  // The tile's filter, or back to all when it is the one in force.
  TenantsView toggled(Quick tile) const;
};

inline constexpr std::int64_t kIdleMs = 1'209'600'000;  // 14 days

namespace detail {
// Whether `store` belongs to the group of `quick` at `now` (local time).
bool matches(Quick quick, const AdminTenant& store, const QDateTime& now);
// Never for a suspended or cancelled store; else created and last active (when known) at least
// 14 days before now.
bool isIdle(const AdminTenant& store, const QDateTime& now);
// The key a sort compares, in milliseconds for dates (a missing date is midnight of 1 January
// 1970, local time).
std::int64_t sortKey(TenantSort sort, const AdminTenant& store);
}  // namespace detail

// The counter tiles, in their order.
struct TileSpec {
  Quick quick;
  const char* key;
  bool alert;  // amber once its count is above 0
};
inline constexpr std::array<TileSpec, 6> kTiles{{{Quick::All, "pd_total", false},
                                                 {Quick::Active, "pd_active", false},
                                                 {Quick::NewMonth, "pd_new_month", false},
                                                 {Quick::Idle, "pd_idle", true},
                                                 {Quick::Zatca, "pd_zatca_issues", true},
                                                 {Quick::Stopped, "pd_stopped", false}}};

// Tiles per row for the available width (8 from 1000, 4 from 520, else 2) and a tile's width:
// the width less 8 between neighbours, shared out and rounded down.
int tilesPerRow(int width);
int tileWidth(int width);

// The stores of one load with what the rules compare made once, so that a keystroke over
// 10,000 stores costs a scan and a sort of numbers.
class TenantIndex {
public:
  TenantIndex() = default;
  explicit TenantIndex(std::vector<AdminTenant> stores);

  const std::vector<AdminTenant>& stores() const { return stores_; }
  std::size_t size() const { return stores_.size(); }

  // Positions in stores() that pass the search and the quick filter, in the chosen order.
  std::vector<int> visible(const TenantsView& view, const QDateTime& now) const;
  // The count of every quick filter over all the stores, indexed by Quick.
  std::array<int, 6> counts(const QDateTime& now) const;
  bool matches(int index, Quick quick, const QDateTime& now) const;
  bool isIdle(int index, const QDateTime& now) const;
  bool zatcaNeedsLook(int index, const QDateTime& now) const;

  // The facts the rules read, per store.
  struct Facts {
    QString name, email;  // lower-cased
    std::int64_t created = 0, lastActive = 0, cert = 0;
    bool hasCreated = false, hasLastActive = false, hasCert = false;
    int createdMonth = -1;  // local year * 12 + month
    bool active = false, stopped = false, zatcaCounters = false;
    long long invoices = 0;
  };
  static Facts factsOf(const AdminTenant& store);

private:
  std::vector<AdminTenant> stores_;
  std::vector<Facts> facts_;
};

}  // namespace dm
