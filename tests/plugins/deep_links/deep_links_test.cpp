#include "dm/clock.h"
#include "dm/deep_links.h"
#include "dm/test/async.h"

#include <gtest/gtest.h>

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <future>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#ifdef HAVE_PLUGIN
#  include "dunmora_plugins.h"
#endif

using dm::LocalDeepLinks;

namespace {

// Runs `fn` (a blocking client, as a later start of the program is) on its own thread while
// this thread's event loop serves the listening instance; gives fn's result.
template <typename Fn>
auto onOtherThread(Fn fn, const std::function<void()>& eachTurn = {}) {
  auto result = std::async(std::launch::async, std::move(fn));
  const bool done = dm::test::waitUntil([&] {
    if (eachTurn) eachTurn();
    return result.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
  });
  EXPECT_TRUE(done);
  return result.get();
}

// A raw peer: writes `bytes` and gives what the instance answers before it hangs up.
QByteArray exchange(const QString& name, const QByteArray& bytes) {
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(3000)) return "no connection";
  socket.write(bytes);
  socket.waitForBytesWritten(3000);
  QByteArray answer;
  while (socket.waitForReadyRead(3000)) answer += socket.readAll();
  return answer + socket.readAll();
}

class DeepLinksTest : public ::testing::Test {
protected:
  QTemporaryDir dir;
  QString name() const { return dir.filePath("links"); }
};

}  // namespace

