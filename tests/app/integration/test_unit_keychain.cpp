// This till's unit keeps its private key in the desktop's protected store: a child till runs
// inside a D-Bus session of its own with a gnome-keyring daemon, registers its unit and signs an
// offline sale with the key read back from there. secret-tool then finds the key in the keyring,
// and no file the till wrote holds a private key.

#include "dm/test/async.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace dm {
namespace {

QString bin(const QString& name) {
  const QString tests = qEnvironmentVariable("DUNMORA_BINARY_DIR") + "/tests/bin/" + name;
  return QFile::exists(tests) ? tests : qEnvironmentVariable("DUNMORA_BINARY_DIR") + "/bin/" + name;
}

TEST(UnitKeychain, TheUnitsKeyLivesOnlyInTheKeyring) {
  for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon", "secret-tool"})
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
      GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
  QTemporaryDir dir;
  QProcess backend;
  backend.start(bin("dunmora_dev_backend"), {"--port", "0"});
  ASSERT_TRUE(test::waitUntil([&] { return backend.canReadLine() || backend.state() == QProcess::NotRunning; }));
  const QString url = QRegularExpression("(http://\\S+)").match(QString::fromUtf8(backend.readLine())).captured(1);
  ASSERT_FALSE(url.isEmpty());

  // A home of its own for the keyring, unlocked with a password given on its standard input.
  const QString home = dir.filePath("home");
  QDir().mkpath(home + "/run");
  const QString child = bin("outbox_kill_child");
  const QString folder = dir.filePath("till");
  QDir().mkpath(folder);
  const QString script = QStringLiteral(
                             "echo -n test-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "
                             "'%1' --backend %2 --folder '%3' --keychain --setup && "
                             "'%1' --backend %2 --folder '%3' --keychain --sell 1 && "
                             "echo === && secret-tool search --all server dunmora 2>&1")
                             .arg(child, url, folder);
  QProcess session;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home);
  env.insert("XDG_DATA_HOME", home + "/.local/share");
  env.insert("XDG_CONFIG_HOME", home + "/.config");
  env.insert("XDG_RUNTIME_DIR", home + "/run");
  session.setProcessEnvironment(env);
  session.start("dbus-run-session", {"--", "sh", "-c", script});
  ASSERT_TRUE(session.waitForFinished(120000));
  const QString out = QString::fromUtf8(session.readAllStandardOutput());
  ASSERT_EQ(session.exitCode(), 0) << out.toStdString() << session.readAllStandardError().toStdString();
  const QString unit = QRegularExpression("unit (\\S+)").match(out).captured(1);
  ASSERT_FALSE(unit.isEmpty()) << out.toStdString();
  EXPECT_TRUE(out.contains("sold INV-S1-")) << out.toStdString();  // signed with the key read back
  const QString keyring = out.section("===", 1);
  EXPECT_TRUE(keyring.contains("zatca_key." + unit)) << keyring.toStdString();
  // The secret it found is the key's PEM (kept as text, or as base64 of its bytes).
  EXPECT_TRUE(keyring.contains("EC PRIVATE KEY") || keyring.contains(QByteArray("-----BEGIN EC PRIVATE KEY").toBase64().left(32)))
      << keyring.toStdString();

  // No file of the till (preferences, sale files, archive) holds a private key.
  int files = 0;
  QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile f(it.next());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains("PRIVATE KEY")) << f.fileName().toStdString();
    ++files;
  }
  EXPECT_GE(files, 3);
  EXPECT_FALSE(QFile::exists(folder + "/keys.json"));
  backend.terminate();
  backend.waitForFinished(5000);
}

}  // namespace
}  // namespace dm
