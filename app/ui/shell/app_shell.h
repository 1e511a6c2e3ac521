#pragma once

// The frame around every page of the signed-in area: the destinations the member may open (a
// full side bar from 1280 logical pixels, a rail from 900, an app bar with a bottom bar below),
// the store switch, the language switch, sign-out, and the announcement bar above the page.

#include "dm/reactive/consumer.h"
#include "state/providers.h"
#include "ui/shell/shell_nav.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <optional>
#include <vector>

class QHBoxLayout;
class QMenu;
class QVBoxLayout;

namespace dm {

class AnnouncementBar;

// Sends the user's pending offline sales once, asks before signing out while some remain unsent
// (only while `asker` is still shown), then signs out. Ends with the outbox's failure, the user
// still signed in, when its pass fails.
QCoro::Task<void> confirmSignOut(QWidget* asker, reactive::Container& c);

class AppShell : public reactive::ConsumerWidget {
public:
  enum class Mode { Narrow, Rail, Full };
  // Below 900 narrow, below 1280 the rail, else the full side bar.
  static Mode modeFor(int width);

  AppShell(reactive::Container& container, QWidget* content, const QString& path, QWidget* parent = nullptr);

  // The router's location changed (the selection follows).
  void setPath(const QString& path);
  QString path() const { return path_; }
  Mode mode() const { return mode_; }
  // A store switch is at work.
  bool switching() const { return switching_.has_value(); }
  // The destinations shown now.
  const std::vector<NavItem>& items() const { return items_; }
  QWidget* content() const { return content_; }
  AnnouncementBar* banner() const { return banner_; }

protected:
  void build(reactive::WidgetRef& ref) override;
  void resizeEvent(QResizeEvent* e) override;

private:
  int windowWidth() const;
  void clearChrome();
  QWidget* buildSidebar(bool rail, int selected, const L10n& tr);
  QWidget* buildAppBar(const L10n& tr);
  QWidget* buildBottomBar(const L10n& tr);
  QWidget* buildAccountMenu(int size, const L10n& tr);
  void choose(const QString& value);
  void go(const QString& route);
  void signOut();
  // Opens another store of the session and its home; the chooser and the account menu show the
  // switch at work until the store's context is there, and the failure when it cannot be had.
  void openStore(const QString& tenantId);
  QCoro::Task<void> runSwitch(QString tenantId);
  // The side bar's list keeps its scroll position across builds and shows the chosen entry.
  void keepNavScroll(int scrolled, int selected);

  QWidget* content_;
  QString path_;
  Mode mode_ = Mode::Full;
  QHBoxLayout* root_;
  QVBoxLayout* main_;
  QPointer<QWidget> nav_, appBar_, bottomBar_;
  AnnouncementBar* banner_ = nullptr;
  // The store a running switch opens.
  std::optional<QString> switching_;
  // What the last build read.
  std::optional<AppSession> session_;
  std::optional<StoreContext> context_;
  std::vector<NavItem> items_;
};

}  // namespace dm
