#include "ui/shell/app_shell.h"

#include "core/failure.h"
#include "core/theme.h"
#include "router.h"
#include "ui/shell/announcement_bar.h"
#include "ui/shell/outbox_hooks.h"
#include "ui/widgets/brand_mark.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/emerald_panel.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/snack.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <coroutine>

namespace dm {
namespace r = reactive;

// ---- Destinations -----------------------------------------------------------------------------

namespace detail {

namespace {
bool can(const std::optional<StoreContext>& c, const char* key) { return c && c->can(QString::fromLatin1(key)); }
}  // namespace

bool stockWork(const std::optional<StoreContext>& c) {
  return can(c, "purchases.manage") || can(c, "inventory.transfer") || can(c, "inventory.count");
}

std::vector<NavItem> itemsFor(const std::optional<StoreContext>& c, bool platformOperator) {
  struct Row {
    const char* route;
    const char* label;
    NavGlyph icon;
    bool shown;
  };
  const Row rows[] = {
      {"/home", "nav_home", NavGlyph::Dashboard, c.has_value()},
      {"/pos", "nav_pos", NavGlyph::PointOfSale, can(c, "pos.sell")},
      {"/invoices", "nav_invoices", NavGlyph::LongReceipt, can(c, "invoices.view")},
      {"/products", "nav_products", NavGlyph::Box, can(c, "products.manage") || can(c, "inventory.adjust")},
      {"/inventory", "nav_inventory", NavGlyph::Warehouse, stockWork(c)},
      {"/customers", "nav_customers", NavGlyph::People, can(c, "customers.view")},
      {"/whatsapp", "nav_whatsapp", NavGlyph::Chat, can(c, "whatsapp.chat") || can(c, "whatsapp.link")},
      {"/staff", "nav_staff", NavGlyph::AdminShield, can(c, "staff.manage")},
      {"/reports", "nav_reports", NavGlyph::Insights, can(c, "reports.dashboard")},
      {"/review", "nav_review", NavGlyph::Flag, can(c, "invoices.review")},
      {"/activity", "nav_activity", NavGlyph::History, c && c->isOwner},
      {"/settings", "nav_settings", NavGlyph::Tune, can(c, "settings.manage") || can(c, "branches.manage")},
      {"/platform", "nav_platform", NavGlyph::Hub, platformOperator},
  };
  std::vector<NavItem> out;
  for (const Row& row : rows)
    if (row.shown) out.push_back({QString::fromLatin1(row.route), QString::fromLatin1(row.label), row.icon});
  return out;
}

int selectedIndex(const std::vector<NavItem>& items, const QString& path) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    const QString& route = items[i].route;
    if (path == route || path.startsWith(route + QLatin1Char('/'))) return int(i);
  }
  return -1;
}

bool isSecondaryRoute(const QString& route) {
  return route == QLatin1String("/review") || route == QLatin1String("/activity") ||
         route == QLatin1String("/reports") || route == QLatin1String("/inventory");
}

QString shortLabel(const QString& key, const QString& text) {
  if (key != QLatin1String("nav_staff")) return text;
  const qsizetype at = text.indexOf(QStringLiteral(" \u0648"));
  return at > 0 ? text.left(at) : text;
}

QString firstGraphemes(const QString& text, int n) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int count = 0;
  qsizetype pos = 0;
  while (count < n) {
    const qsizetype next = finder.toNextBoundary();
    if (next < 0) return text;
    pos = next;
    ++count;
  }
  if (pos >= text.size()) return text;
  return text.left(pos) + QChar(0x2026);
}

QString storeTitle(const StoreContext& c, bool arabic) {
  if (!arabic && c.nameEn && !c.nameEn->trimmed().isEmpty()) return *c.nameEn;
  return c.name;
}

QString memberLine(const StoreContext& c, const L10n& tr) {
  const QString role = tr.roleName(c.roleKey.value_or(QString()), c.roleName);
  const QString member = c.memberName.trimmed();
  if (member.isEmpty()) return role;
  if (member == role) return member;
  return member + QStringLiteral(" · ") + role;
}

