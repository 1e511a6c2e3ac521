#include "core/local_store.h"

#include "core/failure.h"
#include "dm/backend/errors.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace dm {
namespace {

// The store is one SQLite database: a row per key, the value's JSON text as written. Plain
// writes of one event-loop turn share one transaction; strict writes commit on their own with
// the log synced to disk and are read back through a second connection. The write-ahead log
// is copied into the database file on a thread of its own, so no scan at the till waits for it.

const QString kTable = QStringLiteral("preferences");
const QString kLegacyName = QStringLiteral("preferences.json");
constexpr char kSqliteHeader[] = "SQLite format 3";  // 16 bytes with its terminating zero
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;
constexpr qint64 kLogKeptBytes = 4 * 1024 * 1024;
constexpr std::chrono::milliseconds kCheckpointSettle{250};

int primaryCode(const QSqlError& error) {
  bool ok = false;
  const int code = error.nativeErrorCode().toInt(&ok);
  return ok ? (code & 0xff) : 0;
}

bool meansDamage(const QSqlError& error) {
  const int code = primaryCode(error);
  return code == kSqliteCorrupt || code == kSqliteNotADatabase;
}

// One named Qt SQL connection; it may only be used on the thread that made it.
class Connection {
public:
  Connection(const QString& path, const char* role) {
    static std::atomic<int> counter{0};
    name_ = QStringLiteral("dm.preferences.%1.%2").arg(QLatin1String(role)).arg(++counter);
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db_.setDatabaseName(path);
    db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db_.open()) error_ = db_.lastError();
  }
  ~Connection() {
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool isOpen() const { return db_.isOpen(); }
  QSqlDatabase& db() { return db_; }
  const QSqlError& lastError() const { return error_; }

  // Runs one statement and gives its first column of its first row (an invalid variant when
  // it gives none); false on failure, with the error kept.
  bool exec(const QString& sql, QVariant* first = nullptr) {
    QSqlQuery q(db_);
    if (!q.exec(sql)) {
      error_ = q.lastError();
      return false;
    }
    if (first) *first = q.next() ? q.value(0) : QVariant();
    return true;
  }

private:
  QString name_;
  QSqlDatabase db_;
  QSqlError error_;
};

enum class Readiness { Ready, Damaged, Failed };

// Readies a freshly opened connection: the write-ahead log, the values table, and a quick look
// over every page so that a damaged file is found now rather than by some later read.
Readiness ready(Connection& c) {
  if (!c.isOpen()) return meansDamage(c.lastError()) ? Readiness::Damaged : Readiness::Failed;
  QVariant check;
  const bool ok = c.exec(QStringLiteral("PRAGMA journal_mode=WAL")) &&
                  c.exec(QStringLiteral("PRAGMA quick_check"), &check) &&
                  c.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS ") + kTable +
                         QStringLiteral("(key TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL)")) &&
                  c.exec(QStringLiteral("PRAGMA synchronous=NORMAL")) &&
                  // Checkpoints run on their own thread; the log shrinks back once copied.
                  c.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0")) &&
                  c.exec(QStringLiteral("PRAGMA journal_size_limit=%1").arg(kLogKeptBytes));
  if (!ok) return meansDamage(c.lastError()) ? Readiness::Damaged : Readiness::Failed;
  return check.toString() == QLatin1String("ok") ? Readiness::Ready : Readiness::Damaged;
}

// One key's value, through a statement prepared once per connection.
class Reader {
public:
  explicit Reader(Connection& c) : query_(c.db()) {
    query_.setForwardOnly(true);
    prepared_ = query_.prepare(QStringLiteral("SELECT value FROM ") + kTable + QStringLiteral(" WHERE key = ?"));
  }
  std::optional<QByteArray> operator()(const QString& key) {
    std::optional<QByteArray> value;
    query_.bindValue(0, key);
    if (prepared_ && query_.exec() && query_.next()) value = query_.value(0).toByteArray();
    // An open statement would hold its snapshot and keep the log from being recycled.
    query_.finish();
    return value;
  }

private:
  QSqlQuery query_;
  bool prepared_ = false;
};

