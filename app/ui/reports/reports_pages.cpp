/*
 * Ties the "/reports" route to a factory that builds a ReportsPage on the container and ignores
 * the route state.
 */
#include "router.h"
#include "ui/reports/reports_page.h"
#include "ui/pages.h"

namespace dm {

void registerReportsPages() {
  using State = routing::RouteState;
  PageRegistry::set(QStringLiteral("/reports"),
                    [](reactive::Container& c, const State&) -> QWidget* { return new ReportsPage(c); });
}

}  // namespace dm
