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

TEST_F(OutboxLoad, MarkOnlineTurnsTheOutboxOnlineAndStartsNoPassWithoutPendingSales) {
  OutboxNotifier& o = loadedOutbox();
  LocalStore::online().set(false);
  o.markOnline();
  EXPECT_TRUE(LocalStore::online().value());
  EXPECT_TRUE(o.current().online);
  EXPECT_FALSE(o.current().syncing);
}
