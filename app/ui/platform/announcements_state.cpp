/*
 * Plain functions of their arguments: the moment is passed in as `now`, so rows checked against
 * one `now` are judged alike.
 */
#include "ui/platform/announcements_state.h"

namespace dm::detail {

AnnouncementState announcementState(const Announcement& a, const QDateTime& now) {
  if (a.endsAt && *a.endsAt <= now) return AnnouncementState::Ended;
  if (a.startsAt > now) return AnnouncementState::Scheduled;
  return AnnouncementState::Live;
}

QDateTime defaultEnd(const QDateTime& now) { return now.addMSecs(kDefaultRunMs).toLocalTime(); }

std::optional<QDateTime> startingEnd(const std::optional<Announcement>& a, const QDateTime& now) {
  // An existing announcement without an end falls through too and starts with the default, like a
  // new one.
  if (a && a->endsAt) return a->endsAt;
  return defaultEnd(now);
}

QDateTime pickedEnd(const QDate& day) { return QDateTime(day, QTime(23, 59), Qt::LocalTime); }

QDate firstPickDay(const QDateTime& now) { return now.toLocalTime().date(); }

QDate lastPickDay(const QDateTime& now) { return now.addSecs(qint64(kEndPickDays) * 86'400).toLocalTime().date(); }

std::optional<QString> titleProblem(const QString& title) {
  // Only the outer spaces go: " a " counts as 1 and is refused, "a b" counts as 3.
  if (title.trimmed().size() < 2) return QStringLiteral("required");
  return std::nullopt;
}

}  // namespace dm::detail
