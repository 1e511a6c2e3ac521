/*
 * Decides where a navigation must go instead, with no value meaning that it may proceed. The
 * checks run from the most urgent state to the least: session facts not yet there, password reset,
 * sign-in, forced password change, then store and platform access. Their order matters, since each
 * relies on the earlier ones having returned.
 */
#include "redirect.h"

#include "dm/routing/location.h"

namespace dm {
namespace {

std::optional<QString> queryValue(const QString& location, const QString& name) {
  const auto parsed = routing::parseLocation(location);
  const auto it = parsed.queryParams.constFind(name);
  if (it == parsed.queryParams.constEnd()) return std::nullopt;
  return *it;
}

}  // namespace

bool isPublicRoute(const QString& path) {
  return path == u"/sign-in" || path == u"/sign-up" || path == u"/forgot-password";
}

std::optional<QString> appRedirect(const QString& path, const QString& location, const SessionFacts& s) {
  if (!s.hasValue) {
    if (path == u"/splash") return std::nullopt;
    // Encoding keeps the location's own "?" and "&" inside the one `from` value.
    return QStringLiteral("/splash?from=") + routing::encodeQueryComponent(location);
  }
  const std::optional<QString> from = queryValue(location, QStringLiteral("from"));

  if (path == u"/reset-password") return std::nullopt;
  // Stands before the sign-in check, so a reset link also works without a session.
  if (path == u"/splash" && from && from->startsWith(QLatin1String("/reset-password"))) return *from;

  if (!s.signedIn) return isPublicRoute(path) ? std::nullopt : std::optional<QString>(QStringLiteral("/sign-in"));

  if (s.mustChangePassword)
    return path == u"/change-password" ? std::nullopt : std::optional<QString>(QStringLiteral("/change-password"));

  // A store outranks the platform role: a platform admin with a store lands on /home.
  const QString landing = s.hasStore        ? QStringLiteral("/home")
                          : s.platformAdmin ? QStringLiteral("/platform")
                          : s.needsMfa      ? QStringLiteral("/platform-mfa")
                                            : QStringLiteral("/onboarding");
  const bool platformPath = path.startsWith(QLatin1String("/platform"));

  if (path == u"/change-password") return landing;
  if (path == u"/platform-mfa") return s.needsMfa ? std::nullopt : std::optional<QString>(landing);
  if (platformPath && s.needsMfa) return QStringLiteral("/platform-mfa");
  // Excluding /splash prevents a loop, and public pages are of no use once signed in.
  if (path == u"/splash" && from && from->startsWith(u'/') && !isPublicRoute(*from) &&
      !from->startsWith(QLatin1String("/splash")))
    return *from;
  if (isPublicRoute(path)) return landing;
  if (path == u"/splash") return landing;
  if (platformPath && !s.platformAdmin) return landing;
  if (!s.hasStore && !platformPath && path != u"/onboarding") return landing;
  if (s.hasStore && path == u"/onboarding") return QStringLiteral("/home");
  return std::nullopt;
}

}  // namespace dm
