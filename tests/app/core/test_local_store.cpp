#include "core/local_store.h"

#include "core/failure.h"
#include "local_store_writer.h"

#include "dm/test/async.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <map>
#include <random>
#include <set>
#include <sys/resource.h>

using namespace dm;

namespace {

// A connection of the test's own, to see what the store's database holds apart from the store.
struct RawDatabase {
  QString name = QStringLiteral("test.raw");
  explicit RawDatabase(const QString& path) {
    auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    EXPECT_TRUE(db.open());
  }
  ~RawDatabase() {
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
  }
  std::optional<QByteArray> value(const QString& key) {
    QSqlQuery q(QSqlDatabase::database(name, false));
    q.prepare("SELECT value FROM preferences WHERE key = ?");
    q.addBindValue(key);
    if (!q.exec() || !q.next()) return std::nullopt;
    return q.value(0).toByteArray();
  }
  int rowsFrom(const QString& prefix) {
    QSqlQuery q(QSqlDatabase::database(name, false));
    q.prepare("SELECT count(*) FROM preferences WHERE substr(key, 1, ?) = ?");
    q.addBindValue(prefix.size());
    q.addBindValue(prefix);
    return q.exec() && q.next() ? q.value(0).toInt() : -1;
  }
  void put(const QString& key, const QByteArray& text) {
    QSqlQuery q(QSqlDatabase::database(name, false));
    q.exec("CREATE TABLE IF NOT EXISTS preferences(key TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL)");
    q.prepare("INSERT OR REPLACE INTO preferences(key, value) VALUES(?, ?)");
    q.addBindValue(key);
    q.addBindValue(text);
    EXPECT_TRUE(q.exec());
  }
};

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct StoreFixture : ::testing::Test {
  QTemporaryDir dir;
  QString file() const { return dir.filePath("prefs/preferences.db"); }
  QString oldFile() const { return dir.filePath("prefs/preferences.json"); }
  QStringList kept(const QString& pattern) const {
    return QDir(dir.filePath("prefs")).entryList({pattern}, QDir::Files, QDir::Name);
  }
  void SetUp() override { test::run(LocalStore::init(file())); }
  void TearDown() override {
    LocalStore::close();
    // Writers waiting for their commit go on in the next turn; let them finish.
    QCoreApplication::processEvents();
  }
  void reopen() {
    LocalStore::close();
    test::run(LocalStore::init(file()));
    ASSERT_TRUE(LocalStore::available());
  }
};

}  // namespace

TEST_F(StoreFixture, EveryJsonValueComesBackAsWrittenAfterAReopen) {
  const std::vector<Json> values = {true,
                                    false,
                                    nullptr,
                                    0,
                                    -17,
                                    18446744073709551615ull,
                                    2.5,
                                    -1e300,
                                    "",
                                    "abc",
                                    "نص عربي \"مقتبس\"\n",
                                    Json::array(),
                                    Json::object(),
                                    Json{{"v", nullptr}},
                                    Json{{"paper", "80mm"}, {"copies", 2}, {"logo", true}, {"margins", {1.5, 0}}}};
  for (size_t i = 0; i < values.size(); ++i) test::run(LocalStore::putJson(QString::number(i), values[i]));
  reopen();
  for (size_t i = 0; i < values.size(); ++i) {
    const auto back = LocalStore::getJson(QString::number(i));
    ASSERT_TRUE(back) << values[i].dump();
    EXPECT_EQ(*back, values[i]);
    EXPECT_EQ(back->dump(), values[i].dump());  // 2 stays 2, 2.0 stays 2.0
  }
  EXPECT_EQ(LocalStore::getJson("missing"), std::nullopt);
  test::run(LocalStore::remove("0"));
  reopen();
  EXPECT_EQ(LocalStore::getJson("0"), std::nullopt);
  EXPECT_EQ(LocalStore::getJson("1"), Json(false));
}