std::vector<MenuEntry> accountMenuEntries(const AppSession* s, const std::optional<StoreContext>& c, const L10n& tr) {
  std::vector<MenuEntry> out;
  const auto add = [&out](MenuEntry::Kind kind, const QString& text = {}, const QString& value = {}) {
    MenuEntry e;
    e.kind = kind;
    e.text = text;
    e.value = value;
    out.push_back(e);
    return &out.back();
  };
  if (c)
    add(MenuEntry::Heading,
        c->memberName + QStringLiteral(" · ") + tr.roleName(c->roleKey.value_or(QString()), c->roleName));
  else
    add(MenuEntry::Heading, s && s->user ? s->user->email : QString());
  if (s && s->tenants.size() > 1) {
    add(MenuEntry::Divider);
    for (const TenantSummary& t : s->tenants) {
      MenuEntry* e = add(MenuEntry::Choice, t.name, QStringLiteral("t:") + t.tenantId);
      e->checkable = true;
      e->checked = s->tenantId == t.tenantId;
    }
  }
  const bool stock = stockWork(c);
  const bool reports = can(c, "reports.dashboard"), review = can(c, "invoices.review"), owner = c && c->isOwner;
  if (stock || reports || review || owner) {
    add(MenuEntry::Divider);
    if (stock) add(MenuEntry::Choice, tr.t(QStringLiteral("nav_inventory")), QStringLiteral("/inventory"));
    if (reports) add(MenuEntry::Choice, tr.t(QStringLiteral("nav_reports")), QStringLiteral("/reports"));
    if (review) add(MenuEntry::Choice, tr.t(QStringLiteral("nav_review")), QStringLiteral("/review"));
    if (owner) add(MenuEntry::Choice, tr.t(QStringLiteral("nav_activity")), QStringLiteral("/activity"));
  }
  add(MenuEntry::Divider);
  add(MenuEntry::Choice, tr.t(QStringLiteral("language")), QStringLiteral("lang"));
  add(MenuEntry::Choice, tr.t(QStringLiteral("sign_out")), QStringLiteral("out"));
  return out;
}

void toggleLocale(r::Container& c) {
  auto& locale = c.read(localeProvider.notifier());
  locale.setState(locale.state() == QLatin1String("ar") ? QStringLiteral("en") : QStringLiteral("ar"));
}

void switchStore(r::Container& c, const QString& tenantId) {
  c.read(sessionProvider.notifier()).selectTenant(tenantId);
  c.read(routerProvider)->go(QStringLiteral("/home"));
}

}  // namespace detail

// ---- Sign-out ---------------------------------------------------------------------------------

