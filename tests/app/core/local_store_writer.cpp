// Writes to the preferences store at the given path until it is killed, for the store's kill
// test. Each round issues a few plain writes (some large, so that a kill can land inside a
// commit), then a strict write. Standard output gets one line per step, written only once the
// step is done:
//   open                the store is open
//   try <key> <seq>     a strict write of <key> is about to start
//   ok <key> <seq>      that strict write is confirmed
// Every value can be checked whole by its reader (local_store_writer.h).

#include "local_store_writer.h"

#include "core/local_store.h"

#include <QCoreApplication>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

using namespace dm;

namespace {

void say(const std::string& line) {
  std::fputs((line + '\n').c_str(), stdout);
  std::fflush(stdout);
}

QCoro::Task<void> writeForever(QString path, unsigned seed) {
  co_await LocalStore::init(path);
  if (!LocalStore::available()) {
    say("absent");
    QCoreApplication::exit(2);
    co_return;
  }
  say("open");
  std::mt19937 random(seed);
  // Sequence numbers grow from one run to the next, so the last confirmed one can be told apart.
  long long seq = (long long)seed * 1'000'000'000;
  for (int i = 0;; ++i) {
    // Plain writes are not awaited: those of one turn share a transaction. Every other turn
    // ends before the strict write, which otherwise commits them first.
    for (unsigned n = random() % 4; n > 0; --n) {
      const bool big = random() % 16 == 0;
      const std::string key = big ? "cache.big" : "pos.cart." + std::to_string(random() % 4);
      (void)LocalStore::putJson(QString::fromStdString(key),
                                test::writerValue(++seq, big ? 30'000 + random() % 120'000 : random() % 1'000));
    }
    if (i % 2 == 0) co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    const std::string key = i % 5 == 4 ? "till.unit" : "sale." + std::to_string(seed) + "." + std::to_string(i);
    const long long mine = ++seq;
    say("try " + key + " " + std::to_string(mine));
    co_await LocalStore::putJsonStrict(QString::fromStdString(key), test::writerValue(mine, random() % 2'000));
    say("ok " + key + " " + std::to_string(mine));
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) return 64;
  const QString path = QString::fromLocal8Bit(argv[1]);
  const unsigned seed = unsigned(std::strtoul(argv[2], nullptr, 10));
  QTimer::singleShot(0, [path, seed] {
    auto run = [](QString p, unsigned s) -> QCoro::Task<void> {
      try {
        co_await writeForever(p, s);
      } catch (const std::exception& e) {
        say(std::string("failed ") + e.what());
        QCoreApplication::exit(1);
      }
    };
    (void)run(path, seed);
  });
  return app.exec();
}
