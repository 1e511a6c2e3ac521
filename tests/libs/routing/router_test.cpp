#include "dm/routing/router.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <memory>
#include <stdexcept>

using namespace dm::routing;

namespace {

void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Records the texts a signal carries.
template <typename Signal>
std::shared_ptr<QStringList> record(Router& router, Signal signal) {
  auto seen = std::make_shared<QStringList>();
  QObject::connect(&router, signal, [seen](const QString& s) { *seen << s; });
  return seen;
}

// A page that names the pattern it was built for and the state it was built from.
QWidget* page(const RouteState& s) {
  auto* w = new QLabel(s.location);
  w->setObjectName(s.pattern);
  w->setProperty("id", s.param("id"));
  return w;
}

// The application's state that the redirect closes over, in the shape the app has: not yet
// known, signed out, or signed in with or without a store.
struct AppState {
  bool known = false;
  bool signedIn = false;
  bool hasStore = false;
};

// A small table in the application's shape, with counters of what got built.
struct Fixture {
  AppState app;
  int shellBuilds = 0;
  int redirectCalls = 0;
  QMap<QString, int> pageBuilds;
  QStringList shellSaw;
  Redirect redirect;  // replaces the app's redirect when set

  RouterConfig config(QString initial = "/home") {
    auto counted = [this](const RouteState& s) {
      ++pageBuilds[s.pattern];
      return page(s);
    };
    RouterConfig c;
    c.initialLocation = initial;
    c.routes = {{"/splash", counted, {}}, {"/sign-in", counted, {}}, {"/onboarding", counted, {}}};
    ShellRoute shell;
    shell.builder = [this](QWidget* content, const RouteState&) {
      ++shellBuilds;
      auto* frame = new QWidget;
      frame->setObjectName("shell");
      auto* layout = new QVBoxLayout(frame);
      layout->addWidget(new QLabel("nav"));
      layout->addWidget(content);
      return frame;
    };
    shell.onLocation = [this](QWidget*, const RouteState& s) { shellSaw << s.location; };
    shell.routes = {
        {"/home", counted, {}},
        {"/pos", counted, {}},
        {"/products", counted, {}},
        {"/staff", counted, {{"member/:id", counted, {}}, {"role/:id", counted, {}}}},
    };
    c.shell = shell;
    c.redirect = [this](const RouteState& s) -> std::optional<QString> {
      ++redirectCalls;
      if (redirect) return redirect(s);
      if (!app.known)
        return s.path == "/splash" ? std::nullopt
                                   : std::optional<QString>("/splash?from=" + encodeQueryComponent(s.location));
      const auto from = s.query("from").value_or("");
      if (!app.signedIn) return s.path == "/sign-in" ? std::nullopt : std::optional<QString>("/sign-in");
      const QString landing = app.hasStore ? "/home" : "/onboarding";
      if (s.path == "/splash") return from.startsWith("/") && !from.startsWith("/splash") ? from : landing;
      if (s.path == "/sign-in") return landing;
      if (!app.hasStore && s.path != "/onboarding") return landing;
      if (app.hasStore && s.path == "/onboarding") return QString("/home");
      return std::nullopt;
    };
    return c;
  }
};

}  // namespace

TEST(Router, MatchesPathAndQueryParameters) {
  Fixture f;
  f.app = {true, true, true};
  Router router(f.config());
  struct Case {
    QString location, pattern;
    bool inShell;
    QMap<QString, QString> params, query;
  };
  const Case cases[] = {
      {"/home", "/home", true, {}, {}},
      {"/sign-in", "/sign-in", false, {}, {}},
      {"/products?new=1", "/products", true, {}, {{"new", "1"}}},
      {"/staff/member/42", "/staff/member/:id", true, {{"id", "42"}}, {}},
      {"/staff/role/r%20one?tab=x", "/staff/role/:id", true, {{"id", "r one"}}, {{"tab", "x"}}},
      {"/staff/", "/staff", true, {}, {}},
      {"/staff/member/", "", false, {}, {}},
      {"/staff/member/1/more", "", false, {}, {}},
      {"/staff//member", "", false, {}, {}},
      {"/productsx", "", false, {}, {}},
      {"/member/1", "", false, {}, {}},
  };
  for (const Case& c : cases) {
    const RouteState s = router.match(c.location);
    EXPECT_EQ(s.pattern, c.pattern) << c.location.toStdString();
    EXPECT_EQ(s.inShell, c.inShell) << c.location.toStdString();
    EXPECT_EQ(s.pathParams, c.params) << c.location.toStdString();
    EXPECT_EQ(s.queryParams, c.query) << c.location.toStdString();
  }

  // Navigating hands the same state to the page.
  router.go("/staff/member/m%2F7?from=setup");
  EXPECT_EQ(router.location(), "/staff/member/m%2F7?from=setup");
  EXPECT_EQ(router.state().path, "/staff/member/m%2F7");
  ASSERT_NE(router.currentPage(), nullptr);
  EXPECT_EQ(router.currentPage()->objectName(), "/staff/member/:id");
  EXPECT_EQ(router.currentPage()->property("id").toString(), "m/7");
}

