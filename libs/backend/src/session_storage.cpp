/*
 * Keeps session values in memory only, in one container shared by coroutines that finish without
 * suspending; a key that is absent reads as nullopt.
 */
#include "dm/backend/session_storage.h"

namespace dm::backend {

QCoro::Task<std::optional<QString>> MemorySessionStorage::get(QString key) {
  const auto it = values_.constFind(key);
  if (it == values_.constEnd()) co_return std::nullopt;
  co_return *it;
}

QCoro::Task<> MemorySessionStorage::set(QString key, QString value) {
  values_.insert(key, value);
  co_return;
}

QCoro::Task<> MemorySessionStorage::remove(QString key) {
  values_.remove(key);
  co_return;
}

}  // namespace dm::backend
