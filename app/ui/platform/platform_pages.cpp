/*
 * Binds the console's five route patterns to factories that build a new page widget each time they
 * are called.
 */
#include "router.h"
#include "ui/pages.h"
#include "ui/platform/platform_activity_page.h"
#include "ui/platform/platform_announcements_page.h"
#include "ui/platform/platform_mfa_page.h"
#include "ui/platform/platform_tenant_page.h"
#include "ui/platform/platform_tenants_page.h"

namespace dm {

void registerPlatformPages() {
  using State = routing::RouteState;
  // No parent is passed to the page, so whoever calls the factory has to give it one or delete it.
  PageRegistry::set(QStringLiteral("/platform"),
                    [](reactive::Container& c, const State&) -> QWidget* { return new PlatformTenantsPage(c); });
  // The id is taken from the matched path: "/platform/tenant/42" builds the page with "42". It is
  // not checked here; the page itself shows NoAccess when no store has it.
  PageRegistry::set(QStringLiteral("/platform/tenant/:id"), [](reactive::Container& c, const State& s) -> QWidget* {
    return new PlatformTenantPage(c, s.param(QStringLiteral("id")));
  });
  PageRegistry::set(QStringLiteral("/platform/activity"),
                    [](reactive::Container& c, const State&) -> QWidget* { return new PlatformActivityPage(c); });
  PageRegistry::set(QStringLiteral("/platform/announcements"),
                    [](reactive::Container& c, const State&) -> QWidget* { return new PlatformAnnouncementsPage(c); });
  PageRegistry::set(QStringLiteral("/platform-mfa"),
                    [](reactive::Container& c, const State&) -> QWidget* { return new PlatformMfaPage(c); });
}

}  // namespace dm
