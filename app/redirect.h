#pragma once

// Where the session lets a navigation go. A pure function of the location and the session so
// that every rule is tested without a window.

#include <QString>

#include <optional>

namespace dm {

// What the redirect needs to know of the session.
struct SessionFacts {
  bool hasValue = false;  // false while the first build runs or after it failed
  bool signedIn = false;
  bool mustChangePassword = false;
  bool hasStore = false;
  bool platformAdmin = false;
  bool needsMfa = false;
};

bool isPublicRoute(const QString& path);

// The location to go to instead, or nothing to stay. `path` is the location without its query.
std::optional<QString> appRedirect(const QString& path, const QString& location, const SessionFacts& session);

}  // namespace dm