namespace {

QCoro::Task<bool> askSignOutPending(QWidget* asker, int n) {
  const L10n tr = l10n();
  auto* dialog = new QDialog(asker->window());
  dialog->setObjectName(QStringLiteral("signOutPending"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(tr.t(QStringLiteral("signout_pending_title")));
  dialog->setMinimumWidth(420);
  dialog->setMaximumWidth(520);
  auto* col = new QVBoxLayout(dialog);
  col->setContentsMargins(24, 22, 24, 20);
  col->setSpacing(12);
  auto* title = makeLabel(tr.t(QStringLiteral("signout_pending_title")), "titleLarge");
  title->setObjectName(QStringLiteral("title"));
  title->setWordWrap(true);
  col->addWidget(title);
  auto* text = makeLabel(tr.t(QStringLiteral("signout_pending"), {{QStringLiteral("n"), n}}), "secondary");
  text->setObjectName(QStringLiteral("text"));
  text->setWordWrap(true);
  col->addWidget(text);
  col->addSpacing(6);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = makeButton(tr.t(QStringLiteral("cancel")), "outlined");
  cancel->setObjectName(QStringLiteral("cancel"));
  auto* anyway = makeButton(tr.t(QStringLiteral("signout_anyway")), "filled");
  anyway->setObjectName(QStringLiteral("signout_anyway"));
  buttons->addWidget(cancel);
  buttons->addWidget(anyway);
  col->addLayout(buttons);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(anyway, &QPushButton::clicked, dialog, &QDialog::accept);
  dialog->open();
  DialogFinished finished(dialog);
  const int result = co_await finished;
  co_return result == QDialog::Accepted;
}

// Runs the sign-out from a button or a menu; a failure of the outbox's pass is reported and the
// user stays signed in.
QCoro::Task<void> signOutReporting(QPointer<QWidget> asker, r::Container* c) {
  std::exception_ptr failed;
  try {
    co_await confirmSignOut(asker.data(), *c);
  } catch (...) {
    failed = std::current_exception();
  }
  if (failed && asker) showSnack(asker, friendlyError(l10n(), failed), true);
}

}  // namespace

QCoro::Task<void> confirmSignOut(QWidget* askerWidget, r::Container& c) {
  QPointer<QWidget> asker(askerWidget);
  const std::shared_ptr<OutboxHooks> hooks = c.read(outboxHooksProvider);
  co_await hooks->sendPending();
  const int unsent = hooks->pendingCount();
  // Asked only while the page that asked is on screen; otherwise the user is signed out.
  if (unsent > 0 && asker && asker->isVisible()) {
    const bool yes = co_await askSignOutPending(asker.data(), unsent);
    if (!yes) co_return;
  }
  const Api api = c.read(apiProvider);
  co_await api.signOut();
}

// ---- Pieces of the frame ----------------------------------------------------------------------

namespace {

constexpr QRgb kOnPrimary = 0xFFF6F2E8;

QLabel* panelLabel(const QString& text, const QColor& color, const QFont& font) {
  auto* l = makeLabel(text);
  l->setFont(font);
  l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
  return l;
}

// One line, cut with an ellipsis to the width it is given.
class ElidedLabel : public QLabel {
public:
  ElidedLabel(const QString& text, const QColor& color, const QFont& font) : full_(text) {
    setTextFormat(Qt::PlainText);
    setFont(font);
    setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setMinimumWidth(0);
    setToolTip(text);
    QLabel::setText(text);
  }
  QString fullText() const { return full_; }

protected:
  void resizeEvent(QResizeEvent* e) override {
    QLabel::resizeEvent(e);
    const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, width()));
    if (shown != text()) QLabel::setText(shown);
  }

private:
  QString full_;
};

// The initials of a name in a rounded square, or the store's logo on white once it has loaded.
class StoreMark : public QWidget {
public:
  StoreMark(const QString& name, int size, QWidget* parent = nullptr)
      : QWidget(parent), initials_(Initials::initialsOf(name)), size_(size) {
    setFixedSize(size, size);
    setObjectName(QStringLiteral("storeMark"));
  }
  void loadLogo(const QUrl& url) {
    auto* net = new QNetworkAccessManager(this);
    QNetworkReply* reply = net->get(QNetworkRequest(url));
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
      reply->deleteLater();
      QImage image;
      // A logo that cannot be loaded leaves the initials; nothing is reported.
      if (reply->error() == QNetworkReply::NoError && image.loadFromData(reply->readAll())) {
        logo_ = image;
        update();
      }
    });
  }
  bool hasLogo() const { return !logo_.isNull(); }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setPen(Qt::NoPen);
    const double radius = 0.32 * size_;
    if (!logo_.isNull()) {
      p.setBrush(Qt::white);
      p.drawRoundedRect(QRectF(rect()), radius, radius);
      const QRectF inner = QRectF(rect()).adjusted(4, 4, -4, -4);
      QSizeF fitted = QSizeF(logo_.size()).scaled(inner.size(), Qt::KeepAspectRatio);
      const QRectF target(inner.center().x() - fitted.width() / 2, inner.center().y() - fitted.height() / 2,
                          fitted.width(), fitted.height());
      p.drawImage(target, logo_);
      return;
    }
    p.setBrush(shadeColor(Shade::AccentLight));
    p.drawRoundedRect(QRectF(rect()), radius, radius);
    p.setPen(shadeColor(Shade::Brand));
    p.setFont(textFont(0.36 * size_, 700));
    p.drawText(rect(), Qt::AlignCenter, initials_);
  }

private:
  QString initials_;
  QImage logo_;
  int size_;
};

