#pragma once

// Named moments inside the till's durable writes: a temporary copy written and flushed, the copy
// renamed into place, the file read back, an index line appended, the unit advanced, an accepted
// sale committed. In the product they do nothing. The kill test's child program installs a hook
// that stops the process at one of them, which shows that the outbox survives a power cut at
// that very moment.
//
//   fault::point("sale.tmp", tmpPath, bytes);   // the hook may tear the write, then stop the process

#include <QByteArray>
#include <QString>

#include <functional>

namespace dm::fault {

// `path` and `bytes` tell the hook what is being written at that point (empty when nothing).
using Hook = std::function<void(const char* point, const QString& path, const QByteArray& bytes)>;

// Installs the hook; an empty one removes it.
void setHook(Hook hook);
// Calls the hook when one is installed.
void point(const char* name, const QString& path = {}, const QByteArray& bytes = {});

}  // namespace dm::fault
