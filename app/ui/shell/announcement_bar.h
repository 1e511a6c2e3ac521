#pragma once

// The platform's announcements: the list fetched for the signed-in user and refreshed every ten
// minutes, the device's set of hidden announcements, and the bar that shows the live ones above
// every page of a store.

#include "data/models.h"
#include "dm/reactive/consumer.h"
#include "dm/reactive/reactive.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

#include <vector>

class QVBoxLayout;

namespace dm {

// Newest start first, at most 100; empty when signed out or when the fetch fails. Refetched
// every 600 s while a user is signed in, and at once when the user changes.
extern const reactive::FutureProvider<std::vector<Announcement>> announcementsProvider;

// The refresh period of the announcement list.
inline constexpr int kAnnouncementRefreshSeconds = 600;

namespace detail {

// The identifiers hidden on this device, kept under "dismissed_announcements". The set belongs
// to the device, not to a user or a store.
class DismissedAnnouncements : public reactive::Notifier<QSet<QString>> {
public:
  QSet<QString> build() override;
  // Hides one announcement at once and stores the whole set. The stored set is merged in first
  // when it has not been read yet, so an early dismissal never overwrites what was hidden before.
  QCoro::Task<void> dismiss(QString id);

private:
  bool loaded_ = false;
};

extern const reactive::NotifierProvider<DismissedAnnouncements> dismissedAnnouncementsProvider;

}  // namespace detail

inline constexpr char kDismissedAnnouncementsKey[] = "dismissed_announcements";

// The live, not hidden announcements, one strip each, stacked; nothing when there are none.
class AnnouncementBar : public reactive::ConsumerWidget {
public:
  explicit AnnouncementBar(reactive::Container& container, QWidget* parent = nullptr);
  // The identifiers of the strips shown now, in order.
  QStringList shownIds() const;

protected:
  void build(reactive::WidgetRef& ref) override;
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;

private:
  void placeStrips();
  QVBoxLayout* column_;
  QList<QWidget*> strips_;
  QStringList ids_;
};

}  // namespace dm
