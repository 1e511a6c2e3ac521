#pragma once

#include "dm/backend/session_storage.h"

#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

namespace dm {

// What the start-up needs from outside: the build's backend settings, where the preferences
// live and where the client keeps its secrets. Tests give their own.
struct AppConfig {
  QString backendUrl;
  QString publicKey;
  QString preferencesPath;  // empty: the application-support folder
  QString supportFolder;    // the pending sales and the e-invoice archive; empty: the platform's
  // Null: the platform's protected store. A storage given here counts as keeping the sign-in
  // across starts, unless it is a SecureSessionStorage that had to fall back to memory.
  std::shared_ptr<backend::SessionStorage> sessionStorage;

  static AppConfig fromBuild();
  bool hasBackendSettings() const { return !backendUrl.isEmpty() && !publicKey.isEmpty(); }
};

// The application's entry: chooses the root for the arguments (those after the program path)
// and gives the root widget, owned by the caller. The start-up steps that wait (preferences,
// backend client) run right after, on the event loop.
QWidget* appMain(const QStringList& arguments, AppConfig config = AppConfig::fromBuild());

// The location a link of the application's own scheme opens, when it names a page:
// "dunmora://reset-password?token_hash=<hash>&type=recovery" (the password-reset e-mail) gives
// "/reset-password?token_hash=<hash>". None for every other link (a sign-in code, say, which
// the auth client takes up) and for a reset link of another type.
std::optional<QString> locationFromAppLink(const QString& link);

namespace reactive {
class Container;
}
// The provider container of a store application's root once its start-up has finished (null
// before, and for the other roots).
reactive::Container* containerOf(QWidget* appRoot);

}  // namespace dm
