#include "dm/clock.h"
#include "dm/deep_links.h"
#include "dm/test/async.h"

#include <gtest/gtest.h>

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>

#include <future>
#include <thread>

#if !defined(_WIN32)
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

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
  QSignalSpy activated(&first, &dm::DeepLinks::activated);

  const bool forwarded = onOtherThread([n = name()] {
    LocalDeepLinks second({"dunmora", "dunmora://auth-callback?code=xyz"}, n);
    return second.forwardToRunningInstance({"dunmora", "dunmora://auth-callback?code=xyz"});
  });
  EXPECT_TRUE(forwarded);
  ASSERT_TRUE(dm::test::waitUntil([&] { return received.size() == 1; }));
  EXPECT_EQ(received.at(0).at(0).toString(), "dunmora://auth-callback?code=xyz");
  ASSERT_EQ(activated.size(), 1);
  EXPECT_EQ(activated.at(0).at(0).toStringList(), QStringList({"dunmora", "dunmora://auth-callback?code=xyz"}));

  // Several in a row each arrive.
  for (const char* link : {"dunmora://a", "dunmora://b"}) {
    EXPECT_TRUE(onOtherThread([n = name(), link] {
      return LocalDeepLinks({}, n).forwardToRunningInstance({"dunmora", link});
    }));
  }
  ASSERT_TRUE(dm::test::waitUntil([&] { return received.size() == 3; }));
  EXPECT_EQ(received.at(2).at(0).toString(), "dunmora://b");
}