// Copies committed pages from the log into the database file on its own thread and connection.
class Checkpointer {
public:
  explicit Checkpointer(const QString& path) : thread_([this, path] { run(path); }) {}
  ~Checkpointer() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  void wrote() {
    {
      std::lock_guard lock(mutex_);
      dirty_ = true;
    }
    wake_.notify_one();
  }

private:
  void run(const QString& path) {
    Connection c(path, "checkpoint");
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || dirty_; });
      // A burst of writes (a run of scans) settles first, so that one pass copies each page once.
      if (wake_.wait_for(lock, kCheckpointSettle, [this] { return stop_; })) return;
      dirty_ = false;
      lock.unlock();
      if (c.isOpen()) c.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool dirty_ = false;
  std::thread thread_;  // last: it starts once the members it uses exist
};

// The plain writes of one turn and the coroutines that wait for them.
struct Batch {
  bool committed = false;
  std::vector<std::coroutine_handle<>> waiters;
};

struct BatchCommitted {
  std::shared_ptr<Batch> batch;
  bool await_ready() const noexcept { return batch->committed; }
  void await_suspend(std::coroutine_handle<> waiter) { batch->waiters.push_back(waiter); }
  void await_resume() const noexcept {}
};

// Waiters go on with the next turn: whatever they do next (even closing the store) then never
// runs in the middle of a commit.
void release(const std::shared_ptr<Batch>& batch) {
  batch->committed = true;
  if (batch->waiters.empty()) return;
  QTimer::singleShot(0, [batch] {
    const auto waiters = std::move(batch->waiters);
    for (const auto waiter : waiters) waiter.resume();
  });
}

// Large values (a whole product list: tens of megabytes) are written and read on a thread of
// their own, in pieces of a megabyte, each piece in a transaction of its own: neither the UI
// thread nor its own commits wait for more than one piece. The key's row holds a small map of
// the pieces; the pieces of the value before it go once the map names the new ones, so a kill
// anywhere leaves the old value or the new one whole.
constexpr qsizetype kPieceBytes = 1024 * 1024;
const char kPiecesMember[] = "dm.pieces";

class LargeStore {
public:
  explicit LargeStore(QString path) : path_(std::move(path)) {
    pool_.setMaxThreadCount(1);
    pool_.setExpiryTimeout(-1);  // one thread for good: the connection belongs to it
  }
  ~LargeStore() {
    // The connection goes on the thread that made it.
    pool_.start([this] { db_.reset(); });
    pool_.waitForDone();
  }
  LargeStore(const LargeStore&) = delete;
  LargeStore& operator=(const LargeStore&) = delete;

  template <typename F>
  auto run(F job) {
    return QtConcurrent::run(&pool_, [this, job = std::move(job)] { return job(connection()); });
  }

  // Values handed over and not yet written: reads see them first.
  QHash<QString, std::pair<quint64, QByteArray>> writing;
  quint64 sequence = 0;

private:
  Connection* connection() {
    if (!db_) db_ = std::make_unique<Connection>(path_, "large");
    return db_->isOpen() ? db_.get() : nullptr;
  }

  QString path_;
  QThreadPool pool_;
  std::unique_ptr<Connection> db_;  // used only on the pool's one thread
};

struct Store {
  QString path;
  quint64 generation = 0;
  std::unique_ptr<Connection> db;          // reads and writes, on the UI thread
  std::unique_ptr<Connection> verify;      // reads strict writes back from the files
  std::unique_ptr<Reader> read, readBack;  // go before their connections
  std::unique_ptr<Checkpointer> checkpointer;
  std::unique_ptr<LargeStore> large;
  // Plain writes not committed yet (nothing: a removal); reads see them first.
  QHash<QString, std::optional<QByteArray>> pending;
  std::shared_ptr<Batch> batch;
  bool scheduled = false;
};

std::unique_ptr<Store> g_store;
quint64 g_generation = 0;

