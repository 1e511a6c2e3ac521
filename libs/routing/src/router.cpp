/*
 * Turns a requested location into a shown page. A request passes the leave guard, is serialised
 * with others, follows redirects until one stays, and then has its page built and placed either
 * alone on the outer stack or inside the shell's content area. Failures on the way end on a
 * stand-alone error page. Requests made while a navigation runs wait in a single slot that is read
 * when it ends. Replaced pages and shells are deleted later, since their own handlers may have
 * started the navigation.
 */
#include "dm/routing/router.h"

#include <QDebug>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <exception>

namespace dm::routing {

namespace {

QStringList patternSegments(const QString& pattern) {
  // "/" yields no segments, so a root route matches an empty segment list.
  return pattern.split(u'/', Qt::SkipEmptyParts);
}

struct Match {
  const Route* route = nullptr;
  QString pattern;
  QMap<QString, QString> params;
};

// Depth first in declaration order: a route itself before its children.
bool matchRoute(const Route& route, const QStringList& parentPattern, const QStringList& segments,
                qsizetype pos, QMap<QString, QString> params, Match& out) {
  const QStringList own = patternSegments(route.path);
  if (pos + own.size() > segments.size()) return false;
  for (qsizetype i = 0; i < own.size(); ++i) {
    const QString& want = own[i];
    // Decoded after the path was split, so "/staff/a%2Fb" against "/staff/:id" captures "a/b" as
    // one segment.
    const QString got = decodeQueryComponent(segments[pos + i]);
    if (want.startsWith(u':')) {
      if (got.isEmpty()) return false;
      // params is this call's own copy, so captures of a branch that fails do not reach its
      // siblings.
      params.insert(want.mid(1), got);
    } else if (want != got) {
      return false;
    }
  }
  const QStringList pattern = parentPattern + own;
  const qsizetype next = pos + own.size();
  // A route without a builder cannot match by itself, but its children are still tried. For
  // "/staff/member/7", a parent "/staff" takes one segment and its child "member/:id" the other
  // two, giving the pattern "/staff/member/:id" with id 7.
  if (next == segments.size() && route.builder) {
    out.route = &route;
    out.pattern = u'/' + pattern.join(u'/');
    out.params = params;
    return true;
  }
  for (const Route& child : route.routes)
    if (matchRoute(child, pattern, segments, next, params, out)) return true;
  return false;
}

// Rethrows the exception because its type, and so its text, can only be read in a catch clause.
QString describe(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return QString::fromUtf8(ex.what());
  } catch (...) {
    return QStringLiteral("unknown exception");
  }
}

QWidget* defaultNotFound(const RouteState& state) {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("dm_routing_not_found"));
  auto* layout = new QVBoxLayout(page);
  layout->addStretch();
  auto* title = new QLabel(state.error.isEmpty() ? QStringLiteral("Page not found")
                                                 : QStringLiteral("This page could not be opened"));
  auto* where = new QLabel(state.location);
  for (QLabel* l : {title, where}) {
    l->setTextFormat(Qt::PlainText);  // the location is user-reachable text
    l->setAlignment(Qt::AlignCenter);
    layout->addWidget(l);
  }
  QFont f = title->font();
  f.setBold(true);
  title->setFont(f);
  layout->addStretch();
  return page;
}

}  // namespace

Router::Router(RouterConfig config, QObject* parent) : QObject(parent), config_(std::move(config)) {
  stack_ = new QStackedWidget;
  stack_->setObjectName(QStringLiteral("dm_routing_stack"));
  // The first locationChanged is emitted in here, before the caller can connect to it; location()
  // already holds the result afterwards.
  go(config_.initialLocation);
}

Router::~Router() {
  // The window that took the stack owns it; otherwise it is ours.
  if (stack_ && !stack_->parent()) delete stack_.data();
}

QStackedWidget* Router::widget() const { return stack_; }

RouteState Router::match(const QString& location) const {
  const ParsedLocation parsed = parseLocation(location);
  // Filled in even when no route matches, because the redirect and the not-found page still work
  // from it; an empty pattern marks that case.
  RouteState state;
  state.path = parsed.path;
  state.location = parsed.query.isEmpty() ? parsed.path : parsed.path + u'?' + parsed.query;
  state.queryParams = parsed.queryParams;

  const QStringList segments = patternSegments(parsed.path);
  // Split keeping empty parts so that "/a//b" does not pass for "/a/b".
  const QStringList raw = parsed.path == u"/" ? QStringList() : parsed.path.mid(1).split(u'/');
  if (raw.contains(QString())) return state;

  Match m;
  for (const Route& r : config_.routes)
    if (matchRoute(r, {}, segments, 0, {}, m)) break;
  if (!m.route && config_.shell) {
    for (const Route& r : config_.shell->routes)
      if (matchRoute(r, {}, segments, 0, {}, m)) {
        state.inShell = true;
        break;
      }
  }
  if (m.route) {
    state.pattern = m.pattern;
    state.pathParams = m.params;
  }
  return state;
}

