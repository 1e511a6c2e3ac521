/*
 * Registers the pages for the paths "/invoices" and "/review": each factory makes a new page from
 * the container and ignores the route state it is given.
 */
#include "router.h"
#include "ui/invoices/invoices_page.h"
#include "ui/invoices/review_page.h"
#include "ui/pages.h"

namespace dm {

void registerInvoicesPages() {
  PageRegistry::set(QStringLiteral("/invoices"),
                    [](reactive::Container& c, const routing::RouteState&) -> QWidget* { return new InvoicesPage(c); });
  PageRegistry::set(QStringLiteral("/review"),
                    [](reactive::Container& c, const routing::RouteState&) -> QWidget* { return new ReviewPage(c); });
}

}  // namespace dm
