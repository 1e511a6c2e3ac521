/*
 * Checks how amounts, dates, phone numbers and identifiers are turned into text and read back,
 * mostly through tables of input and expected output. The rounding cases tie round2, centsOf, n2
 * and sameAmount together, so that a stored, counted and printed amount cannot drift apart. The
 * date test changes the 24-hour setting and the current language, which are shared by the whole
 * process, and sets them to 12-hour and Arabic before it ends.
 */
#include "core/format.h"
#include "core/l10n.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cmath>
#include <iomanip>

using namespace dm;

TEST(Format, AmountsPrintWithGroupingAndTwoDecimals) {
  // Halves round away from zero on both sides, and a carry can open a new group: 999.995 becomes
  // 1,000.00.
  const std::vector<std::pair<double, const char*>> cases = {
      {1234.5, "1,234.50"},  {0, "0.00"},           {-0.5, "-0.50"},      {1234567.891, "1,234,567.89"},
      {-1234.5, "-1,234.50"}, {999.995, "1,000.00"}, {0.005, "0.01"},      {-0.005, "-0.01"},
      {100, "100.00"},        {1000, "1,000.00"},    {12.344, "12.34"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(n2(v), QString::fromUtf8(text)) << v;
}

TEST(Format, TypedAmounts) {
  // The Arabic decimal separator is read as a point and the Latin comma is skipped as grouping.
  // The whole text has to be a number, so "12abc" gives nothing rather than 12, and NaN and
  // Infinity are refused although number parsers often accept them.
  const std::vector<std::pair<QString, std::optional<double>>> cases = {
      {QStringLiteral("١٢٣٫٥"), 123.5},
      {"1,234.50", 1234.5},
      {" 7 ", 7.0},
      {"", std::nullopt},
      {QStringLiteral("12٬5"), std::nullopt},   // Arabic thousands separator is not read
      {QStringLiteral("۱۲۳"), std::nullopt},    // Extended Arabic-Indic digits are not read
      {"abc", std::nullopt},
      {"12abc", std::nullopt},
      {"NaN", std::nullopt},
      {"Infinity", std::nullopt},
      {"-5.25", -5.25},
      {".5", 0.5},
  };
  for (const auto& [text, expected] : cases) {
    const auto got = parseAmount(text);
    // Stops the test on a mismatch, so that the expected value is not read below when there is
    // none.
    ASSERT_EQ(got.has_value(), expected.has_value()) << text.toStdString();
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *expected) << text.toStdString();
    }
  }
}

