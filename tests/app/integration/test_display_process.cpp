// The customer display as a second process: the built program started by the till's side of
// the link on a private X server, showing the thanks screen whose QR code a reader decodes from
// the screen, and ending with exit code 0 however the link ends; and, against a listener of
// another language, the very first bytes it sends.

#include "display/customer_display.h"
#include "display/display_link.h"
#include "dm/test/async.h"
#include "dm/test/paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>
#include <vector>

using namespace dm;

namespace {

// The folder of the built program comes from the environment, so DUNMORA_BIN has to be set for
// these tests to find it.
QString program() { return QDir(qEnvironmentVariable("DUNMORA_BIN")).filePath(QStringLiteral("dunmora")); }

// Stops at the first tool not found on the path. The callers then skip their test instead of
// failing it.
bool hasTools(std::initializer_list<const char*> tools) {
  for (const char* t : tools)
    if (QStandardPaths::findExecutable(QString::fromLatin1(t)).isEmpty()) return false;
  return true;
}

// A phase-2 style QR text: base64 of TLV fields (seller, VAT number, time, total, VAT).
QString invoiceQr() {
  QByteArray tlv;
  const auto field = [&](char tag, const QByteArray& value) {
    tlv += tag;
    // One byte for the tag, one for the length, then the value: "525.00" becomes 4, 6 and its six
    // characters. The length counts bytes, so the Arabic name is turned into UTF-8 first, and a
    // value may not exceed 255 bytes.
    tlv += char(value.size());
    tlv += value;
  };
  field(1, QStringLiteral("أسواق النخلة").toUtf8());
  field(2, "310123456700003");
  field(3, "2026-01-01T12:30:00");
  field(4, "525.00");
  field(5, "68.48");
  return QString::fromLatin1(tlv.toBase64());
}

// A private X server for the display process, and every display process the test starts.
struct DisplayProcess : ::testing::Test {
  QProcess xvfb;
  QString display;
  // The runtime folder handed to the display processes, removed together with the fixture.
  QTemporaryDir runtime;
  // In order of launch, so the tests find the first process at index 0 and the second at 1. Held
  // by pointer because a QProcess cannot be moved.
  std::vector<std::unique_ptr<QProcess>> started;
  // When set, the launcher replaces the till's token with this one, and the display greets with a
  // token the till does not know.
  std::optional<QString> tokenOverride;

  void SetUp() override {
    // A skip in SetUp keeps the test body from running, but TearDown still runs. That is why it
    // checks the state of the X server before stopping it.
    if (!hasTools({"Xvfb", "import", "zbarimg"})) GTEST_SKIP() << "Xvfb, import or zbarimg missing";
    ASSERT_TRUE(QFile::exists(program())) << program().toStdString();
    // With -displayfd 1 the X server picks a free display number itself and writes it to standard
    // output, so tests running side by side do not fight over one.
    xvfb.start(QStringLiteral("Xvfb"),
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    ASSERT_TRUE(xvfb.waitForStarted(5000));
    QByteArray number;
    // The number may arrive in pieces, so output is gathered until the line is complete. "99" and
    // a line break would give the display ":99".
    ASSERT_TRUE(test::waitUntil([&] {
      number += xvfb.readAllStandardOutput();
      return number.contains('\n');
    }));
    display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
  }
  void TearDown() override {
    // The display processes go first, while their X server is still there, and the server after
    // them.
    for (auto& p : started)
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
      }
    if (xvfb.state() != QProcess::NotRunning) {
      xvfb.terminate();
      xvfb.waitForFinished(5000);
    }
  }

  // The till's launcher: the built program on the private X server.
  DisplayLauncher launcher() {
    // Keeps a pointer to the fixture and reads display and tokenOverride at each launch. A token
    // set later therefore counts for the next start, and the launcher may not outlive the fixture.
    return [this](const QStringList& args) {
      QStringList a = args;
      // The till passes the mode, the port and the token in that order, so index 2 is the token. A
      // change in that order has to be followed here.
      if (tokenOverride) a[2] = QStringLiteral("--token=") + *tokenOverride;
      auto p = std::make_unique<QProcess>();
      auto env = QProcessEnvironment::systemEnvironment();
      env.insert(QStringLiteral("DISPLAY"), display);
      env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
      env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
      p->setProcessEnvironment(env);
      p->start(program(), a);
      // Worked out before the move, since p is empty afterwards. The process is stored even when
      // the start failed, so its index still matches the launch.
      const bool ok = p->waitForStarted(5000);
      started.push_back(std::move(p));
      return ok;
    };
  }
  bool endsWithZero(QProcess* p) {
    // Waits up to 20 seconds for the process to end by itself. One still running gives false and
    // is left for TearDown to kill.
    const bool ended = test::waitUntil([&] { return p->state() == QProcess::NotRunning; }, std::chrono::seconds(20));
    if (!ended) return false;
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << p->readAllStandardError().toStdString();
    if (p->exitCode() != 0) ADD_FAILURE() << "exit code " << p->exitCode() << ": " << p->readAllStandardError().toStdString();
    return p->exitCode() == 0;
  }
  // Takes a picture of the whole private screen and has the QR code read from it. A failed step
  // gives an empty text, so the caller can simply try again.
  QString readQrFromScreen() {
    QTemporaryDir dir;
    const QString shot = dir.filePath(QStringLiteral("screen.png"));
    QProcess import;
    import.start(QStringLiteral("import"),
                 {QStringLiteral("-display"), display, QStringLiteral("-window"), QStringLiteral("root"), shot});
    if (!import.waitForFinished(20000) || import.exitCode() != 0) return {};
    if (const QString keep = test::artifactsDir(); !keep.isEmpty()) {
      // QFile::copy does not overwrite, so the picture of an earlier run is removed first.
      QFile::remove(QDir(keep).filePath(QStringLiteral("display_process_screen.png")));
      QFile::copy(shot, QDir(keep).filePath(QStringLiteral("display_process_screen.png")));
    }
    QProcess zbar;
    // --raw leaves out the code type in front of the text, which would otherwise spoil the
    // comparison. The line break at the end is trimmed below.
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), shot});
    if (!zbar.waitForFinished(20000)) return {};
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
  }
};

}  // namespace

