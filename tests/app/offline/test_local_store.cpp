/*
 * Checks the local store through its static functions, on a real file in a temporary folder. Tests
 * close and reopen the store to tell what reached the disk from what was only in memory, or write
 * the file themselves in between to see how odd content is read. The last two tests need no file:
 * one covers the online flag and the waiting times that depend on it, the other the texts that
 * count as a network error.
 */
#include "offline/local_store.h"

#include "core/failure.h"

#include "dm/test/async.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace dm;

namespace {
// The "prefs" folder isn't made here, so init() has to create it. Tests may close the store
// themselves, and TearDown then closes it a second time.
struct StoreFixture : ::testing::Test {
  QTemporaryDir dir;
  QString file() const { return dir.filePath("prefs/preferences.json"); }
  void SetUp() override { test::run(LocalStore::init(file())); }
  void TearDown() override { LocalStore::close(); }
};
}  // namespace

TEST_F(StoreFixture, ValuesAreJsonTextAndSurviveAReopen) {
  test::run(LocalStore::putJson("flag", true));
  test::run(LocalStore::putJson("cart", Json{{"lines", Json::array({1, 2})}}));
  EXPECT_EQ(LocalStore::getJson("flag"), Json(true));
  // Closing and opening again forces the next reads to come from the file.
  LocalStore::close();
  test::run(LocalStore::init(file()));
  EXPECT_EQ(LocalStore::getJson("cart"), (Json{{"lines", Json::array({1, 2})}}));
  EXPECT_EQ(LocalStore::getJson("missing"), std::nullopt);
  test::run(LocalStore::remove("flag"));
  LocalStore::close();
  // The second reopen shows that the removal was saved too, not just the writes.
  test::run(LocalStore::init(file()));
  EXPECT_EQ(LocalStore::getJson("flag"), std::nullopt);
}

TEST_F(StoreFixture, TextThatIsNotJsonReadsAsNothing) {
  LocalStore::close();
  QFile f(file());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // Each value in the file is a string that holds JSON text. abc doesn't parse and reads as
  // nothing, while true parses and comes back as a boolean.
  f.write(R"({"a":"abc","b":"true"})");
  f.close();
  test::run(LocalStore::init(file()));
  EXPECT_EQ(LocalStore::getJson("a"), std::nullopt);
  EXPECT_EQ(LocalStore::getJson("b"), Json(true));
}

TEST_F(StoreFixture, ADamagedFileIsKeptAsideNotOverwritten) {
  LocalStore::close();
  QFile f(file());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("{not json");
  f.close();
  test::run(LocalStore::init(file()));
  EXPECT_TRUE(LocalStore::available());
  // The unreadable content is kept under a second name, and the store starts empty and usable, as
  // the write below shows.
  EXPECT_TRUE(QFile::exists(file() + ".damaged"));
  test::run(LocalStore::putJson("k", 1));
  EXPECT_EQ(LocalStore::getJson("k"), Json(1));
}

TEST_F(StoreFixture, StrictWritesReadBackAndFailWithoutAStore) {
  test::run(LocalStore::putJsonStrict("till.t.b", Json{{"n", 1}}));
  EXPECT_EQ(LocalStore::getJson("till.t.b"), (Json{{"n", 1}}));
  // An unwritable file: the write fails, the old value stays in force.
  QFile::setPermissions(dir.filePath("prefs"), QFile::ReadOwner | QFile::ExeOwner);
  // Root can write despite the permissions, so the check only runs if creating a probe file in the
  // folder really fails.
  if (QFile(dir.filePath("prefs/probe")).open(QIODevice::WriteOnly) == false) {  // not running as root
    EXPECT_THROW(test::run(LocalStore::putJsonStrict("till.t.b", Json{{"n", 2}})), LocalFailure);
    // The failed write must not show in memory either: the value is still 1, not 2.
    EXPECT_EQ(LocalStore::getJson("till.t.b"), (Json{{"n", 1}}));
  }
  // Gives the write permission back so that the temporary folder can be removed afterwards.
  QFile::setPermissions(dir.filePath("prefs"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  LocalStore::close();
  try {
    test::run(LocalStore::putJsonStrict("k", Json::object()));
    // FAIL() returns from the test at once, so the checks after the catch run only if the strict
    // write threw.
    FAIL() << "a strict write without a store must fail";
  } catch (const LocalFailure& e) {
    EXPECT_STREQ(e.what(), "local_save_failed");
  }
  EXPECT_EQ(LocalStore::getJson("k"), std::nullopt);
  test::run(LocalStore::putJson("k", 1));  // a plain write without a store does nothing
}

TEST(OnlineState, WaitsAndNotifications) {
  auto& online = LocalStore::online();
  QSignalSpy spy(&online, &OnlineState::changed);
  online.set(true);
  // The waits are 8 seconds online and 3 offline unless given; in wait(15, 4) the first number is
  // for online and the second for offline.
  EXPECT_EQ(LocalStore::wait(), std::chrono::seconds(8));
  EXPECT_EQ(LocalStore::wait(15, 4), std::chrono::seconds(15));
  online.set(false);
  EXPECT_EQ(LocalStore::wait(), std::chrono::seconds(3));
  EXPECT_EQ(LocalStore::wait(15, 4), std::chrono::seconds(4));
  online.set(false);
  online.set(true);
  // Of the four set() calls, the first repeats the online state and the third the offline one.
  // Only the second and the fourth change anything, which makes 2.
  EXPECT_EQ(spy.count(), 2);  // only changes notify
}

TEST(NetworkErrors, OnlyTheMarkersCount) {
  for (const char* text : {"SocketException: Connection refused", "Failed host lookup: x", "TimeoutException after 8s",
                           "AuthRetryableFetchException", "ClientException: Connection reset by peer"})
    EXPECT_TRUE(isNetworkError(QString(text))) << text;
  // The markers are matched by case, so "socketexception" doesn't count although "SocketException"
  // does. Server errors don't count either.
  for (const char* text : {"P0001 insufficient_stock", "socketexception", "500 Internal Server Error"})
    EXPECT_FALSE(isNetworkError(QString(text))) << text;
  // For an exception the message text is what gets matched. A null exception pointer is accepted
  // and counts as no network error.
  EXPECT_TRUE(isNetworkError(std::make_exception_ptr(std::runtime_error("Connection closed before full header"))));
  EXPECT_FALSE(isNetworkError(std::exception_ptr()));
}
