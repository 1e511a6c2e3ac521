// Announcements without a window: the state at a moment (ended before scheduled before live),
// the dialog's starting end, a picked day's end in local time and in UTC, and the title check.
#include "data/api.h"
#include "ui/platform/announcements_state.h"

#include <gtest/gtest.h>

#include <ctime>

namespace dm {
namespace {

const QDateTime kNow(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

Announcement at(std::optional<qint64> startOffsetS, std::optional<qint64> endOffsetS) {
  Announcement a;
  a.id = a.title = QStringLiteral("a");
  a.startsAt = startOffsetS ? kNow.addSecs(*startOffsetS) : kNow;
  if (endOffsetS) a.endsAt = kNow.addSecs(*endOffsetS);
  return a;
}

TEST(AnnouncementRules, StateEndedBeforeScheduledBeforeLive) {
  using S = AnnouncementState;
  EXPECT_EQ(detail::announcementState(at(-60, std::nullopt), kNow), S::Live);
  EXPECT_EQ(detail::announcementState(at(0, 60), kNow), S::Live);
  EXPECT_EQ(detail::announcementState(at(-60, 0), kNow), S::Ended);     // an end equal to now
  EXPECT_EQ(detail::announcementState(at(3600, -60), kNow), S::Ended);  // not started, already over
  EXPECT_EQ(detail::announcementState(at(3600, 7200), kNow), S::Scheduled);
  EXPECT_EQ(detail::announcementState(at(3600, std::nullopt), kNow), S::Scheduled);
}

TEST(AnnouncementRules, DialogEndStartsAWeekAheadUnlessTheAnnouncementHasOne) {
  const QDateTime week = kNow.addSecs(604'800);
  EXPECT_EQ(detail::startingEnd(std::nullopt, kNow), week);
  EXPECT_EQ(detail::startingEnd(at(-60, std::nullopt), kNow), week);  // editing one without an end
  EXPECT_EQ(detail::startingEnd(at(-60, 3600), kNow), kNow.addSecs(3600));
  EXPECT_EQ(detail::firstPickDay(kNow), kNow.toLocalTime().date());
  EXPECT_EQ(detail::lastPickDay(kNow), kNow.addDays(365).toLocalTime().date());
}

TEST(AnnouncementRules, TitleNeedsTwoCharactersAfterTrimming) {
  EXPECT_EQ(detail::titleProblem(QStringLiteral("  a  ")), "required");
  EXPECT_EQ(detail::titleProblem(QString()), "required");
  EXPECT_EQ(detail::titleProblem(QStringLiteral(" ab ")), std::nullopt);
}

// A picked day ends at 23:59 where the operator is, and goes to the backend in UTC.
TEST(AnnouncementRules, APickedDayEndsAt2359LocalAndIsSentInUtc) {
  const QByteArray previous = qgetenv("TZ");
  qputenv("TZ", "Asia/Riyadh");
  tzset();
  const QDateTime end = detail::pickedEnd(QDate(2026, 12, 20));
  EXPECT_EQ(end.time(), QTime(23, 59));
  EXPECT_EQ(isoUtc(end).left(19), "2026-12-20T20:59:00");
  EXPECT_TRUE(isoUtc(end).endsWith(u'Z')) << isoUtc(end).toStdString();
  if (previous.isNull())
    qunsetenv("TZ");
  else
    qputenv("TZ", previous);
  tzset();
}

}  // namespace
}  // namespace dm
