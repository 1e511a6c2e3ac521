// The e-invoicing console's rules without a window: the worker's sign of life, the units a
// branch shows, the counters, certificate facts, the outage text and the XML export's ZIP.

#include "core/format.h"
#include "dm/test/async.h"
#include "ui/settings/zatca_dialogs.h"
#include "ui/settings/zatca_rules.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>

namespace dm {
namespace {

// Calls the console's rule functions directly with small hand-written JSON values and compares
// what they return. Rules that depend on age or expiry take the current time as an argument, and
// this fixed UTC instant is passed in, so results don't change with the machine's clock. The last
// test goes further: it writes the archive to a temporary file and has Python unpack it, so
// python3 must be on the path. Its output is then compared line by line with the expected file
// names and index rows.
const QDateTime kNow(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc());

Json seenAgo(qint64 seconds, bool onDemand) {
  return Json{{"worker_seen_at", str(kNow.addSecs(-seconds).toString(Qt::ISODate))}, {"worker_on_demand", onDemand}};
}

TEST(ZatcaRules, TheWorkerIsAliveOnlyWhileItsSignOfLifeIsFresh) {
  // A permanently running worker is alive at 90 seconds and dead at 150. One started on demand may
  // be silent far longer: 3 hours still counts as alive, 5 hours doesn't.
  EXPECT_TRUE(workerAlive(seenAgo(90, false), kNow));
  EXPECT_FALSE(workerAlive(seenAgo(150, false), kNow));
  EXPECT_TRUE(workerAlive(seenAgo(3 * 3600, true), kNow));
  EXPECT_FALSE(workerAlive(seenAgo(5 * 3600, true), kNow));
  // A missing or unreadable time counts as dead, not as an error.
  EXPECT_FALSE(workerAlive(Json::object(), kNow));
  EXPECT_FALSE(workerAlive(Json{{"worker_seen_at", "yesterday"}}, kNow));
}

TEST(ZatcaRules, ABranchShowsTheCloudUnitOfItsEnvironmentAndItsActiveTills) {
  const Json branch = Json::parse(R"({"units": [
    {"id": "s", "kind": "cloud", "environment": "sandbox", "status": "active"},
    {"id": "p", "kind": "cloud", "environment": "production", "status": "onboarding"},
    {"id": "d1", "kind": "device", "environment": "production", "status": "active"},
    {"id": "d2", "kind": "device", "environment": "sandbox", "status": "active"},
    {"id": "d3", "kind": "device", "environment": "production", "status": "failed"}]})");
  EXPECT_EQ(cloudUnitOf(branch, QStringLiteral("production"))->value("id", ""), "p");
  EXPECT_EQ(cloudUnitOf(branch, QStringLiteral("simulation"))->value("id", ""), "s");  // none there: the first
  EXPECT_FALSE(cloudUnitOf(Json::object(), QStringLiteral("production")));
  // Of five units one is left: s and p are cloud units, d2 belongs to the sandbox and d3 has
  // failed.
  const std::vector<Json> tills = deviceUnitsOf(branch, QStringLiteral("production"));
  ASSERT_EQ(tills.size(), 1u);
  EXPECT_EQ(tills[0]["id"], "d1");
  DeviceUnit saved;
  saved.unitId = "d1";
  saved.environment = "production";
  EXPECT_TRUE(thisTillReady(saved, QStringLiteral("production"), tills));
  saved.environment = "sandbox";  // a sandbox unit while the store is in production
  EXPECT_FALSE(thisTillReady(saved, QStringLiteral("production"), tills));
  // Unit p is still onboarding, which makes the whole overview busy. An active unit is busy too
  // while its renewal is requested, but a failed renewal is over and must not keep the page
  // refreshing.
  EXPECT_TRUE(anyUnitBusy(Json{{"branches", Json::array({branch})}}));
  EXPECT_TRUE(anyUnitBusy(Json::parse(R"({"branches": [{"units": [{"status": "active", "renew_status": "requested"}]}]})")));
  EXPECT_FALSE(anyUnitBusy(Json::parse(R"({"branches": [{"units": [{"status": "active", "renew_status": "failed"}]}]})")));
}

