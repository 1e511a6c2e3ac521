#pragma once

// The rules of the announcements screen and its dialog, without a window: an announcement's
// state at a moment, the dialog's starting end, the end of a picked day, and the title check.

#include "data/models.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

namespace dm {

enum class AnnouncementState { Live, Scheduled, Ended };

inline constexpr std::int64_t kDefaultRunMs = 604'800'000;  // 7 days
inline constexpr int kEndPickDays = 365;
inline constexpr int kTitleMax = 120;
inline constexpr int kBodyMax = 1000;

namespace detail {

// Ended once its end is not after now (even when it has not started), else scheduled while its
// start is after now, else live.
AnnouncementState announcementState(const Announcement& a, const QDateTime& now);
// The end a dialog starts with: the announcement's own, else now plus 7 days.
QDateTime defaultEnd(const QDateTime& now);
std::optional<QDateTime> startingEnd(const std::optional<Announcement>& a, const QDateTime& now);
// A day picked in the date picker ends at 23:59 local time.
QDateTime pickedEnd(const QDate& day);
// The days the picker offers: today to 365 days from now, local.
QDate firstPickDay(const QDateTime& now);
QDate lastPickDay(const QDateTime& now);
// "required" unless the trimmed title has at least 2 characters.
std::optional<QString> titleProblem(const QString& title);

}  // namespace detail
}  // namespace dm