bool putRows(QSqlDatabase& db, const QHash<QString, std::optional<QByteArray>>& rows) {
  QSqlQuery put(db), drop(db);
  put.prepare(QStringLiteral("INSERT OR REPLACE INTO ") + kTable + QStringLiteral("(key, value) VALUES(?, ?)"));
  drop.prepare(QStringLiteral("DELETE FROM ") + kTable + QStringLiteral(" WHERE key = ?"));
  for (auto it = rows.begin(); it != rows.end(); ++it) {
    QSqlQuery& q = it->has_value() ? put : drop;
    q.bindValue(0, it.key());
    if (it->has_value()) q.bindValue(1, **it);
    if (!q.exec()) return false;
  }
  return true;
}

// All rows in one transaction: every row or none.
bool commitRows(QSqlDatabase& db, const QHash<QString, std::optional<QByteArray>>& rows) {
  if (!db.transaction()) return false;
  if (putRows(db, rows) && db.commit()) return true;
  db.rollback();
  return false;
}

bool writeLarge(Connection* c, const QString& key, const QByteArray& text) {
  if (!c) return false;
  static std::atomic<quint64> written{0};
  const QString set = QString::number(QDateTime::currentMSecsSinceEpoch(), 36) + u'.' + QString::number(++written, 36);
  const QString prefix = key + u'#';
  Json map = Json::object();
  map[kPiecesMember] = Json::array();
  qsizetype at = 0;
  for (int k = 0; at < text.size() || k == 0; ++k) {
    const qsizetype n = std::min(kPieceBytes, text.size() - at);
    const QString pieceKey = QString(prefix + set + u'#' + QString::number(k));
    if (!commitRows(c->db(), {{pieceKey, text.mid(at, n)}})) return false;
    map[kPiecesMember].push_back(str(pieceKey));
    at += n;
  }
  map["bytes"] = text.size();
  if (!commitRows(c->db(), {{key, bytes(map)}})) return false;
  // The pieces of earlier values (also those a kill left without a map) go.
  QSqlQuery drop(c->db());
  drop.prepare(QStringLiteral("DELETE FROM ") + kTable +
               QStringLiteral(" WHERE key > ? AND key < ? AND substr(key, 1, ?) <> ?"));
  drop.bindValue(0, prefix);
  drop.bindValue(1, QString(key + u'$'));  // '$' follows '#'
  drop.bindValue(2, prefix.size() + set.size() + 1);
  drop.bindValue(3, QString(prefix + set + u'#'));
  drop.exec();
  return true;
}

std::optional<QByteArray> readLarge(Connection* c, const QString& key) {
  if (!c) return std::nullopt;
  Reader read(*c);
  std::optional<QByteArray> text = read(key);
  if (!text) return std::nullopt;
  // A value written whole (before large values had pieces) is read as it is.
  if (!text->startsWith("{\"dm.pieces\"")) return text;
  const Json map = parseJsonOrDiscarded(*text);
  if (!map.is_object() || !map.contains(kPiecesMember) || !map[kPiecesMember].is_array() ||
      !map.contains("bytes") || !map["bytes"].is_number_unsigned())
    return std::nullopt;
  QByteArray whole;
  whole.reserve(qsizetype(map["bytes"].get<quint64>()));
  for (const Json& piece : map[kPiecesMember]) {
    if (!piece.is_string()) return std::nullopt;
    const std::optional<QByteArray> part = read(qstr(piece.get<std::string>()));
    if (!part) return std::nullopt;
    whole += *part;
  }
  if (whole.size() != qsizetype(map["bytes"].get<quint64>())) return std::nullopt;
  return whole;
}

// Commits the plain writes of this turn in one transaction. A failed commit drops them, so
// that reads show what is stored.
void commitPending(Store& s) {
  s.scheduled = false;
  if (!s.batch) return;
  const auto rows = std::exchange(s.pending, {});
  const auto batch = std::exchange(s.batch, nullptr);
  if (commitRows(s.db->db(), rows)) s.checkpointer->wrote();
  release(batch);
}

