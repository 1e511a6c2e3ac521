#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QThreadPool>

#include <chrono>
#include <cstdio>
#include <thread>

#if defined(_WIN32)
#  include <windows.h>
#  include <tlhelp32.h>
#endif

namespace {

// The threads of this process that have not left yet; 0 when they cannot be counted.
qsizetype threadCount() {
#if defined(_WIN32)
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  qsizetype n = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++n;
  CloseHandle(snapshot);
  return n;
#else
  const QDir tasks(QStringLiteral("/proc/self/task"));
  return tasks.exists() ? tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() : 0;
#endif
}

// Qt's threads are detached: waiting on one returns before the thread has finished leaving, so
// the pool's threads are still unwinding just after the application object is gone. The leak
// checker stops every thread at exit and reads their stacks; one that vanishes under it kills the
// check. Under wine a thread still leaving while the process ends runs its goodbyes in DLLs that
// are already unloaded, and the process never ends. Let the process come to rest first: the
// thread count has stopped falling for a moment.
void waitForThreadsToLeave() {
  qsizetype last = threadCount();
  int steady = 0;
  for (int i = 0; i < 200 && last > 1 && steady < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const qsizetype now = threadCount();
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
#if defined(_WIN32)
    // A Qt thread that ends (the pools' threads when Qt goes down) crashes in the destructor of
    // Qt's thread-local regular-expression stack under this MinGW build and the process never
    // ends under wine. Until that is mended the verdict is given here, without taking Qt down.
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), UINT(result));
#endif
    // Lists let go of on the UI thread are freed on the pool: let that finish while Qt is whole.
    QThreadPool::globalInstance()->waitForDone();
  }
  waitForThreadsToLeave();
  return result;
}
