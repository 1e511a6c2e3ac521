#pragma once

// The declarative router: a table of routes, one shell that frames a group of nested routes,
// a redirect that decides where each navigation may go, and a refresh that re-applies that
// redirect on the current location when the application's state changes.

#include "dm/routing/location.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStackedWidget>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace dm::routing {

// What a page is built from.
struct RouteState {
  QString path;      // the location without its query (normalised)
  QString location;  // the full location with its query
  QString pattern;   // the matched route pattern, e.g. "/staff/member/:id"; empty when none matched
  bool inShell = false;
  QMap<QString, QString> pathParams;   // ":id" -> decoded segment
  QMap<QString, QString> queryParams;  // decoded
  QString error;  // set only for the page shown in place of a failed navigation

  bool matched() const { return !pattern.isEmpty(); }
  QString param(const QString& name) const { return pathParams.value(name); }
  std::optional<QString> query(const QString& name) const {
    const auto it = queryParams.constFind(name);
    return it == queryParams.constEnd() ? std::nullopt : std::optional<QString>(*it);
  }
};

using PageBuilder = std::function<QWidget*(const RouteState&)>;

struct Route {
  // "/home" at the top level; relative ("member/:id") for a child, which extends its parent's
  // path. A segment ":name" captures one non-empty segment.
  QString path;
  PageBuilder builder;  // may be empty for a route that only groups children
  std::vector<Route> routes;
};

struct ShellRoute {
  // Builds the frame once for the first shell location. `content` is the area in which the
  // router shows the shell's pages (it already holds the first one); the shell places it in
  // its own layout. Later shell locations swap the page inside `content` and keep the frame.
  std::function<QWidget*(QWidget* content, const RouteState&)> builder;
  // Told every shell location, the first one included, so the frame can follow it (selection).
  std::function<void(QWidget* shell, const RouteState&)> onLocation;
  std::vector<Route> routes;  // top-level (absolute) paths
};

// Gives the location to go to instead, or nothing to stay. The application closes over its
// own state; the router calls it on every navigation and on every refresh.
using Redirect = std::function<std::optional<QString>(const RouteState&)>;

struct RouterConfig {
  std::vector<Route> routes;  // stand-alone routes, matched before the shell's
  std::optional<ShellRoute> shell;
  Redirect redirect;
  QString initialLocation = QStringLiteral("/");
  int redirectLimit = 10;  // the most redirects one navigation may take
  // The page for a location that matches no route, and for a navigation that failed
  // (redirect loop, a throwing redirect or builder; then RouteState::error is set).
  // Left empty, a plain page names the location.
  PageBuilder notFound;
};

class Router : public QObject {
  Q_OBJECT
public:
  // Navigates to the initial location before it returns.
  explicit Router(RouterConfig config, QObject* parent = nullptr);
  ~Router() override;

  // The widget to place in the window: stand-alone pages and the shell are its pages.
  QStackedWidget* widget() const;

  QString location() const { return current_.location; }
  const RouteState& state() const { return current_; }
  // The page shown for the current location (inside the shell when it is a shell route).
  QWidget* currentPage() const { return page_; }
  QWidget* shellWidget() const { return shell_; }

  // Matches a location against the table without navigating.
  RouteState match(const QString& location) const;

  // While `page` is the current page, every go() to another location asks `mayLeave` first: false
  // keeps the page and drops that navigation (a page with unsaved changes asks the user, then
  // goes again itself). refresh() and redirects are never held back, so signing out always wins.
  void setLeaveGuard(QWidget* page, std::function<bool(const QString& location)> mayLeave);

public slots:
  // Applies the redirect (again and again until it stays) and shows the resulting location.
  // A call made while a navigation runs (from a redirect, a builder or a signal handler) is
  // taken up once that navigation has ended.
  void go(const QString& location);
  // Re-applies the redirect on the current location; connect the application's state-changed
  // signal here.
  void refresh();

signals:
  void locationChanged(const QString& location);
  // A navigation that could not complete: a redirect loop, too many redirects, or a redirect
  // or page builder that threw. The error page is shown.
  void navigationFailed(const QString& message);

private:
  void navigate(const QString& location);
  void resolve(const QString& location);
  void show(const RouteState& state);
  void setCurrent(const RouteState& state);
  void showFailure(const QString& location, const QString& message);
  void showStandAlone(QWidget* page, const RouteState& state);
  bool showInShell(QWidget* page, const RouteState& state);
  QWidget* buildNotFound(const RouteState& state);
  void dropStandAlone();
  void dropShell();

  RouterConfig config_;
  QPointer<QStackedWidget> stack_;
  QPointer<QWidget> shell_;
  QPointer<QStackedWidget> shellContent_;
  QPointer<QWidget> page_;        // the current page, stand-alone or inside the shell
  QPointer<QWidget> standAlone_;  // the stand-alone page on the outer stack, if any
  QPointer<QWidget> shellPage_;   // the page inside the shell's content area, if any
  RouteState current_;
  bool navigating_ = false;
  std::optional<QString> pending_;  // asked during a navigation; a null text means refresh
  QPointer<QWidget> guardPage_;
  std::function<bool(const QString&)> mayLeave_;
};

}  // namespace dm::routing
