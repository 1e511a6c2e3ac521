#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QThreadPool>

#include <chrono>
#include <thread>

namespace {

// Qt's threads are detached: waiting on one returns before the thread has finished leaving, so
// the pool's threads are still unwinding just after the application object is gone. The leak
// checker stops every thread at exit and reads their stacks; one that vanishes under it kills the
// check. Let the process come to rest first: the thread count has stopped falling for a moment.
void waitForThreadsToLeave() {
  const QDir tasks(QStringLiteral("/proc/self/task"));
  if (!tasks.exists()) return;
  const auto count = [&] { return tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); };
  qsizetype last = count();
  int steady = 0;
  for (int i = 0; i < 200 && last > 1 && steady < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const qsizetype now = count();
    steady = now == last ? steady + 1 : 0;
    last = now;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Widgets are exercised without a display; a caller may still pick another platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int result = 0;
  {
    QApplication app(argc, argv);
    QApplication::setOrganizationName("DunmoraTests");
    QApplication::setApplicationName("dunmora-tests");
    ::testing::InitGoogleTest(&argc, argv);
    result = RUN_ALL_TESTS();
    // Lists let go of on the UI thread are freed on the pool: let that finish while Qt is whole.
    QThreadPool::globalInstance()->waitForDone();
  }
  waitForThreadsToLeave();
  return result;
}
