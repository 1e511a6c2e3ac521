/*
 * Replaces a file so that its name leads to either the old contents or the new ones, and reads
 * files back with a missing file kept apart from an unreadable one. The write relies on its order:
 * the temporary copy reaches the disk before the rename, and the folder is flushed after it.
 * System errors end in one helper that throws with the path and the reason, while differing
 * contents throw the caller's own code.
 */
#include "offline/durable_file.h"

#include "core/failure.h"
#include "offline/fault_point.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace dm {

namespace {

[[noreturn]] void fail(const QString& what, const QString& path, const QString& reason) {
  throw std::runtime_error(QString(what + QStringLiteral(" ") + path + QStringLiteral(": ") + reason).toStdString());
}

void flushToDisk(QFile& file) {
  // Moves Qt's own buffer to the operating system first; the sync below covers only what the
  // system has already received.
  if (!file.flush()) fail(QStringLiteral("cannot write"), file.fileName(), file.errorString());
#ifdef Q_OS_WIN
  if (_commit(file.handle()) != 0) fail(QStringLiteral("cannot flush"), file.fileName(), QStringLiteral("_commit"));
#else
  if (::fsync(file.handle()) != 0) fail(QStringLiteral("cannot flush"), file.fileName(), QString::fromLocal8Bit(strerror(errno)));
#endif
}

}  // namespace

void syncFolder(const QString& folder) {
#ifndef Q_OS_WIN
  // On POSIX systems a rename is a change to the folder, which syncing the file alone does not
  // cover.
  const QByteArray native = QFile::encodeName(folder);
  const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
#else
  Q_UNUSED(folder);
#endif
}

QString ensureFolder(const QString& path) {
  if (!QDir().mkpath(path)) fail(QStringLiteral("cannot create the folder"), path, QStringLiteral("mkpath"));
  return path;
}

std::optional<QByteArray> readFileBytes(const QString& path) {
  QFile file(path);
  if (!file.exists()) return std::nullopt;
  if (!file.open(QIODevice::ReadOnly)) fail(QStringLiteral("cannot read"), path, file.errorString());
  return file.readAll();
}

std::optional<QByteArray> readFileBytes(const QString& path, qint64 maxBytes, bool* tooLarge) {
  // Cleared first, so that none with the flag unset means a missing file, whatever the caller's
  // variable held before.
  if (tooLarge) *tooLarge = false;
  QFile file(path);
  if (!file.exists()) return std::nullopt;
  if (!file.open(QIODevice::ReadOnly)) fail(QStringLiteral("cannot read"), path, file.errorString());
  // One byte more than allowed tells a file that grew since its size was asked.
  QByteArray bytes = file.size() > maxBytes ? QByteArray() : file.read(maxBytes + 1);
  // A failed read can return no bytes, just as an empty file does; the error state tells them
  // apart.
  if (file.error() != QFileDevice::NoError) fail(QStringLiteral("cannot read"), path, file.errorString());
  // With maxBytes 100, a file of 100 bytes passes, since the read asks for 101 and gets 100. One
  // that grew to 101 after the first size check is refused here.
  if (file.size() > maxBytes || bytes.size() > maxBytes) {
    if (tooLarge) *tooLarge = true;
    return std::nullopt;
  }
  return bytes;
}

void writeDurably(const QString& path, const QByteArray& bytes, const QString& mismatchCode, const char* point) {
  const QString tmp = path + QStringLiteral(".tmp");
  const std::string name(point);
  {
    // The inner block closes the file before the rename, which Windows can refuse while it is
    // open.
    QFile file(tmp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) fail(QStringLiteral("cannot write"), tmp, file.errorString());
    if (file.write(bytes) != bytes.size()) fail(QStringLiteral("cannot write"), tmp, file.errorString());
    flushToDisk(file);
  }
  // A stop up to this point leaves the target as it was, with the new bytes only under the
  // temporary name.
  fault::point((name + ".tmp").c_str(), tmp, bytes);
  std::error_code ec;
  // Replaces the target in one step on every platform (MoveFileEx with replace on Windows).
  std::filesystem::rename(std::filesystem::path(tmp.toStdU16String()), std::filesystem::path(path.toStdU16String()), ec);
  if (ec) fail(QStringLiteral("cannot rename"), tmp, QString::fromStdString(ec.message()));
  syncFolder(QFileInfo(path).absolutePath());
  fault::point((name + ".rename").c_str(), path, bytes);
  const std::optional<QByteArray> back = readFileBytes(path);
  // The rename has already happened, so after this failure the former contents are gone from the
  // target.
  if (!back || *back != bytes) throw LocalFailure(mismatchCode);
  fault::point((name + ".readback").c_str(), path, bytes);
}

}  // namespace dm