TEST_F(StoreFixture, PlainWritesOfOneTurnAreReadAtOnceAndCommittedTogetherInOrder) {
  RawDatabase raw(file());
  // Tasks not awaited: nothing has run the event loop yet.
  auto a = LocalStore::putJson("pos.cart.t.b", Json{{"lines", 1}});
  auto b = LocalStore::putJson("pos.cart.t.b", Json{{"lines", 2}});
  auto c = LocalStore::putJson("gone", 1);
  auto d = LocalStore::remove("gone");
  EXPECT_FALSE(a.isReady());
  EXPECT_EQ(LocalStore::getJson("pos.cart.t.b"), (Json{{"lines", 2}}));
  EXPECT_EQ(LocalStore::getJson("gone"), std::nullopt);
  EXPECT_EQ(raw.value("pos.cart.t.b"), std::nullopt);

  QCoreApplication::processEvents();  // the next turn commits them, all at once
  EXPECT_EQ(raw.value("pos.cart.t.b"), QByteArray(R"({"lines":2})"));
  EXPECT_EQ(raw.value("gone"), std::nullopt);
  ASSERT_TRUE(test::waitUntil([&] { return a.isReady() && b.isReady() && c.isReady() && d.isReady(); }));

  // A strict write lands after the plain writes issued before it, without waiting for a turn.
  auto plain = LocalStore::putJson("settings.printer", "P1");
  test::run(LocalStore::putJsonStrict("till.t.b", Json{{"n", 1}}));
  EXPECT_EQ(raw.value("settings.printer"), QByteArray(R"("P1")"));
  EXPECT_EQ(raw.value("till.t.b"), QByteArray(R"({"n":1})"));

  // Closing commits what is still waiting.
  auto last = LocalStore::putJson("pos.cart.t.b", Json{{"lines", 3}});
  reopen();
  EXPECT_EQ(LocalStore::getJson("pos.cart.t.b"), (Json{{"lines", 3}}));
}

TEST_F(StoreFixture, StrictWritesFailWithLocalSaveFailedAndKeepTheOldValue) {
  test::run(LocalStore::putJsonStrict("till.t.b", Json{{"n", 1}}));
  EXPECT_EQ(LocalStore::getJson("till.t.b"), (Json{{"n", 1}}));
  {
    // No room left on the disk: files may not grow past their size now.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const qint64 biggest = std::max(QFileInfo(file()).size(), QFileInfo(file() + "-wal").size());
    rlimit full{rlim_t(biggest + 4096), saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    const Json large = {{"n", 2}, {"pad", std::string(2'000'000, 'x')}};
    bool threw = false;
    try {
      test::run(LocalStore::putJsonStrict("till.t.b", large));
    } catch (const LocalFailure& e) {
      threw = true;
      EXPECT_STREQ(e.what(), "local_save_failed");
    }
    test::run(LocalStore::putJson("pos.cart.t.b", large));  // swallowed
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_TRUE(threw);
    EXPECT_EQ(LocalStore::getJson("till.t.b"), (Json{{"n", 1}}));
    EXPECT_EQ(LocalStore::getJson("pos.cart.t.b"), std::nullopt);  // reads show what is stored
  }
  // With room again the store goes on.
  test::run(LocalStore::putJsonStrict("till.t.b", Json{{"n", 3}}));
  reopen();
  EXPECT_EQ(LocalStore::getJson("till.t.b"), (Json{{"n", 3}}));

  const auto failsWithLocalSaveFailed = [](const Json& value) {
    try {
      test::run(LocalStore::putJsonStrict("k", value));
    } catch (const LocalFailure& e) {
      return std::string(e.what()) == "local_save_failed";
    }
    return false;
  };
  EXPECT_TRUE(failsWithLocalSaveFailed(Json("\xff not UTF-8")));  // cannot be encoded
  LocalStore::close();
  EXPECT_TRUE(failsWithLocalSaveFailed(Json::object()));
  EXPECT_EQ(LocalStore::getJson("till.t.b"), std::nullopt);
  test::run(LocalStore::putJson("k", 1));  // without a store a plain write does nothing
  test::run(LocalStore::remove("k"));
}

TEST_F(StoreFixture, TheOldJsonFileIsReadInOnceAndMovedAside) {
  // Each value of the old form is the JSON text of the value; a member in its own JSON type is
  // taken as that value.
  const QByteArray old = R"({"a":"abc","b":"true","c":"{\"n\":1}","native":{"paper":"80mm","copies":2},"n":5})";
  struct Layout {
    const char* name;
    QString database, oldFile;
  };
  const std::vector<Layout> layouts = {{"beside", file(), oldFile()}, {"in place", oldFile(), oldFile()}};
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    LocalStore::close();
    for (const QString& f : kept("preferences*")) QFile::remove(dir.filePath("prefs/" + f));
    writeFile(layout.oldFile, old);
    test::run(LocalStore::init(layout.database));
    ASSERT_TRUE(LocalStore::available());
    EXPECT_EQ(LocalStore::getJson("a"), std::nullopt);  // not JSON: reads as nothing
    EXPECT_EQ(LocalStore::getJson("b"), Json(true));
    EXPECT_EQ(LocalStore::getJson("c"), (Json{{"n", 1}}));
    EXPECT_EQ(LocalStore::getJson("native"), (Json{{"paper", "80mm"}, {"copies", 2}}));
    EXPECT_EQ(LocalStore::getJson("n"), Json(5));
    const QStringList copies = kept("preferences.json.imported-*");
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(readFile(dir.filePath("prefs/" + copies[0])), old);

    // Once only: a later start keeps what was written since.
    test::run(LocalStore::putJson("b", false));
    LocalStore::close();
    test::run(LocalStore::init(layout.database));
    EXPECT_EQ(LocalStore::getJson("b"), Json(false));
    EXPECT_EQ(kept("preferences.json.imported-*").size(), 1);
  }
}