std::shared_ptr<Batch> queue(Store& s, const QString& key, std::optional<QByteArray> value) {
  s.pending.insert(key, std::move(value));
  if (!s.batch) s.batch = std::make_shared<Batch>();
  if (!s.scheduled) {
    s.scheduled = true;
    QTimer::singleShot(0, [generation = s.generation] {
      if (g_store && g_store->generation == generation) commitPending(*g_store);
    });
  }
  return s.batch;
}

bool writeStrict(Store& s, const QHash<QString, std::optional<QByteArray>>& rows) {
  commitPending(s);  // plain writes issued before it land first
  Connection& c = *s.db;
  if (!c.exec(QStringLiteral("PRAGMA synchronous=FULL"))) return false;
  const bool committed = commitRows(c.db(), rows);
  c.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
  if (!committed) return false;
  s.checkpointer->wrote();
  for (auto it = rows.begin(); it != rows.end(); ++it)
    if ((*s.readBack)(it.key()) != *it) return false;
  return true;
}

// ---- Files found in the store's place ----

enum class Found { Nothing, Database, OldForm, Damaged };

// What lies at `file`: nothing (or an empty file), a database, the store's old form (one JSON
// object of JSON texts, given in `old`), or something damaged.
Found inspect(const QString& file, Json* old) {
  QFile f(file);
  if (!f.exists() || f.size() == 0) return Found::Nothing;
  if (!f.open(QIODevice::ReadOnly)) return Found::Database;  // let the database open judge it
  if (f.peek(sizeof kSqliteHeader) == QByteArray(kSqliteHeader, sizeof kSqliteHeader)) return Found::Database;
  Json value = parseJsonOrDiscarded(f.readAll());
  if (!value.is_object()) return Found::Damaged;
  *old = std::move(value);
  return Found::OldForm;
}

// Keeps a file for inspection under a name of its own: a second damaged store never replaces
// the copy kept of the first.
QString asideName(const QString& file, const QString& why) {
  const QString base =
      file % u'.' % why % u'-' % QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
  QString name = base;
  for (int n = 2; QFileInfo::exists(name) || QFileInfo::exists(name + QStringLiteral("-wal")); ++n)
    name = base % u'-' % QString::number(n);
  return name;
}

bool moveAside(const QString& file, const QString& why) {
  const QString target = asideName(file, why);
  if (!QFile::rename(file, target)) return false;
  // The log beside a database is part of it; the shared-memory index is rebuilt from the log.
  const QString log = file + QStringLiteral("-wal");
  if (QFileInfo(log).size() > 0) QFile::rename(log, target + QStringLiteral("-wal"));
  QFile::remove(log);
  QFile::remove(file + QStringLiteral("-shm"));
  return true;
}

void removeDatabaseFiles(const QString& file) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) QFile::remove(file + QLatin1String(suffix));
}

// The old form kept every value as a JSON text in a string member; a member of another type
// is a value written in its own form and is kept as such.
QHash<QString, std::optional<QByteArray>> oldRows(const Json& old) {
  QHash<QString, std::optional<QByteArray>> rows;
  for (const auto& [key, value] : old.items())
    rows.insert(qstr(key), value.is_string() ? QByteArray::fromStdString(value.get<std::string>()) : bytes(value));
  return rows;
}

// The old form in the database's own place becomes a database beside it, which then replaces
// it in one rename; a copy of the old file is kept. Killed anywhere on the way, the next start
// finds either the old file or the whole database.
bool convertInPlace(const QString& file, const Json& old) {
  const QString building = file + QStringLiteral(".importing");
  removeDatabaseFiles(building);
  bool built = false;
  {
    Connection c(building, "import");
    built = ready(c) == Readiness::Ready && commitRows(c.db(), oldRows(old));
  }  // closing the only connection folds its log into the file
  if (built && QFile::copy(file, asideName(file, QStringLiteral("imported")))) {
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(building).toStdString(), QFile::encodeName(file).toStdString(), error);
    if (!error) return true;
  }
  removeDatabaseFiles(building);
  return false;
}

