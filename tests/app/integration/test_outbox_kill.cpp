// The outbox survives a power cut at every durable write: a child process runs the till against
// an out-of-process development backend and is killed (SIGKILL) at one moment of its writes,
// then started again until nothing is left to send. Whatever the moment, the backend ends with
// each sale once, the till's numbers unique, each counter of the unit once and every invoice
// chained to the one before, the archive indexing each file once, and no sale file left.

#include "dm/json.h"
#include "dm/test/async.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <map>
#include <set>

namespace dm {
namespace {

QString bin(const QString& name) {
  const QString tests = qEnvironmentVariable("DUNMORA_BINARY_DIR") + "/tests/bin/" + name;
  return QFile::exists(tests) ? tests : qEnvironmentVariable("DUNMORA_BINARY_DIR") + "/bin/" + name;
}

// The development backend in a process of its own.
struct Backend {
  QProcess process;
  QString url;
  int port = 0;
  Backend() {
    process.start(bin("dunmora_dev_backend"), {"--port", "0"});
    EXPECT_TRUE(test::waitUntil([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }));
    const QString line = QString::fromUtf8(process.readLine()).trimmed();
    url = QRegularExpression("(http://\\S+)").match(line).captured(1);
    port = url.section(':', -1).toInt();
  }
  ~Backend() {
    process.terminate();
    process.waitForFinished(5000);
  }
  Json table(const std::string& name) {
    httplib::Client c("127.0.0.1", port);
    const auto r = c.Get("/__dev/table/" + name);
    return r && r->status == 200 ? parseJson(r->body) : Json::array();
  }
  void script(const Json& spec) {
    httplib::Client c("127.0.0.1", port);
    c.Post("/__dev/script", spec.dump(), "application/json");
  }
};

struct Step {
  const char* point;
  int hit;
  bool refuseFirst = false;  // the backend refuses the next sale once (a failure is recorded)
};

void PrintTo(const Step& s, std::ostream* os) { *os << s.point << "#" << s.hit; }

class OutboxKill : public ::testing::TestWithParam<std::vector<Step>> {
protected:
  Backend backend;
  QTemporaryDir dir;

  // Runs the child; gives whether it was killed.
  bool runChild(QStringList args, QString* out = nullptr) {
    QProcess child;
    child.start(bin("outbox_kill_child"), QStringList{"--backend", backend.url, "--folder", dir.path()} + args);
    EXPECT_TRUE(child.waitForFinished(60000)) << args.join(' ').toStdString();
    if (out) *out = QString::fromUtf8(child.readAllStandardOutput());
    const bool killed = child.exitStatus() == QProcess::CrashExit;
    if (!killed) {
      EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    }
    return killed;
  }
  QStringList saleFiles() {
    return QDir(dir.filePath("support/outbox")).entryList({"*.json"}, QDir::Files);
  }
};

TEST_P(OutboxKill, EverySaleReachesTheBackendOnceWhereverThePowerFails) {
  ASSERT_FALSE(backend.url.isEmpty());
  QString out;
  ASSERT_FALSE(runChild({"--setup"}, &out));
  ASSERT_TRUE(out.startsWith("unit ")) << out.toStdString();
  const std::string unitId = out.mid(5).trimmed().toStdString();
  int killed = 0;
  for (const Step& step : GetParam()) {
    if (step.refuseFirst)
      backend.script(Json{{"procedure", "create_sale"}, {"error", {{"status", 400}, {"code", "P0001"}, {"message", "insufficient_stock"}}}});
    killed += runChild({"--sell", "2", "--kill-at", step.point, "--hit", QString::number(step.hit)});
    // Started again until nothing is left to send.
    for (int run = 0; run < 4 && !saleFiles().isEmpty(); ++run) runChild({"--retry"});
    EXPECT_TRUE(saleFiles().isEmpty()) << step.point << " " << step.hit << ": " << saleFiles().join(' ').toStdString();
  }
  EXPECT_EQ(killed, int(GetParam().size()));  // every moment was reached

  // The backend: each sale once, numbers unique, each counter once, the chain unbroken.
  std::vector<Json> mine;
  for (const Json& inv : backend.table("invoices"))
    if (inv["zatca"].is_object() && inv["zatca"].value("unit_id", "") == unitId) mine.push_back(inv);
  ASSERT_FALSE(mine.empty());
  std::set<std::string> clients;
  std::set<std::int64_t> numbers;
  std::map<std::int64_t, Json> byIcv;
  for (const Json& inv : mine) {
    EXPECT_TRUE(clients.insert(inv["client_id"].get<std::string>()).second) << "sold twice: " << inv["client_id"];
    EXPECT_TRUE(numbers.insert(inv["device_seq"].get<std::int64_t>()).second) << "number used twice: " << inv["device_seq"];
    EXPECT_TRUE(byIcv.emplace(inv["zatca"]["icv"].get<std::int64_t>(), inv["zatca"]).second) << "counter used twice";
  }
  std::int64_t expected = 1;
  std::string previous = "NWZlY2ViNjZmZmM4NmYzOGQ5NTI3ODZjNmQ2OTZjNzljMmRiYzIzOWRkNGU5MWI0NjcyOWQ3M2EyN2ZiNTdlOQ==";
  for (const auto& [icv, z] : byIcv) {
    EXPECT_EQ(icv, expected++) << "a counter is missing";
    EXPECT_EQ(z["previous_hash"], previous) << "the chain breaks at " << icv;
    previous = z["invoice_hash"].get<std::string>();
  }

  // The archive: every sent invoice's file once in the index; no file kept twice.
  QFile index(dir.filePath("support/zatca_archive/d0000051-0000-4000-8000-000000000001/index.jsonl"));
  ASSERT_TRUE(index.open(QIODevice::ReadOnly));
  std::set<std::string> names, digests;
  for (const QByteArray& line : index.readAll().split('\n')) {
    const Json j = parseJsonOrDiscarded(line.trimmed());
    if (j.is_discarded() || !j.is_object()) continue;  // a line a crash cut short
    EXPECT_TRUE(names.insert(j["name"].get<std::string>()).second) << "indexed twice: " << j["name"];
    digests.insert(j["sha256"].get<std::string>());
  }
  EXPECT_EQ(names.size(), mine.size());
  EXPECT_EQ(digests.size(), mine.size());
}

INSTANTIATE_TEST_SUITE_P(
    Writes, OutboxKill,
    ::testing::Values(
        std::vector<Step>{{"till.written", 1}, {"sale.tmp", 1}, {"sale.tmp", 2}, {"sale.rename", 1}, {"sale.readback", 2}},
        std::vector<Step>{{"archive.tmp", 1}, {"archive.rename", 2}, {"archive.readback", 1}, {"archive.index", 1},
                          {"archive.index", 2}, {"archive.indexed", 2}},
        std::vector<Step>{{"unit.write", 1}, {"unit.written", 2}, {"commit.answer", 1}, {"commit.answer", 2},
                          {"commit.kept", 1}, {"commit.removed", 2}, {"failure.rewrite", 1, true}}),
    [](const auto& info) { return std::string("Group") + std::to_string(info.index); });

}  // namespace
}  // namespace dm
