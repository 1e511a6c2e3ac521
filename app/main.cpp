#include "main.h"

#include "core/brand_palette.h"
#include "core/format.h"
#include "core/l10n.h"
#include "core/theme.h"
#include "ui/widgets/file_saving.h"
#include "ui/widgets/window_rules.h"
#include "display/customer_display_app.h"
#include "display/display_link_args.h"
#include "dm/build_settings.h"
#include "dm/deep_links.h"
#include "dunmora_engine.h"
#include "dm/reactive/consumer.h"
#include "core/local_store.h"
#include "offline/secure_session_storage.h"
#include "offline/support_folder.h"
#include "router.h"
#include "ui/auth/auth_page.h"
#include "ui/auth/reset_password_page.h"
#include "ui/pages.h"
#include "state/providers.h"
#include "dm/routing/location.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QStackedLayout>
#include <QThreadPool>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace dm {
namespace r = reactive;

AppConfig AppConfig::fromBuild() {
  AppConfig c;
  c.backendUrl = QString::fromUtf8(build::kBackendUrl);
  c.publicKey = QString::fromUtf8(build::kBackendPublicKey);
  return c;
}

namespace {

// A build without its backend settings can do nothing useful: it says so, in Arabic.
QWidget* missingConfigApp() {
  buildTheme();
  applyLanguage(QStringLiteral("ar"));
  auto* root = new QWidget;
  root->setObjectName(QStringLiteral("MissingConfigApp"));
  root->setLayoutDirection(Qt::RightToLeft);
  auto* layout = new QVBoxLayout(root);
  auto* text = new QLabel(L10n(true).t(QStringLiteral("config_missing")));
  text->setObjectName(QStringLiteral("config_missing"));
  text->setTextFormat(Qt::PlainText);
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  layout->addWidget(text);
  return root;
}

// The application root: ties the store context (palette and clock), the language and the
// router together.
class DunmoraApp : public r::ConsumerWidget {
public:
  explicit DunmoraApp(r::Container& c, QWidget* parent = nullptr) : ConsumerWidget(c, parent) {
    setObjectName(QStringLiteral("DunmoraApp"));
    layout_ = new QStackedLayout(this);
    // The language changes the moment its setting does, before any screen rebuilds for it: a
    // screen built in between would keep texts of the old language.
    ref().listen(localeProvider, [](const QString& code) { applyLanguage(code); });
  }

protected:
  void build(r::WidgetRef& ref) override {
    using Ctx = r::AsyncValue<std::optional<StoreContext>>;
    const bool clock24h = ref.watch(storeContextProvider.select([](const Ctx& v) {
      const auto* c = v.valueOrNull();
      return c && *c ? (*c)->clock24h : false;
    }));
    const BrandPalette palette = ref.watch(storeContextProvider.select([](const Ctx& v) {
      const auto* c = v.valueOrNull();
      return c && *c ? (*c)->palette() : BrandPalette::builtIn();
    }));
    setUse24h(clock24h);
    dm::setPalette(palette);  // repaints every screen only when the palette differs
    applyLanguage(ref.watch(localeProvider));
    window()->setWindowTitle(t(QStringLiteral("app_name")));
    const auto router = ref.watch(routerProvider);
    if (layout_->indexOf(router->widget()) < 0) layout_->addWidget(router->widget());
    layout_->setCurrentWidget(router->widget());
  }

private:
  QStackedLayout* layout_;
};

// Holds what the store application lives on, in the order it must go: screens first, then the
// provider container, then the backend client.
class AppRoot : public QWidget {
public:
  explicit AppRoot(AppConfig config) : config_(std::move(config)) {
    setObjectName(QStringLiteral("AppRoot"));
    layout_ = new QStackedLayout(this);
    // The plug-ins are registered once the entry has returned: start on the event loop.
    QTimer::singleShot(0, this, [this] { start(); });
  }
  ~AppRoot() override {
    recoveries_.reset();
    delete app_.data();
    container_.reset();
    client_.reset();
  }

  r::Container* container() const { return container_.get(); }

private:
  QCoro::Task<void> start() {
    QPointer<AppRoot> self(this);
    co_await LocalStore::init(config_.preferencesPath);
    if (!self) co_return;
    backend::ClientOptions options;
    options.url = config_.backendUrl;
    options.publicKey = config_.publicKey;
    const std::shared_ptr<backend::SessionStorage> storage =
        config_.sessionStorage ? config_.sessionStorage : defaultSessionStorage();
    options.sessionStorage = storage;
    client_ = std::make_unique<backend::Client>(options);
    try {
      // Bounded like a cached read: a server that takes the connection and never answers must
      // not keep the till from its sign-in page or its cached shell.
      const std::chrono::milliseconds limit = LocalStore::wait();
      co_await client_->initialize(limit);
    } catch (const std::exception& e) {
      // The stored session could not be restored; the user signs in again.
      qWarning("dunmora: the stored sign-in could not be restored: %s", e.what());
    }
    if (!self) co_return;
    // Restoring the session has read the protected store: a store that failed, or none at all,
    // keeps this run's sign-in in memory only.
    const auto* secure = dynamic_cast<const SecureSessionStorage*>(storage.get());
    const bool signInKept = secure ? !secure->degraded() : config_.sessionStorage != nullptr;
    registerPages();
    setFileSelector(static_cast<FileSelector*>(DunmoraServiceLookup(kFileSelectorService)));
    buildTheme();
    installWindowRules();
#if defined(Q_OS_WIN)
    // The pool's threads stay for the program's life on Windows: with this toolchain a thread that
    // ends after running a regular expression takes Qt's per-thread matcher state down with it
    // badly, so threads are not let go after an idle half minute.
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
#endif
    std::vector<r::Override> overrides{backendClientProvider.overrideWithValue(client_.get())};
    if (!config_.supportFolder.isEmpty()) overrides.push_back(supportFolderProvider.overrideWithValue(config_.supportFolder));
    container_ = std::make_unique<r::Container>(std::move(overrides));
    if (!signInKept) container_->read(signInNotKeptProvider.notifier()).setState(true);
    recoveries_ = client_->auth().listen([this](const backend::AuthState& state) {
      if (state.event == backend::AuthEvent::PasswordRecovery && state.session) recovered(state.session->user.id);
    });
    app_ = new DunmoraApp(*container_, this);
    layout_->addWidget(app_);
    layout_->setCurrentWidget(app_);
    app_->ensureBuilt();
    // Links are handled once there is a router to open their pages.
    listenForLinks();
  }

