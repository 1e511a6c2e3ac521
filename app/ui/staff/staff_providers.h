#pragma once

// What the staff screens read: the store's roles and how many permissions each grants, one
// role's permission matrix, the staff members, and one member's matrix with their exceptions.
// Each is a family released when nothing watches it; the screens invalidate them after writing.

#include "data/models.h"
#include "dm/reactive/reactive.h"

#include <QMap>
#include <QString>

#include <vector>

namespace dm {

// By tenant: the roles in role order (owner, manager, cashier, then the store's own).
extern const reactive::FutureProviderFamily<std::vector<RoleInfo>, QString> rolesProvider;
// By tenant: role id -> the number of permissions it grants; a role without grants has no entry.
extern const reactive::FutureProviderFamily<QMap<QString, int>, QString> roleCountsProvider;
// By role: the role's rows in the server's order.
extern const reactive::FutureProviderFamily<std::vector<RolePermission>, QString> roleMatrixProvider;
// By tenant: the members in the server's order.
extern const reactive::FutureProviderFamily<std::vector<StaffMember>, QString> staffMembersProvider;
// By member: the member's rows in the server's order.
extern const reactive::FutureProviderFamily<std::vector<MemberPermission>, QString> memberMatrixProvider;

}  // namespace dm