TEST(Router, RedirectIsReappliedUntilItStays) {
  Fixture f;
  f.app = {false, false, false};
  Router router(f.config("/home"));
  // Not known yet: the start location travels in "from".
  EXPECT_EQ(router.location(), "/splash?from=%2Fhome");
  EXPECT_EQ(router.widget()->currentWidget()->objectName(), "/splash");

  // Signed in without a store: "/pos" -> "/onboarding" and then stays, built once.
  f.app = {true, true, false};
  const auto changed = record(router, &Router::locationChanged);
  router.go("/pos");
  EXPECT_EQ(router.location(), "/onboarding");
  EXPECT_EQ(f.pageBuilds.value("/onboarding"), 1);
  EXPECT_EQ(f.pageBuilds.value("/pos"), 0);
  ASSERT_EQ(changed->count(), 1);
  EXPECT_EQ(changed->at(0), "/onboarding");

  // A chain of three: "/" (unknown) -> "/a" -> "/b" -> "/c", each hop judged again.
  f.redirect = [](const RouteState& s) -> std::optional<QString> {
    if (s.path == "/") return QString("/sign-in?step=1");
    if (s.query("step") == "1") return QString("/splash?step=2");
    if (s.query("step") == "2") return QString("/home");
    return std::nullopt;
  };
  f.redirectCalls = 0;
  router.go("/");
  EXPECT_EQ(router.location(), "/home");
  EXPECT_EQ(f.redirectCalls, 4);
  EXPECT_EQ(f.pageBuilds.value("/sign-in"), 0);  // only the final location is built
  EXPECT_EQ(f.pageBuilds.value("/home"), 1);
}

