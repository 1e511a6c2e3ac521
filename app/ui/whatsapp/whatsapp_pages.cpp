/*
 * Registers the builder of the "/whatsapp" page, which passes the route's "phone" query on to a
 * new WhatsAppPage.
 */
#include "router.h"
#include "ui/pages.h"
#include "ui/whatsapp/whatsapp_page.h"

namespace dm {

void registerWhatsAppPages() {
  PageRegistry::set(QStringLiteral("/whatsapp"),
                    [](reactive::Container& c, const routing::RouteState& route) -> QWidget* {
                      return new WhatsAppPage(c, route.query(QStringLiteral("phone")));
                    });
}

}  // namespace dm
