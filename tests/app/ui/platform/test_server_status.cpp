// The server and usage cards' figures at their edges: staleness, the disk colour and percentage,
// the free allowance, the forecast's history and growth thresholds, until(), the service,
// backup and worker pills, and sizes in units of 1,024.
#include "ui/platform/server_status.h"

#include <gtest/gtest.h>

namespace dm {
namespace {

using detail::kGiB;
using detail::kMiB;

// Handed to the calls as the present moment, so an age is exactly the offset a test subtracts,
// whatever the clock says.
const QDateTime kNow(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
const L10n kEn(false);

// Milliseconds are kept because the backup test steps one millisecond over its limit, which whole
// seconds would lose.
std::string iso(const QDateTime& t) { return t.toUTC().toString(Qt::ISODateWithMs).toStdString(); }

// A reading whose latest report was `age` ago, over a disk of `total` with `used`.
Json reading(qint64 ageMs, double total, double used, double volume = 50 * kGiB) {
  return Json{{"database_bytes", 1.5 * kGiB},
              {"stores", 12},
              {"server",
               {{"taken_at", iso(kNow.addMSecs(-ageMs))},
                {"volume_bytes", volume},
                {"disk_total", total},
                {"disk_used", used}}}};
}

TEST(ServerFigures, SizesInUnitsOf1024) {
  // GB starts at 1 GiB and MB is the smallest unit, so zero reads "0.0MB". Small figures such as
  // 1.5 and 3.2 keep a decimal, while 12 and 512 print whole.
  EXPECT_EQ(detail::size(1.5 * kGiB), "1.5GB");
  EXPECT_EQ(detail::size(12 * kGiB), "12GB");
  EXPECT_EQ(detail::size(0), "0.0MB");
  EXPECT_EQ(detail::size(512 * kMiB), "512MB");
  EXPECT_EQ(detail::size(3.2 * kMiB), "3.2MB");
  EXPECT_EQ(detail::size(kMiB), "1.0MB");
}

TEST(ServerFigures, TheCardsEdgeCases) {
  struct Case {
    const char* what;
    Json reading;
    // A function per case, since the cases look at different fields of the view.
    std::function<void(const detail::ServerView&)> check;
  };
  const Case cases[] = {
      {"15 minutes old is fresh", reading(15 * 60'000, 100 * kGiB, 10 * kGiB),
       [](const auto& v) { EXPECT_FALSE(v.stale); }},
      {"16 minutes old is stale", reading(16 * 60'000, 100 * kGiB, 10 * kGiB),
       [](const auto& v) {
         // An assertion that stops the check here, because the next line dereferences the
         // optional.
         ASSERT_TRUE(v.stale);
         EXPECT_TRUE(v.stale->contains("16 minutes ago"));
       }},
      {"0.0999 keeps one decimal", reading(0, 10000, 999),
       [](const auto& v) {
         // The ratio, not the rounded text, decides the decimals: 0.0999 is still under 0.1, so
         // 9.99 is rounded with one decimal to "10.0%", while exactly 0.1 prints "10%".
         EXPECT_EQ(v.percent, "10.0%");
         EXPECT_EQ(v.tone, Tone::Good);
       }},
      {"0.1 has none", reading(0, 10000, 1000), [](const auto& v) { EXPECT_EQ(v.percent, "10%"); }},
      {"7.5%", reading(0, 1000, 75), [](const auto& v) { EXPECT_EQ(v.percent, "7.5%"); }},
      {"0.6999 is green", reading(0, 10000, 6999), [](const auto& v) { EXPECT_EQ(v.tone, Tone::Good); }},
      {"0.7 is amber", reading(0, 100, 70), [](const auto& v) { EXPECT_EQ(v.tone, Tone::Warning); }},
      {"0.8499 is amber", reading(0, 10000, 8499), [](const auto& v) { EXPECT_EQ(v.tone, Tone::Warning); }},
      {"0.85 is red", reading(0, 100, 85), [](const auto& v) { EXPECT_EQ(v.tone, Tone::Bad); }},
      {"a disk of total 0 is 0.0% green", reading(0, 0, 5 * kGiB),
       [](const auto& v) {
         // A total of zero must not be divided by, even with 5 GiB reported as used; the ratio is
         // set to 0, which also keeps the colour green.
         EXPECT_EQ(v.percent, "0.0%");
         EXPECT_EQ(v.ratio, 0);
         EXPECT_EQ(v.tone, Tone::Good);
       }},
      {"more used than total is full", reading(0, 10, 20), [](const auto& v) { EXPECT_EQ(v.percent, "100%"); }},
      {"disk line in GB with one decimal", reading(0, 48.4 * kGiB, 14.2 * kGiB),
       [](const auto& v) { EXPECT_EQ(v.disk, "Disk: 14.2GB used of 48.4GB"); }},
      {"a 250 GiB volume leaves no free room", reading(0, 100 * kGiB, 10 * kGiB, 250 * kGiB),
       [](const auto& v) {
         // 250 is past the allowance of 200, so the remainder is held at 0 and not shown as -50.
         EXPECT_TRUE(v.freeLine.contains("The server disk is 250GB")) << v.freeLine.toStdString();
         EXPECT_TRUE(v.freeLine.contains("so 0GB more")) << v.freeLine.toStdString();
       }},
      {"a 49.5 GiB volume reads 50 and leaves 150", reading(0, 100 * kGiB, 10 * kGiB, 49.5 * kGiB),
       [](const auto& v) {
         // The two printed figures add up to 200: 49.5 is shown as 50 and leaves 150, although the
         // unrounded remainder is 150.5.
         EXPECT_TRUE(v.freeLine.contains("disk is 50GB")) << v.freeLine.toStdString();
         EXPECT_TRUE(v.freeLine.contains("so 150GB more")) << v.freeLine.toStdString();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.check(detail::serverView(c.reading, kNow, kEn));
  }
}

TEST(ServerFigures, ForecastNeedsThreeDaysAndAMebibyteADay) {
  // The earliest report `history` before the latest, the disk `growth` bytes a day bigger since.
  const auto growthText = [](qint64 historyMs, double growthPerDay, double total = 100 * kGiB,
                             double volume = 50 * kGiB) {
    const double used = 20 * kGiB;
    Json r = reading(0, total, used, volume);
    // Whole minutes first, then days of 1,440 minutes, so three days is exactly 3.0 and the
    // threshold cases below are not blurred by a fraction.
    const double days = double(historyMs / 60'000) / 1440.0;
    // The first disk figure is worked back from the wanted rate: 10 MiB a day over 3 days puts it
    // 30 MiB below the latest, and serverView() has to find the 10 again.
    r["server_first"] = {{"taken_at", iso(kNow.addMSecs(-historyMs))}, {"disk_used", used - growthPerDay * days}};
    return detail::serverView(r, kNow, kEn).growth;
  };
  const qint64 day = 86'400'000;
  // An hour short of three days gives no forecast even at a clear 10 MiB a day, and the age of the
  // readings is cut down to 2 days.
  EXPECT_TRUE(growthText(2 * day + 23 * 3'600'000, 10 * kMiB).startsWith("Three days of readings"));
  EXPECT_TRUE(growthText(2 * day + 23 * 3'600'000, 10 * kMiB).contains("began 2 days ago"));
  EXPECT_TRUE(growthText(3 * day, 10 * kMiB).startsWith("Growing about 10MB a day"));
  // One byte a day under a mebibyte counts as no growth.
  EXPECT_EQ(growthText(3 * day, 1'048'575), "No real growth so far, so nothing fills up or gets billed any time soon.");
  // A shrinking disk gets the same sentence; a negative rate must never reach the division that
  // gives the days left.
  EXPECT_EQ(growthText(3 * day, -5 * kMiB).left(14), "No real growth");
  // The limit itself, 1,048,576 bytes a day, already counts as growth.
  const QString atThreshold = growthText(3 * day, 1'048'576);
  EXPECT_TRUE(atThreshold.startsWith("Growing about 1.0MB a day")) << atThreshold.toStdString();
  // 80 GiB free on the disk at 1 GiB a day: 80 days; the billing point adds the 150 GiB left of
  // the allowance; a volume 50 GiB past it only counts the disk's free space less those 50.
  const QString forecast = growthText(10 * day, kGiB);
  // Months are 30 days with the remainder dropped: 80 days reads as 2 months, and 80 + 150 = 230
  // days as 7.
  EXPECT_TRUE(forecast.contains("fills in 2 months")) << forecast.toStdString();
  EXPECT_TRUE(forecast.contains("start in 7 months")) << forecast.toStdString();
  const QString over = growthText(10 * day, kGiB, 100 * kGiB, 250 * kGiB);
  // 80 GiB free less the 50 already past the allowance leaves 30 GiB, so 30 days, which stays in
  // days because months begin at 60.
  EXPECT_TRUE(over.contains("start in 30 days")) << over.toStdString();

  // No report time: taken now, no stale notice, and readings "began just now".
  Json bare{{"server", {{"disk_total", 10}, {"disk_used", 1}}}};
  const detail::ServerView v = detail::serverView(bare, kNow, kEn);
  EXPECT_FALSE(v.stale);
  EXPECT_TRUE(v.growth.endsWith("Readings began just now.")) << v.growth.toStdString();
}

TEST(ServerFigures, UntilRoundsUpAndCapsAtFiftyYears) {
  // Arguments are the bytes left and the bytes added a day. Nothing left, or less than nothing,
  // still reads as one day, never as zero or a negative time.
  EXPECT_EQ(detail::until(kEn, 0, kMiB), "1 day");
  EXPECT_EQ(detail::until(kEn, -10 * kGiB, kMiB), "1 day");
  // One byte more than a day's growth needs part of a second day, and that part counts as a whole
  // one.
  EXPECT_EQ(detail::until(kEn, kMiB + 1, kMiB), "2 days");
  // 18'250 is 50 years of 365 days, the last value worded exactly; 20'000 days is past it and gets
  // the capped wording.
  EXPECT_EQ(detail::until(kEn, 18'250 * kMiB, kMiB), "50 years");
  EXPECT_EQ(detail::until(kEn, 20'000 * kMiB, kMiB), "more than 50 years");
  EXPECT_EQ(detail::until(L10n(true), 20'000 * kMiB, kMiB), QString::fromUtf16(u"أكثر من 50 سنة"));
}

TEST(ServerFigures, ServiceBackupAndWorkerPills) {
  using detail::servicePill;
  EXPECT_EQ(servicePill("x", QStringLiteral("Up 3 hours (healthy)")).tone, Tone::Good);
  EXPECT_EQ(servicePill("x", QStringLiteral("Up 5 seconds (health: starting)")).tone, Tone::Warning);
  // "unhealthy" contains "healthy", so a plain search for that word would turn this pill green;
  // the text has to be told apart from the healthy one.
  EXPECT_EQ(servicePill("x", QStringLiteral("Up 2 days (unhealthy)")).tone, Tone::Bad);
  EXPECT_EQ(servicePill("x", QStringLiteral("Up 2 days (unhealthy)")).glyph, Icon::Error);
  EXPECT_EQ(servicePill("x", QStringLiteral("Exited (1) 4 minutes ago")).glyph, Icon::Close);
  EXPECT_EQ(servicePill("x", QStringLiteral("up 3 hours")).tone, Tone::Bad);  // "Up" as written
  // A service with no reported state is treated as down, not as unknown.
  EXPECT_EQ(servicePill("x", std::nullopt).tone, Tone::Bad);

  Json r = reading(0, 100, 10);
  r["server"]["containers"] = {{"supabase-db", "Up 3 hours (healthy)"},
                               {"supabase-auth", "Up 5 seconds (health: starting)"},
                               {"supabase-rest", 7},
                               {"dunmora-wa-gateway", "Up 2 days (unhealthy)"}};
  // Changes the shared reading in place, so the last backup time set stays in it until it is
  // erased further down.
  const auto backupAt = [&](qint64 ageMs) {
    r["server"]["backup_at"] = iso(kNow.addMSecs(-ageMs));
    return detail::serverView(r, kNow, kEn).pills;
  };
  const auto pills = backupAt(26 * 3'600'000);
  // Stops the test on a wrong count, since the lines below index up to 8.
  ASSERT_EQ(pills.size(), 9u);  // seven services, the backup, the worker
  // In the card's order: healthy, starting, then red for a state that is not text (the 7), two
  // absent services, the unhealthy gateway and one more absent service.
  const Tone services[] = {Tone::Good, Tone::Warning, Tone::Bad, Tone::Bad, Tone::Bad, Tone::Bad, Tone::Bad};
  const char* labels[] = {"Database",   "Sign-in",          "Data API",     "Photo storage",
                          "ZATCA link", "WhatsApp gateway", "HTTPS gateway"};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(pills[std::size_t(i)].tone, services[i]) << i;
    EXPECT_EQ(pills[std::size_t(i)].text, labels[i]) << i;
  }
  EXPECT_EQ(pills[7].tone, Tone::Good);  // 26 hours exactly
  EXPECT_EQ(pills[7].text, "Last backup: 1 day ago");
  // A millisecond past 26 hours turns amber only; red is kept for having no backup at all.
  EXPECT_EQ(backupAt(26 * 3'600'000 + 1)[7].tone, Tone::Warning);
  r["server"].erase("backup_at");
  EXPECT_EQ(detail::serverView(r, kNow, kEn).pills[7], (detail::PillSpec{"No backup yet", Tone::Bad, Icon::Backup}));

  // The reading has had no worker time so far, which is a warning and not a failure.
  EXPECT_EQ(pills[8], (detail::PillSpec{"The ZATCA service has not run yet", Tone::Warning, Icon::LongReceipt}));
  r["zatca_worker_seen_at"] = iso(kNow.addSecs(-15 * 60));
  // Exactly 15 minutes still counts as working; the limit is inclusive.
  EXPECT_EQ(detail::serverView(r, kNow, kEn).pills[8].tone, Tone::Good);
  EXPECT_EQ(detail::serverView(r, kNow, kEn).pills[8].text, "ZATCA service last worked: 15 minutes ago");
  // The worker's time as the server writes it, a microsecond past the 15 minutes.
  r["zatca_worker_seen_at"] =
      kNow.addSecs(-15 * 60 - 1).toUTC().toString("yyyy-MM-dd'T'hh:mm:ss").toStdString() + ".999999+00:00";
  // The text stands for 11:44:59.999999. Cut to milliseconds it is 1 ms past the limit and red;
  // rounded up it would be exactly 15 minutes and green.
  EXPECT_EQ(detail::serverView(r, kNow, kEn).pills[8].tone, Tone::Bad);
  r["zatca_worker_seen_at"] = 12345;  // not text: never seen
  EXPECT_EQ(detail::serverView(r, kNow, kEn).pills[8].tone, Tone::Warning);
}

TEST(ServerFigures, WaitingCardAndUsageBoxes) {
  const Json noServer{{"database_bytes", 3.2 * kMiB}, {"stores", 12}, {"invoices", "x"}, {"logo_bytes", "big"}};
  EXPECT_TRUE(detail::serverView(noServer, kNow, kEn).waiting);
  const auto boxes = detail::usageBoxes(noServer);
  ASSERT_EQ(boxes.size(), 5u);  // no backups box without a server report
  EXPECT_EQ(boxes[0].value, "3.2MB");
  EXPECT_EQ(boxes[1].value, "12");
  // A count that arrives as text is shown as it came, unlike a size, which needs a number.
  EXPECT_EQ(boxes[2].value, "x");
  EXPECT_EQ(boxes[3].value, "0.0MB");  // not a number: 0
  EXPECT_EQ(boxes[4].value, "0.0MB");

  Json withServer = reading(0, 100, 10);
  withServer["server"]["backups_bytes"] = 2.5 * kGiB;
  withServer.erase("stores");
  const auto six = detail::usageBoxes(withServer);
  ASSERT_EQ(six.size(), 6u);
  // A missing count reads 0, not an empty box.
  EXPECT_EQ(six[1].value, "0");
  // The backups box is added at the end, so the first five keep their positions with or without a
  // server report.
  EXPECT_EQ(six[5].labelKey, "srv_backups_size");
  EXPECT_EQ(six[5].value, "2.5GB");
}

}  // namespace
}  // namespace dm
