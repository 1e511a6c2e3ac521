// Durations and ages in words, both languages: the unit thresholds, the Arabic number forms and
// the "just now" of an age under a minute or in the future.
#include "ui/platform/platform_wording.h"

#include <gtest/gtest.h>

namespace dm {
namespace {

// Milliseconds, the unit span() takes; 64 bits are needed because the 18'250 days below come to
// about 1.58e12 of them.
constexpr std::int64_t kS = 1000, kM = 60 * kS, kH = 60 * kM, kD = 24 * kH;

// Months begin at 60 days and years at 730, and a remainder is dropped, not rounded: 119 minutes
// is 1 hour, 100 days over 30 is 3 months, 729 over 30 is 24.
TEST(PlatformWording, SpanPicksTheUnitAndTheNumberForm) {
  struct Case {
    std::int64_t ms;
    const char* en;
    // One and two have words of their own and carry no digit; 3 to 10 take the plural and 11
    // upwards a singular form, which is why 10 and 11 days are both listed.
    const char16_t* ar;
  };
  const Case cases[] = {
      {0, "1 minute", u"دقيقة"},  // never below one minute
      {90 * kS, "1 minute", u"دقيقة"},
      {2 * kM, "2 minutes", u"دقيقتين"},
      {59 * kM, "59 minutes", u"59 دقيقة"},
      {119 * kM, "1 hour", u"ساعة"},
      {3 * kH, "3 hours", u"3 ساعات"},
      {23 * kH + 59 * kM, "23 hours", u"23 ساعة"},
      {kD, "1 day", u"يوم"},
      {2 * kD, "2 days", u"يومين"},
      {3 * kD, "3 days", u"3 أيام"},
      {10 * kD, "10 days", u"10 أيام"},
      {11 * kD, "11 days", u"11 يومًا"},
      {59 * kD, "59 days", u"59 يومًا"},
      {60 * kD, "2 months", u"شهرين"},
      {100 * kD, "3 months", u"3 أشهر"},
      {729 * kD, "24 months", u"24 شهرًا"},
      {730 * kD, "2 years", u"سنتين"},
      {365 * 11 * kD, "11 years", u"11 سنة"},
      {18'250 * kD, "50 years", u"50 سنة"},
      {-3 * kD, "3 days", u"3 أيام"},  // the sign is dropped
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::span(L10n(false), c.ms), QString::fromLatin1(c.en)) << c.ms;
    EXPECT_EQ(detail::span(L10n(true), c.ms), QString::fromUtf16(c.ar)) << c.ms;
  }
}

TEST(PlatformWording, AgoNeedsAWholeMinuteAndReadsTheFutureAsNow) {
  const QDateTime now(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);
  EXPECT_EQ(detail::ago(L10n(false), now.addSecs(-30), now), "just now");
  // One millisecond short of the minute. span() alone would word this as "1 minute", so ago() has
  // to judge the minute itself.
  EXPECT_EQ(detail::ago(L10n(false), now.addMSecs(-59'999), now), "just now");
  EXPECT_EQ(detail::ago(L10n(false), now.addSecs(-60), now), "1 minute ago");
  EXPECT_EQ(detail::ago(L10n(false), now.addSecs(3600), now), "just now");
  // 400 days is 13 months of 30 days with 10 left over, still short of the 730 where years begin.
  EXPECT_EQ(detail::ago(L10n(false), now.addDays(-400), now), "13 months ago");
  EXPECT_EQ(detail::ago(L10n(true), now.addSecs(-3 * 3600), now), QString::fromUtf16(u"قبل 3 ساعات"));
  EXPECT_EQ(detail::ago(L10n(true), now.addSecs(3600), now), QString::fromUtf16(u"الآن"));
}

}  // namespace
}  // namespace dm
