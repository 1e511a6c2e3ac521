#include "router.h"
#include "ui/auth/auth_page.h"
#include "ui/auth/change_password_page.h"
#include "ui/auth/forgot_password_page.h"
#include "ui/auth/reset_password_page.h"
#include "ui/pages.h"

namespace dm {

void registerAuthPages() {
  using State = routing::RouteState;
  PageRegistry::set(QStringLiteral("/sign-in"),
                    [](reactive::Container& c, const State&) -> QWidget* { return new AuthPage(c, false); });
  PageRegistry::set(QStringLiteral("/sign-up"),
                    [](reactive::Container& c, const State&) -> QWidget* { return new AuthPage(c, true); });
  PageRegistry::set(QStringLiteral("/forgot-password"),
                    [](reactive::Container& c, const State&) -> QWidget* { return new ForgotPasswordPage(c); });
  // The desktop program is opened from a folder, whose address carries no query: the token can
  // only come with the location.
  PageRegistry::set(QStringLiteral("/reset-password"), [](reactive::Container& c, const State& s) -> QWidget* {
    return new ResetPasswordPage(c, s.query(QStringLiteral("token_hash")));
  });
  PageRegistry::set(QStringLiteral("/change-password"),
                    [](reactive::Container& c, const State&) -> QWidget* { return new ChangePasswordPage(c); });
}

}  // namespace dm