TEST(Format, DatesAndTimes) {
  const QDateTime d(QDate(2025, 3, 7), QTime(21, 30));
  EXPECT_EQ(fmtDate(d), "2025-03-07");
  EXPECT_EQ(two(5), "05");
  // The width of two is a minimum; longer numbers are not cut.
  EXPECT_EQ(two(123), "123");

  struct Case {
    QTime t;
    bool ar;
    std::optional<bool> h24;
    QString expected;
  };
  // In the 12-hour form hours 0 and 12 both show as 12, and 21 becomes 9 without a leading zero.
  // The 24-hour form pads, as in 07:05, and has no mark, so the language makes no difference to
  // it.
  const std::vector<Case> cases = {
      {QTime(0, 0), false, false, "12:00 AM"},   {QTime(12, 30), false, false, "12:30 PM"},
      {QTime(0, 0), false, true, "00:00"},       {QTime(7, 5), true, true, "07:05"},
      {QTime(0, 5), true, false, QStringLiteral("12:05 ص")}, {QTime(12, 0), true, false, QStringLiteral("12:00 م")},
      {QTime(21, 30), true, false, QStringLiteral("9:30 م")}, {QTime(21, 30), false, false, "9:30 PM"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmtTime(QDateTime(QDate(2025, 1, 1), c.t), c.ar, c.h24), c.expected);

  // The store's setting decides the form; the 12-hour mark is in the screens' language unless
  // a caller names one, so that no Arabic word stands in an English screen.
  setUse24h(false);
  // No language has been set in this test yet, so this line relies on Arabic being the current
  // one.
  EXPECT_EQ(fmtDateTime(d), QStringLiteral("2025-03-07 9:30 م"));
  Language::instance().set(QStringLiteral("en"));
  EXPECT_EQ(fmtDateTime(d), QStringLiteral("2025-03-07 9:30 PM"));
  EXPECT_EQ(fmtTime(d), QStringLiteral("9:30 PM"));
  // The argument asks for the Arabic mark although the screens are in English at this point.
  EXPECT_EQ(fmtDateTime(d, true), QStringLiteral("2025-03-07 9:30 م"));
  // On screen the whole runs in its language's direction, isolated from the line around it.
  EXPECT_EQ(shownDateTime(d), QChar(0x2066) + QStringLiteral("2025-03-07 9:30 PM") + QChar(0x2069));
  Language::instance().set(QStringLiteral("ar"));
  EXPECT_EQ(shownTime(d), QChar(0x2067) + QStringLiteral("9:30 م") + QChar(0x2069));
  setUse24h(true);
  EXPECT_EQ(fmtDateTime(d), QStringLiteral("2025-03-07 21:30"));
  setUse24h(false);

  // One minute apart but on two dates, then almost a whole day apart on one date: the date
  // decides, not the distance.
  EXPECT_FALSE(sameDay(QDateTime(QDate(2025, 1, 1), QTime(23, 59)), QDateTime(QDate(2025, 1, 2), QTime(0, 0))));
  EXPECT_TRUE(sameDay(QDateTime(QDate(2025, 1, 1), QTime(0, 0)), QDateTime(QDate(2025, 1, 1), QTime(23, 59))));
}

TEST(Format, UuidV4) {
  // The fixed 4 is the version digit, and the group after it starts with 8, 9, a or b, the
  // variant.
  static const QRegularExpression shape(
      QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
  QSet<QString> seen;
  for (int i = 0; i < 200; ++i) {
    const QString u = uuidV4();
    EXPECT_TRUE(shape.match(u).hasMatch()) << u.toStdString();
    seen.insert(u);
  }
  // The set drops duplicates, so one repeated identifier would bring the size below 200.
  EXPECT_EQ(seen.size(), 200);
}

TEST(Format, WhatsAppPhone) {
  // A Saudi mobile number ends up as 966 and nine digits, whether it was typed with a leading 0,
  // with 00 or + before the country code, or with a 0 left after it, as in 9660551234567. Eight
  // digits are too few and sixteen too many.
  const std::vector<std::pair<QString, std::optional<QString>>> cases = {
      {"0551234567", "966551234567"},
      {"551234567", "966551234567"},
      {"+966 55 123 4567", "966551234567"},
      {"00966551234567", "966551234567"},
      {"9660551234567", "966551234567"},
      {QStringLiteral("٠٥٥١٢٣٤٥٦٧"), "966551234567"},
      {"(055) 123-4567", "966551234567"},
      {"0112345678", "0112345678"},  // a 10-digit number that is not a mobile stays as typed
      {"12345678", std::nullopt},
      {"1234567890123456", std::nullopt},
      {QStringLiteral("۰۵۵۱۲۳۴۵۶۷"), std::nullopt},  // Extended Arabic-Indic digits are dropped
      {"+44 20 7946 0958", "442079460958"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(waPhone(text), expected) << text.toStdString();
}

// Amounts round as the decimals they stand for, the way the backend's exact numerics do.
TEST(Format, Round2RoundsTheDecimalValue) {
  // Most of these decimals have no exact double: 0.285 * 100 comes out as 28.499999999999996,
  // which simple rounding would turn into 0.28. The allowance for this must stay tiny, since
  // 12.344999999999 still has to give 12.34.
  const std::vector<std::pair<double, double>> cases = {
      {0.285, 0.29},       {-0.285, -0.29},          {1.005, 1.01},   {2.675, 2.68},
      {1.004999, 1.00},    {0.125, 0.13},            {0.1 + 0.2, 0.30}, {1000000000.005, 1000000000.01},
      {1.90 * 0.15, 0.29}, {-1.005, -1.01},          {0.004, 0.0},    {0.005, 0.01},
      {-0.0049, 0.0},      {12.344999999999, 12.34}, {99.995, 100.0}, {0, 0},
  };
  for (const auto& [v, expected] : cases) {
    EXPECT_EQ(round2(v), expected) << std::setprecision(17) << v;
    // The printed amount and the cents agree with the rounding.
    EXPECT_EQ(centsOf(v), std::llround(expected * 100)) << v;
    // Comparing the text also catches a stray sign: -0.0049 has to print like 0.0, without a
    // minus.
    EXPECT_EQ(n2(v), n2(expected)) << v;
    EXPECT_TRUE(sameAmount(round2(v), expected));
  }
  EXPECT_FALSE(sameAmount(round2(0.285), 0.28));
  EXPECT_EQ(n2(0.285), "0.29");
  EXPECT_EQ(n2(-2.675), "-2.68");
  EXPECT_FALSE(centsOf(std::nan("")).has_value());
  // NaN passes through round2 while centsOf gives nothing for it. It never equals itself, hence
  // isnan.
  EXPECT_TRUE(std::isnan(round2(std::nan(""))));
}
