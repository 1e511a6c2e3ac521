/*
 * Ties the route table to the page builders that screens register. A route's builder captures its
 * pattern and the container, and consults the registry only when the router calls it, so a screen
 * may register before or after the configuration is made; the shell and its location callback are
 * looked up just as late. Navigation goes through the redirect, which reads the session from the
 * container and turns it into plain facts for appRedirect. A listener on the session makes the
 * router run that redirect again.
 */
#include "router.h"

#include "ui/placeholder_page.h"

#include <QMap>
#include <QVBoxLayout>

namespace dm {
namespace r = reactive;

namespace {

struct Registry {
  QMap<QString, PageFactory> pages;
  std::function<QWidget*(r::Container&, QWidget*, const routing::RouteState&)> shell;
  std::function<void(QWidget*, const routing::RouteState&)> onLocation;
};

// A function-local static is built on first use, so registering from another file's static
// initialiser works in whatever order the files start. It is one registry for the process, shared
// by all containers.
Registry& registry() {
  static Registry r;
  return r;
}

// The container is captured by reference and must outlive the configuration and the router made
// from it.
routing::PageBuilder page(r::Container& c, const QString& pattern) {
  return [&c, pattern](const routing::RouteState& state) -> QWidget* {
    const auto& pages = registry().pages;
    const auto it = pages.constFind(pattern);
    // A pattern may be registered with an empty function; calling that would throw, so it gets the
    // placeholder too.
    if (it != pages.constEnd() && *it) return (*it)(c, state);
    return new PlaceholderPage(pattern);
  };
}

}  // namespace

void PageRegistry::set(const QString& routePattern, PageFactory factory) {
  registry().pages.insert(routePattern, std::move(factory));
}

void PageRegistry::setShell(std::function<QWidget*(r::Container&, QWidget*, const routing::RouteState&)> shell,
                            std::function<void(QWidget*, const routing::RouteState&)> onLocation) {
  registry().shell = std::move(shell);
  registry().onLocation = std::move(onLocation);
}

void PageRegistry::reset() { registry() = Registry(); }

SessionFacts sessionFacts(const r::AsyncValue<AppSession>& session) {
  SessionFacts f;
  const AppSession* s = session.valueOrNull();
  // Without a value all the facts stay false, and hasValue tells this apart from a known
  // signed-out session.
  if (!s) return f;
  f.hasValue = true;
  f.signedIn = s->user.has_value();
  f.mustChangePassword = s->mustChangePassword;
  f.hasStore = !s->tenants.empty();
  f.platformAdmin = s->platformAdmin;
  f.needsMfa = s->needsMfa;
  return f;
}

routing::RouterConfig appRouterConfig(r::Container& c) {
  routing::RouterConfig config;
  for (const char* path : {"/splash", "/sign-in", "/sign-up", "/forgot-password", "/reset-password", "/onboarding",
                           "/change-password", "/platform-mfa"})
    config.routes.push_back({path, page(c, path), {}});

  routing::ShellRoute shell;
  for (const char* path : {"/home", "/pos", "/invoices", "/products", "/customers", "/settings", "/review", "/reports",
                           "/inventory", "/activity", "/zatca", "/whatsapp"})
    shell.routes.push_back({path, page(c, path), {}});
  // Child paths are relative to their parent, but the registry key is the full pattern: a screen
  // registered under "member/:id" instead of "/staff/member/:id" would not be found.
  shell.routes.push_back({"/staff",
                          page(c, "/staff"),
                          {{"member/:id", page(c, "/staff/member/:id"), {}}, {"role/:id", page(c, "/staff/role/:id"), {}}}});
  shell.routes.push_back({"/platform",
                          page(c, "/platform"),
                          {{"tenant/:id", page(c, "/platform/tenant/:id"), {}},
                           {"activity", page(c, "/platform/activity"), {}},
                           {"announcements", page(c, "/platform/announcements"), {}}}});
  shell.builder = [&c](QWidget* content, const routing::RouteState& state) -> QWidget* {
    if (registry().shell) return registry().shell(c, content, state);
    // Until the app shell exists, a plain frame holds the pages.
    auto* frame = new QWidget;
    frame->setObjectName(QStringLiteral("PlainShell"));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    return frame;
  };
  shell.onLocation = [](QWidget* shellWidget, const routing::RouteState& state) {
    if (registry().onLocation) registry().onLocation(shellWidget, state);
  };
  config.shell = std::move(shell);
  config.initialLocation = QStringLiteral("/home");
  config.redirect = [&c](const routing::RouteState& state) -> std::optional<QString> {
    return appRedirect(state.path, state.location, sessionFacts(c.read(sessionProvider)));
  };
  return config;
}

const r::Provider<std::shared_ptr<routing::Router>> routerProvider([](r::Ref& ref) {
  r::Container& c = ref.container();
  auto router = std::make_shared<routing::Router>(appRouterConfig(c));
  // Every change of the session's state (loading, value, error) re-runs the redirect on the
  // current location; the router itself is not rebuilt.
  std::weak_ptr<routing::Router> weak = router;
  // The weak pointer keeps the listener from prolonging the router's life; once the router is
  // gone, a session change does nothing.
  ref.listen(sessionProvider, [weak](const r::AsyncValue<AppSession>&) {
    if (auto rt = weak.lock()) rt->refresh();
  });
  return router;
});

}  // namespace dm
