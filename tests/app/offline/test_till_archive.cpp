// The till's e-invoice archive: names, the append-only index, states and the export.

#include "offline/till_archive.h"

#include "core/failure.h"
#include "dm/clock.h"
#include "dm/test/async.h"
#include "offline/zip_export.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

using namespace dm;

namespace {

const QString kTenant = QStringLiteral("d0000001-0000-4000-8000-000000000001");

// A signed invoice as far as the archive reads it: seller VAT number, ID, issue date and time.
QString invoiceXml(const QString& id, const QString& extra = {}) {
  // The extra text goes in behind the fields that make up the name, so two calls with the same id
  // ask for the same name with different content.
  return QStringLiteral(
             "<Invoice><cbc:ProfileID>reporting:1.0</cbc:ProfileID><cbc:ID>%1</cbc:ID><cbc:IssueDate>2026-01-02</cbc:IssueDate>"
             "<cbc:IssueTime>10:11:12</cbc:IssueTime><cac:AccountingSupplierParty><cac:Party><cac:PartyTaxScheme>"
             "<cbc:CompanyID>399999999900003</cbc:CompanyID></cac:PartyTaxScheme></cac:Party></cac:AccountingSupplierParty>%2"
             "</Invoice>")
      .arg(id, extra);
}

// Each test has its own folder, and the helpers reach behind the archive to damage its files as a
// crash or a stranger might. dir must stay above archive, which is created from its path.
struct ArchiveTest : ::testing::Test {
  QTemporaryDir dir;
  ScopedFakeClock fake;
  std::shared_ptr<TillArchive> archive = createTillArchive(dir.path());
  QString folder(const QString& name = {}) const {
    return QDir(dir.filePath("zatca_archive/d0000001-0000-4000-8000-000000000001")).filePath(name);
  }
  QString keep(const QString& xml, std::optional<long long> icv = 1, const QString& no = "INV-1") {
    return test::run(archive->keep(kTenant, xml, icv, no));
  }
  // A missing index reads as empty, so the line counts below work without a separate check.
  QByteArray index() {
    QFile f(folder("index.jsonl"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // Adds the bytes as they are, with no line end, so that a caller can leave a line torn.
  void appendToIndex(const QByteArray& bytes) {
    QFile f(folder("index.jsonl"));
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(bytes);
  }
  void overwrite(const QString& name, const QByteArray& bytes) {
    QFile f(folder(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  std::vector<ArchivedDoc> list() { return test::run(archive->list(kTenant)); }
};

}  // namespace

// For a taken name the archive compares content: the same XML gets its old name back, other XML
// tries _2, then _3.
TEST_F(ArchiveTest, NamesComeFromTheXmlAndTakeASuffixOnlyForOtherContent) {
  const QString base = QStringLiteral("399999999900003_20260102T101112_INV-B1-T1-000046.xml");
  EXPECT_EQ(keep(invoiceXml("INV/B1:T1-000046")), base);  // "/" and ":" become "-"
  EXPECT_EQ(keep(invoiceXml("INV/B1:T1-000046")), base);   // kept once
  EXPECT_EQ(keep(invoiceXml("INV/B1:T1-000046", "<x/>")), base.chopped(4) + "_2.xml");
  EXPECT_EQ(keep(invoiceXml("INV/B1:T1-000046", "<y/>")), base.chopped(4) + "_3.xml");
  // The content of _2 is found again although _3 exists, so no fourth file is made.
  EXPECT_EQ(keep(invoiceXml("INV/B1:T1-000046", "<x/>")), base.chopped(4) + "_2.xml");
  // Five calls, three different contents: a repeated invoice adds neither a file nor an index
  // line.
  EXPECT_EQ(index().count('\n'), 3);
  EXPECT_EQ(QDir(folder()).entryList({"*.xml"}).size(), 3);
  try {
    keep(QStringLiteral("<Invoice/>"));
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "not_an_e_invoice");
  }
  // The XML is good here, so it is the tenant id, unfit for a folder name, that is refused.
  EXPECT_THROW(test::run(archive->keep(QStringLiteral("!!/.."), invoiceXml("A"), 1, "A")), std::invalid_argument);
}

TEST_F(ArchiveTest, ALostIndexLineIsWrittenAgainAndATornLastLineNeverSwallowsTheNext) {
  const QString a = keep(invoiceXml("A"), 1, "A");
  QFile::remove(folder("index.jsonl"));
  EXPECT_EQ(keep(invoiceXml("A"), 1, "A"), a);  // the file was there: only its line comes back
  EXPECT_EQ(index().count('\n'), 1);
  appendToIndex(R"({"name": "torn)");  // a crash cut this line short
  // The torn line has no line end, so the writer has to begin a new line first. Otherwise B's
  // entry would be glued to the torn text and both would be lost to the reader.
  const QString b = keep(invoiceXml("B"), 2, "B");
  const std::vector<ArchivedDoc> docs = list();
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[1].name, b);
  EXPECT_EQ(docs[1].icv, 2);
  EXPECT_EQ(docs[1].state, "ok");
}

// The index, not only the folder, decides whether a name is free. If a lost file's name were given
// to another invoice, the recorded digest would no longer fit it.
TEST_F(ArchiveTest, ANameRecordedWithAnotherDigestIsTakenEvenWhenItsFileIsGone) {
  const QString a = keep(invoiceXml("A"), 1, "A");
  QFile::remove(folder(a));
  // Another invoice with the same name: the lost file's name keeps pointing at what was recorded.
  EXPECT_EQ(keep(invoiceXml("A", "<other/>"), 1, "A"), a.chopped(4) + "_2.xml");
  // The invoice recorded under the name comes back to it.
  EXPECT_EQ(keep(invoiceXml("A"), 1, "A"), a);
  // One line for each name: bringing the first file back adds none, since its line with the same
  // digest is still there.
  EXPECT_EQ(index().count('\n'), 2);
  // The file was written again, so the entry is no longer missing.
  EXPECT_EQ(list()[0].state, "ok");
}

// A state comes from comparing the file on disk with the digest in its index line: the same is ok,
// different is altered, no file is missing.
TEST_F(ArchiveTest, TheListingTellsIntactAlteredAndMissingFilesAndSkipsDamagedLines) {
  const QString a = keep(invoiceXml("A"), 1, "A"), b = keep(invoiceXml("B"), std::nullopt, "B,\"x\"");
  const QString c = keep(invoiceXml("C"), 3, "C");
  overwrite(b, "changed");
  QFile::remove(folder(c));
  // Blank lines, text that is not JSON and JSON that is not an object must not end the listing.
  appendToIndex("\n  \nnot json\n[1]\n");
  // Repeats the first name with a digest that cannot match. If the later line won, the intact file
  // would be listed as altered.
  appendToIndex(QStringLiteral(R"({"name": "%1", "invoice_no": "dup", "sha256": "0"})").arg(a).toUtf8() + "\n");
  appendToIndex(R"({"name": "late.xml", "invoice_no": "L", "sha256": "0", "saved_at": "never"})" "\n");
  const std::vector<ArchivedDoc> docs = list();
  // Three kept invoices and late.xml; the repeated name is not counted again.
  ASSERT_EQ(docs.size(), 4u);
  EXPECT_EQ(docs[0].invoiceNo, "A");  // the first line of a name wins
  EXPECT_EQ(docs[0].state, "ok");
  EXPECT_EQ(docs[1].state, "altered");
  EXPECT_FALSE(docs[1].icv);
  EXPECT_EQ(docs[2].state, "missing");
  // A time that cannot be read becomes the epoch, and the entry is still listed.
  EXPECT_EQ(docs[3].savedAt.toUTC(), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
  // read() takes a bare file name: one with a path in it, with either kind of slash, gives
  // nothing.
  EXPECT_FALSE(test::run(archive->read(kTenant, "../index.jsonl")));
  EXPECT_FALSE(test::run(archive->read(kTenant, "a/b.xml")));
  EXPECT_FALSE(test::run(archive->read(kTenant, "a\\b.xml")));
}

// An altered file is still shipped and marked as such in the index, while a missing one appears
// only in the index. So two files go out for three entries.
TEST_F(ArchiveTest, TheExportShipsPresentFilesAndAnIndexThatOtherToolsRead) {
  const QString a = keep(invoiceXml("A"), 1, "A"), b = keep(invoiceXml("B"), 2, "B,\"2\"");
  const QString c = keep(invoiceXml("C"), 3, "C\nline");
  overwrite(b, "changed");
  QFile::remove(folder(c));
  const TillArchiveExport out = test::run(exportTillArchive(archive, kTenant));
  EXPECT_EQ(out.files, 2);
  EXPECT_EQ(out.altered, 1);
  EXPECT_EQ(out.missing, 1);
  QTemporaryDir tmp;
  QFile zip(tmp.filePath("a.zip"));
  ASSERT_TRUE(zip.open(QIODevice::WriteOnly));
  zip.write(out.zip);
  zip.close();
  // Python's zipfile and csv, and sha256sum, read what the till wrote.
  const QString script = QStringLiteral(
      "import zipfile,csv,io,sys,hashlib\n"
      "z=zipfile.ZipFile(sys.argv[1])\n"
      "print('|'.join(i.filename+':'+str(i.compress_type) for i in z.infolist()))\n"
      "raw=z.read('index.csv')\n"
      "assert raw.startswith(b'\\xef\\xbb\\xbf') and b'\\r\\n' in raw\n"
      "rows=list(csv.reader(io.StringIO(raw[3:].decode('utf-8'),newline='')))\n"
      "print(rows[0]); [print(r[1].replace('\\n','\\\\n')+'|'+r[5]) for r in rows[1:]]\n"
      "z.extract(z.infolist()[0],sys.argv[2]); print(rows[1][3])\n");
  // The script prints the ZIP's entries, the CSV header, one line for each of the three rows and
  // last the digest recorded for the first file, which gives the six lines asked for below.
  QProcess py;
  py.start("python3", {"-c", script, zip.fileName(), tmp.path()});
  ASSERT_TRUE(py.waitForFinished(20000));
  const QStringList lines = QString::fromUtf8(py.readAllStandardOutput()).split('\n');
  ASSERT_GE(lines.size(), 6) << py.readAllStandardError().toStdString();
  EXPECT_EQ(lines[0], a + ":8|" + b + ":8|index.csv:8");  // deflate
  EXPECT_EQ(lines[1], "['file', 'invoice_no', 'icv', 'sha256', 'saved_at', 'state']");
  EXPECT_EQ(lines[2], "A|ok");
  EXPECT_EQ(lines[3], "B,\"2\"|altered");
  // The script writes the line break inside the field as \n, so this row stays on one line of its
  // output.
  EXPECT_EQ(lines[4], "C\\nline|missing");
  QProcess sum;
  sum.start("sha256sum", {QDir(tmp.path()).filePath(a)});
  ASSERT_TRUE(sum.waitForFinished(10000));
  // sha256sum prints 64 hex digits before the file name. They must equal the digest column, which
  // ties the extracted file to its index row.
  EXPECT_EQ(sum.readAllStandardOutput().left(64), lines[5].toLatin1());
}

// A file or an index line far larger than the till ever writes is damage: it is never read whole,
// the file is altered and stays out of the ZIP, and the line is counted as unreadable.
TEST_F(ArchiveTest, AFileOrALineFarTooLargeIsNeverReadWhole) {
  const QString a = keep(invoiceXml("A"), 1, "A"), b = keep(invoiceXml("B"), 2, "B");
  {
    QFile huge(folder(b));
    // ReadWrite does not empty the file, so it still begins with the real invoice and only its
    // size gives it away.
    ASSERT_TRUE(huge.open(QIODevice::ReadWrite));
    ASSERT_TRUE(huge.resize(300LL * 1024 * 1024));  // a hole: no room on the disk
  }
  appendToIndex(QByteArray(200'000, 'x') + "\n");
  rusage before{}, after{};
  // ru_maxrss is a peak that never falls, so the difference covers the listing, the export and the
  // keep below together.
  getrusage(RUSAGE_SELF, &before);
  const std::vector<ArchivedDoc> docs = list();
  const TillArchiveExport out = test::run(exportTillArchive(archive, kTenant));
  EXPECT_EQ(keep(invoiceXml("B"), 2, "B"), b.chopped(4) + "_2.xml");  // the name is taken by other content
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);  // kilobytes
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0].state, "ok");
  EXPECT_EQ(docs[1].state, "altered");
  EXPECT_EQ(out.files, 1);
  // Counted as altered but, unlike a small altered file, not shipped: files stays at 1.
  EXPECT_EQ(out.altered, 1);
  EXPECT_EQ(out.missing, 0);
  const TillArchiveDamage damage = test::run(findTillArchiveDamage(dir.path()));
  EXPECT_EQ(damage.unreadable, 1);
  EXPECT_EQ(QFileInfo(damage.folder).absoluteFilePath(), QFileInfo(dir.filePath("zatca_archive")).absoluteFilePath());
  // A folder that does not exist has no damage and is no error.
  EXPECT_EQ(test::run(findTillArchiveDamage(dir.filePath("nothing here"))).unreadable, 0);
}

// An empty archive still gives a ZIP, with nothing counted. The rest checks the CSV quoting: a
// field with a comma, a quote or a carriage return is put in quotes, and quotes inside it are
// doubled.
TEST_F(ArchiveTest, AnEmptyArchiveExportsOnlyItsIndexHeader) {
  const TillArchiveExport out = test::run(exportTillArchive(archive, kTenant));
  EXPECT_EQ(out.files + out.altered + out.missing, 0);
  EXPECT_FALSE(out.zip.isEmpty());
  EXPECT_EQ(csvField("plain"), "plain");
  EXPECT_EQ(csvField("a,b"), "\"a,b\"");
  EXPECT_EQ(csvField("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(csvField("a\rb"), "\"a\rb\"");
}
