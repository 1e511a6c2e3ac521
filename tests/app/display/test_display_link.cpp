// The display link over real loopback sockets: the till's host against socket clients (the
// greeting, strangers and their limits, the exact bytes it writes, closing), the display's
// client against a socket server, and the display's command line.

#include "display/customer_display.h"
#include "display/display_link.h"
#include "dm/clock.h"
#include "dm/test/async.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

using namespace dm;

namespace {

const QByteArray kCrlf = "\r\n";

// A process on this machine talking to the till's port.
struct Peer {
  std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
  QByteArray received;

  // `shutOut`: the till may close the connection as soon as it is made.
  explicit Peer(quint16 port, bool shutOut = false) {
    bool made = false;
    QObject::connect(socket.get(), &QTcpSocket::connected, [&made] { made = true; });
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    EXPECT_TRUE(test::waitUntil([&] { return made; }));
    if (!shutOut) {
      EXPECT_EQ(socket->state(), QAbstractSocket::ConnectedState);
    }
    socket->disconnect();
    QObject::connect(socket.get(), &QTcpSocket::readyRead, [this] { received += socket->readAll(); });
  }
  void write(const QByteArray& bytes) {
    socket->write(bytes);
    socket->flush();
  }
  void hello(const QString& token) { write(lineOf(Json{{"type", "hello"}, {"token", str(token)}})); }
  bool closed(std::chrono::milliseconds within = std::chrono::seconds(5)) {
    return test::waitUntil([&] { return socket->state() == QAbstractSocket::UnconnectedState; }, within);
  }
  bool open(std::chrono::milliseconds over = std::chrono::milliseconds(150)) {
    test::waitUntil([] { return false; }, over);
    return socket->state() == QAbstractSocket::ConnectedState;
  }
  bool receives(const QByteArray& bytes) {
    return test::waitUntil([&] { return received.size() >= bytes.size(); }) && received == bytes;
  }
};

struct HostFixture : ::testing::Test {
  std::vector<QStringList> launches;
  bool launchWorks = true;
  IoHost host{[this](const QStringList& args) {
    launches.push_back(args);
    return launchWorks;
  }};
  int hellos = 0;

  void SetUp() override {
    host.onHello = [this] { ++hellos; };
    ASSERT_TRUE(test::run(host.open()));
  }
  std::unique_ptr<Peer> display() {
    auto p = std::make_unique<Peer>(host.port());
    p->hello(host.token());
    EXPECT_TRUE(test::waitUntil([&] { return host.connected(); }));
    return p;
  }
};

using DisplayHostLink = HostFixture;

}  // namespace

TEST_F(DisplayHostLink, OpenListensOnLoopbackAndStartsTheDisplayWithThreeArguments) {
  EXPECT_GT(host.port(), 0);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(host.token()).hasMatch());
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0],
            (QStringList{QStringLiteral("--customer-display"), QStringLiteral("--port=") + QString::number(host.port()),
                         QStringLiteral("--token=") + host.token()}));
  // Before a display greets, every open starts another process with the same arguments.
  EXPECT_TRUE(test::run(host.open()));
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_EQ(launches[1], launches[0]);
  launchWorks = false;
  EXPECT_FALSE(test::run(host.open()));
  // Every host has a token of its own.
  IoHost other([](const QStringList&) { return true; });
  ASSERT_TRUE(test::run(other.open()));
  EXPECT_NE(other.token(), host.token());
  EXPECT_NE(other.port(), host.port());
}

