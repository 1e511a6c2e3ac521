#include "dm/secure_storage.h"

#include <windows.h>
#include <wincred.h>

#include <algorithm>
#include <memory>
#include <string>

namespace dm {

namespace {

// What one credential may hold (CRED_MAX_CREDENTIAL_BLOB_SIZE).
constexpr qsizetype kPartSize = 5 * 512;
// The first entry's user name says how many parts the value has: "parts=3".
constexpr wchar_t kPartsPrefix[] = L"parts=";

struct CredFreer {
  void operator()(CREDENTIALW* c) const { CredFree(c); }
};
using Credential = std::unique_ptr<CREDENTIALW, CredFreer>;

std::wstring targetOf(const QString& service, const QString& key, int part) {
  QString name = service + u'/' + key;
  if (part > 0) name += u'/' + QString::number(part);
  return name.toStdWString();
}

QString systemMessage(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  QString message = n ? QString::fromWCharArray(text, int(n)).trimmed() : QString();
  if (text) LocalFree(text);
  return QStringLiteral("Windows error %1").arg(code) + (message.isEmpty() ? QString() : QStringLiteral(" (") + message + u')');
}

// Reads one entry: the credential, or none when there is no such entry; other failures throw.
Credential readEntry(const std::wstring& target, const QString& key) {
  CREDENTIALW* found = nullptr;
  if (CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &found)) return Credential(found);
  const DWORD error = GetLastError();
  if (error == ERROR_NOT_FOUND) return nullptr;
  throw SecureStorageError(SecureStorageError::Op::Read, key, systemMessage(error));
}

int partsOf(const CREDENTIALW& c) {
  const std::wstring user = c.UserName ? c.UserName : L"";
  const std::wstring prefix = kPartsPrefix;
  if (user.compare(0, prefix.size(), prefix) != 0) return 1;
  const int n = QString::fromStdWString(user.substr(prefix.size())).toInt();
  return n > 0 ? n : 1;
}

void writeEntry(const std::wstring& target, const QByteArray& bytes, const std::wstring& user, const QString& key) {
  CREDENTIALW c{};
  c.Type = CRED_TYPE_GENERIC;
  c.TargetName = const_cast<wchar_t*>(target.c_str());
  c.CredentialBlobSize = DWORD(bytes.size());
  c.CredentialBlob = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.constData()));
  // This computer only: the till's keys never roam with the user's profile.
  c.Persist = CRED_PERSIST_LOCAL_MACHINE;
  c.UserName = const_cast<wchar_t*>(user.c_str());
  if (!CredWriteW(&c, 0)) throw SecureStorageError(SecureStorageError::Op::Write, key, systemMessage(GetLastError()));
}

// Deletes one entry; an entry that is not there is no failure.
void deleteEntry(const std::wstring& target, SecureStorageError::Op op, const QString& key) {
  if (CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) return;
  const DWORD error = GetLastError();
  if (error != ERROR_NOT_FOUND) throw SecureStorageError(op, key, systemMessage(error));
}

}  // namespace

CredentialSecureStorage::CredentialSecureStorage(QString service) : service_(std::move(service)) {}

QCoro::Task<std::optional<QByteArray>> CredentialSecureStorage::read(QString key) {
  const Credential first = readEntry(targetOf(service_, key, 0), key);
  if (!first) co_return std::nullopt;
  QByteArray value(reinterpret_cast<const char*>(first->CredentialBlob), qsizetype(first->CredentialBlobSize));
  const int parts = partsOf(*first);
  for (int part = 1; part < parts; ++part) {
    const Credential next = readEntry(targetOf(service_, key, part), key);
    // A value missing a part is not the value that was written.
    if (!next) throw SecureStorageError(SecureStorageError::Op::Read, key, QStringLiteral("a part of the value is missing"));
    value.append(reinterpret_cast<const char*>(next->CredentialBlob), qsizetype(next->CredentialBlobSize));
  }
  co_return value;
}

QCoro::Task<void> CredentialSecureStorage::write(QString key, QByteArray value) {
  int before = 0;
  if (const Credential old = readEntry(targetOf(service_, key, 0), key)) before = partsOf(*old);
  const int parts = int(std::max<qsizetype>(1, (value.size() + kPartSize - 1) / kPartSize));
  // The parts after the first go first, so a first entry that reads is never ahead of its parts.
  for (int part = parts - 1; part >= 0; --part) {
    const QByteArray bytes = value.mid(part * kPartSize, kPartSize);
    const std::wstring user = part == 0 ? std::wstring(kPartsPrefix) + std::to_wstring(parts) : std::wstring();
    writeEntry(targetOf(service_, key, part), bytes, user, key);
  }
  for (int part = parts; part < before; ++part) deleteEntry(targetOf(service_, key, part), SecureStorageError::Op::Write, key);
  co_return;
}

QCoro::Task<void> CredentialSecureStorage::remove(QString key) {
  int parts = 1;
  if (const Credential old = readEntry(targetOf(service_, key, 0), key)) parts = partsOf(*old);
  deleteEntry(targetOf(service_, key, 0), SecureStorageError::Op::Remove, key);
  for (int part = 1; part < parts; ++part) deleteEntry(targetOf(service_, key, part), SecureStorageError::Op::Remove, key);
  co_return;
}

}  // namespace dm
