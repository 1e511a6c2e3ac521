#pragma once

// The changes the member and role screens collect before Save, without any widget: each entry
// exists only while it differs from what is saved, entries keep the order they were made in, and
// what a row shows follows the pending entry first, then the saved one.
//
//   MemberEdits edits(member);
//   edits.setOverride(row, QStringLiteral("grant"), 10.0);   // pending ("grant", 10)
//   edits.setOverride(row, row.overrideEffect, row.overrideLimit);  // back to saved: gone

#include "data/models.h"
#include "dm/json.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace dm {

// Entries by key in the order they were first made; changing an entry keeps its place.
template <class V>
class OrderedEdits {
 public:
  void set(const QString& key, V value) {
    for (auto& [k, v] : entries_)
      if (k == key) {
        v = std::move(value);
        return;
      }
    entries_.emplace_back(key, std::move(value));
  }
  void remove(const QString& key) {
    std::erase_if(entries_, [&](const auto& e) { return e.first == key; });
  }
  const V* find(const QString& key) const {
    for (const auto& [k, v] : entries_)
      if (k == key) return &v;
    return nullptr;
  }
  const std::vector<std::pair<QString, V>>& entries() const { return entries_; }
  int size() const { return int(entries_.size()); }
  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }

 private:
  std::vector<std::pair<QString, V>> entries_;
};

// A member's exception as edited: "grant" (with a limit or none), "deny", or none (as the role).
struct OverrideEdit {
  std::optional<QString> effect;
  std::optional<double> limit;
  bool operator==(const OverrideEdit&) const = default;
};

// What a member's row amounts to: the pending exception when there is one, else the saved one;
// "grant" gives the permission with the exception's own limit (none meaning no limit), "deny"
// withholds it, and without an exception the role decides.
struct EffectivePermission {
  std::optional<QString> effect;
  bool granted = false;
  std::optional<double> limit;
};
EffectivePermission effectiveOf(const MemberPermission& row, const OverrideEdit* pending);

class MemberEdits {
 public:
  explicit MemberEdits(StaffMember saved) : saved_(std::move(saved)) {}

  // "role_id" (text), "branch_id" (text or null) or "is_active" (boolean), against the saved value.
  void setInfo(const QString& column, const Json& value);
  // The row's exception, against the saved one.
  void setOverride(const MemberPermission& row, std::optional<QString> effect, std::optional<double> limit);
  void undo();
  // A new saved member (after a reload); pending entries stay.
  void setSaved(StaffMember saved) { saved_ = std::move(saved); }

  int count() const { return int(info_.size()) + overrides_.size(); }
  bool infoPending(const QString& column) const { return info_.contains(str(column)); }
  // Exactly the changed columns, in the order they were changed.
  const Json& memberChanges() const { return info_; }
  const OrderedEdits<OverrideEdit>& overrides() const { return overrides_; }
  const OverrideEdit* pending(const QString& permissionKey) const { return overrides_.find(permissionKey); }

  QString roleId() const;
  std::optional<QString> branchId() const;
  bool active() const;
  const StaffMember& saved() const { return saved_; }

 private:
  StaffMember saved_;
  Json info_ = Json::object();
  OrderedEdits<OverrideEdit> overrides_;
};

// A role's grant as edited.
struct GrantEdit {
  bool granted = false;
  std::optional<double> limit;
  bool operator==(const GrantEdit&) const = default;
};

class RoleEdits {
 public:
  // The row's grant, against the saved one.
  void set(const RolePermission& row, bool granted, std::optional<double> limit);
  void undo() { grants_.clear(); }
  int count() const { return grants_.size(); }
  const OrderedEdits<GrantEdit>& grants() const { return grants_; }
  const GrantEdit* pending(const QString& permissionKey) const { return grants_.find(permissionKey); }
  // What the row shows: the pending grant, else the saved one.
  GrantEdit shown(const RolePermission& row) const;

 private:
  OrderedEdits<GrantEdit> grants_;
};

}  // namespace dm
