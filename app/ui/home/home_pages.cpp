/*
 * Registers a builder under "/home" that makes a new DashboardPage from the container and ignores
 * the route state.
 */
#include "router.h"
#include "ui/home/dashboard_page.h"
#include "ui/pages.h"

namespace dm {

void registerHomePages() {
  using State = routing::RouteState;
  PageRegistry::set(QStringLiteral("/home"),
                    [](reactive::Container& c, const State&) -> QWidget* { return new DashboardPage(c); });
}

}  // namespace dm