TEST_F(DisplayHostLink, AGreetedDisplayGetsEveryMessageInExactBytes) {
  auto d = display();
  EXPECT_EQ(hellos, 1);
  // Open while connected: true, and no process started.
  launches.clear();
  EXPECT_TRUE(test::run(host.open()));
  EXPECT_TRUE(launches.empty());

  DisplayFrame idle;
  idle.store = QStringLiteral("S");
  host.send(CustomerDisplay::frameMessage(idle));
  host.send(
      CustomerDisplay::photoMessage(QStringLiteral("t/p-1.jpg"), QString::fromLatin1(QByteArray("abcd").toBase64())));
  const QByteArray expected =
      R"({"type":"frame","frame":{"phase":"idle","settings":{"enabled":true,"show_logo":true,"show_photos":true,)"
      R"("show_vat":true,"show_change":true,"show_qr":false,"show_cashier":false,"welcome":"","thanks":"","footer":"",)"
      R"("thanks_seconds":6,"theme":"dark"},"store":"S","lines":[],"subtotal":0.0,"vat":0.0,"rounding":0.0,)"
      R"("discount":0.0,"total":0.0,"vat_registered":true},"colors":{"brand":"#0D3A2D","accent":"#C98B4A"}})"
      "\n"
      R"({"type":"photo","path":"t/p-1.jpg","data":"YWJjZA=="})"
      "\n";
  EXPECT_TRUE(d->receives(expected)) << d->received.toStdString();

  // A second greeting only asks for everything again.
  d->hello(host.token());
  EXPECT_TRUE(test::waitUntil([&] { return hellos == 2; }));
  EXPECT_TRUE(host.connected());

  d->received.clear();
  test::run(host.close());
  EXPECT_FALSE(host.connected());
  EXPECT_TRUE(d->receives("{\"type\":\"close\"}\n"));
  EXPECT_TRUE(d->closed());
  // The host keeps listening: the next open starts a display on the same port with the same token.
  const quint16 port = host.port();
  const QString token = host.token();
  launches.clear();
  EXPECT_TRUE(test::run(host.open()));
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0][1], QStringLiteral("--port=") + QString::number(port));
  EXPECT_EQ(launches[0][2], QStringLiteral("--token=") + token);
  auto again = display();
  EXPECT_TRUE(again->open());
}

TEST_F(DisplayHostLink, StrangersAreShutOutWithoutDisturbingTheDisplay) {
  auto d = display();
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  const Case wrong[] = {
      {"wrong token", lineOf(Json{{"type", "hello"}, {"token", "0123456789abcdef0123456789abcdef"}})},
      {"token in capitals", lineOf(Json{{"type", "hello"}, {"token", str(host.token().toUpper())}})},
      {"another object first", lineOf(Json{{"type", "frame"}, {"token", str(host.token())}})},
      {"bytes that are not text", "\xff\xfe\n"},
      // Before its greeting a connection gets one line of at most 1 KB: a flood ends at once.
      {"a line that is not JSON first", "not json\n" + lineOf(Json{{"type", "hello"}, {"token", str(host.token())}})},
      {"an array first", "[1,2]\r\n"},
      {"an empty line first", "\n"},
      {"a first line longer than 1 KB", QByteArray(kHelloLineCap + 1, 'x') + "\n"},
      {"a greeting padded past 1 KB",
       lineOf(Json{{"type", "hello"}, {"token", str(host.token())}, {"pad", std::string(kHelloLineCap, 'x')}})},
      {"16 MB without a line break", QByteArray(16 * 1024 * 1024, '[')},
  };
  for (const Case& c : wrong) {
    Peer stranger(host.port());
    ASSERT_TRUE(test::waitUntil([&] { return host.strangers() == 1; })) << c.name;
    stranger.write(c.bytes);
    // The till lets go of it; the stranger sees its connection end. Under wine a peer whose
    // write of megabytes is stuck is not told that the other end closed: there the till's side
    // is what is checked.
    EXPECT_TRUE(test::waitUntil([&] { return host.strangers() == 0; })) << c.name;
#if defined(_WIN32)
    if (c.bytes.size() <= 4 * kHelloLineCap)
#endif
      EXPECT_TRUE(stranger.closed()) << c.name;
    EXPECT_TRUE(host.connected()) << c.name;
    EXPECT_TRUE(d->open(std::chrono::milliseconds(0))) << c.name;
  }
  EXPECT_EQ(hellos, 1);

  // A newer display replaces the older one, whose connection ends.
  Peer late(host.port());
  late.hello(host.token());
  EXPECT_TRUE(d->closed());
  EXPECT_TRUE(host.connected());
  EXPECT_EQ(hellos, 2);
  // Once greeted, a display's lines that are not JSON objects are passed over, and a later
  // greeting may be longer than the first could be.
  late.write("not json\n[1,2]\r\n\"x\"\r");
  late.write(lineOf(Json{{"type", "hello"}, {"token", str(host.token())}, {"pad", std::string(4 * kHelloLineCap, 'x')}}));
  EXPECT_TRUE(test::waitUntil([&] { return hellos == 3; }));
  EXPECT_TRUE(late.open(std::chrono::milliseconds(0)));

  // The display leaving, or sending what is not text, ends it as the display.
  late.write("\xc0\xaf\n");
  EXPECT_TRUE(late.closed());
  EXPECT_FALSE(host.connected());
}