TEST(ZatcaRules, CountersProblemsAndCertificateFacts) {
  // Fractions are cut, so 5.9 becomes 5. Rejected adds the failed documents, 2 + 1 = 3, and null
  // counts as 0.
  const DocCounters c = docCounters(Json::parse(R"({"reported": 5.9, "rejected": 2, "failed": 1, "overdue": null})"));
  EXPECT_EQ(c.reported, 5);
  EXPECT_EQ(c.rejected, 3);
  EXPECT_EQ(c.overdue, 0);
  // Errors come before warnings, one per line. A missing code leaves its place empty but keeps the
  // colon.
  EXPECT_EQ(problemMessages(Json::parse(R"({"errors": [{"code": "E1", "message": "bad"}], "warnings": [{"message": "w"}]})")),
            "E1: bad\n: w");
  EXPECT_EQ(problemMessages(Json::parse(R"({"errors": []})")), "");
  // Dereferences the result at once, so it may be used just with dates that parse. The unreadable
  // date at the end calls certificateFacts directly.
  const auto facts = [](qint64 secondsLeft, const char* renew = nullptr) {
    Json unit{{"cert_not_after", str(kNow.addSecs(secondsLeft).toString(Qt::ISODate))}};
    if (renew) unit["renew_status"] = renew;
    return *certificateFacts(unit, kNow);
  };
  // Days are rounded down: 29 days and 23 hours give 29, and one hour gives 0 without being
  // expired. At 40 days the end is too far off for a countdown, so there is no value.
  EXPECT_EQ(facts(29 * 86400 + 23 * 3600).daysLeft, 29);
  EXPECT_EQ(facts(3600).daysLeft, 0);
  EXPECT_FALSE(facts(40 * 86400).daysLeft);
  const CertificateFacts ended = facts(-60, "working");
  EXPECT_TRUE(ended.expired);
  EXPECT_FALSE(ended.daysLeft);
  EXPECT_TRUE(ended.renewing);
  EXPECT_TRUE(facts(86400 * 90, "failed").renewFailed);
  EXPECT_FALSE(certificateFacts(Json{{"cert_not_after", "soon"}}, kNow));
}

TEST(ZatcaRules, TheOutageTextNamesTheSellerUnitsAndDocuments) {
  // The expected times, such as 09:30, are in 24-hour form, so the setting is fixed first.
  setUse24h(true);
  const Json draft = Json::parse(R"({"seller": {"name": "أسواق النخلة", "vat_number": "310123456700003"},
    "units": [{"branch": "الفرع الرئيسي", "branch_code": "B1", "kind": "device", "device_code": "T1",
               "common_name": "EGS-B1-T1", "serial_number": "1-DUNMORA|2-app|3-x"},
              {"branch": "العليا", "branch_code": "B2", "kind": "cloud", "common_name": "EGS-B2"}],
    "documents": {"count": 0}})");
  const QDateTime started(QDate(2026, 3, 1), QTime(9, 30));
  const QString notify = incidentText(draft, "notify", started, QStringLiteral("انقطاع الإنترنت"), "  ", started);
  const QStringList lines = notify.split('\n');
  // An exact count catches a line added or dropped, such as one for the blank description passed
  // above.
  ASSERT_EQ(lines.size(), 11);
  EXPECT_EQ(lines[0], QStringLiteral("إشعار عطل في الفوترة الإلكترونية"));
  // The draft has no registration number, yet the label stays with nothing after it.
  EXPECT_EQ(lines[3], QStringLiteral("السجل التجاري: "));
  EXPECT_EQ(lines[5], QStringLiteral("- الفرع الرئيسي (B1) · كاشير T1 · EGS-B1-T1 · 1-DUNMORA|2-app|3-x"));
  // A cloud unit has no device code, so the till part is left out. The missing serial number still
  // leaves its separator.
  EXPECT_EQ(lines[6], QStringLiteral("- العليا (B2) · EGS-B2 · "));
  EXPECT_EQ(lines[7], QStringLiteral("بداية العطل: 2026-03-01 09:30"));
  EXPECT_EQ(lines[9], QStringLiteral("المستندات المتأثرة: لا يوجد مستند متأخر حتى الآن"));
  Json late = draft;
  late["documents"] = Json::parse(R"({"count": 3, "first_invoice": "INV-1", "last_invoice": "INV-3"})");
  // One hour after 09:30 gives the 10:30 expected at the end. The description is passed with
  // spaces around it and must appear trimmed.
  const QString close = incidentText(late, "close", started, QStringLiteral("سبب"), QStringLiteral(" وصف "), started.addSecs(3600));
  EXPECT_TRUE(close.startsWith(QStringLiteral("إشعار انتهاء عطل")));
  EXPECT_TRUE(close.contains(QStringLiteral("\nالوصف: وصف\n")));
  EXPECT_TRUE(close.contains(QStringLiteral("المستندات المتأثرة: 3 مستند، من INV-1 إلى INV-3")));
  EXPECT_TRUE(close.endsWith(QStringLiteral("انتهاء العطل: 2026-03-01 10:30\nسنُصدر المستندات المتأخرة ونرسلها للهيئة فورًا بتاريخ معاملاتها.")));
}

