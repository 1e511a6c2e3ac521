#include "state/providers.h"

#include "core/failure.h"
#include "dm/backend/client.h"
#include "dm/backend/errors.h"

#include <exception>
#include <stdexcept>
#include <utility>

namespace dm {
namespace r = reactive;

namespace {

// The gateway turned the caller's token down (expired on its clock, or its session ended).
bool isRefusedSession(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const backend::GatewayError& e) {
    return e.status() == 401;
  } catch (...) {
  }
  return false;
}

// A store's context fetched by the store switch, handed to the context build that choosing the
// store starts, so that the server is asked once and the build answers at once.
struct ContextHandOff {
  std::optional<StoreContext> context;
  // The handed context when it belongs to `tenantId`; a context of another store is dropped.
  std::optional<StoreContext> take(const QString& tenantId) {
    std::optional<StoreContext> out = std::exchange(context, std::nullopt);
    if (out && out->tenantId != tenantId) out.reset();
    return out;
  }
};

const r::Provider<std::shared_ptr<ContextHandOff>> contextHandOffProvider(
    [](r::Ref&) { return std::make_shared<ContextHandOff>(); });

std::optional<QString> userIdOf(const AppSession* s) {
  return s && s->user ? std::optional<QString>(s->user->id) : std::nullopt;
}

}  // namespace

const r::StreamProvider<std::optional<backend::User>> authUserProvider(
    [](r::Ref& ref, r::StreamSink<std::optional<backend::User>> sink) {
      backend::Client* client = ref.watch(backendClientProvider);
      auto lastId = std::make_shared<std::optional<QString>>();
      auto emitUser = [sink, lastId](std::optional<backend::User> user) {
        const std::optional<QString> id = user ? std::optional<QString>(user->id) : std::nullopt;
        if (id == *lastId) return;
        *lastId = id;
        sink.add(std::move(user));
      };
      // The user of the session held now, then every change of user from the state stream
      // (which first repeats its latest state): token refreshes of the same user are skipped.
      *lastId = std::optional<QString>(QStringLiteral("\x01 no value yet"));
      emitUser(client->auth().currentUser());
      auto subscription = std::make_shared<backend::Subscription>(
          client->auth().listen([emitUser](const backend::AuthState& state) {
            emitUser(state.session ? std::optional<backend::User>(state.session->user) : std::nullopt);
          }));
      ref.onDispose([subscription] { subscription->reset(); });
    });

QCoro::Task<AppSession> SessionNotifier::build() {
  auto userTask = ref().watch(authUserProvider.future());
  const std::optional<backend::User> user = co_await std::move(userTask);
  if (!user) co_return AppSession::signedOut();
  const Api api = ref().read(apiProvider);

  AppSession session;
  session.user = user;
  std::exception_ptr refused;
  try {
    session.tenants = co_await api.myTenants();
  } catch (...) {
    refused = std::current_exception();
    if (!isRefusedSession(refused)) throw;
  }
  if (refused) {
    // The gateway no longer takes the kept sign-in (ended elsewhere, or its token outlived on
    // the server's clock). A fresh token may still be had; when the auth service refuses that
    // too, nobody is signed in any more: sign out rather than fail this build again and again.
    // Only the session ends; the offline sales queued on this device stay where they are.
    backend::Auth& auth = ref().read(backendClientProvider)->auth();
    bool renewed = false;
    try {
      co_await auth.refreshSession();
      renewed = true;
    } catch (const backend::AuthRetryableFetchError&) {
      std::rethrow_exception(refused);  // no answer: the network, not the session
    } catch (const backend::AuthError& e) {
      // A busy service has not refused anything yet; "session missing" means already signed out.
      if (e.status() >= 500) std::rethrow_exception(refused);
    }
    if (renewed) {
      try {
        session.tenants = co_await api.myTenants();
        refused = nullptr;
      } catch (...) {
        if (!isRefusedSession(std::current_exception())) throw;
      }
    }
    if (refused) {
      if (auth.currentSession()) co_await api.signOut();
      co_return AppSession::signedOut();
    }
  }
  const ReviewApi review(api);
  const ReviewApi::AdminStatus admin = co_await review.platformAdminStatus();
  session.mustChangePassword = co_await review.mustChangePassword();
  session.platformAdmin = admin.listed && admin.aal2;
  session.needsMfa = admin.listed && !admin.aal2;
  // The choice in force now, read after the awaits: a store chosen while this build waited on
  // the server stays chosen while it is listed.
  std::optional<QString> previous;
  if (const AppSession* s = state().valueOrNull()) previous = s->tenantId;
  if (previous) {
    for (const auto& t : session.tenants)
      if (t.tenantId == *previous) session.tenantId = previous;
  }
  if (!session.tenantId && !session.tenants.empty()) session.tenantId = session.tenants.front().tenantId;
  co_return session;
}

QCoro::Task<void> SessionNotifier::reload() {
  invalidateSelf();
  co_await future();
}

void SessionNotifier::selectTenant(const QString& tenantId) {
  if (const AppSession* s = state().valueOrNull()) setState(r::AsyncValue<AppSession>::data(s->withTenant(tenantId)));
}

QCoro::Task<void> SessionNotifier::openTenant(QString tenantId) {
  const std::optional<QString> user = userIdOf(state().valueOrNull());
  if (!user) co_return;
  const Api api = ref().read(apiProvider);
  const std::shared_ptr<ContextHandOff> handOff = ref().read(contextHandOffProvider);
  std::optional<StoreContext> context = co_await api.myContext(tenantId);
  if (!context) throw LocalFailure(QStringLiteral("forbidden"));
  if (userIdOf(state().valueOrNull()) != user) co_return;
  handOff->context = std::move(context);
  selectTenant(tenantId);
}

const r::AsyncNotifierProvider<SessionNotifier> sessionProvider;

const r::FutureProvider<std::optional<StoreContext>> storeContextProvider(
    [](r::Ref& ref) -> QCoro::Task<std::optional<StoreContext>> {
      auto sessionTask = ref.watch(sessionProvider.future());
      const AppSession session = co_await std::move(sessionTask);
      if (!session.tenantId) co_return std::nullopt;
      // Just fetched by the store switch that chose this store.
      if (auto handed = ref.read(contextHandOffProvider)->take(*session.tenantId)) co_return handed;
      const Api api = ref.read(apiProvider);
      co_return co_await api.myContext(*session.tenantId);
    });

const r::StateProvider<QString> localeProvider([](r::Ref&) -> QString { return QStringLiteral("ar"); });

const r::FutureProvider<std::vector<PermissionInfo>> permissionsCatalogProvider(
    [](r::Ref& ref) -> QCoro::Task<std::vector<PermissionInfo>> {
      const Api api = ref.watch(apiProvider);
      co_return co_await api.permissions();
    });

const r::FutureProviderFamily<std::vector<BranchInfo>, QString> branchesProvider(
    [](r::Ref& ref, const QString& tenantId) -> QCoro::Task<std::vector<BranchInfo>> {
      const Api api = ref.watch(apiProvider);
      co_return co_await api.branches(tenantId);
    },
    r::Lifetime::AutoDispose);

const r::FutureProviderFamily<ReviewSummary, QString> reviewSummaryProvider(
    [](r::Ref& ref, const QString& tenantId) -> QCoro::Task<ReviewSummary> {
      const Api api = ref.watch(apiProvider);
      const ReviewApi review(api);
      co_return co_await review.reviewSummary(tenantId);
    },
    r::Lifetime::AutoDispose);

}  // namespace dm