TEST(AppLinks, RecognisesOnlyLinksOfTheApplicationsScheme) {
  const struct {
    QString text;
    bool link;
  } cases[] = {
      {"dunmora://auth-callback?code=abc123", true},
      {"DUNMORA://auth-callback?code=abc", true},
      {"dunmora:reset", true},
      {"dunmora:", false},
      {"dunmora", false},
      {"dunmorax://auth", false},
      {"https://dunmora.example/auth", false},
      {"--customer-display", false},
      {"/usr/bin/dunmora", false},
      {" dunmora://auth", false},
      {"dunmora://auth\ncode=1", false},
      {"dunmora://auth\rx", false},
      {QStringLiteral("dunmora://auth") + QChar(0x2028), false},
      {"dunmora://a?c=" + QString(dm::kMaxAppLinkLength, 'x'), false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(dm::isAppLink(c.text), c.link) << c.text.toStdString();

  EXPECT_EQ(dm::appLinkFromArgs({"/opt/dunmora/dunmora", "--flag", "dunmora://auth?code=1", "dunmora://second"}),
            QString("dunmora://auth?code=1"));
  EXPECT_EQ(dm::appLinkFromArgs({"/opt/dunmora/dunmora", "--customer-display", "--port=5000"}), std::nullopt);
  EXPECT_EQ(dm::appLinkFromArgs({}), std::nullopt);

  EXPECT_EQ(LocalDeepLinks({"dunmora", "dunmora://auth?code=9"}, "unused").initialLink(),
            QString("dunmora://auth?code=9"));
  EXPECT_EQ(LocalDeepLinks({"dunmora"}, "unused").initialLink(), std::nullopt);
}

TEST_F(DeepLinksTest, ASecondStartHandsItsLinkToTheRunningInstance) {
  LocalDeepLinks first({"dunmora"}, name());
  ASSERT_TRUE(first.listen());
  QSignalSpy received(&first, &dm::DeepLinks::linkReceived);

  const bool forwarded = onOtherThread([n = name()] {
    LocalDeepLinks second({"dunmora", "dunmora://auth-callback?code=xyz"}, n);
    return second.forwardToRunningInstance({"dunmora", "dunmora://auth-callback?code=xyz"});
  });
  EXPECT_TRUE(forwarded);
  ASSERT_TRUE(dm::test::waitUntil([&] { return received.size() == 1; }));
  EXPECT_EQ(received.at(0).at(0).toString(), "dunmora://auth-callback?code=xyz");

  // Several in a row each arrive.
  for (const char* link : {"dunmora://a", "dunmora://b"}) {
    EXPECT_TRUE(onOtherThread([n = name(), link] {
      return LocalDeepLinks({}, n).forwardToRunningInstance({"dunmora", link});
    }));
  }
  ASSERT_TRUE(dm::test::waitUntil([&] { return received.size() == 3; }));
  EXPECT_EQ(received.at(2).at(0).toString(), "dunmora://b");
}

TEST_F(DeepLinksTest, LinksThatComeBeforeAnyListenerWaitForIt) {
  LocalDeepLinks first({}, name());
  ASSERT_TRUE(first.listen());
  for (int i = 0; i < LocalDeepLinks::kMaxPendingLinks + 2; ++i) {
    const QString link = QString("dunmora://early/%1").arg(i);
    EXPECT_TRUE(onOtherThread([n = name(), link] { return LocalDeepLinks({}, n).forwardToRunningInstance({link}); }));
  }
  QCoreApplication::processEvents();

  QSignalSpy received(&first, &dm::DeepLinks::linkReceived);
  ASSERT_TRUE(dm::test::waitUntil([&] { return received.size() == LocalDeepLinks::kMaxPendingLinks; }));
  // The newest are kept, in the order they came.
  EXPECT_EQ(received.first().at(0).toString(), "dunmora://early/2");
  EXPECT_EQ(received.last().at(0).toString(),
            QString("dunmora://early/%1").arg(LocalDeepLinks::kMaxPendingLinks + 1));
  // Delivered once: a second listener does not get them again.
  QSignalSpy later(&first, &dm::DeepLinks::linkReceived);
  QCoreApplication::processEvents();
  EXPECT_EQ(later.size(), 0);
}

TEST_F(DeepLinksTest, NothingIsForwardedWithoutALinkOrARunningInstance) {
  // No instance listens: the caller goes on as the first one.
  EXPECT_FALSE(LocalDeepLinks({}, name()).forwardToRunningInstance({"dunmora", "dunmora://auth?code=1"}));

  LocalDeepLinks first({}, name());
  ASSERT_TRUE(first.listen());
  QSignalSpy received(&first, &dm::DeepLinks::linkReceived);
  // A second start without a link, or with something else, forwards nothing.
  EXPECT_FALSE(onOtherThread([n = name()] {
    return LocalDeepLinks({}, n).forwardToRunningInstance({"dunmora", "--flag", "https://example.com"});
  }));
  QCoreApplication::processEvents();
  EXPECT_EQ(received.size(), 0);
}

TEST_F(DeepLinksTest, RefusesWhatIsNotALinkOfOurs) {
  LocalDeepLinks first({}, name());
  ASSERT_TRUE(first.listen());
  QSignalSpy received(&first, &dm::DeepLinks::linkReceived);

  const QByteArray refused[] = {
      "https://evil.example/\n",
      "file:///etc/passwd\n",
      "\n",
      "dunmora://a\xff\xfe\n",                                     // not UTF-8
      "dunmora://" + QByteArray(dm::kMaxAppLinkLength, 'x') + "\n",  // over the cap
  };
  for (const QByteArray& bytes : refused) {
    const QByteArray answer = onOtherThread([n = name(), bytes] { return exchange(n, bytes); });
    EXPECT_EQ(answer, "0\n") << bytes.left(40).toStdString();
  }
  // A line that never ends is cut off at the cap instead of being buffered.
  const QByteArray endless = onOtherThread(
      [n = name()] { return exchange(n, "dunmora://" + QByteArray(5 * dm::kMaxAppLinkLength, 'y')); });
  EXPECT_EQ(endless, "0\n");

  EXPECT_EQ(onOtherThread([n = name()] { return exchange(n, "dunmora://ok\n"); }), "1\n");
  ASSERT_TRUE(dm::test::waitUntil([&] { return received.size() == 1; }));
  EXPECT_EQ(received.at(0).at(0).toString(), "dunmora://ok");
}

TEST_F(DeepLinksTest, APeerThatSendsNothingIsDroppedAfterItsTime) {
  dm::ScopedFakeClock fake;
  LocalDeepLinks first({}, name());
  ASSERT_TRUE(first.listen());

  const bool dropped = onOtherThread(
      [n = name()] {
        QLocalSocket socket;
        socket.connectToServer(n);
        if (!socket.waitForConnected(3000)) return false;
        return socket.state() == QLocalSocket::UnconnectedState || socket.waitForDisconnected(8000);
      },
      [&] { fake.clock.advance(LocalDeepLinks::kPeerTimeout / 4); });
  EXPECT_TRUE(dropped);
}

TEST_F(DeepLinksTest, ALiveInstanceKeepsItsNameAndALeftOverOneIsTakenOver) {
  {
    LocalDeepLinks first({}, name());
    ASSERT_TRUE(first.listen());
    LocalDeepLinks second({}, name());
    EXPECT_FALSE(second.listen());
    EXPECT_TRUE(first.listening());
  }

  // An instance that died leaves its socket file behind; nobody answers on it.
  const QByteArray path = QFile::encodeName(name());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(size_t(path.size()), sizeof(addr.sun_path));
  std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ::close(fd);
  ASSERT_TRUE(QFile::exists(name()));

  LocalDeepLinks next({}, name());
  ASSERT_TRUE(next.listen());
  QSignalSpy received(&next, &dm::DeepLinks::linkReceived);
  EXPECT_TRUE(onOtherThread([n = name()] {
    return LocalDeepLinks({}, n).forwardToRunningInstance({"dunmora://after-restart"});
  }));
  EXPECT_TRUE(dm::test::waitUntil([&] { return received.size() == 1; }));
}

#ifdef HAVE_PLUGIN
TEST(DeepLinksPlugin, PublishesAListeningServiceInTheUsersOwnFolder) {
  // The per-user name lives in the user's runtime folder; point it at a fresh one so that a
  // running program is not disturbed.
  QTemporaryDir runtime;
  ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
  EXPECT_TRUE(LocalDeepLinks::defaultServerName().startsWith(runtime.path()));

  int tag = 0;  // the engine's registrar is only a name tag to Publish
  DeepLinksPluginRegister(reinterpret_cast<DunmoraPluginRegistrarRef>(&tag));
  auto* links = static_cast<dm::DeepLinks*>(DunmoraServiceLookup(dm::kDeepLinksService));
  ASSERT_NE(links, nullptr);
  QSignalSpy received(links, &dm::DeepLinks::linkReceived);
  EXPECT_TRUE(onOtherThread([] {
    return LocalDeepLinks({}).forwardToRunningInstance({"dunmora", "dunmora://auth?code=7"});
  }));
  ASSERT_TRUE(dm::test::waitUntil([&] { return received.size() == 1; }));
  EXPECT_EQ(received.at(0).at(0).toString(), "dunmora://auth?code=7");
  delete links;
  qunsetenv("XDG_RUNTIME_DIR");
}
#endif
