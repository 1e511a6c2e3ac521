/*
 * Builds the window's frame around one page widget that stays in place while the navigation around
 * it is thrown away and made anew on each build. A build copies the session, the store context,
 * the destinations and the layout mode into members, and the functions that make the side bar, app
 * bar, bottom bar and account menu read those copies, so they run after them. Taps lead to a route
 * change, a store switch or the sign-out. The switch is a coroutine whose target is held in
 * switching_ while it runs, and the sign-out first tries to send what the outbox still holds.
 */
#include "ui/shell/app_shell.h"

#include "core/failure.h"
#include "core/theme.h"
#include "router.h"
#include "ui/shell/announcement_bar.h"
#include "offline/outbox.h"
#include "ui/invoices/invoices.h"
#include "ui/shell/outbox_hooks.h"
#include "ui/shell/shell_parts.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/brand_mark.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/emerald_panel.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/permission_groups.h"
#include "ui/widgets/scroll_hint.h"
#include "ui/widgets/snack.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace dm {
namespace r = reactive;

// ---- Sign-out ---------------------------------------------------------------------------------

namespace {

// Gives true when the user chooses to sign out although n entries are unsent. The coroutine is
// suspended while the dialog is open, so the event loop keeps running.
QCoro::Task<bool> askSignOutPending(QWidget* asker, int n) {
  const L10n tr = l10n();
  auto* dialog = new QDialog(asker->window());
  dialog->setObjectName(QStringLiteral("signOutPending"));
  // The dialog frees itself once closed, which is why the result is taken from the awaiter and the
  // dialog pointer is not used after the wait.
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
  // Escape and the window's close button end a dialog as rejected, so both count as staying signed
  // in, just like the cancel button.
  co_return result == QDialog::Accepted;
}

// Runs the sign-out from a button or a menu; a failure of the outbox's pass is reported and the
// user stays signed in.
QCoro::Task<void> signOutReporting(QPointer<QWidget> asker, r::Container* c) {
  std::exception_ptr failed;
  try {
    co_await confirmSignOut(asker.data(), *c);
  } catch (...) {
    // Kept until after the handler, where the page that asked is tested again: it may have been
    // destroyed during the waits, and then there is nowhere to show the message.
    failed = std::current_exception();
  }
  if (failed && asker) showSnack(asker, friendlyError(l10n(), failed), true);
}

}  // namespace

// The order matters: send, count what is left, ask, and end the session last. An exception from
// the sending leaves this coroutine before signOut(), so the session is untouched. The container
// is held by reference across the waits and must outlive them, while the widget is guarded because
// its page may go away in between.
QCoro::Task<void> confirmSignOut(QWidget* askerWidget, r::Container& c) {
  QPointer<QWidget> asker(askerWidget);
  const std::shared_ptr<OutboxHooks> hooks = c.read(outboxHooksProvider);
  co_await hooks->sendPending();
  // Counted after the sending pass, so the warning tells of what remains: with five waiting and
  // three accepted, the user is asked about two.
  const int unsent = hooks->pendingCount();
  // Asked only while the page that asked is on screen; otherwise the user is signed out.
  if (unsent > 0 && asker && asker->isVisible()) {
    const bool yes = co_await askSignOutPending(asker.data(), unsent);
    if (!yes) co_return;
  } else if (asker && asker->isVisible()) {
    // Nothing is left to send, yet a tap on the icon should not end the session at once.
    const L10n tr = l10n();
    // Answering no ends the coroutine before the session is touched. What was sent above stays
    // sent.
    QCoro::Task<bool> asking = askYesNo(asker.data(), QStringLiteral("signOutConfirm"), tr.t(QStringLiteral("signout_q")),
                                        tr.t(QStringLiteral("signout_q_body")), tr.t(QStringLiteral("cancel")),
                                        tr.t(QStringLiteral("sign_out")), false);
    const bool yes = co_await std::move(asking);
    if (!yes) co_return;
  }
  const Api api = c.read(apiProvider);
  co_await api.signOut();
}

