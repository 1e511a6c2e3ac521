// The pending sales' files and the JSON form of a queued sale.

#include "offline/sale_files.h"

#include "data/json_read.h"
#include "dm/test/async.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

using namespace dm;

namespace {

// The largest the process has been, in kilobytes.
long peakMemoryKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct SaleFilesTest : ::testing::Test {
  QTemporaryDir dir;
  std::unique_ptr<SaleFiles> files = createSaleFiles(dir.path());
  QString outbox(const QString& name = {}) const { return QDir(dir.filePath("outbox")).filePath(name); }
  void write(const QString& name, const QByteArray& bytes) {
    QDir().mkpath(outbox());
    QFile f(outbox(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
};

}  // namespace

TEST_F(SaleFilesTest, TextsComeBackUnderTheirSafeNamesAndDamagedFilesAreToldApart) {
  test::run(files->put("3f2b8c1e-5a47-4d0b-9c2e-7a1d6e4f8b01", R"({"a":1})"));
  test::run(files->put("a b{c}", R"({"b":2})"));
  write("x.json", "{");                 // not JSON
  write("half.json.tmp", "{\"c\":");    // an unfinished write
  write("notes.txt", "{}");
  QDir().mkpath(outbox("sub.json"));    // a folder is not a record
  const SaleFileListing all = test::run(files->all());
  ASSERT_EQ(all.records.size(), 2u);
  EXPECT_EQ(all.records.at("3f2b8c1e-5a47-4d0b-9c2e-7a1d6e4f8b01"), Json::parse(R"({"a":1})"));
  EXPECT_EQ(all.records.at("a_b_c_"), Json::parse(R"({"b":2})"));
  EXPECT_EQ(all.damaged, QStringList{"x"});
  EXPECT_TRUE(QFile::exists(outbox("x.json")));  // never deleted by the store
  EXPECT_FALSE(QFile::exists(outbox("a_b_c_.json.tmp")));

  test::run(files->remove("a b{c}"));
  test::run(files->remove("never-written"));
  write("a_b_c_.json.tmp", "left over");
  test::run(files->put("a b{c}", "{}"));  // a left-over temporary file is replaced
  EXPECT_EQ(test::run(files->all()).records.at("a_b_c_"), Json::object());
}

// Files a crash, a bad disk or a stranger left in the folder: each is named as damaged and left
// where it is, and one far larger than any sale is refused by its size, never read whole.
TEST_F(SaleFilesTest, DamagedAndHugeFilesAreNamedAndLeftAlone) {
  test::run(files->put("good", R"({"client_id":"good"})"));
  const std::pair<const char*, QByteArray> damaged[] = {
      {"truncated", R"({"client_id":"t","params":{"p_lin)"},
      {"random", QByteArray::fromHex("8f13c4e2a90b7d5561ee02")},
      {"empty", {}},
      {"nested", QByteArray(100'000, '[') + QByteArray(100'000, ']')},
      {"trailing", R"({"client_id":"x"} {"client_id":"y"})"},
  };
  for (const auto& [name, bytes] : damaged) write(QString::fromLatin1(name) + ".json", bytes);
  // 300 MB that take no room: the file system keeps the hole.
  {
    QFile huge(outbox("huge.json"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(300LL * 1024 * 1024));
  }
  const long peakBefore = peakMemoryKb();
  const SaleFileListing all = test::run(files->all());
  // Reading the hole would have taken 300 MB at once.
  EXPECT_LT(peakMemoryKb() - peakBefore, 64 * 1024);
  EXPECT_EQ(all.records.size(), 1u);
  QStringList names = all.damaged;
  names.sort();
  EXPECT_EQ(names, (QStringList{"empty", "huge", "nested", "random", "trailing", "truncated"}));
  for (const QString& name : names) EXPECT_TRUE(QFile::exists(outbox(name + ".json"))) << name.toStdString();
  EXPECT_EQ(QFileInfo(outbox("huge.json")).size(), 300LL * 1024 * 1024);
  EXPECT_EQ(QFileInfo(files->location()).absoluteFilePath(), QFileInfo(dir.filePath("outbox")).absoluteFilePath());
}

TEST_F(SaleFilesTest, AWriteThatCannotBeRenamedFailsAndLeavesTheTargetAlone) {
  QDir().mkpath(outbox("blocked.json/inside"));  // a folder where the file should go
  EXPECT_ANY_THROW(test::run(files->put("blocked", "{}")));
  EXPECT_TRUE(QFileInfo(outbox("blocked.json")).isDir());
}

TEST(PendingSaleJson, ReadingRules) {
  const QDateTime now = QDateTime::currentDateTime();
  const Json full = Json::parse(R"({"client_id": "c1", "params": {"p_number": 4}, "doc": {"invoice_no": "INV-B1-T1-000004",
    "total": 12.5}, "created_at": "2026-01-02T10:11:12.345", "tenant_id": "t", "user_id": null, "status": "failed",
    "error": "insufficient_stock"})");
  const PendingSale s = PendingSale::fromJson(full, now);
  EXPECT_EQ(s.invoiceNo(), "INV-B1-T1-000004");
  EXPECT_DOUBLE_EQ(s.total(), 12.5);
  EXPECT_EQ(s.createdAt.toString(Qt::ISODateWithMs), "2026-01-02T10:11:12.345");
  EXPECT_TRUE(s.sendableBy(QStringLiteral("anyone")));
  // Written back: the same keys in the same order.
  EXPECT_EQ(s.toJson().dump(), full.dump());

  const struct {
    const char* json;
    bool rejected;
    const char* status;
    bool createdNow;
  } cases[] = {
      {R"({"client_id": "c", "params": {}, "doc": {}})", false, "pending", true},
      {R"({"client_id": "c", "params": {}, "doc": {}, "created_at": "not a date", "status": null})", false, "pending", true},
      {R"({"client_id": "c", "params": [], "doc": {}})", true, "", false},
      {R"({"client_id": 7, "params": {}, "doc": {}})", true, "", false},
      {R"({"params": {}, "doc": {}})", true, "", false},
      {R"({"client_id": "c", "params": {}, "doc": {}, "user_id": 3})", true, "", false},
      {R"({"client_id": "c", "params": {}, "doc": {}, "status": true})", true, "", false},
  };
  for (const auto& c : cases) {
    const Json j = Json::parse(c.json);
    if (c.rejected) {
      EXPECT_THROW(PendingSale::fromJson(j, now), TypeError) << c.json;
      continue;
    }
    const PendingSale r = PendingSale::fromJson(j, now);
    EXPECT_EQ(r.status, c.status) << c.json;
    EXPECT_EQ(r.createdAt == now, c.createdNow) << c.json;
  }
}
