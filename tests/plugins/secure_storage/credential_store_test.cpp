// The Windows credential store behind the secure storage, run under wine (whose Cred* functions
// keep the entries in its registry): values of every size come back as written, in as many
// parts as they need, and nothing of a value outlives its removal or a shorter value.

#include "dm/secure_storage.h"
#include "dm/test/async.h"

#include <gtest/gtest.h>

#include <QUuid>

#include <windows.h>
#include <wincred.h>

namespace {

using dm::test::run;

// Each test its own service name, so tests running side by side never share an entry.
QString freshService() { return QStringLiteral("dunmora-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces); }

bool entryExists(const QString& target) {
  CREDENTIALW* found = nullptr;
  if (!CredReadW(target.toStdWString().c_str(), CRED_TYPE_GENERIC, 0, &found)) return false;
  CredFree(found);
  return true;
}

QByteArray bytesOfSize(qsizetype n) {
  QByteArray b(n, '\0');
  for (qsizetype i = 0; i < n; ++i) b[i] = char((i * 7 + 3) % 256);  // every byte value, NULs included
  return b;
}

TEST(CredentialSecureStorage, ValuesOfEverySizeComeBackAsWritten) {
  const QString service = freshService();
  dm::CredentialSecureStorage store(service);
  // Empty, one byte, a full credential, one byte over, and a session's worth of several parts.
  for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(2560), qsizetype(2561), qsizetype(9000)}) {
    const QByteArray value = bytesOfSize(size);
    run(store.write(QStringLiteral("k"), value));
    EXPECT_EQ(run(store.read(QStringLiteral("k"))), value) << size;
  }
  run(store.remove(QStringLiteral("k")));
}

TEST(CredentialSecureStorage, AShorterValueAndARemovalLeaveNoPartBehind) {
  const QString service = freshService();
  dm::CredentialSecureStorage store(service);
  EXPECT_EQ(run(store.read(QStringLiteral("zatca_key.u1"))), std::nullopt);
  run(store.remove(QStringLiteral("zatca_key.u1")));  // nothing there: fine

  run(store.write(QStringLiteral("zatca_key.u1"), bytesOfSize(6000)));  // three parts
  EXPECT_TRUE(entryExists(service + QStringLiteral("/zatca_key.u1/2")));
  run(store.write(QStringLiteral("zatca_key.u1"), QByteArray("pem")));
  EXPECT_EQ(run(store.read(QStringLiteral("zatca_key.u1"))), QByteArray("pem"));
  EXPECT_FALSE(entryExists(service + QStringLiteral("/zatca_key.u1/1")));
  EXPECT_FALSE(entryExists(service + QStringLiteral("/zatca_key.u1/2")));

  run(store.write(QStringLiteral("zatca_key.u1"), bytesOfSize(6000)));
  run(store.remove(QStringLiteral("zatca_key.u1")));
  EXPECT_EQ(run(store.read(QStringLiteral("zatca_key.u1"))), std::nullopt);
  EXPECT_FALSE(entryExists(service + QStringLiteral("/zatca_key.u1")));
  EXPECT_FALSE(entryExists(service + QStringLiteral("/zatca_key.u1/1")));
}

TEST(CredentialSecureStorage, AValueMissingAPartIsAnErrorNotAShortValue) {
  const QString service = freshService();
  dm::CredentialSecureStorage store(service);
  run(store.write(QStringLiteral("session"), bytesOfSize(6000)));
  ASSERT_TRUE(CredDeleteW(QString(service + QStringLiteral("/session/1")).toStdWString().c_str(), CRED_TYPE_GENERIC, 0));
  try {
    run(store.read(QStringLiteral("session")));
    ADD_FAILURE() << "a value with a part missing was read";
  } catch (const dm::SecureStorageError& e) {
    EXPECT_EQ(e.op(), dm::SecureStorageError::Op::Read);
    EXPECT_EQ(e.key(), QStringLiteral("session"));
  }
  run(store.remove(QStringLiteral("session")));
}

}  // namespace
