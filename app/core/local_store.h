#pragma once

// The device's key-value preferences store: every device setting, the read-through cache of
// server answers and the till's open cart, each value kept as its JSON text, in whatever JSON
// type it was written. Beside it: whether the system is online, the time limits that follow
// from it, and the one test that decides whether a failure means the network is lost.

#include "dm/json.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace dm {

// Emits `changed` synchronously on every change of the online flag.
class OnlineState : public QObject {
  Q_OBJECT
public:
  bool value() const { return value_; }
  void set(bool online);
signals:
  void changed(bool online);

private:
  bool value_ = true;
};

class LocalStore {
public:
  // Opens the preferences database (in the application-support folder unless a path is given),
  // reading in once a preferences file of the older JSON form found in its place or beside it.
  // A damaged database is kept aside under a name of its own and a new one started. Never
  // fails: when the database cannot be opened the process runs without a store.
  static QCoro::Task<void> init(const QString& path = {});
  // Commits the writes still waiting and forgets the store (tests; the end of the process).
  static void close();
  static bool available();

  // The decoded value, or nothing when the store is absent, the key is missing or its text is
  // not JSON.
  static std::optional<Json> getJson(const QString& key);
  // Stores the value's JSON text; failures are swallowed. Writes complete in the order issued;
  // the writes of one event-loop turn are committed together on the next, and reads see them
  // at once.
  static QCoro::Task<void> putJson(const QString& key, const Json& value);
  // Stores with the log synced to disk and verifies by reading the key back through a second
  // connection; throws "local_save_failed".
  static QCoro::Task<void> putJsonStrict(const QString& key, const Json& value);
  // Several keys in one transaction synced to disk (a value of nothing removes its key), each
  // read back through the second connection: every key is stored, or none is. Throws
  // "local_save_failed".
  static QCoro::Task<void> putAllStrict(std::vector<std::pair<QString, std::optional<Json>>> values);
  static QCoro::Task<void> remove(const QString& key);

  // A large value given as its JSON text (a whole product list: tens of megabytes), written
  // and read back on a thread of the store's own, so that the calling thread never handles
  // more than the bytes it holds already. Writes of one key land in the order issued, and
  // getLarge sees a value as soon as putLarge has it. A key written this way is read only with
  // getLarge (getJson answers the map of its pieces). Failures are swallowed, as plain writes'.
  static QCoro::Task<void> putLarge(const QString& key, QByteArray jsonText);
  static QCoro::Task<std::optional<QByteArray>> getLarge(const QString& key);

  static OnlineState& online();
  // `online` seconds while online, else `offline` seconds.
  static std::chrono::milliseconds wait(int onlineSeconds = 8, int offlineSeconds = 3);

  // The database file the store keeps its values in (empty without a store).
  static QString path();
};

// A lost network: the error's text carries one of the twelve markers.
bool isNetworkError(const QString& text);
bool isNetworkError(const std::exception_ptr& error);
bool isNetworkError(const std::exception& error);

}  // namespace dm
