/*
 * Ties the three staff routes to their pages: a factory makes a new page from the container on
 * each call, and the member and role routes also hand it the ":id" part of the path, so
 * "/staff/role/7" gives a RolePage made with "7".
 */
#include "router.h"
#include "ui/pages.h"
#include "ui/staff/member_page.h"
#include "ui/staff/role_page.h"
#include "ui/staff/staff_page.h"

namespace dm {

void registerStaffPages() {
  PageRegistry::set(QStringLiteral("/staff"),
                    [](reactive::Container& c, const routing::RouteState&) -> QWidget* { return new StaffPage(c); });
  PageRegistry::set(QStringLiteral("/staff/member/:id"),
                    [](reactive::Container& c, const routing::RouteState& route) -> QWidget* {
                      return new MemberPage(c, route.param(QStringLiteral("id")));
                    });
  PageRegistry::set(QStringLiteral("/staff/role/:id"),
                    [](reactive::Container& c, const routing::RouteState& route) -> QWidget* {
                      return new RolePage(c, route.param(QStringLiteral("id")));
                    });
}

}  // namespace dm