std::unique_ptr<Store> openStore(const QString& file, const QString& oldBeside) {
  Json old;
  switch (inspect(file, &old)) {
    case Found::OldForm:
      if (!convertInPlace(file, old)) return nullptr;
      break;
    case Found::Damaged:
      if (!moveAside(file, QStringLiteral("damaged"))) return nullptr;
      break;
    case Found::Nothing:
    case Found::Database: break;
  }
  auto s = std::make_unique<Store>();
  s->path = file;
  s->generation = ++g_generation;
  s->db = std::make_unique<Connection>(file, "main");
  Readiness readiness = ready(*s->db);
  if (readiness == Readiness::Damaged) {
    s->db.reset();
    if (!moveAside(file, QStringLiteral("damaged"))) return nullptr;
    s->db = std::make_unique<Connection>(file, "main");
    readiness = ready(*s->db);
  }
  if (readiness != Readiness::Ready) return nullptr;
  s->verify = std::make_unique<Connection>(file, "verify");
  if (!s->verify->isOpen()) return nullptr;
  s->read = std::make_unique<Reader>(*s->db);
  s->readBack = std::make_unique<Reader>(*s->verify);

  // The old form's file beside the database is read in once, then moved aside.
  if (oldBeside != file) {
    switch (inspect(oldBeside, &old)) {
      case Found::OldForm:
        if (commitRows(s->db->db(), oldRows(old))) moveAside(oldBeside, QStringLiteral("imported"));
        break;
      case Found::Damaged: moveAside(oldBeside, QStringLiteral("damaged")); break;
      case Found::Nothing:
      case Found::Database: break;
    }
  }
  s->checkpointer = std::make_unique<Checkpointer>(file);
  s->large = std::make_unique<LargeStore>(file);
  return s;
}

// ---- Decoding ----

// Values from a megabyte up (a branch's product list runs to tens of megabytes) are decoded on
// several threads. One pass over the text finds the elements of the value's arrays (the value
// itself, or the members of the value's object) and hands runs of them to the threads as it
// goes; the biggest array is taken, and the rest of the value is parsed with an empty array in
// its place. Every piece goes through the same bounded reader and the pieces must account for
// every element, so the result is the one a single parse would give, and text that a single
// parse refuses is refused.
constexpr size_t kSplitFrom = 1024 * 1024;
constexpr size_t kMaxThreads = 16;
constexpr size_t kRunsPerThread = 4;  // a thread that the system holds back takes fewer runs

Json refused() { return Json(Json::value_t::discarded); }

// Elements of one array, between two of its separators (or its brackets).
struct Run {
  size_t from, to;
  size_t elements;
  int depth;  // of the array: 1 for the value itself
  Json value;
};

// Threads that parse runs as they are found; the calling thread joins in at the end.
class RunParser {
public:
  RunParser(std::string_view text, size_t threads) : text_(text) {
    try {
      for (size_t k = 1; k < threads; ++k) workers_.emplace_back([this] { work(); });
    } catch (...) {
      stop();  // the threads already started must not wait for runs that never come
      throw;
    }
  }
  ~RunParser() { stop(); }
  RunParser(const RunParser&) = delete;
  RunParser& operator=(const RunParser&) = delete;

  // Only the calling thread adds runs.
  void add(size_t from, size_t to, size_t elements, int depth) {
    {
      std::lock_guard lock(mutex_);
      runs_.push_back({from, to, elements, depth, {}});
    }
    more_.notify_one();
  }
  size_t added() const { return runs_.size(); }
  // Every run parsed; only then may runs() be read.
  void finish() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    more_.notify_all();
    work();
    workers_.clear();
  }
  // Runs not started are left alone.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      closed_ = dropped_ = true;
    }
    more_.notify_all();
    workers_.clear();
  }
  std::deque<Run>& runs() { return runs_; }