TEST_F(StoreFixture, EachDamagedStoreIsKeptAsideUnderItsOwnName) {
  test::run(LocalStore::putJson("k", 1));
  LocalStore::close();
  // A database whose table pages were overwritten.
  QByteArray sound = readFile(file());
  ASSERT_GE(sound.size(), 8192);
  QByteArray broken = sound;
  broken.replace(4096, 4096, QByteArray(4096, '\xa5'));
  const std::vector<QByteArray> damaged = {broken, "{not json",
                                           QByteArray("SQLite format 3\0", 16) + QByteArray(5000, 'z')};
  for (size_t i = 0; i < damaged.size(); ++i) {
    QFile::remove(file() + "-wal");
    QFile::remove(file() + "-shm");
    writeFile(file(), damaged[i]);
    test::run(LocalStore::init(file()));
    ASSERT_TRUE(LocalStore::available()) << i;
    EXPECT_EQ(LocalStore::getJson("k"), std::nullopt);  // a new store
    test::run(LocalStore::putJsonStrict("k", 2));
    EXPECT_EQ(LocalStore::getJson("k"), Json(2));
    LocalStore::close();
  }
  const QStringList copies = kept("preferences.db.damaged-*");
  ASSERT_EQ(copies.size(), damaged.size());
  std::set<QByteArray> contents;
  for (const QString& copy : copies) contents.insert(readFile(dir.filePath("prefs/" + copy)));
  EXPECT_EQ(contents, std::set<QByteArray>(damaged.begin(), damaged.end()));
}

TEST_F(StoreFixture, AStoreThatCannotBeOpenedIsAbsentAndLeftAlone) {
  LocalStore::close();
  const QString taken = dir.filePath("prefs/taken.db");
  ASSERT_TRUE(QDir().mkpath(taken));  // a folder in the database's place
  test::run(LocalStore::init(taken));
  EXPECT_FALSE(LocalStore::available());
  EXPECT_EQ(LocalStore::getJson("k"), std::nullopt);
  EXPECT_TRUE(QFileInfo(taken).isDir());
  EXPECT_TRUE(kept("*damaged*").isEmpty());
}