TEST_F(DisplayHostLink, SilentStrangersGoAfterFiveSecondsAndNoMoreThanEightWait) {
  ScopedFakeClock fake;
  std::vector<std::unique_ptr<Peer>> silent;
  for (int i = 0; i < kMaxStrangers; ++i) silent.push_back(std::make_unique<Peer>(host.port()));
  EXPECT_TRUE(test::waitUntil([&] { return host.strangers() == kMaxStrangers; }));
  Peer ninth(host.port(), true);
  EXPECT_TRUE(ninth.closed());
  EXPECT_EQ(host.strangers(), kMaxStrangers);

  silent[0]->write("{\"type\":\"note\"}\n");  // an object first, not the greeting
  EXPECT_TRUE(silent[0]->closed());
  silent[1]->hello(host.token());
  EXPECT_TRUE(test::waitUntil([&] { return host.connected(); }));
  fake.clock.advance(std::chrono::milliseconds(4900));
  EXPECT_TRUE(silent[2]->open());
  fake.clock.advance(std::chrono::milliseconds(100));
  for (int i = 2; i < kMaxStrangers; ++i) EXPECT_TRUE(silent[size_t(i)]->closed()) << i;
  EXPECT_EQ(host.strangers(), 0);
  // The display that greeted in time stays.
  EXPECT_TRUE(silent[1]->open(std::chrono::milliseconds(0)));
  EXPECT_TRUE(host.connected());
}

TEST_F(DisplayHostLink, ADisplayThatStopsReadingIsDropped) {
  auto d = display();
  // The display's end stops taking bytes: the till's unsent bytes pile up until the limit.
  d->socket->setReadBufferSize(1);
  QObject::disconnect(d->socket.get(), &QTcpSocket::readyRead, nullptr, nullptr);
  const Json big = {{"type", "photo"}, {"path", "p"}, {"data", std::string(1024 * 1024, 'A')}};
  for (int i = 0; i < 40 && host.connected(); ++i) host.send(big);
  EXPECT_FALSE(host.connected());
  EXPECT_TRUE(d->closed());
}

TEST_F(DisplayHostLink, WhatWaitsForAFrameRunsOnceItHasLeftOrTheDisplayHasGone) {
  int ran = 0;
  host.afterSent([&] { ++ran; });  // no display: nothing to wait for
  EXPECT_EQ(ran, 1);
  auto d = display();
  DisplayFrame done;
  done.phase = DisplayPhase::done;
  host.send(CustomerDisplay::frameMessage(done));
  host.afterSent([&] { ++ran; });
  EXPECT_EQ(ran, 1);  // still in the socket's buffer until the event loop writes it
  EXPECT_TRUE(test::waitUntil([&] { return ran == 2; }));
  host.afterSent([&] { ++ran; });  // everything written: at once
  EXPECT_EQ(ran, 3);
  // Closing lets go of what waited.
  host.send(CustomerDisplay::frameMessage(done));
  host.afterSent([&] { ++ran; });
  test::run(host.close());
  EXPECT_EQ(ran, 4);
}

