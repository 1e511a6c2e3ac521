#pragma once

// The long-lived state every screen starts from, over the backend client and the one Api of
// data/api.h: the signed-in user, the session (stores, operator flags, the chosen store), the
// chosen store's context, the language, the permission catalogue and the store's branches.

#include "data/api.h"
#include "data/review_api.h"
#include "dm/backend/auth.h"
#include "dm/reactive/reactive.h"

#include <QString>

#include <optional>
#include <vector>

namespace dm {

struct AppSession {
  std::optional<backend::User> user;
  bool platformAdmin = false;
  bool needsMfa = false;
  bool mustChangePassword = false;
  std::vector<TenantSummary> tenants;
  std::optional<QString> tenantId;

  static AppSession signedOut() { return {}; }
  AppSession withTenant(const QString& id) const {
    AppSession copy = *this;
    copy.tenantId = id;
    return copy;
  }
};

class SessionNotifier : public reactive::AsyncNotifier<AppSession> {
public:
  QCoro::Task<AppSession> build() override;
  // Drops the session and waits until it has been built again.
  QCoro::Task<void> reload();
  // Replaces the chosen store at once; does nothing while there is no session value.
  void selectTenant(const QString& tenantId);
  // Opens another store: fetches its context first and only then chooses it, so that every
  // screen changes store at once, from a context that is already there. Throws, the session
  // unchanged, when the context cannot be had (the server out of reach and the store never
  // opened on this device, or the member no longer let in). Does nothing when the user
  // signed out or changed while it waited.
  QCoro::Task<void> openTenant(QString tenantId);
};

// The signed-in user; emits only when the user's identifier changes.
extern const reactive::StreamProvider<std::optional<backend::User>> authUserProvider;
extern const reactive::AsyncNotifierProvider<SessionNotifier> sessionProvider;
extern const reactive::FutureProvider<std::optional<StoreContext>> storeContextProvider;
// "ar" at every start; never saved.
extern const reactive::StateProvider<QString> localeProvider;
extern const reactive::FutureProvider<std::vector<PermissionInfo>> permissionsCatalogProvider;
extern const reactive::FutureProviderFamily<std::vector<BranchInfo>, QString> branchesProvider;
extern const reactive::FutureProviderFamily<ReviewSummary, QString> reviewSummaryProvider;

}  // namespace dm