private:
  void work() {
    for (;;) {
      Run* run = nullptr;
      {
        std::unique_lock lock(mutex_);
        more_.wait(lock, [this] { return dropped_ || taken_ < runs_.size() || closed_; });
        if (dropped_ || taken_ == runs_.size()) return;
        run = &runs_[taken_++];  // a deque keeps its elements in place as it grows
      }
      try {
        std::string piece;
        piece.reserve(run->to - run->from + 2);
        piece += '[';
        piece += text_.substr(run->from, run->to - run->from);
        piece += ']';
        // The run's own brackets stand for its array's.
        run->value = parseJsonOrDiscarded(piece, kMaxJsonDepth - (run->depth - 1));
      } catch (...) {
        run->value = refused();
      }
    }
  }

  std::string_view text_;
  std::mutex mutex_;
  std::condition_variable more_;
  std::deque<Run> runs_;
  size_t taken_ = 0;
  bool closed_ = false, dropped_ = false;
  std::vector<std::jthread> workers_;  // last: they go first
};

// The end of the string whose opening quote is at `from` (npos when it never ends).
size_t stringEnd(std::string_view t, size_t from) {
  for (size_t i = from + 1;;) {
    const size_t q = t.find('"', i);
    if (q == std::string_view::npos) return q;
    size_t slashes = 0;
    while (q - slashes > from + 1 && t[q - slashes - 1] == '\\') ++slashes;
    if (slashes % 2 == 0) return q;
    i = q + 1;
  }
}

// An array whose elements were handed out in runs.
struct SplitArray {
  size_t open = 0, close = 0;     // its brackets
  int depth = 0;                  // 1: the whole value; 2: a member of the whole object
  size_t keyFrom = 0, keyTo = 0;  // the member's name with its quotes (depth 2)
  size_t firstRun = 0, runs = 0;
};

// Finds the value's arrays and hands their elements out; gives the biggest of them, or nothing
// when the text has no such array or is not JSON in a way the scan can see.
std::optional<SplitArray> handOut(std::string_view t, RunParser& parser, size_t runBytes, size_t* members) {
  std::optional<SplitArray> best;
  SplitArray current;
  bool inArray = false;
  size_t runFrom = 0, separators = 0;
  char outer = 0, inner = 0;  // the brackets open at depths 1 and 2
  int depth = 0;
  size_t lastFrom = 0, lastTo = 0, keyFrom = 0, keyTo = 0;
  *members = 0;
  const auto arrayEnds = [&](size_t close) {
    if (current.runs == 0) return;  // too small to share out
    parser.add(runFrom, close, separators + 1, current.depth);
    ++current.runs;
    current.close = close;
    if (!best || close - current.open > best->close - best->open) best = current;
  };
  for (size_t i = 0; i < t.size(); ++i) {
    switch (t[i]) {
      case '"': {
        const size_t end = stringEnd(t, i);
        if (end == std::string_view::npos) return std::nullopt;
        if (depth == 1) lastFrom = i, lastTo = end;
        i = end;
        break;
      }
      case '[':
      case '{':
        if (depth == 0) {
          if (outer) return std::nullopt;  // a second value
          outer = t[i];
        } else if (depth == 1) {
          inner = t[i];
        }
        if ((depth == 0 && outer == '[') || (depth == 1 && outer == '{' && inner == '[')) {
          current = {i, 0, depth + 1, keyFrom, keyTo, parser.added(), 0};
          inArray = true;
          runFrom = i + 1;
          separators = 0;
        }
        ++depth;
        break;
      case ']':
      case '}': {
        const char want = t[i] == ']' ? '[' : '{';
        if (depth == 0 || (depth == 1 && outer != want) || (depth == 2 && inner != want)) return std::nullopt;
        if (inArray && depth == current.depth) {
          arrayEnds(i);
          inArray = false;
        }
        --depth;
        break;
      }
      case ',':
        if (inArray && depth == current.depth) {
          if (i - runFrom >= runBytes) {
            parser.add(runFrom, i, separators + 1, current.depth);
            ++current.runs;
            runFrom = i + 1;
            separators = 0;
          } else {
            ++separators;
          }
        }
        break;
      case ':':
        if (depth == 1 && outer == '{') ++*members, keyFrom = lastFrom, keyTo = lastTo;
        break;
      default: break;  // the parsers judge everything else
    }
  }
  if (depth != 0 || !outer) return std::nullopt;
  return best;
}