// A destination in the side bar (icon and label) or the rail (icon alone, label as tooltip).
class NavTile : public QAbstractButton {
public:
  NavTile(const NavItem& item, bool selected, bool rail, const L10n& tr, QWidget* parent = nullptr)
      : QAbstractButton(parent), route_(item.route), selected_(selected), rail_(rail) {
    setObjectName(QStringLiteral("nav:") + item.route);
    setCursor(Qt::PointingHandCursor);
    setCheckable(false);
    const QString label = tr.t(item.label);
    setAccessibleName(label);
    auto* row = new QHBoxLayout(this);
    const int iconSize = rail ? 38 : 34;
    auto* badge = new NavBadge(item.icon, selected ? Ink(Shade::Brand) : Ink(Shade::OnDark),
                               selected ? Ink(Shade::Accent) : Ink(QColor(255, 255, 255, 18)), iconSize);
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (rail) {
      setToolTip(label);
      row->setContentsMargins(6, 6, 6, 6);
      row->addWidget(badge, 0, Qt::AlignCenter);
      setFixedSize(56, 52);
    } else {
      row->setContentsMargins(8, 6, 8, 6);
      row->setSpacing(12);
      row->addWidget(badge);
      auto* text = panelLabel(label, selected ? QColor::fromRgba(kOnPrimary) : shadeColor(Shade::OnDark),
                              textFont(14, selected ? 700 : 500));
      text->setObjectName(QStringLiteral("label"));
      text->setAttribute(Qt::WA_TransparentForMouseEvents);
      row->addWidget(text, 1);
      setFixedHeight(48);
    }
  }
  QString route() const { return route_; }
  bool selected() const { return selected_; }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    if (selected_) {
      QColor fill = shadeColor(Shade::Accent);
      fill.setAlpha(46);  // 18 %
      p.setBrush(fill);
      p.drawRoundedRect(QRectF(rect()), 14, 14);
    } else if (underMouse()) {
      p.setBrush(QColor(255, 255, 255, 10));
      p.drawRoundedRect(QRectF(rect()), 14, 14);
    }
  }
  void enterEvent(QEnterEvent* e) override {
    QAbstractButton::enterEvent(e);
    update();
  }
  void leaveEvent(QEvent* e) override {
    QAbstractButton::leaveEvent(e);
    update();
  }

private:
  QString route_;
  bool selected_;
  bool rail_;
};

// A destination of the narrow layout's bottom bar.
class BottomTile : public QAbstractButton {
public:
  BottomTile(const NavItem& item, const QString& label, bool selected, QWidget* parent = nullptr)
      : QAbstractButton(parent), glyph_(item.icon), selected_(selected) {
    setObjectName(QStringLiteral("bottom:") + item.route);
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setMinimumWidth(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }
  bool selected() const { return selected_; }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = selected_ ? shadeColor(Shade::Brand) : QColor::fromRgba(ink::secondary);
    const QRectF pill(width() / 2.0 - 28, 8, 56, 28);
    if (selected_) {
      p.setPen(Qt::NoPen);
      p.setBrush(shadeColor(Shade::BrandSoft));
      p.drawRoundedRect(pill, 14, 14);
    }
    paintNavGlyph(p, QRectF(pill.center().x() - 11, pill.center().y() - 11, 22, 22), glyph_, ink);
    p.setPen(ink);
    p.setFont(textFont(12, selected_ ? 700 : 500));
    const QRect textBox(2, 40, width() - 4, 20);
    p.drawText(textBox, Qt::AlignHCenter | Qt::AlignTop,
               p.fontMetrics().elidedText(text(), Qt::ElideRight, textBox.width()));
  }

private:
  NavGlyph glyph_;
  bool selected_;
};

// The account menu's button: the initials of the member (or the e-mail, or "?").
class AccountButton : public QToolButton {
public:
  AccountButton(const QString& name, int size, QWidget* parent = nullptr)
      : QToolButton(parent), initials_(Initials::initialsOf(name)), size_(size) {
    setObjectName(QStringLiteral("accountMenu"));
    setFixedSize(size + 4, size + 4);
    setPopupMode(QToolButton::InstantPopup);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(name);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF box(2, 2, size_, size_);
    p.setBrush(shadeColor(Shade::AccentLight));
    p.drawRoundedRect(box, 0.32 * size_, 0.32 * size_);
    p.setPen(shadeColor(Shade::Brand));
    p.setFont(textFont(0.36 * size_, 700));
    p.drawText(box, Qt::AlignCenter, initials_);
  }

private:
  QString initials_;
  int size_;
};

