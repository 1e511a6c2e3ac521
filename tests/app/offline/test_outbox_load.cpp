// The outbox's load at start: sale files, damaged ones, and the queue an earlier version kept in
// the preferences.

#include "offline_fixture.h"

using namespace dm;
using test::OfflineFixture;

using OutboxLoad = OfflineFixture;

namespace {

Json saleJson(const QString& id, const char* created) {
  PendingSale s;
  s.clientId = id;
  s.params = Json{{"p_client_id", str(id)}};
  s.doc = Json{{"invoice_no", str("INV-" + id)}};
  s.createdAt = QDateTime::fromString(QString::fromLatin1(created), Qt::ISODate);
  return s.toJson();
}

}  // namespace

TEST_F(OutboxLoad, FilesAndTheEarlierQueueBecomeOneListAndABadElementNoLongerBlocksIt) {
  const auto files = createSaleFiles(support());
  test::run(files->put("a", bytes(saleJson("a", "2026-01-02T10:00:00"))));
  test::run(files->put("c", bytes(saleJson("c", "2026-01-02T08:00:00"))));
  test::run(files->put("broken", R"({"client_id": "broken", "params": []})"));  // not a sale: left on disk
  const Json bad = Json{{"client_id", 42}};
  test::run(LocalStore::putJson("outbox", Json::array({saleJson("a", "2026-01-01T00:00:00"), saleJson("b", "2026-01-02T09:00:00"), bad})));
  const OutboxState& s = loadedOutbox().current();
  ASSERT_EQ(s.items.size(), 3u);
  // Sorted by their time: c, b, a; "a" is taken once, from its file.
  EXPECT_EQ(s.items[0].clientId, "c");
  EXPECT_EQ(s.items[1].clientId, "b");
  EXPECT_EQ(s.items[2].clientId, "a");
  EXPECT_EQ(s.items[2].createdAt.date(), QDate(2026, 1, 2));
  // "b" now has its file; only the bad element stays under the key.
  EXPECT_EQ(test::run(files->all()).records.count("b"), 1u);
  EXPECT_EQ(LocalStore::getJson("outbox"), Json::array({bad}));
  EXPECT_TRUE(QFile::exists(support() + "/outbox/broken.json"));
  // With nobody signed in a pass does nothing, not even a clock refresh.
  test::run(outbox().sync());
  EXPECT_FALSE(outbox().current().syncing);
  EXPECT_FALSE(LocalStore::getJson("till_clock"));
}

// What cannot be read is told, with where it lies, and stays on disk untouched: sale files
// that are damaged or are not sales, and lines of the e-invoice archives' indexes.
TEST_F(OutboxLoad, UnreadableSalesAndArchiveLinesAreCountedWithTheirFolders) {
  const auto files = createSaleFiles(support());
  test::run(files->put("a", bytes(saleJson("a", "2026-01-02T10:00:00"))));
  const std::pair<const char*, QByteArray> damaged[] = {
      {"cut", R"({"client_id": "cut", "params": {)"}, {"wrong_type", R"([{"client_id": "x"}])"}, {"empty", {}}};
  for (const auto& [name, text] : damaged) {
    QFile f(support() + "/outbox/" + name + ".json");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
  for (const char* store : {"d0000001-0000-4000-8000-000000000001", "d0000002-0000-4000-8000-000000000001"}) {
    QDir().mkpath(support() + "/zatca_archive/" + store);
    QFile index(support() + "/zatca_archive/" + store + "/index.jsonl");
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    // Two good lines, a line that is not JSON, one that names no file, and one cut short.
    index.write(R"({"name": "a.xml", "sha256": "0"})" "\n" R"({"name": "b.xml"})" "\nnot json\n[1]\n" R"({"name": "c)");
  }
  const OutboxState& s = loadedOutbox().current();
  ASSERT_EQ(s.items.size(), 1u);
  EXPECT_EQ(s.unreadableSales, (QStringList{"cut", "empty", "wrong_type"}));
  EXPECT_EQ(QFileInfo(s.salesFolder).absoluteFilePath(), QFileInfo(support() + "/outbox").absoluteFilePath());
  EXPECT_EQ(s.unreadableArchive, 6);
  EXPECT_EQ(QFileInfo(s.archiveFolder).absoluteFilePath(), QFileInfo(support() + "/zatca_archive").absoluteFilePath());
  for (const auto& [name, text] : damaged) EXPECT_TRUE(QFile::exists(support() + "/outbox/" + name + ".json"));
}

// The provider builds the same outbox again after an invalidation: it reads its files again and
// tells its watchers, and a load of the earlier build still reading changes nothing.
TEST_F(OutboxLoad, AnOutboxBuiltAgainLoadsAndPublishesAgain) {
  // Watched, as the app shell watches it: an invalidation builds the same notifier again.
  OutboxState seen;
  auto watching = container->listen(outboxProvider, [&](const OutboxState& s) { seen = s; });
  ASSERT_TRUE(test::waitUntil([&] { return seen.loaded; }));
  const auto files = createSaleFiles(support());
  test::run(files->put("a", bytes(saleJson("a", "2026-01-02T10:00:00"))));
  container->invalidate(outboxProvider);
  container->invalidate(outboxProvider);
  ASSERT_TRUE(test::waitUntil([&] { return seen.loaded && seen.items.size() == 1; }));
  EXPECT_EQ(outbox().current().items.size(), 1u);
}

TEST_F(OutboxLoad, MarkOnlineTurnsTheOutboxOnlineAndStartsNoPassWithoutPendingSales) {
  OutboxNotifier& o = loadedOutbox();
  LocalStore::online().set(false);
  o.markOnline();
  EXPECT_TRUE(LocalStore::online().value());
  EXPECT_TRUE(o.current().online);
  EXPECT_FALSE(o.current().syncing);
}
