/*
 * Registers the builders of two pages: "/settings" passes on its "focus" query and whether "from"
 * equals "setup", while "/activity" ignores its route state. Neither page is constructed until its
 * builder is called.
 */
#include "router.h"
#include "ui/pages.h"
#include "ui/settings/activity_page.h"
#include "ui/settings/settings_page.h"

namespace dm {

void registerSettingsPages() {
  PageRegistry::set(QStringLiteral("/settings"),
                    [](reactive::Container& c, const routing::RouteState& route) -> QWidget* {
                      return new SettingsPage(c, route.query(QStringLiteral("focus")),
                                              route.query(QStringLiteral("from")) == u"setup");
                    });
  PageRegistry::set(QStringLiteral("/activity"),
                    [](reactive::Container& c, const routing::RouteState&) -> QWidget* { return new ActivityPage(c); });
}

}  // namespace dm