void Router::go(const QString& location) {
  // Compared in normalised form, so asking for "/a/" while on "/a" does not consult the guard.
  // During a navigation the request is queued without asking.
  if (!navigating_ && mayLeave_ && guardPage_ && guardPage_ == page_ &&
      normaliseLocation(location) != current_.location && !mayLeave_(location))
    return;
  navigate(location);
}

void Router::setLeaveGuard(QWidget* page, std::function<bool(const QString& location)> mayLeave) {
  // There is one guard at a time, and a new call replaces it. It needs no removal when its page
  // goes: guardPage_ then no longer equals page_ or has become null.
  guardPage_ = page;
  mayLeave_ = std::move(mayLeave);
}

void Router::refresh() {
  // Asked during a navigation: re-run on the location that navigation ends on, unless a
  // go() is already waiting (which runs the redirect anyway).
  if (navigating_) {
    // The null text is looked up only after the running navigation has ended, so the redirect is
    // applied to wherever that one arrived.
    if (!pending_) pending_.emplace();
    return;
  }
  navigate(current_.location);
}

void Router::navigate(const QString& location) {
  if (navigating_) {
    // A null text would be read as a refresh, so it becomes an empty one, which normalises to "/".
    pending_.emplace(location.isNull() ? QStringLiteral("") : location);  // the latest request wins
    return;
  }
  navigating_ = true;
  // Clears the flag also when an exception passes through; otherwise later requests would be
  // queued and never run.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{navigating_};

  std::optional<QString> next = location.isNull() ? QStringLiteral("") : location;
  while (next) {
    // Needed although the value was moved out below: a moved-from optional still counts as set and
    // would keep the loop going. If the builder of "/a" calls go("/b") and then go("/c"), the next
    // round resolves "/c" alone.
    pending_.reset();
    resolve(next->isNull() ? current_.location : *next);
    next = std::move(pending_);
  }
}

void Router::resolve(const QString& location) {
  QString loc = normaliseLocation(location);
  // Starts with the requested location and gains one entry per redirect. Failures are reported
  // against the first entry, the location that was asked for, not the one where the chain broke.
  QStringList chain{loc};
  for (;;) {
    const RouteState state = match(loc);
    std::optional<QString> to;
    if (config_.redirect) {
      try {
        to = config_.redirect(state);
      } catch (...) {
        showFailure(chain.front(), u"redirect failed on " + loc + u": " + describe(std::current_exception()));
        return;
      }
    }
    const QString target = to ? normaliseLocation(*to) : loc;
    // A redirect that names the same location in another spelling, such as "/home/" for "/home",
    // counts as staying.
    if (target == loc) {
      show(state);
      return;
    }
    const bool seen = chain.contains(target);
    chain << target;
    // Tested before the limit, so a circle is reported as one: "/a -> /b -> /a".
    if (seen) {
      showFailure(chain.front(), u"redirect loop: " + chain.join(u" -> "));
      return;
    }
    // The start is not a redirect, hence the minus one. With a limit of 10, the eleventh redirect
    // fails.
    if (chain.size() - 1 > config_.redirectLimit) {
      showFailure(chain.front(), u"too many redirects (limit " + QString::number(config_.redirectLimit) +
                                     u"): " + chain.join(u" -> "));
      return;
    }
    loc = target;
  }
}

// An error page is not kept: while current_.error is set, the same location is built again, so a
// refresh retries it.
void Router::show(const RouteState& state) {
  // Staying where we are keeps the page and whatever the user has typed into it.
  if (page_ && current_.error.isEmpty() && state.location == current_.location) return;

  QWidget* page = nullptr;
  if (!state.matched()) {
    page = buildNotFound(state);
  } else {
    // match() hands out only the pattern; find the builder again.
    Match m;
    // state.path is the text match() worked on, and inShell picks the same table, so the search
    // ends at the same route.
    const QStringList segments = patternSegments(state.path);
    for (const Route& r : state.inShell ? config_.shell->routes : config_.routes)
      if (matchRoute(r, {}, segments, 0, {}, m)) break;
    const Route* route = m.route;
    try {
      page = route ? route->builder(state) : nullptr;
    } catch (...) {
      showFailure(state.location, u"page for " + state.location + u" failed: " + describe(std::current_exception()));
      return;
    }
    if (!page) {
      showFailure(state.location, u"no page was built for " + state.location);
      return;
    }
  }

  if (state.inShell) {
    // On false, showInShell() has already shown the failure and set current_, which setCurrent()
    // below would overwrite.
    if (!showInShell(page, state)) return;
  } else {
    showStandAlone(page, state);
  }
  setCurrent(state);
  // Runs after the page is in place, so a throwing callback is reported but the page stays.
  if (state.inShell && shell_ && config_.shell->onLocation) {
    try {
      config_.shell->onLocation(shell_, state);
    } catch (...) {
      const QString message = u"shell failed to follow " + state.location + u": " + describe(std::current_exception());
      qWarning().noquote() << "router:" << message;
      emit navigationFailed(message);
    }
  }
}