Json decodeLarge(std::string_view t, size_t threads) {
  const size_t runBytes = std::max<size_t>(t.size() / (threads * kRunsPerThread), 1);
  RunParser parser(t, threads);
  size_t members = 0;
  const std::optional<SplitArray> big = handOut(t, parser, runBytes, &members);
  if (!big || big->close - big->open < t.size() / 2) {
    parser.stop();
    return parseJsonOrDiscarded(t);
  }
  parser.finish();

  std::string rest;
  rest.reserve(big->open + (t.size() - big->close) + 1);
  rest += t.substr(0, big->open);
  rest += "[]";
  rest += t.substr(big->close + 1);
  Json whole = parseJsonOrDiscarded(rest);
  if (whole.is_discarded()) return refused();

  Json array = Json::array();
  for (size_t k = big->firstRun; k < big->firstRun + big->runs; ++k) {
    Run& run = parser.runs()[k];
    if (!run.value.is_array() || run.value.size() != run.elements) return refused();
    auto& elements = run.value.get_ref<Json::array_t&>();
    auto& into = array.get_ref<Json::array_t&>();
    into.insert(into.end(), std::make_move_iterator(elements.begin()), std::make_move_iterator(elements.end()));
  }
  if (big->depth == 1) return whole == Json::array() ? array : refused();

  // Repeated member names would leave the parse's choice of value unclear: take the slow way.
  if (!whole.is_object() || whole.size() != members) return parseJsonOrDiscarded(t);
  const Json key = parseJsonOrDiscarded(t.substr(big->keyFrom, big->keyTo - big->keyFrom + 1));
  if (!key.is_string()) return refused();
  const auto slot = whole.find(key.get<std::string>());
  if (slot == whole.end() || *slot != Json::array()) return refused();
  *slot = std::move(array);
  return whole;
}

Json decode(const QByteArray& bytes) {
  const std::string_view text(bytes.constData(), size_t(bytes.size()));
  const size_t threads = std::min<size_t>(kMaxThreads, std::thread::hardware_concurrency());
  if (text.size() < kSplitFrom || threads < 2) return parseJsonOrDiscarded(text);
  try {
    return decodeLarge(text, threads);
  } catch (const std::system_error&) {
    return parseJsonOrDiscarded(text);  // no thread to be had
  }
}

void closeAtExit() { LocalStore::close(); }

}  // namespace

void OnlineState::set(bool online) {
  if (online == value_) return;
  value_ = online;
  emit changed(online);
}

QCoro::Task<void> LocalStore::init(const QString& path) {
  close();
  QString file = path;
  if (file.isEmpty()) {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty() || !QDir().mkpath(dir)) co_return;
    file = QDir(dir).absoluteFilePath(QStringLiteral("preferences.db"));
  } else {
    file = QFileInfo(file).absoluteFilePath();
    QDir().mkpath(QFileInfo(file).absolutePath());
  }
  g_store = openStore(file, QFileInfo(file).absoluteDir().absoluteFilePath(kLegacyName));
  // Plain writes of the last turn still land when the application object goes.
  static const bool registered = [] {
    qAddPostRoutine(closeAtExit);
    return true;
  }();
  (void)registered;
}

void LocalStore::close() {
  if (!g_store) return;
  commitPending(*g_store);
  g_store.reset();
}

bool LocalStore::available() { return g_store != nullptr; }
QString LocalStore::path() { return g_store ? g_store->path : QString(); }

