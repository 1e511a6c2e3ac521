/*
 * Defines the console's auto-disposed providers and the scope object that keeps three of them
 * alive by holding subscriptions to them.
 */
#include "ui/platform/platform_providers.h"

#include "state/providers.h"

namespace dm {
namespace r = reactive;

const r::FutureProvider<std::vector<AdminTenant>> adminTenantsProvider(
    [](r::Ref& ref) -> QCoro::Task<std::vector<AdminTenant>> {
      // Watching, not just reading, the Api makes the list load again when that provider changes.
      const Api api = ref.watch(apiProvider);
      co_return co_await api.adminTenants();
    },
    r::Lifetime::AutoDispose, "adminTenants");

const r::FutureProvider<Json> platformUsageProvider(
    [](r::Ref& ref) -> QCoro::Task<Json> {
      const Api api = ref.watch(apiProvider);
      // Read as it came: an answer that is not an object is a failed reading, not an empty one.
      const Json answer = co_await api.rpc("admin_platform_usage");
      // The throw puts the provider in its error state, so an answer of null or an array reaches
      // the cards as a failure.
      if (!answer.is_object()) throw TypeError("admin_platform_usage: the answer is not an object");
      co_return answer;
    },
    r::Lifetime::AutoDispose, "platformUsage");

const r::FutureProvider<std::vector<Announcement>> consoleAnnouncementsProvider(
    [](r::Ref& ref) -> QCoro::Task<std::vector<Announcement>> {
      const Api api = ref.watch(apiProvider);
      co_return co_await api.announcements();
    },
    r::Lifetime::AutoDispose, "consoleAnnouncements");

const r::StateProvider<TenantsView> tenantsViewProvider([](r::Ref&) { return TenantsView(); }, r::Lifetime::AutoDispose,
                                                        "tenantsView");

// An auto-disposed provider lives while something watches it. The announcements are not held here,
// so they are released when their own watchers go.
ConsoleScope::ConsoleScope(r::Container& c) {
  held_.push_back(c.watch(tenantsViewProvider));
  held_.push_back(c.watch(adminTenantsProvider));
  held_.push_back(c.watch(platformUsageProvider));
}

}  // namespace dm