TEST(Router, RedirectLoopAndRunawayChainStopAndAreReported) {
  struct Case {
    const char* name;
    Redirect redirect;
    const char* expect;
  };
  int n = 0;
  const Case cases[] = {
      {"loop",
       [](const RouteState& s) -> std::optional<QString> {
         return s.path == "/home" ? QString("/pos") : QString("/home");
       },
       "redirect loop: /home -> /pos -> /home"},
      {"runaway", [&n](const RouteState&) -> std::optional<QString> { return "/p" + QString::number(++n); },
       "too many redirects (limit 4)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.app = {true, true, true};
    RouterConfig config = f.config("/sign-in");
    config.redirectLimit = 4;
    Router router(std::move(config));
    f.redirect = c.redirect;
    f.redirectCalls = 0;
    f.pageBuilds.clear();
    const auto failed = record(router, &Router::navigationFailed);

    router.go("/home");  // returns: the loop is cut, not followed forever

    ASSERT_EQ(failed->count(), 1);
    EXPECT_TRUE(failed->at(0).startsWith(c.expect)) << failed->at(0).toStdString();
    EXPECT_LE(f.redirectCalls, 5);
    EXPECT_TRUE(f.pageBuilds.isEmpty());
    EXPECT_EQ(router.widget()->currentWidget()->objectName(), "dm_routing_not_found");
    EXPECT_EQ(router.location(), "/home");  // the location asked for, with the error
    EXPECT_FALSE(router.state().error.isEmpty());

    // Once the state no longer loops, a refresh recovers.
    f.redirect = [](const RouteState&) { return std::nullopt; };
    router.refresh();
    EXPECT_EQ(router.widget()->currentWidget()->objectName(), "shell");
    EXPECT_EQ(router.currentPage()->objectName(), "/home");
    EXPECT_TRUE(router.state().error.isEmpty());
  }
  EXPECT_EQ(n, 5);  // four redirects allowed, the fifth stops it
}

TEST(Router, RefreshReappliesRedirectKeepingRouterAndShell) {
  Fixture f;
  Router router(f.config("/home"));
  EXPECT_EQ(router.location(), "/splash?from=%2Fhome");

  // The state arrives: the location asked for at start is restored, inside a new shell.
  f.app = {true, true, true};
  router.refresh();
  EXPECT_EQ(router.location(), "/home");
  QPointer<QWidget> shell = router.shellWidget();
  ASSERT_TRUE(shell);
  EXPECT_EQ(router.widget()->currentWidget(), shell.data());
  EXPECT_EQ(f.shellBuilds, 1);
  QPointer<QWidget> home = router.currentPage();
  EXPECT_TRUE(shell->isAncestorOf(home));

  // A refresh that stays keeps the page (and whatever is typed into it).
  f.redirectCalls = 0;
  router.refresh();
  EXPECT_EQ(f.redirectCalls, 1);
  EXPECT_EQ(router.currentPage(), home.data());
  EXPECT_EQ(f.pageBuilds.value("/home"), 1);

  // Moving between shell routes swaps the page inside the same shell.
  router.go("/staff/role/7");
  flushDeletes();
  EXPECT_EQ(router.shellWidget(), shell.data());
  EXPECT_EQ(f.shellBuilds, 1);
  EXPECT_FALSE(home);  // the old page is released
  EXPECT_TRUE(shell->isAncestorOf(router.currentPage()));
  EXPECT_EQ(f.shellSaw, QStringList({"/home", "/staff/role/7"}));

  // A state change that the redirect turns into another location moves without a go().
  f.app.hasStore = false;
  router.refresh();
  flushDeletes();
  EXPECT_EQ(router.location(), "/onboarding");
  EXPECT_FALSE(shell);  // leaving the shell releases it
  f.app.hasStore = true;
  router.refresh();
  EXPECT_EQ(router.location(), "/home");
  EXPECT_EQ(f.shellBuilds, 2);
}

TEST(Router, UnknownLocationShowsPlainNotFoundPage) {
  Fixture f;
  f.app = {true, true, true};
  Router router(f.config("/home"));
  const auto failed = record(router, &Router::navigationFailed);
  router.go("/nowhere/<b>x</b>?q=1");
  flushDeletes();
  EXPECT_EQ(router.location(), "/nowhere/<b>x</b>?q=1");
  EXPECT_FALSE(router.state().matched());
  EXPECT_FALSE(router.shellWidget());
  QWidget* page = router.widget()->currentWidget();
  ASSERT_EQ(page->objectName(), "dm_routing_not_found");
  for (QLabel* l : page->findChildren<QLabel*>()) EXPECT_EQ(l->textFormat(), Qt::PlainText);
  EXPECT_EQ(failed->count(), 0);  // not a failure, just nothing there

  // The application may supply its own.
  RouterConfig c = f.config("/missing");
  c.notFound = [](const RouteState& s) {
    auto* w = new QLabel("custom " + s.path);
    w->setObjectName("custom_not_found");
    return w;
  };
  Router custom(std::move(c));
  EXPECT_EQ(custom.widget()->currentWidget()->objectName(), "custom_not_found");
}

TEST(Router, FailingBuilderOrRedirectShowsErrorPage) {
  Fixture f;
  f.app = {true, true, true};
  RouterConfig c = f.config("/home");
  c.shell->routes.push_back({"/broken", [](const RouteState&) -> QWidget* { throw std::runtime_error("boom"); }, {}});
  Router router(std::move(c));
  QPointer<QWidget> home = router.currentPage();
  const auto failed = record(router, &Router::navigationFailed);

  router.go("/broken");
  ASSERT_EQ(failed->count(), 1);
  EXPECT_TRUE(failed->at(0).contains("boom"));
  EXPECT_EQ(router.widget()->currentWidget()->objectName(), "dm_routing_not_found");

  f.redirect = [](const RouteState&) -> std::optional<QString> { throw std::runtime_error("state broke"); };
  router.go("/pos");
  ASSERT_EQ(failed->count(), 2);
  EXPECT_TRUE(failed->at(1).contains("state broke"));
  EXPECT_EQ(router.location(), "/pos");
}

TEST(Router, NavigationAskedDuringNavigationRunsAfterIt) {
  Fixture f;
  f.app = {true, true, true};
  Router router(f.config("/home"));
  QStringList seen;
  QObject::connect(&router, &Router::locationChanged, [&](const QString& loc) {
    seen << loc;
    if (loc == "/pos") router.go("/products?new=1");  // e.g. a page that forwards at once
  });
  router.go("/pos");
  EXPECT_EQ(seen, QStringList({"/pos", "/products?new=1"}));
  EXPECT_EQ(router.location(), "/products?new=1");
  EXPECT_EQ(router.currentPage()->objectName(), "/products");

  // A refresh asked for while a page is being built (the page's own state change) applies to
  // the location that navigation ends on, not to the one it left.
  Router* self = nullptr;
  bool signOut = false;
  RouterConfig c = f.config("/home");
  c.shell->routes.push_back({"/reports", [&](const RouteState& s) {
                               f.app.signedIn = !signOut;
                               self->refresh();
                               return page(s);
                             }, {}});
  Router second(std::move(c));
  self = &second;
  second.go("/reports");
  EXPECT_EQ(second.location(), "/reports");
  second.go("/home");
  signOut = true;
  second.go("/reports");
  EXPECT_EQ(second.location(), "/sign-in");
}

TEST(Router, APageWithUnsavedWorkIsAskedBeforeEveryNavigationAwayButNotBeforeARefresh) {
  Fixture f;
  f.app = {true, true, true};
  Router router(f.config());
  router.go("/staff/member/7");
  QWidget* page = router.currentPage();
  QStringList asked;
  bool allow = false;
  router.setLeaveGuard(page, [&](const QString& to) {
    asked << to;
    return allow;
  });
  router.go("/pos");
  EXPECT_EQ(router.location(), "/staff/member/7");
  router.go("/staff/member/7");  // the same place is no leaving
  // The session ends: the redirect's refresh is never held back.
  f.app = {true, false, false};
  router.refresh();
  EXPECT_EQ(router.location(), "/sign-in");
  EXPECT_EQ(asked, QStringList{"/pos"});

  // Once the page is gone its guard no longer applies.
  f.app = {true, true, true};
  router.go("/staff/member/7");
  router.go("/home");
  EXPECT_EQ(router.location(), "/home");
  EXPECT_EQ(asked, QStringList{"/pos"});
}