// The brand-coloured app bar of the narrow layout.
class BrandBar : public QWidget {
public:
  explicit BrandBar(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), shadeColor(Shade::Brand));
  }
};

// The bottom bar's ground and the line above it.
class BottomBar : public QWidget {
public:
  explicit BottomBar(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(ink::surface));
    p.fillRect(QRect(0, 0, width(), 1), QColor::fromRgba(ink::line));
  }
};

QString personName(const AppSession* s, const std::optional<StoreContext>& c) {
  if (c && !c->memberName.trimmed().isEmpty()) return c->memberName.trimmed();
  if (s && s->user && !s->user->email.isEmpty()) return s->user->email;
  return {};
}

}  // namespace

// ---- AppShell ---------------------------------------------------------------------------------

AppShell::Mode AppShell::modeFor(int width) {
  if (width >= 1280) return Mode::Full;
  if (width >= 900) return Mode::Rail;
  return Mode::Narrow;
}

AppShell::AppShell(r::Container& container, QWidget* content, const QString& path, QWidget* parent)
    : ConsumerWidget(container, parent), content_(content), path_(path) {
  setObjectName(QStringLiteral("AppShell"));
  setProperty("role", "page");
  setAttribute(Qt::WA_StyledBackground);
  root_ = new QHBoxLayout(this);
  root_->setContentsMargins(0, 0, 0, 0);
  root_->setSpacing(0);
  auto* main = new QWidget;
  main->setObjectName(QStringLiteral("ShellMain"));
  main_ = new QVBoxLayout(main);
  main_->setContentsMargins(0, 0, 0, 0);
  main_->setSpacing(0);
  main_->addWidget(content_, 1);
  root_->addWidget(main, 1);
  // Colours read from the palette when the frame was built follow a change of store.
  QPointer<AppShell> self(this);
  connect(&ThemeEvents::instance(), &ThemeEvents::paletteChanged, this, [self] {
    if (self && self->buildCount() > 0) self->rebuildNow();
  });
}

int AppShell::windowWidth() const { return window()->width(); }

void AppShell::setPath(const QString& path) {
  if (path == path_) return;
  path_ = path;
  if (buildCount() > 0) rebuildNow();
}

void AppShell::resizeEvent(QResizeEvent* e) {
  ConsumerWidget::resizeEvent(e);
  if (buildCount() > 0 && modeFor(windowWidth()) != mode_) rebuildNow();
}

void AppShell::clearChrome() {
  // Removed on the event loop: the tile, menu or chooser that caused this build may still be
  // inside its own signal.
  for (QPointer<QWidget>* w : {&nav_, &appBar_, &bottomBar_}) {
    if (!*w) continue;
    (*w)->hide();
    (*w)->setParent(nullptr);
    (*w)->deleteLater();
    *w = nullptr;
  }
}

void AppShell::build(r::WidgetRef& ref) {
  const L10n tr = L10n::forLanguage(ref.watch(localeProvider));
  const r::AsyncValue<AppSession> session = ref.watch(sessionProvider);
  const r::AsyncValue<std::optional<StoreContext>> context = ref.watch(storeContextProvider);
  session_ = session.valueOrNull() ? std::optional<AppSession>(*session.valueOrNull()) : std::nullopt;
  context_ = context.valueOrNull() ? *context.valueOrNull() : std::nullopt;
  const bool platformOperator = session_ && (session_->platformAdmin || session_->needsMfa);
  items_ = detail::itemsFor(context_, platformOperator);
  mode_ = modeFor(windowWidth());

  clearChrome();
  if (mode_ == Mode::Narrow) {
    appBar_ = buildAppBar(tr);
    main_->insertWidget(0, appBar_);
    if (QWidget* bottom = buildBottomBar(tr)) {
      bottomBar_ = bottom;
      main_->addWidget(bottomBar_);
    }
  } else {
    nav_ = buildSidebar(mode_ == Mode::Rail, detail::selectedIndex(items_, path_), tr);
    root_->insertWidget(0, nav_);
  }

  // The announcement bar stands above the pages of a store only.
  if (context_ && !banner_) {
    banner_ = new AnnouncementBar(container());
    main_->insertWidget(main_->indexOf(content_), banner_);
    banner_->ensureBuilt();
  } else if (!context_ && banner_) {
    banner_->hide();
    banner_->setParent(nullptr);
    banner_->deleteLater();
    banner_ = nullptr;
  }
}

