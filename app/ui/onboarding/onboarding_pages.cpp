/*
 * Binds the /onboarding route to a factory that builds a new CreateStorePage from the container on
 * each call.
 */
#include "router.h"
#include "ui/onboarding/create_store_page.h"
#include "ui/pages.h"

namespace dm {

void registerOnboardingPages() {
  PageRegistry::set(QStringLiteral("/onboarding"),
                    [](reactive::Container& container, const routing::RouteState&) -> QWidget* {
                      return new CreateStorePage(container);
                    });
}

}  // namespace dm
