/*
 * Maps /pos to a factory that builds a new PosPage from the container.
 */
#include "router.h"
#include "ui/pages.h"
#include "ui/pos/pos_page.h"

namespace dm {

void registerPosPages() {
  PageRegistry::set(QStringLiteral("/pos"),
                    [](reactive::Container& c, const routing::RouteState&) -> QWidget* { return new PosPage(c); });
}

}  // namespace dm