QWidget* AppShell::buildSidebar(bool rail, int selected, const L10n& tr) {
  auto* panel = new EmeraldPanel;
  panel->setObjectName(rail ? QStringLiteral("ShellRail") : QStringLiteral("ShellSidebar"));
  panel->setPanelWidth(rail ? 76 : 260);
  panel->setPadding(rail ? QMargins(10, 16, 10, 12) : QMargins(14, 18, 14, 14));
  QVBoxLayout* col = panel->contentLayout();
  col->setSpacing(0);
  const AppSession* s = session_ ? &*session_ : nullptr;
  const QColor light = QColor::fromRgba(kOnPrimary), onDark = shadeColor(Shade::OnDark);

  if (rail) {
    QWidget* mark;
    if (context_) {
      auto* storeMark = new StoreMark(context_->name, 46);
      mark = storeMark;
    } else {
      mark = new BrandMark(42);
    }
    mark->setToolTip(context_ ? context_->name : tr.t(QStringLiteral("app_name")));
    col->addWidget(mark, 0, Qt::AlignHCenter);
    col->addSpacing(18);
  } else if (!context_) {
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(new BrandMark(42));
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    names->addWidget(panelLabel(tr.t(QStringLiteral("app_name")), light, headingFont(19)));
    QFont latin = textFont(10.5, 600);
    latin.setLetterSpacing(QFont::AbsoluteSpacing, 2.2);
    names->addWidget(panelLabel(QStringLiteral("DUNMORA"), onDark, latin));
    head->addLayout(names, 1);
    col->addLayout(head);
    col->addSpacing(22);
  } else {
    auto* head = new QHBoxLayout;
    head->setObjectName(QStringLiteral("storeHeader"));
    head->setSpacing(10);
    auto* mark = new StoreMark(context_->name, 46);
    if (context_->logoPath && !context_->logoPath->isEmpty()) {
      try {
        backend::Client* client = container().read(backendClientProvider);
        mark->loadLogo(client->bucket(QStringLiteral("store-logos")).publicUrl(*context_->logoPath));
      } catch (const std::exception&) {
        // No client: the initials stay.
      }
    }
    head->addWidget(mark);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* name = new ElidedLabel(detail::storeTitle(*context_, tr.ar()), light, headingFont(15.5));
    name->setObjectName(QStringLiteral("storeName"));
    names->addWidget(name);
    auto* line = new ElidedLabel(detail::memberLine(*context_, tr), onDark, textFont(12.5));
    line->setObjectName(QStringLiteral("memberLine"));
    names->addWidget(line);
    head->addLayout(names, 1);
    col->addLayout(head);
    col->addSpacing(18);
  }

  // The store chooser of the full side bar.
  if (!rail && s && s->tenants.size() > 1) {
    auto* caption = panelLabel(tr.t(QStringLiteral("choose_store")), onDark, textFont(12));
    col->addWidget(caption);
    col->addSpacing(4);
    auto* chooser = new QComboBox;
    chooser->setObjectName(QStringLiteral("storeChooser"));
    chooser->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    chooser->setMinimumContentsLength(8);
    const QFontMetrics fm(chooser->font());
    for (const TenantSummary& t : s->tenants) {
      chooser->addItem(fm.elidedText(t.name, Qt::ElideRight, 180), t.tenantId);
      chooser->setItemData(chooser->count() - 1, t.name, Qt::ToolTipRole);
    }
    const int current = s->tenantId ? chooser->findData(*s->tenantId) : -1;
    chooser->setCurrentIndex(current);
    r::Container* c = &container();
    connect(chooser, &QComboBox::activated, chooser, [c, chooser](int index) {
      const QString id = chooser->itemData(index).toString();
      if (!id.isEmpty()) detail::switchStore(*c, id);
    });
    col->addWidget(chooser);
    col->addSpacing(14);
  }

  // The destinations.
  auto* list = new QWidget;
  list->setObjectName(QStringLiteral("navList"));
  list->setAttribute(Qt::WA_TranslucentBackground);
  auto* listCol = new QVBoxLayout(list);
  listCol->setContentsMargins(0, 0, 0, 0);
  listCol->setSpacing(rail ? 6 : 4);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    auto* tile = new NavTile(items_[i], int(i) == selected, rail, tr);
    const QString route = items_[i].route;
    connect(tile, &QAbstractButton::clicked, this, [this, route] { go(route); });
    listCol->addWidget(tile, 0, rail ? Qt::AlignHCenter : Qt::Alignment());
  }
  listCol->addStretch(1);
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("navScroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The rail's tiles fill its width: it scrolls without a bar.
  if (rail) scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  scroll->setWidget(list);
  col->addWidget(scroll, 1);

  if (rail) {
    col->addSpacing(10);
    col->addWidget(buildAccountMenu(34, tr), 0, Qt::AlignHCenter);
    col->addSpacing(4);
    QString name = personName(s, context_);
    if (name.isEmpty()) name = QStringLiteral("?");
    auto* nameLine = new ElidedLabel(detail::firstGraphemes(name, 10), onDark, textFont(10.5));
    nameLine->setObjectName(QStringLiteral("railName"));
    nameLine->setAlignment(Qt::AlignHCenter);
    col->addWidget(nameLine);
    return panel;
  }

  // The language switch.
  auto* language = new QPushButton(tr.t(QStringLiteral("language")));
  language->setObjectName(QStringLiteral("languageButton"));
  setRole(language, "text");
  language->setIcon(makeIcon(Icon::Language, Ink(Shade::OnDark)));
  language->setIconSize(QSize(18, 18));
  language->setCursor(Qt::PointingHandCursor);
  language->setStyleSheet(
      QStringLiteral("QPushButton { color: %1; text-align: left; } QPushButton:hover { background: rgba(255,255,255,18); }")
          .arg(onDark.name()));
  r::Container* c = &container();
  connect(language, &QPushButton::clicked, this, [c] { detail::toggleLocale(*c); });
  col->addSpacing(8);
  col->addWidget(language, 0, Qt::AlignLeading);
  col->addSpacing(8);

  // The user card.
  auto* card = new QWidget;
  card->setObjectName(QStringLiteral("userCard"));
  auto* cardRow = new QHBoxLayout(card);
  cardRow->setContentsMargins(8, 10, 4, 0);
  cardRow->setSpacing(10);
  const QString name = personName(s, context_);
  cardRow->addWidget(new Initials(name, Ink(Shade::Brand), Ink(Shade::AccentLight), 38));
  auto* who = new QVBoxLayout;
  who->setSpacing(0);
  auto* nameLabel = new ElidedLabel(name, light, textFont(13.5, 600));
  nameLabel->setObjectName(QStringLiteral("userName"));
  if (!context_) nameLabel->setLayoutDirection(Qt::LeftToRight);  // an e-mail address
  who->addWidget(nameLabel);
  const QString role = context_ ? tr.roleName(context_->roleKey.value_or(QString()), context_->roleName)
                                : tr.t(QStringLiteral("nav_platform"));
  auto* roleLabel = new ElidedLabel(role, onDark, textFont(12));
  roleLabel->setObjectName(QStringLiteral("userRole"));
  who->addWidget(roleLabel);
  cardRow->addLayout(who, 1);
  auto* out = new QToolButton;
  out->setObjectName(QStringLiteral("signOut"));
  out->setIcon(makeIcon(Icon::Logout, Ink(Shade::OnDark)));
  out->setIconSize(QSize(20, 20));
  out->setToolTip(tr.t(QStringLiteral("sign_out")));
  out->setAccessibleName(tr.t(QStringLiteral("sign_out")));
  out->setCursor(Qt::PointingHandCursor);
  out->setStyleSheet(QStringLiteral("QToolButton:hover { background: rgba(255,255,255,22); }"));
  connect(out, &QToolButton::clicked, this, [this] { signOut(); });
  cardRow->addWidget(out);
  col->addWidget(card);
  return panel;
}