TEST(ZatcaRules, CodesKeepOnlyDigitsAndRangesStayWithin400Days) {
  EXPECT_EQ(otpDigits(QStringLiteral("12a3 4")), "1234");
  // The seventh digit is dropped and the script is kept. Turning the code into ASCII isn't this
  // function's job.
  EXPECT_EQ(otpDigits(QStringLiteral("١٢٣٤٥٦٧")), QStringLiteral("١٢٣٤٥٦"));
  // The limit is inclusive: 400 days apart is allowed, 401 is not.
  EXPECT_TRUE(archiveRangeAllowed(QDate(2025, 1, 1), QDate(2025, 1, 1).addDays(400)));
  EXPECT_FALSE(archiveRangeAllowed(QDate(2025, 1, 1), QDate(2025, 1, 1).addDays(401)));
}

// Holds the fields the archive's file name is built from: the seller's number, issue date, issue
// time and invoice ID.
QString invoiceXml(const char* id) {
  return QStringLiteral(
             "<Invoice><cbc:ProfileID>reporting:1.0</cbc:ProfileID><cbc:ID>%1</cbc:ID><cbc:IssueDate>2026-01-02</cbc:IssueDate>"
             "<cbc:IssueTime>10:11:12</cbc:IssueTime><cac:AccountingSupplierParty><cac:Party><cac:PartyTaxScheme>"
             "<cbc:CompanyID>399999999900003</cbc:CompanyID></cac:PartyTaxScheme></cac:Party></cac:AccountingSupplierParty>"
             "</Invoice>")
      .arg(QString::fromLatin1(id));
}

TEST(ZatcaRules, TheServerArchiveZipNamesEachInvoiceOnceAndIndexesIt) {
  // Three rows share one XML, so their names collide. The first keeps the base name, the second
  // adds its icv (_8), and the third, also with icv 8, needs a further _2. The fourth XML has no
  // such fields, so its name comes from invoice_no with dots and slashes turned into dashes. The
  // last two have no XML and get neither a file nor an index row.
  const std::vector<Json> rows = {
      Json{{"xml", str(invoiceXml("A-1"))}, {"invoice_no", "A-1"}, {"kind", "invoice"}, {"icv", 7}, {"cleared", false},
           {"branch_code", "B1"}, {"status", "reported"}},
      Json{{"xml", str(invoiceXml("A-1"))}, {"invoice_no", "A-1, again"}, {"icv", 8}, {"cleared", true}},
      Json{{"xml", str(invoiceXml("A-1"))}, {"invoice_no", "A-1 \"third\""}, {"icv", 8}},
      Json{{"xml", "<not-an-invoice/>"}, {"invoice_no", "../etc/passwd"}},
      Json{{"xml", ""}, {"invoice_no", "skipped"}},
      Json{{"invoice_no", "no xml"}},
  };
  QTemporaryDir tmp;
  QFile zip(tmp.filePath("a.zip"));
  ASSERT_TRUE(zip.open(QIODevice::WriteOnly));
  zip.write(buildZatcaArchive(rows));
  // Closing flushes the data to disk before Python opens the file.
  zip.close();
  QProcess py;
  // Prints the entry names, then the index rows joined with bars. The index must start with a
  // UTF-8 byte order mark; if it doesn't, the assert ends the script and the line count below
  // fails with Python's message.
  py.start("python3", {"-c",
                       "import zipfile,csv,io,sys\n"
                       "z=zipfile.ZipFile(sys.argv[1])\n"
                       "print('|'.join(z.namelist()))\n"
                       "raw=z.read('index.csv'); assert raw.startswith(b'\\xef\\xbb\\xbf')\n"
                       "for r in csv.reader(io.StringIO(raw[3:].decode(),newline='')): print('|'.join(r))\n",
                       zip.fileName()});
  ASSERT_TRUE(py.waitForFinished(20000));
  const QStringList out = QString::fromUtf8(py.readAllStandardOutput()).trimmed().split('\n');
  // One line of names, the header and four rows make six.
  ASSERT_EQ(out.size(), 6) << py.readAllStandardError().toStdString();
  const QString base = QStringLiteral("399999999900003_20260102T101112_A-1");
  EXPECT_EQ(out[0], base + ".xml|" + base + "_8.xml|" + base + "_8_2.xml|---etc-passwd.xml|index.csv");
  EXPECT_EQ(out[1], "file|invoice_no|kind|invoice_type|issued_at|branch|status|cleared|icv|uuid|invoice_hash");
  EXPECT_EQ(out[2], base + ".xml|A-1|invoice|||B1|reported|false|7||");
  // Commas and quotes in an invoice number must survive the CSV round trip. Absent values stay
  // empty, so a missing cleared flag differs from false.
  EXPECT_EQ(out[3], base + "_8.xml|A-1, again||||||true|8||");
  EXPECT_EQ(out[4], base + "_8_2.xml|A-1 \"third\"|||||||8||");
}

}  // namespace
}  // namespace dm
