#include "router.h"
#include "ui/pages.h"
#include "ui/products/products_page.h"

namespace dm {

void registerProductPages() {
  // "/products?new=1" opens the new-product dialog once the page is on screen.
  PageRegistry::set(QStringLiteral("/products"),
                    [](reactive::Container& container, const routing::RouteState& state) -> QWidget* {
                      return new ProductsPage(container, state.query(QStringLiteral("new")) == QStringLiteral("1"));
                    });
}

}  // namespace dm