  // A recovery signed the user in (a reset link's token, or the code of a recovery link): the
  // user has still to choose a new password, so every recovery ends on the reset form.
  void recovered(const QString& userId) {
    container_->read(recoveredUserProvider.notifier()).setState(userId);
    // Once the auth client has told every listener, not from inside its notification.
    QTimer::singleShot(0, this, [this] {
      const auto router = container_->read(routerProvider);
      const auto at = routing::parseLocation(router->location());
      const bool onReset = at.path == u"/reset-password" ||
                           (at.path == u"/splash" &&
                            at.queryParams.value(QStringLiteral("from")).startsWith(QLatin1String("/reset-password")));
      if (!onReset) router->go(QStringLiteral("/reset-password"));
    });
  }

  // A link opens its page (the password-reset e-mail's link); any other link goes to the auth
  // client, which takes up a PKCE code exchange and nothing else. A later start of the program
  // brings the window forward, with a link or without.
  void listenForLinks() {
    auto* links = static_cast<DeepLinks*>(DunmoraServiceLookup(kDeepLinksService));
    if (!links) return;
    if (const auto first = links->initialLink()) takeUp(*first);
    connect(links, &DeepLinks::linkReceived, this, [this](const QString& link) { takeUp(link); });
    connect(links, &DeepLinks::activated, this, [this] { bringForward(); });
  }

  QCoro::Task<void> takeUp(QString link) {
    QPointer<AppRoot> self(this);
    if (const auto where = locationFromAppLink(link)) {
      container_->read(routerProvider)->go(*where);
    } else {
      try {
        const QUrl url(link);
        co_await client_->auth().takeUpLink(url);
      } catch (const std::exception& e) {
        qWarning("dunmora: a link was not taken up: %s", e.what());
      }
    }
    if (self) bringForward();
  }

  void bringForward() {
    QWidget* w = window();
    if (w->isMinimized()) w->showNormal();
    w->raise();
    w->activateWindow();
  }

  AppConfig config_;
  QStackedLayout* layout_;
  std::unique_ptr<backend::Client> client_;
  std::unique_ptr<r::Container> container_;
  QPointer<DunmoraApp> app_;
  backend::Subscription recoveries_;
};

}  // namespace

std::optional<QString> locationFromAppLink(const QString& link) {
  if (!isAppLink(link)) return std::nullopt;
  const QUrl url(link, QUrl::StrictMode);
  // The page is the link's host ("dunmora://reset-password?...") or its path ("dunmora:/reset-password?...").
  const QString host = url.host();
  const QString path = url.path();
  const bool reset = (host == u"reset-password" && (path.isEmpty() || path == u"/")) ||
                     (host.isEmpty() && (path == u"/reset-password" || path == u"reset-password"));
  if (!reset) return std::nullopt;
  const QUrlQuery query(url);
  // A code is a sign-in for the auth client to exchange with this device's verifier.
  if (query.hasQueryItem(QStringLiteral("code"))) return std::nullopt;
  const QString type = query.queryItemValue(QStringLiteral("type"), QUrl::FullyDecoded);
  if (!type.isEmpty() && type != u"recovery") return std::nullopt;
  // A token that does not look like one is left behind: the page then shows the bad-link view.
  static const QRegularExpression tokenShape(QStringLiteral("^[A-Za-z0-9_.~-]{1,256}$"));
  const QString token = query.queryItemValue(QStringLiteral("token_hash"), QUrl::FullyDecoded);
  if (!tokenShape.match(token).hasMatch()) return QStringLiteral("/reset-password");
  return QStringLiteral("/reset-password?token_hash=") + routing::encodeQueryComponent(token);
}

reactive::Container* containerOf(QWidget* appRoot) {
  auto* root = dynamic_cast<AppRoot*>(appRoot);
  return root ? root->container() : nullptr;
}

QWidget* appMain(const QStringList& arguments, AppConfig config) {
  // The customer display runs alone: no preferences, no backend client, no provider container.
  if (const auto link = displayClientFromArgs(arguments)) return startCustomerDisplayApp(*link);
  if (!config.hasBackendSettings()) return missingConfigApp();
  return new AppRoot(std::move(config));
}

}  // namespace dm
