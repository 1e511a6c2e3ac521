/*
 * Holds one hook for the whole process and calls it synchronously at each point, or does nothing
 * without one.
 */
#include "offline/fault_point.h"

namespace dm::fault {
namespace {

Hook& installed() {
  static Hook hook;
  return hook;
}

}  // namespace

void setHook(Hook hook) { installed() = std::move(hook); }

void point(const char* name, const QString& path, const QByteArray& bytes) {
  if (const Hook& hook = installed()) hook(name, path, bytes);
}

}  // namespace dm::fault
