#pragma once

// The operators' announcements ("/platform/announcements"): every announcement with its state
// (live, scheduled, ended), and the ways to publish a new one, edit one and stop one at once.
// The list reads through the console's own provider, which keeps a failed read as an error
// (with a retry) rather than as an empty list.

#include "dm/reactive/consumer.h"
#include "ui/platform/announcements_state.h"
#include "ui/platform/platform_providers.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QPushButton;
class QToolButton;

namespace dm {

class AsyncBodyBase;
class PageHeader;
class DirectedLabel;
class Pill;

class AnnouncementRow : public QWidget {
public:
  AnnouncementRow(const Announcement& a, const QDateTime& now, std::function<void()> onEdit,
                  std::function<void()> onStop, QWidget* parent = nullptr);
  AnnouncementState state() const { return state_; }
  QString pillText() const;
  QString whenText() const;
  QToolButton* editButton() const { return edit_; }
  QToolButton* stopButton() const { return stop_; }

private:
  AnnouncementState state_;
  Pill* pill_;
  DirectedLabel* when_;
  QToolButton* edit_ = nullptr;
  QToolButton* stop_ = nullptr;
};

class PlatformAnnouncementsPage : public reactive::ConsumerWidget {
public:
  explicit PlatformAnnouncementsPage(reactive::Container& container, QWidget* parent = nullptr);

  // Opens the dialog for `a` (none: a new one); a save reloads the list.
  QCoro::Task<void> edit(std::optional<Announcement> a);
  // Asks, then stops `a` at once; a stop reloads the list.
  QCoro::Task<void> stop(Announcement a);

  AsyncBodyBase* body() const { return body_; }
  QPushButton* newButton() const { return new_; }

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  QWidget* listFor(const std::vector<Announcement>& list);
  void reload();
  void retranslate();

  ConsoleScope scope_;
  AsyncBodyBase* body_;
  PageHeader* header_;
  QToolButton* back_;
  QPushButton* new_;
};

}  // namespace dm
