/*
 * Reads the roles, grants and staff from the API for the staff screens. Four of the families make
 * a single call for their key and hand the answer on unchanged. The role counts take two steps:
 * they wait for the roles of the same tenant, then ask for the granted keys of those roles and
 * reduce them to numbers.
 */
#include "ui/staff/staff_providers.h"

#include "state/providers.h"

namespace dm {
namespace r = reactive;

const r::FutureProviderFamily<std::vector<RoleInfo>, QString> rolesProvider(
    [](r::Ref& ref, const QString& tenantId) -> QCoro::Task<std::vector<RoleInfo>> {
      const Api api = ref.watch(apiProvider);
      QCoro::Task<std::vector<RoleInfo>> call = api.roles(tenantId);
      co_return co_await std::move(call);
    },
    r::Lifetime::AutoDispose);

const r::FutureProviderFamily<QMap<QString, int>, QString> roleCountsProvider(
    [](r::Ref& ref, const QString& tenantId) -> QCoro::Task<QMap<QString, int>> {
      const Api api = ref.watch(apiProvider);
      // The ids come from rolesProvider for this tenant, so both families work from one role list.
      // This wait has to finish first, because the next request is built from those ids.
      auto rolesTask = ref.watch(rolesProvider(tenantId).future());
      const std::vector<RoleInfo> roles = co_await std::move(rolesTask);
      QStringList ids;
      for (const RoleInfo& role : roles) ids << role.id;
      QCoro::Task<std::map<QString, QStringList>> reading = api.rolePermissionKeys(ids);
      const auto keys = co_await std::move(reading);
      QMap<QString, int> counts;
      // Only the size of each key list is kept: a role granted three keys maps to 3. Entries come
      // from the reply and not from ids, so a role the reply leaves out is absent here;
      // QMap::value() then yields 0 for it.
      for (const auto& [roleId, granted] : keys) counts.insert(roleId, int(granted.size()));
      co_return counts;
    },
    r::Lifetime::AutoDispose);

const r::FutureProviderFamily<std::vector<RolePermission>, QString> roleMatrixProvider(
    [](r::Ref& ref, const QString& roleId) -> QCoro::Task<std::vector<RolePermission>> {
      const Api api = ref.watch(apiProvider);
      QCoro::Task<std::vector<RolePermission>> call = api.rolePermissions(roleId);
      co_return co_await std::move(call);
    },
    r::Lifetime::AutoDispose);

const r::FutureProviderFamily<std::vector<StaffMember>, QString> staffMembersProvider(
    [](r::Ref& ref, const QString& tenantId) -> QCoro::Task<std::vector<StaffMember>> {
      const Api api = ref.watch(apiProvider);
      QCoro::Task<std::vector<StaffMember>> call = api.staffMembers(tenantId);
      co_return co_await std::move(call);
    },
    r::Lifetime::AutoDispose);

const r::FutureProviderFamily<std::vector<MemberPermission>, QString> memberMatrixProvider(
    [](r::Ref& ref, const QString& memberId) -> QCoro::Task<std::vector<MemberPermission>> {
      const Api api = ref.watch(apiProvider);
      QCoro::Task<std::vector<MemberPermission>> call = api.memberPermissions(memberId);
      co_return co_await std::move(call);
    },
    r::Lifetime::AutoDispose);

}  // namespace dm