TEST_F(DisplayProcess, ShowsTheThanksScreensQrAndEndsWithZeroOnClose) {
  CustomerDisplay controller(std::make_unique<IoHost>(launcher()));
  DisplaySettings s;
  s.showQr = true;
  // 60 seconds is longer than the 30 seconds allowed for reading below, so the thanks screen does
  // not time out in between.
  s.thanksSeconds = 60;
  DisplayFrame done = DisplayFrame::sample(s, std::nullopt, DisplayPhase::done, QStringLiteral("أسواق النخلة"));
  done.qr = invoiceQr();
  controller.show(done);  // before the display exists: it comes with the greeting

  // Opening tells that the program was started, not that it has greeted. The connection is awaited
  // separately, with more time.
  ASSERT_TRUE(test::run(controller.open()));
  ASSERT_EQ(started.size(), 1u);
  ASSERT_TRUE(test::waitUntil([&] { return controller.connected(); }, std::chrono::seconds(30)))
      << started[0]->readAllStandardError().toStdString();
  QString read;
  // The link may be up before the screen is painted, so the picture is taken again until the text
  // matches. The last text read is kept for the check that follows.
  test::waitUntil([&] { return (read = readQrFromScreen()) == *done.qr; }, std::chrono::seconds(30));
  EXPECT_EQ(read, *done.qr);

  test::run(controller.close());
  EXPECT_TRUE(endsWithZero(started[0].get()));
}

TEST_F(DisplayProcess, EndsWithZeroWhenTheTillGoesOrTheTokenIsWrong) {
  {
    // The host lives in this block alone: leaving it destroys the till's side of the link while
    // the display is still running.
    auto host = std::make_unique<IoHost>(launcher());
    ASSERT_TRUE(test::run(host->open()));
    ASSERT_TRUE(test::waitUntil([&] { return host->connected(); }, std::chrono::seconds(30)));
  }  // the till's side of the link is gone
  EXPECT_TRUE(endsWithZero(started[0].get()));

  tokenOverride = QStringLiteral("0123456789abcdef0123456789abcdef");
  IoHost host(launcher());
  // Opening succeeds even with the wrong token, because it covers the start of the process. The
  // refusal shows in the display ending and in the host never being connected.
  ASSERT_TRUE(test::run(host.open()));
  EXPECT_TRUE(endsWithZero(started[1].get()));
  EXPECT_FALSE(host.connected());
}

// Needs no X server: the display runs on Qt's offscreen platform, and a small Python script takes
// the till's place.
TEST(DisplayProcessHello, AListenerHearsExactlyTheGreetingFirst) {
  if (!hasTools({"python3"})) GTEST_SKIP() << "python3 missing";
  ASSERT_TRUE(QFile::exists(program()));
  // Listens on a free loopback port, prints it, then prints the first line it hears, bytes and
  // all, and hangs up.
  const QString script = QStringLiteral(R"(
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
s.bind(("127.0.0.1", 0))
s.listen(1)
print(s.getsockname()[1], flush=True)
s.settimeout(30)
c, _ = s.accept()
c.settimeout(30)
data = b""
while b"\n" not in data:
    chunk = c.recv(4096)
    if not chunk:
        break
    data += chunk
print(data.hex(), flush=True)
c.close()
)");
  // The script prints its port after it has begun to listen, so a display started with that port
  // finds someone there.
  QProcess listener;
  listener.start(QStringLiteral("python3"), {QStringLiteral("-c"), script});
  ASSERT_TRUE(listener.waitForStarted(5000));
  QByteArray out;
  ASSERT_TRUE(test::waitUntil([&] {
    out += listener.readAllStandardOutput();
    return out.contains('\n');
  }));
  const QByteArray port = out.left(out.indexOf('\n')).trimmed();
  // Keeps what came after the port line, as part of the next line could already have been read.
  out = out.mid(out.indexOf('\n') + 1);

  QTemporaryDir runtime;
  QProcess display;
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
  display.setProcessEnvironment(env);
  display.start(program(), {QStringLiteral("--customer-display"), QStringLiteral("--port=") + QString::fromLatin1(port),
                            QStringLiteral("--token=abcdef0123456789abcdef0123456789")});
  ASSERT_TRUE(display.waitForStarted(5000));
  ASSERT_TRUE(test::waitUntil(
      [&] {
        out += listener.readAllStandardOutput();
        return out.contains('\n');
      },
      std::chrono::seconds(30)));
  // The script prints the bytes as hex, so the greeting's own line break cannot be taken for the
  // end of the output. Compared as bytes, the greeting must match in key order, spacing and its
  // single closing line break.
  EXPECT_EQ(QByteArray::fromHex(out.trimmed()),
            QByteArray("{\"type\":\"hello\",\"token\":\"abcdef0123456789abcdef0123456789\"}\n"));
  // The listener hung up: the display ends, with exit code 0.
  ASSERT_TRUE(test::waitUntil([&] { return display.state() == QProcess::NotRunning; }, std::chrono::seconds(20)));
  EXPECT_EQ(display.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(display.exitCode(), 0) << display.readAllStandardError().toStdString();
  listener.waitForFinished(5000);
}