void Router::setCurrent(const RouteState& state) {
  const bool changed = current_.location != state.location;
  // Stored before the signal, so handlers that read state() see the new location. A go() from a
  // handler is queued, as the navigation is still running.
  current_ = state;
  if (changed) emit locationChanged(current_.location);
}

void Router::showFailure(const QString& location, const QString& message) {
  qWarning().noquote() << "router:" << message;
  const ParsedLocation parsed = parseLocation(location);
  RouteState state;
  state.path = parsed.path;
  state.location = normaliseLocation(location);
  state.queryParams = parsed.queryParams;
  state.error = message;
  // Showing the error stand-alone also drops the shell, so the next shell location builds a new
  // frame. If the location is unchanged, navigationFailed is emitted without locationChanged.
  showStandAlone(buildNotFound(state), state);
  setCurrent(state);
  emit navigationFailed(message);
}

// Does not return null: a callback that throws or gives nothing falls back to the plain page.
// Reporting through showFailure() instead would recurse, as that calls this method.
QWidget* Router::buildNotFound(const RouteState& state) {
  if (config_.notFound) {
    try {
      if (QWidget* page = config_.notFound(state)) return page;
    } catch (...) {
      qWarning().noquote() << "router: not-found page failed:" << describe(std::current_exception());
    }
  }
  return defaultNotFound(state);
}

void Router::showStandAlone(QWidget* page, const RouteState&) {
  // The new page becomes current before the old one is dropped. standAlone_ must still name the
  // old page during dropStandAlone(), which would otherwise take it for the page just shown and
  // leave the old one on the stack.
  stack_->addWidget(page);
  stack_->setCurrentWidget(page);
  dropStandAlone();
  dropShell();
  standAlone_ = page;
  page_ = page;
}

bool Router::showInShell(QWidget* page, const RouteState& state) {
  if (shell_) {
    shellContent_->addWidget(page);
    shellContent_->setCurrentWidget(page);
    if (shellPage_) {
      shellContent_->removeWidget(shellPage_);
      // Later, not now: the old page may be the one whose handler asked for this navigation.
      shellPage_->deleteLater();
    }
    shellPage_ = page;
    page_ = page;
    dropStandAlone();
    stack_->setCurrentWidget(shell_);
    return true;
  }

  auto* content = new QStackedWidget;
  content->setObjectName(QStringLiteral("dm_routing_shell_content"));
  // Added before the shell is built, so the builder receives an area that already has its page.
  content->addWidget(page);
  QWidget* shell = nullptr;
  try {
    shell = config_.shell->builder(content, state);
  } catch (...) {
    // Without a parent, the builder did not place the area, so it is deleted here together with
    // the page inside it. With one, it belongs to that parent.
    if (!content->parent()) delete content;
    showFailure(state.location, u"shell failed for " + state.location + u": " + describe(std::current_exception()));
    return false;
  }
  if (!shell) {
    if (!content->parent()) delete content;
    showFailure(state.location, u"no shell was built for " + state.location);
    return false;
  }
  if (!content->parent()) content->setParent(shell);  // a shell that did not place it still owns it
  stack_->addWidget(shell);
  stack_->setCurrentWidget(shell);
  dropStandAlone();
  shell_ = shell;
  shellContent_ = content;
  shellPage_ = page;
  page_ = page;
  return true;
}

void Router::dropStandAlone() {
  if (!standAlone_) return;
  if (stack_->currentWidget() == standAlone_) return;  // it is the one just shown
  stack_->removeWidget(standAlone_);
  standAlone_->deleteLater();
  standAlone_ = nullptr;
}

void Router::dropShell() {
  if (!shell_) return;
  stack_->removeWidget(shell_);
  shell_->deleteLater();
  // Cleared now because the shell lives on until the event loop deletes it; showInShell() would
  // otherwise put the next page into a dying frame. The content area and its page are deleted
  // along with the shell.
  shell_ = nullptr;
  shellContent_ = nullptr;
  shellPage_ = nullptr;
}

}  // namespace dm::routing
