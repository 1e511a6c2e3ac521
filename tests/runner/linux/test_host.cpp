#include "host_window.h"

#include "dm/test/async.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

using namespace dm::runner;

namespace {

struct Project {
  explicit Project(const std::vector<std::string>& args, const QString& data = qEnvironmentVariable("HOST_TEST_DATA")) {
    ref = DunmoraProjectCreate(data.toUtf8().constData());
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    DunmoraProjectSetEntryArguments(ref, int(argv.size()), argv.data());
  }
  ~Project() { DunmoraProjectDestroy(ref); }
  DunmoraProjectRef ref;
};

}  // namespace

TEST(LinuxHost, MainWindowAppearsAtItsFirstFrameWithTheArguments) {
  const std::vector<std::string> args = {"--lang=ar", "مرحبا"};
  Project project(args);
  HostWindow window(project.ref, windowSpecFor(modeFromArguments(args)));
  ASSERT_TRUE(window.create());
  QWidget* w = window.window();
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(w->isVisible()) << "visible before the engine drew a frame";
  EXPECT_EQ(w->windowTitle(), "dunmora");
  ASSERT_TRUE(dm::test::waitUntil([&] { return w->isVisible(); }));
  EXPECT_EQ(w->size(), QSize(1280, 720));
  EXPECT_EQ(w->pos(), QPoint(10, 10));
  auto* root = w->findChild<QLabel*>("TestAppRoot");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->text(), QString::fromUtf8("--lang=ar|مرحبا"));
}

TEST(LinuxHost, DisplayWindowShowsWithoutActivation) {
  const std::vector<std::string> args = {"--customer-display", "--port=1", "--token=x"};
  Project project(args);
  HostWindow window(project.ref, windowSpecFor(modeFromArguments(args)));
  ASSERT_TRUE(window.create());
  QWidget* w = window.window();
  EXPECT_EQ(w->windowTitle(), QString::fromUtf8("شاشة العميل"));
  EXPECT_TRUE(w->testAttribute(Qt::WA_ShowWithoutActivating));
  ASSERT_TRUE(dm::test::waitUntil([&] { return w->isVisible(); }));
  EXPECT_EQ(w->size(), QSize(1024, 640));
  EXPECT_EQ(w->pos(), QPoint(60, 60));

  window.coverScreen({1920, 0, 3200, 1024});
  EXPECT_TRUE(w->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(w->geometry(), QRect(1920, 0, 1280, 1024));
}

TEST(LinuxHost, NoWindowWhenTheApplicationGivesNoView) {
  Project failing({"--fail"});
  HostWindow window(failing.ref, windowSpecFor(Mode::Main));
  EXPECT_FALSE(window.create());
  EXPECT_EQ(window.window(), nullptr);

  Project missing({}, QDir::temp().absoluteFilePath("no-such-dunmora-data"));
  HostWindow window2(missing.ref, windowSpecFor(Mode::Main));
  EXPECT_FALSE(window2.create());
}

// The real program in a folder whose data/ is broken ends with exit code 1 and no window.
TEST(LinuxHost, ProgramExitsWithOneOnABrokenDataFolder) {
  const QDir bin(qEnvironmentVariable("DUNMORA_BIN"));
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const QString& f : bin.entryList({"dunmora", "*.so"}, QDir::Files))
    ASSERT_TRUE(QFile::copy(bin.absoluteFilePath(f), dir.filePath(f))) << f.toStdString();
  QFile::setPermissions(dir.filePath("dunmora"), QFile::permissions(bin.absoluteFilePath("dunmora")));

  struct Case {
    const char* name;
    QByteArray appBytes;  // empty: no app.so at all
  };
  for (const auto& c : {Case{"missing", {}}, Case{"garbage", QByteArray("not a library")}}) {
    QDir(dir.path()).mkpath("data");
    QFile::remove(dir.filePath("data/app.so"));
    if (!c.appBytes.isEmpty()) {
      QFile f(dir.filePath("data/app.so"));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.appBytes);
    }
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(dir.filePath("dunmora"), {});
    ASSERT_TRUE(p.waitForFinished(20000)) << c.name;
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.name;
    EXPECT_EQ(p.exitCode(), 1) << c.name << ": " << p.readAllStandardError().toStdString();
  }
}
