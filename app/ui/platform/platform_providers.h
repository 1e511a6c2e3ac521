#pragma once

// What the operator console reads, held in memory only: nothing of it goes through the
// read-through cache, and every provider is released once no console screen watches it, so
// nothing an operator saw outlives the console (or the sign-in).

#include "data/models.h"
#include "dm/json.h"
#include "dm/reactive/reactive.h"
#include "ui/platform/tenants_state.h"

#include <vector>

namespace dm {

// Every store ("admin_tenants"), in the backend's order; the stores list and a store's detail
// share it, so opening a store shows it without another fetch.
extern const reactive::FutureProvider<std::vector<AdminTenant>> adminTenantsProvider;
// The server's and the platform's figures ("admin_platform_usage"), shared by the server and
// usage cards.
extern const reactive::FutureProvider<Json> platformUsageProvider;
// The announcements as the console lists them. Unlike the shell's announcement bar, which
// shows nothing when its read fails, a failure stays an error here: an operator who cannot
// reach the server must not take an empty list for "nothing published".
extern const reactive::FutureProvider<std::vector<Announcement>> consoleAnnouncementsProvider;
// The search, quick filter and sort of the stores list, kept while any console screen is open.
extern const reactive::StateProvider<TenantsView> tenantsViewProvider;

namespace reactive {
class Container;
}

// Keeps the console's shared state (the stores, the figures and the list's choices) while the
// object lives: each console screen holds one, so going from the list to a store's detail, the
// admin log or the announcements and back finds the list as it was left.
class ConsoleScope {
public:
  explicit ConsoleScope(reactive::Container& container);

private:
  std::vector<reactive::Subscription> held_;
};

}  // namespace dm
