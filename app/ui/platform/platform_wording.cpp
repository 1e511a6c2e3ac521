/*
 * Puts a duration into words as one count and one unit, cut down to whole units and never mixing
 * two. Ages take the same path: the time between two instants is measured, and from one full
 * minute on its wording is set into a translated phrase.
 */
#include "ui/platform/platform_wording.h"

#include <algorithm>
#include <array>

namespace dm::detail {
namespace {

// The values index both word tables below, so the order here and in the two tables must stay the
// same.
enum Unit { Minute, Hour, Day, Month, Year };

struct ArabicForms {
  const char16_t* one;
  const char16_t* two;
  const char16_t* few;   // 3 to 10
  const char16_t* many;  // above 10
};

constexpr std::array<ArabicForms, 5> kArabic{{
    {u"دقيقة", u"دقيقتين", u"دقائق", u"دقيقة"},
    {u"ساعة", u"ساعتين", u"ساعات", u"ساعة"},
    {u"يوم", u"يومين", u"أيام", u"يومًا"},
    {u"شهر", u"شهرين", u"أشهر", u"شهرًا"},
    {u"سنة", u"سنتين", u"سنوات", u"سنة"},
}};

constexpr std::array<const char*, 5> kEnglish{"minute", "hour", "day", "month", "year"};

QString words(const L10n& l, long long count, Unit unit) {
  if (l.ar()) {
    const ArabicForms& f = kArabic[unit];
    if (count == 1) return QString::fromUtf16(f.one);
    if (count == 2) return QString::fromUtf16(f.two);
    return QString::number(count) + u' ' + QString::fromUtf16(count <= 10 ? f.few : f.many);
  }
  QString out = QString::number(count) + u' ' + QLatin1String(kEnglish[unit]);
  if (count != 1) out += u's';
  return out;
}

}  // namespace

QString span(const L10n& l, std::int64_t ms) {
  const long long minutes = ms / 60'000 < 0 ? -(ms / 60'000) : ms / 60'000;
  if (minutes < 60) return words(l, std::max(minutes, 1LL), Minute);
  if (minutes < 1440) return words(l, minutes / 60, Hour);
  const long long days = ms / 86'400'000 < 0 ? -(ms / 86'400'000) : ms / 86'400'000;
  if (days < 60) return words(l, days, Day);
  // Months and years start at a count of two: 60 days gives 2 months, 729 days gives 24 months and
  // 730 days gives 2 years.
  if (days < 730) return words(l, days / 30, Month);
  return words(l, days / 365, Year);
}

QString ago(const L10n& l, const QDateTime& instant, const QDateTime& now) {
  const std::int64_t ms = instant.msecsTo(now);
  if (ms >= 60'000) return l.t(QStringLiteral("pd_ago"), {{QStringLiteral("t"), span(l, ms)}});
  return l.t(QStringLiteral("pd_now"));
}

}  // namespace dm::detail