// Values of a megabyte and more decode on several threads; the result must be the one a single
// parse gives, refusals included.
TEST_F(StoreFixture, LargeValuesReadAsOneParseWouldReadThem) {
  const auto products = [](int count, const std::string& extra) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
      if (i) text += ',';
      // Names carry brackets, separators, escaped quotes and a closing backslash.
      const std::string n = std::to_string(i);
      text += "{\"id\":\"" + n + "\",\"name\":\"منتج [,]{:} \\\"" + n + "\\\\\",\"price\":12.5," +
              "\"tags\":[1,{\"a\":[]}],\"stock\":" + std::to_string(i % 37) + "}";
    }
    return text + extra + "]";
  };
  const std::string list = products(13'000, "");
  const auto nestedElement = [](int levels) {
    std::string text = ",";
    text.append(size_t(levels), '[');
    text.append(size_t(levels), ']');
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    bool taken;  // by a single parse
  };
  const std::vector<Case> cases = {
      {"cache entry", R"({"v":)" + list + "}", true},
      {"bare list", list, true},
      {"list among members", R"({"at":"2026-01-01","v":)" + list + R"(,"more":[1,2]})", true},
      {"empty element", R"({"v":)" + products(13'000, ",,1") + "}", false},
      {"trailing separator", products(13'000, ","), false},
      {"unclosed", list.substr(0, list.size() - 1), false},
      {"text after the value", list + " x", false},
      {"repeated member", R"({"v":)" + list + R"(,"v":[]})", true},
      // The member's array counts towards the nesting: 1 + 1 + 126 levels is the most taken.
      {"nesting at the cap", R"({"v":)" + products(13'000, nestedElement(126)) + "}", true},
      {"nesting past the cap", R"({"v":)" + products(13'000, nestedElement(127)) + "}", false},
  };
  LocalStore::close();
  {
    RawDatabase raw(file());
    for (const Case& c : cases) raw.put(c.name, QByteArray::fromStdString(c.text));
  }
  test::run(LocalStore::init(file()));
  for (const Case& c : cases) {
    const Json once = parseJsonOrDiscarded(c.text);
    ASSERT_EQ(!once.is_discarded(), c.taken) << c.name;
    const auto read = LocalStore::getJson(c.name);
    if (c.taken) EXPECT_EQ(read, once) << c.name;
    else EXPECT_EQ(read, std::nullopt) << c.name;
  }
}

namespace {
void expectConfirmed(const std::map<std::string, long long>& confirmed) {
  for (const auto& [key, seq] : confirmed) {
    const auto value = LocalStore::getJson(QString::fromStdString(key));
    ASSERT_TRUE(value) << key;
    ASSERT_EQ(test::intactWriterValue(*value), seq) << key;
  }
}
}  // namespace

// A writer killed at random moments, 200 times over the same store: a value confirmed by a
// strict write is never lost and no value is ever read half-written.
TEST_F(StoreFixture, KilledWritersNeverLoseAConfirmedValueNorLeaveAHalfWrittenOne) {
  LocalStore::close();
  const QString writer = qEnvironmentVariable("DUNMORA_BINARY_DIR") + "/tests/bin/local_store_writer";
  ASSERT_TRUE(QFile::exists(writer)) << writer.toStdString();
  std::mt19937 random(20260101);
  // Each strict write but the unit's has a key of its own, so a lost value stays lost: the
  // values of each round are checked after it, and all of them again at the end.
  std::map<std::string, long long> confirmed;  // key -> the sequence number confirmed
  long long unitConfirmed = 0;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    QProcess child;
    child.start(writer, {file(), QString::number(round)});
    ASSERT_TRUE(child.waitForStarted());
    // A quarter of the rounds are killed anywhere from start-up on (opening, recovering the
    // log), the others some time into writing.
    if (round % 4 != 0) {
      ASSERT_TRUE(test::waitUntil([&] { return child.peek(5) == "open\n" || child.state() != QProcess::Running; }));
    }
    QThread::usleep(random() % 60'000);
    child.kill();
    ASSERT_TRUE(child.waitForFinished());
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardError().toStdString();

    std::set<std::string> tried;
    std::map<std::string, long long> confirmedNow;
    const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {  // the last piece is an unfinished line
      const QList<QByteArray> words = lines[i].split(' ');
      ASSERT_NE(words[0], "failed") << lines[i].toStdString();
      ASSERT_NE(words[0], "absent");
      if (words.size() != 3) continue;
      const std::string key = words[1].toStdString();
      if (words[0] == "try") tried.insert(key);
      if (words[0] == "ok" && key == "till.unit") unitConfirmed = words[2].toLongLong();
      else if (words[0] == "ok") confirmedNow[key] = words[2].toLongLong();
    }

    test::run(LocalStore::init(file()));
    ASSERT_TRUE(LocalStore::available());
    ASSERT_TRUE(kept("*damaged*").isEmpty());
    ASSERT_NO_FATAL_FAILURE(expectConfirmed(confirmedNow));
    confirmed.insert(confirmedNow.begin(), confirmedNow.end());
    std::vector<std::string> others = {"till.unit",  "cache.big",  "pos.cart.0",
                                       "pos.cart.1", "pos.cart.2", "pos.cart.3"};
    others.insert(others.end(), tried.begin(), tried.end());
    for (const std::string& key : others) {
      const auto value = LocalStore::getJson(QString::fromStdString(key));
      if (!value) continue;
      const auto seq = test::intactWriterValue(*value);
      ASSERT_TRUE(seq) << key << " is damaged";
      if (key == "till.unit") {
        ASSERT_GE(*seq, unitConfirmed);
      }
    }
    if (unitConfirmed) {
      ASSERT_TRUE(LocalStore::getJson("till.unit"));
    }
    LocalStore::close();
  }
  test::run(LocalStore::init(file()));
  expectConfirmed(confirmed);
  // The writes under test did happen (a loaded machine writes fewer before each kill).
  EXPECT_GT(confirmed.size(), 100u);
}

TEST_F(StoreFixture, LargeValuesAreReadAtOnceKeptWholeAndLeaveNoPiecesBehind) {
  // Two and a half megabytes: three pieces.
  QByteArray big = "{\"v\":[";
  for (int i = 0; i < 60000; ++i) big += (i ? ",\"" : "\"") + QByteArray::number(i).rightJustified(38, 'x') + "\"";
  big += "]}";
  ASSERT_GT(big.size(), 2 * 1024 * 1024);
  const QString key = QStringLiteral("cache.u.products.t.b");
  auto writing = LocalStore::putLarge(key, big);
  EXPECT_EQ(test::run(LocalStore::getLarge(key)), big);  // before it is written
  test::run(std::move(writing));
  reopen();
  EXPECT_EQ(test::run(LocalStore::getLarge(key)), big);
  RawDatabase raw(file());
  EXPECT_EQ(raw.rowsFrom(key + u'#'), 3);

  // A smaller value takes its place whole; the old pieces go.
  test::run(LocalStore::putLarge(key, "{\"v\":[1,2]}"));
  EXPECT_EQ(test::run(LocalStore::getLarge(key)), QByteArray("{\"v\":[1,2]}"));
  EXPECT_EQ(raw.rowsFrom(key + u'#'), 1);

  // Pieces a kill left without their map go with the next write; a value written whole before
  // is read as it is; a map whose pieces are missing reads as nothing.
  raw.put(key + QStringLiteral("#dead.1#0"), "[");
  test::run(LocalStore::putLarge(key, "[3]"));
  EXPECT_EQ(raw.rowsFrom(key + u'#'), 1);
  test::run(LocalStore::putJson(QStringLiteral("plain"), Json{{"v", 1}}));
  EXPECT_EQ(test::run(LocalStore::getLarge(QStringLiteral("plain"))), QByteArray(R"({"v":1})"));
  raw.put(QStringLiteral("broken"), R"({"dm.pieces":["broken#x#0"],"bytes":5})");
  EXPECT_EQ(test::run(LocalStore::getLarge(QStringLiteral("broken"))), std::nullopt);
  EXPECT_EQ(test::run(LocalStore::getLarge(QStringLiteral("missing"))), std::nullopt);
}

TEST(OnlineState, WaitsAndNotifications) {
  auto& online = LocalStore::online();
  QSignalSpy spy(&online, &OnlineState::changed);
  online.set(true);
  EXPECT_EQ(LocalStore::wait(), std::chrono::seconds(8));
  EXPECT_EQ(LocalStore::wait(15, 4), std::chrono::seconds(15));
  online.set(false);
  EXPECT_EQ(LocalStore::wait(), std::chrono::seconds(3));
  EXPECT_EQ(LocalStore::wait(15, 4), std::chrono::seconds(4));
  online.set(false);
  online.set(true);
  EXPECT_EQ(spy.count(), 2);  // only changes notify
}

TEST(NetworkErrors, OnlyTheMarkersCount) {
  for (const char* text : {"SocketException: Connection refused", "Failed host lookup: x", "TimeoutException after 8s",
                           "AuthRetryableFetchException", "ClientException: Connection reset by peer"})
    EXPECT_TRUE(isNetworkError(QString(text))) << text;
  for (const char* text : {"P0001 insufficient_stock", "socketexception", "500 Internal Server Error"})
    EXPECT_FALSE(isNetworkError(QString(text))) << text;
  EXPECT_TRUE(isNetworkError(std::make_exception_ptr(std::runtime_error("Connection closed before full header"))));
  EXPECT_FALSE(isNetworkError(std::exception_ptr()));
}