// ---- Pieces of the frame ----------------------------------------------------------------------

namespace {

using namespace shell;

// A name made of blanks counts as missing and falls through to the e-mail address. The result may
// be empty, and the rail and the account menu then put "?" in its place.
QString personName(const AppSession* s, const std::optional<StoreContext>& c) {
  if (c && !c->memberName.trimmed().isEmpty()) return c->memberName.trimmed();
  if (s && s->user && !s->user->email.isEmpty()) return s->user->email;
  return {};
}

}  // namespace

// ---- AppShell ---------------------------------------------------------------------------------

AppShell::Mode AppShell::modeFor(int width) {
  // The lower bounds are inclusive: 1280 gives the full side bar, 1279 and 900 the rail, 899 the
  // narrow layout with its app bar.
  if (width >= 1280) return Mode::Full;
  if (width >= 900) return Mode::Rail;
  return Mode::Narrow;
}

// Lays out the fixed skeleton: a row holding the main column, and in that column the page with all
// the stretch. The side bar is later inserted before the column, the app bar and the announcements
// above the page, and the bottom bar below it. The layout takes the page as a child here, and no
// later build replaces it.
AppShell::AppShell(r::Container& container, QWidget* content, const QString& path, QWidget* parent)
    : ConsumerWidget(container, parent), content_(content), path_(path) {
  setObjectName(QStringLiteral("AppShell"));
  setProperty("role", "page");
  // Without this attribute a subclass of QWidget does not paint the background a style sheet gives
  // it.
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
    // Before the first build there is nothing to recolour, and that build reads the new palette by
    // itself.
    if (self && self->buildCount() > 0) self->rebuildNow();
  });
  // The shell makes the outbox, which loads the sales left from the last run and sends them;
  // sales it got accepted change the invoice list. Listened to, not watched: the queue's changes
  // need no new shell.
  ref().listen(outboxProvider.select([](const OutboxState& s) { return s.sent; }),
               [self](int) {
                 if (self) self->container().invalidate(invoiceListProvider);
               });
}

// The mode follows the top-level window and not the shell's own width, so build() and
// resizeEvent() judge by the same measure.
int AppShell::windowWidth() const { return window()->width(); }

// The path decides which tile is marked, so a new one needs a rebuild. Before the first build it
// is enough to store it, as build() reads path_.
void AppShell::setPath(const QString& path) {
  if (path == path_) return;
  path_ = path;
  if (buildCount() > 0) rebuildNow();
}

void AppShell::resizeEvent(QResizeEvent* e) {
  ConsumerWidget::resizeEvent(e);
  // Rebuilds when a resize crosses 900 or 1280 and not at each step of a drag: going from 1000 to
  // 1100 stays in the rail and leaves the tiles alone. mode_ holds what the last build chose.
  if (buildCount() > 0 && modeFor(windowWidth()) != mode_) rebuildNow();
}