std::optional<Json> LocalStore::getJson(const QString& key) {
  if (!g_store) return std::nullopt;
  std::optional<QByteArray> text;
  if (const auto it = g_store->pending.constFind(key); it != g_store->pending.constEnd()) text = *it;
  else text = (*g_store->read)(key);
  if (!text) return std::nullopt;
  Json value = decode(*text);
  if (value.is_discarded()) return std::nullopt;
  return std::optional<Json>(std::move(value));
}

QCoro::Task<void> LocalStore::putJson(const QString& key, const Json& value) {
  if (!g_store) co_return;
  QByteArray text;
  try {
    text = bytes(value);
  } catch (...) {
    co_return;  // a value that cannot be encoded is not stored
  }
  // A named awaiter: GCC 12 destroys a temporary one twice.
  BatchCommitted committed{queue(*g_store, key, std::move(text))};
  co_await committed;
}

QCoro::Task<void> LocalStore::putJsonStrict(const QString& key, const Json& value) {
  if (!g_store) throw LocalFailure(QStringLiteral("local_save_failed"));
  QByteArray text;
  try {
    text = bytes(value);
  } catch (...) {
    throw LocalFailure(QStringLiteral("local_save_failed"));
  }
  if (!writeStrict(*g_store, {{key, text}})) throw LocalFailure(QStringLiteral("local_save_failed"));
  co_return;
}

QCoro::Task<void> LocalStore::putAllStrict(std::vector<std::pair<QString, std::optional<Json>>> values) {
  if (!g_store) throw LocalFailure(QStringLiteral("local_save_failed"));
  QHash<QString, std::optional<QByteArray>> rows;
  try {
    for (const auto& [key, value] : values) rows.insert(key, value ? std::optional<QByteArray>(bytes(*value)) : std::nullopt);
  } catch (...) {
    throw LocalFailure(QStringLiteral("local_save_failed"));
  }
  if (!writeStrict(*g_store, rows)) throw LocalFailure(QStringLiteral("local_save_failed"));
  co_return;
}

QCoro::Task<void> LocalStore::putLarge(const QString& key, QByteArray jsonText) {
  if (!g_store) co_return;
  Store& s = *g_store;
  const quint64 mine = ++s.large->sequence;
  s.large->writing.insert(key, {mine, jsonText});
  const quint64 generation = s.generation;
  QFuture<bool> writing = s.large->run([key, jsonText = std::move(jsonText)](Connection* c) {
    return writeLarge(c, key, jsonText);
  });
  const bool written = co_await writing;
  if (!g_store || g_store->generation != generation) co_return;
  // A later write of the key is still on its way: its value stays the one read.
  const auto it = g_store->large->writing.constFind(key);
  if (it != g_store->large->writing.constEnd() && it->first == mine) g_store->large->writing.erase(it);
  if (written) g_store->checkpointer->wrote();
}

QCoro::Task<std::optional<QByteArray>> LocalStore::getLarge(const QString& key) {
  if (!g_store) co_return std::nullopt;
  if (const auto it = g_store->large->writing.constFind(key); it != g_store->large->writing.constEnd())
    co_return std::optional<QByteArray>(it->second);
  QFuture<std::optional<QByteArray>> reading =
      g_store->large->run([key](Connection* c) { return readLarge(c, key); });
  std::optional<QByteArray> text = co_await reading;
  co_return text;
}

QCoro::Task<void> LocalStore::remove(const QString& key) {
  if (!g_store) co_return;
  BatchCommitted committed{queue(*g_store, key, std::nullopt)};
  co_await committed;
}

OnlineState& LocalStore::online() {
  static OnlineState state;
  return state;
}

std::chrono::milliseconds LocalStore::wait(int onlineSeconds, int offlineSeconds) {
  return std::chrono::seconds(online().value() ? onlineSeconds : offlineSeconds);
}

bool isNetworkError(const QString& text) { return backend::findNetworkMarker(text.toStdString()).has_value(); }

bool isNetworkError(const std::exception& error) { return isNetworkError(QString::fromUtf8(error.what())); }

bool isNetworkError(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return isNetworkError(e);
  } catch (...) {
  }
  return false;
}

}  // namespace dm
