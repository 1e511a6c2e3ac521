/*
 * Holds the preferences in memory as JSON texts by key and writes the whole map to one file.
 * init() must succeed first: without a store, reads give none, plain writes do nothing and strict
 * writes throw. Plain writes and removals change the map at once, then wait for a shared write on
 * the event loop; a strict write saves immediately, reads the file back and restores the map on
 * failure. The shared state has no lock, so calls belong on one thread. The network helpers sort
 * errors by their text.
 */
#include "offline/local_store.h"

#include "core/failure.h"
#include "dm/backend/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

#include <QCoro/QCoroTimer>

namespace dm {
namespace {

struct Store {
  QString path;
  // Each value is itself encoded JSON, so the file holds strings within an object: {"a":1} under
  // "k" is saved as {"k":"{\"a\":1}"}.
  QHash<QString, QString> values;  // key -> JSON text
};

std::optional<Store> g_store;

// ok turns false only for a file that exists but cannot be opened. A missing or damaged one gives
// an empty map with ok true, so the store can start afresh.
QHash<QString, QString> readFile(const QString& path, bool* ok) {
  QHash<QString, QString> values;
  QFile f(path);
  *ok = true;
  if (!f.exists()) return values;
  if (!f.open(QIODevice::ReadOnly)) {
    *ok = false;
    return values;
  }
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    // A damaged file is kept aside for inspection rather than overwritten.
    f.close();
    // QFile::rename does not replace an existing file, so an earlier damaged copy has to go first;
    // only the latest is kept.
    QFile::remove(path + QStringLiteral(".damaged"));
    QFile::rename(path, path + QStringLiteral(".damaged"));
    return values;
  }
  // Entries that are not strings are left out of the map, and so out of the file at its next
  // write.
  const QJsonObject obj = doc.object();
  for (auto it = obj.begin(); it != obj.end(); ++it)
    if (it.value().isString()) values.insert(it.key(), it.value().toString());
  return values;
}

bool writeFile(const Store& store) {
  QJsonObject obj;
  for (auto it = store.values.begin(); it != store.values.end(); ++it) obj.insert(it.key(), it.value());
  // QSaveFile puts the bytes in a temporary file and replaces the target at commit(), so a write
  // that fails before then leaves the old preferences in place.
  QSaveFile f(store.path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  const QByteArray bytes = QJsonDocument(obj).toJson(QJsonDocument::Compact);
  if (f.write(bytes) != bytes.size()) {
    f.cancelWriting();
    return false;
  }
  return f.commit();
}

// Plain writes made in one turn of the event loop share one write of the file; each waits for
// the write that carries it.
quint64 g_requested = 0;
quint64 g_written = 0;
bool g_scheduled = false;

QCoro::Task<void> flushSoon() {
  // Three writes in one turn take numbers 1, 2 and 3 and start one timer. Its write sets g_written
  // to 3, which releases all three callers.
  const quint64 mine = ++g_requested;
  if (!g_scheduled) {
    g_scheduled = true;
    QTimer::singleShot(0, [] {
      // Cleared first, so that a request made after this write starts a timer of its own.
      g_scheduled = false;
      const quint64 upTo = g_requested;
      if (g_store) (void)writeFile(*g_store);
      // Moves on even when the write failed or the store was closed; otherwise the waiting callers
      // would never resume.
      g_written = upTo;
    });
  }
  while (g_written < mine) co_await QCoro::sleepFor(std::chrono::milliseconds(1));
}

}  // namespace

void OnlineState::set(bool online) {
  if (online == value_) return;
  // Set before the signal, so that a slot asking for the value sees the new one.
  value_ = online;
  emit changed(online);
}

QCoro::Task<void> LocalStore::init(const QString& path) {
  QString file = path;
  if (file.isEmpty()) {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty() || !QDir().mkpath(dir)) co_return;
    file = QDir(dir).absoluteFilePath(QStringLiteral("preferences.json"));
  } else {
    QDir().mkpath(QFileInfo(file).absolutePath());
  }
  bool ok = false;
  auto values = readFile(file, &ok);
  // The store is not set up as empty here, because its next write would replace contents that
  // could not be read.
  if (!ok) co_return;
  g_store = Store{file, std::move(values)};
}

void LocalStore::close() { g_store.reset(); }
bool LocalStore::available() { return g_store.has_value(); }
QString LocalStore::path() { return g_store ? g_store->path : QString(); }

std::optional<Json> LocalStore::getJson(const QString& key) {
  if (!g_store) return std::nullopt;
  const auto it = g_store->values.constFind(key);
  if (it == g_store->values.constEnd()) return std::nullopt;
  const QByteArray text = it->toUtf8();
  // Exceptions are switched off for this parse, so a malformed text gives none. A stored JSON null
  // is still returned as a value.
  Json v = Json::parse(text.begin(), text.end(), nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

QCoro::Task<void> LocalStore::putJson(const QString& key, const Json& value) {
  if (!g_store) co_return;
  try {
    // The map changes before the wait, so getJson sees the new value while the file write is still
    // due.
    g_store->values.insert(key, qstr(value.dump()));
  } catch (...) {
    co_return;  // a value that cannot be encoded is not stored
  }
  co_await flushSoon();
}

QCoro::Task<void> LocalStore::putJsonStrict(const QString& key, const Json& value) {
  if (!g_store) throw LocalFailure(QStringLiteral("local_save_failed"));
  QString text;
  try {
    text = qstr(value.dump());
  } catch (...) {
    throw LocalFailure(QStringLiteral("local_save_failed"));
  }
  const auto previous = g_store->values.value(key);
  // value() gives an empty text for an absent key, so this flag decides whether a failed write
  // restores the old value or removes the key.
  const bool had = g_store->values.contains(key);
  g_store->values.insert(key, text);
  // Writes the whole map without waiting for the timer, so plain changes still due are carried
  // along.
  bool ok = writeFile(*g_store);
  if (ok) {
    bool readOk = false;
    const auto back = readFile(g_store->path, &readOk);
    ok = readOk && back.value(key) == text && back.contains(key);
  }
  if (!ok) {
    // Only the map is put back, so that getJson does not return a value the caller was told is not
    // saved.
    if (had) g_store->values.insert(key, previous);
    else g_store->values.remove(key);
    throw LocalFailure(QStringLiteral("local_save_failed"));
  }
  co_return;
}

QCoro::Task<void> LocalStore::remove(const QString& key) {
  if (!g_store) co_return;
  // Removing an absent key costs no file write.
  if (g_store->values.remove(key) == 0) co_return;
  co_await flushSoon();
}

OnlineState& LocalStore::online() {
  static OnlineState state;
  return state;
}

// wait(5, 30) gives 5000 ms while online and 30000 ms while offline.
std::chrono::milliseconds LocalStore::wait(int onlineSeconds, int offlineSeconds) {
  return std::chrono::seconds(online().value() ? onlineSeconds : offlineSeconds);
}

bool isNetworkError(const QString& text) { return backend::findNetworkMarker(text.toStdString()).has_value(); }

bool isNetworkError(const std::exception& error) { return isNetworkError(QString::fromUtf8(error.what())); }

// A null pointer, or an exception not derived from std::exception, counts as no network error.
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