// Taking the parent away removes a widget from its layout at once, so the new pieces can go in at
// the same places while the old ones still wait to be deleted. Afterwards the three pointers are
// null, which build() relies on when it fills just those its mode needs.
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
  // Two kinds of absence end up the same: no value from the provider, and a value that says there
  // is no store. Either one leaves context_ empty.
  context_ = context.valueOrNull() ? *context.valueOrNull() : std::nullopt;
  // An operator who still has to pass the second sign-in step is given the operator's destinations
  // too.
  const bool platformOperator = session_ && (session_->platformAdmin || session_->needsMfa);
  items_ = detail::itemsFor(context_, platformOperator);
  mode_ = modeFor(windowWidth());

  // The side bar is built anew: it keeps where its list was scrolled to.
  int navScrolled = 0;
  // Read before clearChrome(), which drops nav_. After a narrow layout there is no side bar to
  // ask, and the list starts at 0.
  if (nav_)
    if (auto* scroll = nav_->findChild<QScrollArea*>(QStringLiteral("navScroll")))
      navScrolled = scroll->verticalScrollBar()->value();
  clearChrome();
  if (mode_ == Mode::Narrow) {
    appBar_ = buildAppBar(tr);
    main_->insertWidget(0, appBar_);
    // Null means too few destinations for a bar. bottomBar_ then stays null, as clearChrome() left
    // it.
    if (QWidget* bottom = buildBottomBar(tr)) {
      bottomBar_ = bottom;
      main_->addWidget(bottomBar_);
    }
  } else {
    const int selected = detail::selectedIndex(items_, path_);
    nav_ = buildSidebar(mode_ == Mode::Rail, selected, tr);
    root_->insertWidget(0, nav_);
    keepNavScroll(navScrolled, selected);
  }

  // The announcement bar stands above the pages of a store only.
  if (context_ && !banner_) {
    // Made once per stay in a store and kept through rebuilds, unlike the rest of the frame. It
    // goes in at the page's present index: 1 in the narrow layout, where the app bar holds 0, and
    // 0 otherwise. An app bar added by a later build is inserted at 0 and so still lands above it.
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

// Fills the panel from top to bottom: store or app mark, store chooser (full width only), the
// scrolling destinations, then the account part. The panel has no parent until the caller inserts
// it into root_, which takes it over.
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
    // The rail has no room for a written store name, so the tooltip carries it.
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

  // The store chooser of the full side bar. While a switch runs it shows the store being opened,
  // stays shut and turns a spinner; it shows the store in force again when the switch fails.
  if (!rail && s && s->tenants.size() > 1) {
    auto* captionRow = new QHBoxLayout;
    captionRow->setSpacing(6);
    captionRow->addWidget(panelLabel(tr.t(QStringLiteral("choose_store")), onDark, textFont(12)), 1);
    if (switching_) {
      auto* busy = new Spinner(14, nullptr, Ink(Shade::AccentLight));
      busy->setObjectName(QStringLiteral("storeSwitchBusy"));
      captionRow->addWidget(busy);
    }
    col->addLayout(captionRow);
    col->addSpacing(4);
    auto* chooser = new StoreChooser;
    chooser->setObjectName(QStringLiteral("storeChooser"));
    // The identifier travels as the item's data, so two stores with the same name stay distinct
    // when one is picked or looked up.
    for (const TenantSummary& t : s->tenants) chooser->addStore(t.name, t.tenantId);
    // With neither a running switch nor a store in force the index becomes -1, and the chooser
    // shows no store as selected.
    const std::optional<QString> shown = switching_ ? switching_ : s->tenantId;
    chooser->setCurrentIndex(shown ? chooser->findData(*shown) : -1);
    chooser->setEnabled(!switching_);
    // QComboBox emits activated for a user's choice and not for setCurrentIndex(), so building the
    // chooser cannot start a switch. It is also emitted when the current entry is picked again,
    // and openStore() then just goes home.
    connect(chooser, &QComboBox::activated, chooser, [this, chooser](int index) {
      const QString id = chooser->itemData(index).toString();
      if (!id.isEmpty()) openStore(id);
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
    // Copied for the click handler, because items_ is replaced by each build and an index or
    // reference into it could go stale.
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
  // Lets the panel's own painting show through the scroll area and the list inside it.
  scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  scroll->setWidget(list);
  // Destinations below the fold (a 768-pixel screen) are hinted at, not hidden.
  ScrollHint::attach(scroll, Ink(Shade::Brand), Ink(Shade::OnDark));
  // The list takes the height left over, which pushes what follows to the bottom edge and makes
  // the destinations scroll when space is short.
  col->addWidget(scroll, 1);

  // The rail ends with the account menu in place of the language button and the user card; their
  // actions are handled by choose() under "lang" and "out".
  if (rail) {
    col->addSpacing(10);
    col->addWidget(buildAccountMenu(34, tr), 0, Qt::AlignHCenter);
    col->addSpacing(4);
    QString name = personName(s, context_);
    if (name.isEmpty()) name = QStringLiteral("?");
    // The rail is 76 wide with 10 of padding on either side, which leaves 56 for the name. Hence
    // the cut to ten graphemes, which does not split a combined character, and a label that can
    // still elide.
    auto* nameLine = new ElidedLabel(isolated(detail::firstGraphemes(name, 10)), onDark, textFont(10.5));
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
  // The member's name in either script, or an e-mail address that reads left to right.
  auto* nameLabel = new ElidedLabel(context_ ? isolated(name) : ltrRun(name), light, textFont(13.5, 600));
  nameLabel->setObjectName(QStringLiteral("userName"));
  who->addWidget(nameLabel);
  const QString role = context_ ? tr.roleName(context_->roleKey.value_or(QString()), context_->roleName)
                                : tr.t(QStringLiteral("nav_platform"));
  auto* roleLabel = new ElidedLabel(isolated(role), onDark, textFont(12));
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

// Serves both the rail and the app bar. The menu is a child of its button and goes away with it
// when the frame is rebuilt, so the handler below must not lean on the menu after it returns.
QWidget* AppShell::buildAccountMenu(int size, const L10n& tr) {
  const AppSession* s = session_ ? &*session_ : nullptr;
  QString name = personName(s, context_);
  if (name.isEmpty()) name = QStringLiteral("?");
  auto* button = new AccountButton(name, size);
  button->setToolTip(name);
  button->setBusy(switching_.has_value());
  auto* menu = new QMenu(button);
  menu->setObjectName(QStringLiteral("accountMenuPopup"));
  // Entries 48 logical pixels high.
  menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 28px; padding: 10px 18px; }"));
  // Every entry reads in the screen's direction, names isolated inside it; a "&" in a store's
  // name is shown, not taken for a shortcut.
  const Qt::LayoutDirection dir = tr.ar() ? Qt::RightToLeft : Qt::LeftToRight;
  const auto shown = [dir](const QString& text) {
    return inDirection(literalAmpersands(text), dir);
  };
  for (const detail::MenuEntry& e : detail::accountMenuEntries(s, context_, tr)) {
    switch (e.kind) {
      case detail::MenuEntry::Divider: menu->addSeparator(); break;
      case detail::MenuEntry::Heading: {
        QAction* a = menu->addAction(shown(e.text));
        // A disabled action acts as a caption: it can be read but not triggered.
        a->setEnabled(false);
        break;
      }
      case detail::MenuEntry::Choice: {
        // The prefix "t:" marks a store and the rest is its identifier: "t:abc" stands for the
        // store "abc". Only such entries are locked during a switch, so language and sign-out
        // remain usable.
        const bool store = e.value.startsWith(QLatin1String("t:"));
        QAction* a = menu->addAction(shown(store ? isolated(e.text) : e.text));
        a->setData(e.value);
        a->setCheckable(e.checkable);
        // While a switch runs the store being opened is marked, and no other can be chosen.
        a->setChecked(store && switching_ ? e.value.mid(2) == *switching_ : e.checked);
        if (store && switching_) a->setEnabled(false);
        break;
      }
    }
  }
  QPointer<AppShell> self(this);
  connect(menu, &QMenu::triggered, this, [self](QAction* a) {
    // Copied now, since the action belongs to the menu and may be gone when the timer fires.
    const QString value = a->data().toString();
    // Handled once the menu has closed: the choice may rebuild the frame that holds it.
    QTimer::singleShot(0, self, [self, value] {
      if (self) self->choose(value);
    });
  });
  button->setMenu(menu);
  return button;
}

// Dispatches on the form of the value: a fixed word, a route that starts with "/", or "t:" with a
// store's identifier. Anything else, such as an entry without data, does nothing.
void AppShell::choose(const QString& value) {
  if (value == QLatin1String("lang")) {
    detail::toggleLocale(container());
  } else if (value == QLatin1String("out")) {
    signOut();
  } else if (value.startsWith(QLatin1Char('/'))) {
    go(value);
  } else if (value.startsWith(QLatin1String("t:"))) {
    openStore(value.mid(2));
  }
}

// Starts at most one switch at a time: a second request while one runs is ignored, as is a request
// without a session. Choosing the store already in force opens its home page without touching the
// session.
void AppShell::openStore(const QString& tenantId) {
  if (switching_ || !session_) return;
  if (session_->tenantId == tenantId) {
    go(QStringLiteral("/home"));
    return;
  }
  // Set before the rebuild, so the new frame already shows the chosen store, locked and with its
  // spinner. runSwitch() clears it again.
  switching_ = tenantId;
  rebuildNow();
  // A QCoro task starts at once and runs on after its Task object is destroyed, so dropping it
  // here does not cancel the switch.
  QCoro::Task<void> running = runSwitch(tenantId);
  Q_UNUSED(running);
}

// Takes the identifier by value because the coroutine outlives openStore() and a reference could
// dangle. The container is fetched before the first wait, so reading it later does not go through
// a shell that may be gone.
QCoro::Task<void> AppShell::runSwitch(QString tenantId) {
  const QPointer<AppShell> self(this);
  r::Container* c = &container();
  std::exception_ptr failed;
  try {
    co_await c->read(sessionProvider.notifier()).openTenant(tenantId);
    // The new store's context was fetched before the store was chosen: it is there at once.
    if (self) co_await c->future(storeContextProvider);
  } catch (...) {
    failed = std::current_exception();
  }
  // The shell may have been destroyed during either wait. From here on members are used, so this
  // test must come first.
  if (!self) co_return;
  switching_.reset();
  if (failed) {
    showSnack(this, friendlyError(l10n(), failed), true);
  } else {
    // The session is read again because it may have changed while the context was loading. The
    // home page opens only if the requested store is still the one in force.
    const r::AsyncValue<AppSession> now = c->read(sessionProvider);
    if (now.valueOrNull() && now.valueOrNull()->tenantId == tenantId) go(QStringLiteral("/home"));
  }
  // switching_ is a plain member whose change no provider reports, so the spinner and the lock
  // would stay without this rebuild, after a failure as well as after a success.
  rebuildNow();
}

// An index outside the list, such as -1 when no entry matches the page, leaves the tile null, and
// just the scroll position is restored.
void AppShell::keepNavScroll(int scrolled, int selected) {
  auto* scroll = nav_ ? nav_->findChild<QScrollArea*>(QStringLiteral("navScroll")) : nullptr;
  if (!scroll) return;
  QPointer<QWidget> tile;
  if (selected >= 0 && selected < int(items_.size()))
    tile = scroll->widget()->findChild<QWidget*>(QStringLiteral("nav:") + items_[std::size_t(selected)].route);
  // Once the new list has its size: back to where it was, then the chosen entry into view.
  QTimer::singleShot(0, scroll, [scroll, scrolled, tile] {
    // A scroll bar clamps to its range, which is still 0 to 0 before the list is laid out: setting
    // 120 straight away would give 0. The timer is tied to the scroll area, so it does not fire
    // for a side bar that has been deleted meanwhile.
    scroll->verticalScrollBar()->setValue(scrolled);
    if (tile) scroll->ensureWidgetVisible(tile, 0, 8);
  });
}

void AppShell::go(const QString& route) { container().read(routerProvider)->go(route); }

// The coroutine runs on by itself with a guarded pointer and the container, not with the shell's
// this, since the sign-out may take the shell off the screen.
void AppShell::signOut() { signOutReporting(QPointer<QWidget>(this), &container()); }

// In the narrow layout the account menu is the frame's one place for switching stores, changing
// the language and signing out.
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
  // A bar with one tile would offer no choice, so fewer than two destinations give null and
  // build() adds nothing.
  if (bottom.size() < 2) return nullptr;
  // Looked up in the shortened list, since positions differ from items_: if the second of three
  // destinations is secondary, the third has index 1 here. A page without a tile of its own gives
  // a negative index, which is raised to 0, so the first tile is marked.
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
    // Equal stretch shares the width evenly as far as the tiles' minimum widths allow: four tiles
    // in a window 408 wide get 100 each after the two margins of 4.
    row->addWidget(tile, 1);
  }
  return bar;
}

}  // namespace dm
