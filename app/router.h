#pragma once

// The application's navigation: the route table, the shell that frames the signed-in screens
// and the redirect that sends every navigation where the session lets it go.

#include "dm/reactive/reactive.h"
#include "dm/routing/router.h"
#include "redirect.h"
#include "state/providers.h"

#include <functional>
#include <memory>

namespace dm {

// The session as the redirect sees it (the previous value during a rebuild).
SessionFacts sessionFacts(const reactive::AsyncValue<AppSession>& session);

// Builds the page of a route. The screens register their builders here as they are built;
// a route without one shows a placeholder page.
using PageFactory = std::function<QWidget*(reactive::Container&, const routing::RouteState&)>;
struct PageRegistry {
  static void set(const QString& routePattern, PageFactory factory);
  static void setShell(std::function<QWidget*(reactive::Container&, QWidget* content, const routing::RouteState&)> shell,
                       std::function<void(QWidget* shell, const routing::RouteState&)> onLocation = {});
  static void reset();
};

// The route table with its redirect, for a container.
routing::RouterConfig appRouterConfig(reactive::Container& container);

// The router; created once, re-runs its redirect on every change of the session's state
// without being rebuilt.
extern const reactive::Provider<std::shared_ptr<routing::Router>> routerProvider;

}  // namespace dm
