/*
 * Ties the path "/customers" to a factory that returns a new CustomersPage on the given container.
 */
#include "router.h"
#include "ui/customers/customers_page.h"
#include "ui/pages.h"

namespace dm {

void registerCustomersPages() {
  PageRegistry::set(QStringLiteral("/customers"), [](reactive::Container& c, const routing::RouteState&) -> QWidget* {
    return new CustomersPage(c);
  });
}

}  // namespace dm