QWidget* AppShell::buildAccountMenu(int size, const L10n& tr) {
  const AppSession* s = session_ ? &*session_ : nullptr;
  QString name = personName(s, context_);
  if (name.isEmpty()) name = QStringLiteral("?");
  auto* button = new AccountButton(name, size);
  button->setToolTip(name);
  auto* menu = new QMenu(button);
  menu->setObjectName(QStringLiteral("accountMenuPopup"));
  // Entries 48 logical pixels high.
  menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 28px; padding: 10px 18px; }"));
  for (const detail::MenuEntry& e : detail::accountMenuEntries(s, context_, tr)) {
    switch (e.kind) {
      case detail::MenuEntry::Divider: menu->addSeparator(); break;
      case detail::MenuEntry::Heading: {
        QAction* a = menu->addAction(e.text);
        a->setEnabled(false);
        break;
      }
      case detail::MenuEntry::Choice: {
        QAction* a = menu->addAction(e.text);
        a->setData(e.value);
        a->setCheckable(e.checkable);
        a->setChecked(e.checked);
        break;
      }
    }
  }
  QPointer<AppShell> self(this);
  connect(menu, &QMenu::triggered, this, [self](QAction* a) {
    const QString value = a->data().toString();
    // Handled once the menu has closed: the choice may rebuild the frame that holds it.
    QTimer::singleShot(0, self, [self, value] {
      if (self) self->choose(value);
    });
  });
  button->setMenu(menu);
  return button;
}

