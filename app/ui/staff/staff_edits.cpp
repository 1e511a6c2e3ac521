/*
 * Compares each requested change with the saved value at the moment it is set: a difference
 * becomes a pending entry, equality removes the entry. Reading takes the pending entry first and
 * the saved value otherwise, so counts, writes and what a row shows rest on the same entries.
 */
#include "ui/staff/staff_edits.h"

namespace dm {

namespace {
const QString kGrant = QStringLiteral("grant");
const QString kDeny = QStringLiteral("deny");
}  // namespace

EffectivePermission effectiveOf(const MemberPermission& row, const OverrideEdit* pending) {
  EffectivePermission e;
  e.effect = pending ? pending->effect : row.overrideEffect;
  const std::optional<double> limit = pending ? pending->limit : row.overrideLimit;
  if (e.effect == kGrant) {
    e.granted = true;
    e.limit = limit;  // the exception's own limit, also when it has none and the role has one
  } else if (e.effect == kDeny) {
    e.granted = false;
  } else {
    e.granted = row.roleGranted;
    e.limit = row.roleLimit;
  }
  return e;
}

void MemberEdits::setInfo(const QString& column, const Json& value) {
  // Stays null for a member without a branch, so choosing all branches there leaves nothing
  // pending.
  Json saved;
  if (column == u"role_id")
    saved = str(saved_.roleId);
  else if (column == u"branch_id")
    saved = saved_.branchId ? Json(str(*saved_.branchId)) : Json();
  else if (column == u"is_active")
    saved = saved_.isActive;
  const std::string key = str(column);
  if (value == saved)
    info_.erase(key);
  else
    info_[key] = value;
}

void MemberEdits::setOverride(const MemberPermission& row, std::optional<QString> effect, std::optional<double> limit) {
  // The limit counts only for a grant: a saved deny set again with 10 still equals the saved row.
  if (effect == row.overrideEffect && (effect != kGrant || limit == row.overrideLimit)) {
    overrides_.remove(row.permissionKey);
    return;
  }
  overrides_.set(row.permissionKey, OverrideEdit{effect, effect == kGrant ? limit : std::nullopt});
}

void MemberEdits::undo() {
  info_ = Json::object();
  overrides_.clear();
}

QString MemberEdits::roleId() const {
  const auto it = info_.find("role_id");
  return it != info_.end() && it->is_string() ? qstr(it->get<std::string>()) : saved_.roleId;
}

std::optional<QString> MemberEdits::branchId() const {
  const auto it = info_.find("branch_id");
  if (it == info_.end()) return saved_.branchId;
  if (it->is_string()) return qstr(it->get<std::string>());
  // An entry holding null is a pending change to no branch, which differs from having no entry.
  return std::nullopt;
}

bool MemberEdits::active() const {
  const auto it = info_.find("is_active");
  return it != info_.end() && it->is_boolean() ? it->get<bool>() : saved_.isActive;
}

void RoleEdits::set(const RolePermission& row, bool granted, std::optional<double> limit) {
  // Saved on with 10: setting 15 makes an entry, setting 10 again removes it, and off is compared
  // without its limit.
  if (granted == row.granted && (!granted || limit == row.limitValue)) {
    grants_.remove(row.permissionKey);
    return;
  }
  grants_.set(row.permissionKey, GrantEdit{granted, granted ? limit : std::nullopt});
}

GrantEdit RoleEdits::shown(const RolePermission& row) const {
  if (const GrantEdit* p = grants_.find(row.permissionKey)) return *p;
  return GrantEdit{row.granted, row.limitValue};
}

}  // namespace dm
