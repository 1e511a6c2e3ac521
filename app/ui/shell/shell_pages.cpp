/*
 * Registers the shell with the page registry, as one function that builds it around a page and one
 * that passes on a new path, and adds the splash page.
 */
#include "router.h"
#include "ui/pages.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/splash_page.h"

namespace dm {

void registerShellPages() {
  PageRegistry::setShell(
      [](reactive::Container& c, QWidget* content, const routing::RouteState& state) -> QWidget* {
        return new AppShell(c, content, state.path);
      },
      [](QWidget* shell, const routing::RouteState& state) {
        // Any other widget is left alone.
        if (auto* s = dynamic_cast<AppShell*>(shell)) s->setPath(state.path);
      });
  PageRegistry::set(QStringLiteral("/splash"),
                    [](reactive::Container& c, const routing::RouteState&) -> QWidget* { return new SplashPage(c); });
}

}  // namespace dm