void AppShell::choose(const QString& value) {
  if (value == QLatin1String("lang")) {
    detail::toggleLocale(container());
  } else if (value == QLatin1String("out")) {
    signOut();
  } else if (value.startsWith(QLatin1Char('/'))) {
    go(value);
  } else if (value.startsWith(QLatin1String("t:"))) {
    detail::switchStore(container(), value.mid(2));
  }
}

void AppShell::go(const QString& route) { container().read(routerProvider)->go(route); }

void AppShell::signOut() { signOutReporting(QPointer<QWidget>(this), &container()); }

QWidget* AppShell::buildAppBar(const L10n& tr) {
  auto* bar = new BrandBar;
  bar->setObjectName(QStringLiteral("ShellAppBar"));
  bar->setFixedHeight(60);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(16, 0, 10, 0);
  row->setSpacing(10);
  // The store's own (Arabic) name in both languages.
  auto* title = new ElidedLabel(context_ ? context_->name : tr.t(QStringLiteral("app_name")),
                                QColor::fromRgba(kOnPrimary), headingFont(17));
  title->setObjectName(QStringLiteral("appBarTitle"));
  row->addWidget(title, 1);
  row->addWidget(buildAccountMenu(34, tr));
  return bar;
}

QWidget* AppShell::buildBottomBar(const L10n& tr) {
  std::vector<NavItem> bottom;
  for (const NavItem& i : items_)
    if (!detail::isSecondaryRoute(i.route)) bottom.push_back(i);
  if (bottom.size() < 2) return nullptr;
  const int selected = std::max(0, detail::selectedIndex(bottom, path_));
  auto* bar = new BottomBar;
  bar->setObjectName(QStringLiteral("ShellBottomBar"));
  bar->setFixedHeight(66);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(4, 1, 4, 0);
  row->setSpacing(0);
  for (std::size_t i = 0; i < bottom.size(); ++i) {
    auto* tile = new BottomTile(bottom[i], detail::shortLabel(bottom[i].label, tr.t(bottom[i].label)),
                                int(i) == selected);
    const QString route = bottom[i].route;
    connect(tile, &QAbstractButton::clicked, this, [this, route] { go(route); });
    row->addWidget(tile, 1);
  }
  return bar;
}

}  // namespace dm
