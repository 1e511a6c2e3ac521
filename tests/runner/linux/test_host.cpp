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

namespace {

// The real program in a folder of its own, with the test application as data/app.so and a
// runtime folder of its own, so that the user's running program is never disturbed.
struct ProgramFolder {
  QTemporaryDir dir;
  QTemporaryDir runtime;
  std::vector<std::unique_ptr<QProcess>> processes;

  bool make() {
    const QDir bin(qEnvironmentVariable("DUNMORA_BIN"));
    for (const QString& f : bin.entryList({"dunmora", "*.so"}, QDir::Files))
      if (!QFile::copy(bin.absoluteFilePath(f), dir.filePath(f))) return false;
    QFile::setPermissions(dir.filePath("dunmora"), QFile::permissions(bin.absoluteFilePath("dunmora")));
    QDir(dir.path()).mkpath("data");
    return QFile::copy(QDir(qEnvironmentVariable("HOST_TEST_DATA")).filePath("app.so"), dir.filePath("data/app.so")) &&
           QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  QProcess* start(const QStringList& args) {
    auto p = std::make_unique<QProcess>();
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    p->setProcessEnvironment(env);
    p->start(dir.filePath("dunmora"), args);
    p->waitForStarted(5000);
    processes.push_back(std::move(p));
    return processes.back().get();
  }

  // Waits until the program has printed `line` (a whole line of its standard output).
  static bool prints(QProcess* p, const QString& line, QByteArray* seen) {
    return dm::test::waitUntil(
        [&] {
          *seen += p->readAllStandardOutput();
          return QString::fromUtf8(*seen).split('\n').contains(line);
        },
        std::chrono::seconds(20));
  }

  static bool endsWith(QProcess* p, int code) {
    // waitForFinished() gives false for a process that has already ended.
    if (p->state() != QProcess::NotRunning && !p->waitForFinished(20000)) return false;
    return p->exitStatus() == QProcess::NormalExit && p->exitCode() == code;
  }

  ~ProgramFolder() {
    for (auto& p : processes) {
      p->kill();
      p->waitForFinished(5000);
    }
  }
};

}  // namespace

// Two store applications of one user would write over each other's preferences: a later start
// hands its arguments to the running one and ends, however it is started. The customer display
// runs beside it and takes nothing from it.
TEST(LinuxHost, OneStoreApplicationPerUserTakesOverLaterStarts) {
  ProgramFolder folder;
  ASSERT_TRUE(folder.make());

  // A customer display that is already up does not take the store application's place.
  QProcess* display = folder.start({"--customer-display", "--port=1", "--token=x"});
  QByteArray displayOut;
  ASSERT_TRUE(ProgramFolder::prints(display, "listening", &displayOut));

  // Two starts at once: exactly one runs.
  QProcess* a = folder.start({});
  QProcess* b = folder.start({});
  QByteArray aOut, bOut;
  ASSERT_TRUE(
      dm::test::waitUntil([&] { return a->state() == QProcess::NotRunning || b->state() == QProcess::NotRunning; },
                          std::chrono::seconds(20)));
  QProcess* first = a->state() == QProcess::NotRunning ? b : a;
  QProcess* ended = first == a ? b : a;
  EXPECT_TRUE(ProgramFolder::endsWith(ended, 0)) << ended->readAllStandardError().toStdString();
  QByteArray firstOut;
  ASSERT_TRUE(ProgramFolder::prints(first, "listening", &firstOut));

  // A link opened later reaches the running program as a link; a bare start brings it forward.
  const QString link = "dunmora://reset-password?token_hash=abc123&type=recovery";
  EXPECT_TRUE(ProgramFolder::endsWith(folder.start({link}), 0));
  EXPECT_TRUE(ProgramFolder::prints(first, "link " + link, &firstOut));
  EXPECT_TRUE(ProgramFolder::prints(first, "activated " + link, &firstOut));
  EXPECT_TRUE(ProgramFolder::endsWith(folder.start({"--lang=ar"}), 0));
  EXPECT_TRUE(ProgramFolder::prints(first, "activated --lang=ar", &firstOut));
  EXPECT_EQ(display->state(), QProcess::Running);
  displayOut += display->readAllStandardOutput();
  EXPECT_FALSE(displayOut.contains("activated")) << displayOut.toStdString();

  // A program that was killed leaves its lock behind; the next start runs all the same.
  first->kill();
  first->waitForFinished(5000);
  QProcess* next = folder.start({});
  QByteArray nextOut;
  EXPECT_TRUE(ProgramFolder::prints(next, "listening", &nextOut));
  EXPECT_EQ(next->state(), QProcess::Running);
}