TEST_F(DeepLinksTest, ASecondStartWithoutALinkIsHandedOverWithItsArgumentsIntact) {
  // No instance listens: the caller goes on as the first one.
  EXPECT_FALSE(LocalDeepLinks({}, name()).forwardToRunningInstance({"dunmora", "dunmora://auth?code=1"}));

  LocalDeepLinks first({}, name());
  ASSERT_TRUE(first.listen());
  QSignalSpy received(&first, &dm::DeepLinks::linkReceived);
  QSignalSpy activated(&first, &dm::DeepLinks::activated);
  // Blanks, line breaks, percent signs and Arabic survive the trip; empty arguments are left out.
  const QStringList args = {"dunmora", "--flag", "https://example.com/a b", "", QString::fromUtf8("سطر\nثانٍ 100%")};
  EXPECT_TRUE(onOtherThread([n = name(), args] { return LocalDeepLinks({}, n).forwardToRunningInstance(args); }));
  EXPECT_TRUE(onOtherThread([n = name()] { return LocalDeepLinks({}, n).forwardToRunningInstance({}); }));
  ASSERT_TRUE(dm::test::waitUntil([&] { return activated.size() == 2; }));
  EXPECT_EQ(activated.at(0).at(0).toStringList(),
            QStringList({"dunmora", "--flag", "https://example.com/a b", QString::fromUtf8("سطر\nثانٍ 100%")}));
  EXPECT_EQ(activated.at(1).at(0).toStringList(), QStringList());
  // None of it is a link of ours.
  EXPECT_EQ(received.size(), 0);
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

TEST_F(DeepLinksTest, RefusesLinesThatNoStartSendsAndPassesOnlyLinksOfOurs) {
  LocalDeepLinks first({}, name());
  ASSERT_TRUE(first.listen());
  QSignalSpy received(&first, &dm::DeepLinks::linkReceived);
  QSignalSpy activated(&first, &dm::DeepLinks::activated);

  QByteArray tooMany;
  for (int i = 0; i <= LocalDeepLinks::kMaxHandedArgs; ++i) tooMany += "a ";
  const QByteArray refused[] = {
      "dunmora://a\xff\xfe\n",                                    // not UTF-8
      "dunmora%3A%2F%2Fa%FF\n",                                   // not UTF-8 once decoded
      tooMany + "\n",                                             // too many arguments
      QByteArray(LocalDeepLinks::kMaxLineBytes + 1, 'x') + "\n",  // over the cap
  };
  for (const QByteArray& bytes : refused) {
    const QByteArray answer = onOtherThread([n = name(), bytes] { return exchange(n, bytes); });
    EXPECT_EQ(answer, "0\n") << bytes.left(40).toStdString();
  }
  // A line that never ends is cut off at the cap instead of being buffered.
  const QByteArray endless = onOtherThread(
      [n = name()] { return exchange(n, "dunmora://" + QByteArray(2 * LocalDeepLinks::kMaxLineBytes, 'y')); });
  EXPECT_EQ(endless, "0\n");
  QCoreApplication::processEvents();
  EXPECT_EQ(activated.size(), 0);

  // Whatever else a start carries is taken, but only a link of our scheme is passed on as one.
  for (const QByteArray& bytes : {QByteArray("https%3A%2F%2Fevil.example%2F file%3A%2F%2F%2Fetc%2Fpasswd\n"),
                                  QByteArray("dunmora%3A%2F%2Fa%0Ab\n"), QByteArray("dunmora://ok\n")}) {
    EXPECT_EQ(onOtherThread([n = name(), bytes] { return exchange(n, bytes); }), "1\n") << bytes.toStdString();
  }
  ASSERT_TRUE(dm::test::waitUntil([&] { return activated.size() == 3; }));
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

#if !defined(_WIN32)  // a Windows pipe goes with the instance that held it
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
#endif

  LocalDeepLinks next({}, name());
  ASSERT_TRUE(next.listen());
  QSignalSpy received(&next, &dm::DeepLinks::linkReceived);
  EXPECT_TRUE(onOtherThread([n = name()] {
    return LocalDeepLinks({}, n).forwardToRunningInstance({"dunmora://after-restart"});
  }));
  EXPECT_TRUE(dm::test::waitUntil([&] { return received.size() == 1; }));
}

TEST_F(DeepLinksTest, OneInstanceHoldsTheLockAndLaterStartsHandOverToIt) {
  dm::SingleInstance first(name());
  EXPECT_EQ(first.claim({"dunmora"}), dm::SingleInstance::Role::First);

  // The lock is held but its holder does not listen yet (still starting): the later start waits
  // for it, then gives up and does not run beside it.
  const auto unanswered = onOtherThread([n = name()] {
    return dm::SingleInstance(n).claim({"dunmora"}, std::chrono::milliseconds(300));
  });
  EXPECT_EQ(unanswered, dm::SingleInstance::Role::NoAnswer);

  // The holder comes up while a later start waits: that start is handed over.
  LocalDeepLinks links({}, name());
  QSignalSpy activated(&links, &dm::DeepLinks::activated);
  auto later = std::async(std::launch::async, [n = name()] {
    return dm::SingleInstance(n).claim({"dunmora", "dunmora://reset-password?token_hash=ab"});
  });
  QTest::qWait(300);
  ASSERT_TRUE(links.listen());
  ASSERT_TRUE(dm::test::waitUntil(
      [&] { return later.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(later.get(), dm::SingleInstance::Role::HandedOver);
  ASSERT_TRUE(dm::test::waitUntil([&] { return activated.size() == 1; }));
  EXPECT_EQ(activated.at(0).at(0).toStringList(),
            QStringList({"dunmora", "dunmora://reset-password?token_hash=ab"}));
}

TEST_F(DeepLinksTest, TheLockGoesWithItsHolder) {
  {
    dm::SingleInstance first(name());
    ASSERT_EQ(first.claim({}), dm::SingleInstance::Role::First);
    EXPECT_TRUE(QFile::exists(first.lockPath()));
  }
  dm::SingleInstance next(name());
  EXPECT_EQ(next.claim({}, std::chrono::milliseconds(300)), dm::SingleInstance::Role::First);
}

#ifdef HAVE_PLUGIN
TEST(DeepLinksPlugin, PublishesAListeningServiceInTheUsersOwnFolder) {
  // The per-user name lives in the user's runtime folder; point it at a fresh one so that a
  // running program is not disturbed.
#if !defined(_WIN32)
  QTemporaryDir runtime;
  ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
  EXPECT_TRUE(LocalDeepLinks::defaultServerName().startsWith(runtime.path()));
#endif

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
#if !defined(_WIN32)
  qunsetenv("XDG_RUNTIME_DIR");
#endif
}
#endif
