#pragma once

// Files that must survive a crash or a power cut at any moment: the pending sales and the
// e-invoice archive. A write goes to a temporary file that is flushed to the disk, renamed over
// the target and read back; a reader never sees half a file under the target's name.

#include <QByteArray>
#include <QString>

#include <optional>

namespace dm {

// Writes `bytes` to `path` + ".tmp" (replacing it), flushes it to the disk, renames it over
// `path`, flushes the folder and reads `path` back. Throws LocalFailure(mismatchCode) when the
// bytes read back differ, and std::runtime_error with the system's reason when a step fails.
// The fault points are `point` + ".tmp", ".rename" and ".readback".
void writeDurably(const QString& path, const QByteArray& bytes, const QString& mismatchCode, const char* point);

// The bytes of a file; none when it does not exist. Throws std::runtime_error when it exists
// but cannot be read.
std::optional<QByteArray> readFileBytes(const QString& path);

// The same for a file that must not be larger than `maxBytes`: a larger one is never read, and
// gives none with `tooLarge` set (when given). A file that is not what was written here (a damaged
// disk, a stranger's file) must not hold the till up for as long as it takes to read it.
std::optional<QByteArray> readFileBytes(const QString& path, qint64 maxBytes, bool* tooLarge = nullptr);

// Flushes a folder's entries (a rename or a new file in it) to the disk; failures are ignored,
// since not every file system can.
void syncFolder(const QString& folder);

// `path` made (with its parents) when missing; throws std::runtime_error when it cannot be.
QString ensureFolder(const QString& path);

}  // namespace dm