TEST(DisplayClientLink, GreetsHandsOnObjectsAndEndsWithTheLink) {
  QTcpServer till;
  ASSERT_TRUE(till.listen(QHostAddress(QHostAddress::LocalHost), 0));
  int exits = 0;
  IoClient client(DisplayLinkArgs{int(till.serverPort()), QStringLiteral("tok")}, [&] { ++exits; });
  std::vector<Json> messages;
  QObject::connect(&client, &DisplayClient::message, [&](const Json& m) { messages.push_back(m); });
  client.hello();
  client.hello();  // once connecting, greeting again does nothing
  ASSERT_TRUE(test::waitUntil([&] { return till.hasPendingConnections(); }));
  std::unique_ptr<QTcpSocket> display(till.nextPendingConnection());
  QByteArray heard;
  ASSERT_TRUE(test::waitUntil([&] {
    heard += display->readAll();
    return heard.contains('\n');
  }));
  EXPECT_EQ(heard, QByteArray("{\"type\":\"hello\",\"token\":\"tok\"}\n"));
  EXPECT_FALSE(till.hasPendingConnections());

  display->write("{\"type\":\"frame\"}\r\nnot json\n[1]\n{\"type\":\"close\"}");
  display->write("\n");
  ASSERT_TRUE(test::waitUntil([&] { return messages.size() == 2; }));
  EXPECT_EQ(messages[0], Json({{"type", "frame"}}));
  EXPECT_EQ(messages[1], Json({{"type", "close"}}));
  EXPECT_EQ(exits, 0);
  display->close();  // the till goes: the display ends
  EXPECT_TRUE(test::waitUntil([&] { return exits == 1; }));
  client.quit();
  EXPECT_EQ(exits, 1);
}

TEST(DisplayClientLink, EndsWhenItCannotConnectOrHearsWhatIsNotText) {
  QTcpServer nothing;
  ASSERT_TRUE(nothing.listen(QHostAddress(QHostAddress::LocalHost), 0));
  const int port = nothing.serverPort();
  nothing.close();
  int exits = 0;
  IoClient refused(DisplayLinkArgs{port, QStringLiteral("t")}, [&] { ++exits; });
  refused.hello();
  EXPECT_TRUE(test::waitUntil([&] { return exits == 1; }));

  QTcpServer till;
  ASSERT_TRUE(till.listen(QHostAddress(QHostAddress::LocalHost), 0));
  IoClient client(DisplayLinkArgs{int(till.serverPort()), QStringLiteral("t")}, [&] { ++exits; });
  client.hello();
  ASSERT_TRUE(test::waitUntil([&] { return till.hasPendingConnections(); }));
  std::unique_ptr<QTcpSocket> display(till.nextPendingConnection());
  display->write("\xff\n");
  EXPECT_TRUE(test::waitUntil([&] { return exits == 2; }));
}

TEST(DisplayClientLink, CommandLine) {
  struct Case {
    QStringList args;
    std::optional<int> port;
    QString token;
  };
  const Case cases[] = {
      {{"--customer-display", "--port=4312", "--token=abc"}, 4312, "abc"},
      {{"--token=abc", "--port=4312", "--customer-display"}, 4312, "abc"},
      {{"--customer-display", "--port=4312", "--token="}, 4312, ""},  // an empty token, which the till refuses
      {{"--customer-display", "--port=1", "--port=x", "--token=a", "--token=b"}, 1, "a"},  // the first of each
      {{"--customer-display", "--port=4312"}, std::nullopt, {}},
      {{"--customer-display", "--port=43ab", "--token=abc"}, std::nullopt, {}},
      {{"--customer-display", "--token=abc"}, std::nullopt, {}},
      {{"--port=4312", "--token=abc"}, std::nullopt, {}},
      {{"--customer-displays", "--port=4312", "--token=abc"}, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    const auto link = displayClientFromArgs(c.args);
    ASSERT_EQ(link.has_value(), c.port.has_value()) << c.args.join(' ').toStdString();
    if (link) {
      EXPECT_EQ(link->port, *c.port);
      EXPECT_EQ(link->token, c.token);
    }
  }
}
