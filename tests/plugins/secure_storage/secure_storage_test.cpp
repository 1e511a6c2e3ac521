#include "dm/secure_storage.h"
#include "dm/test/async.h"

#include <gtest/gtest.h>

#include <qt6keychain/keychain.h>

#include <QTimer>

#include <dlfcn.h>

using dm::SecureStorageError;
using Op = SecureStorageError::Op;

namespace {

// Runs `fn` and gives the SecureStorageError it threw; fails the test when it threw none.
template <typename Fn>
std::optional<SecureStorageError> errorOf(Fn fn) {
  try {
    fn();
  } catch (const SecureStorageError& e) {
    return e;
  }
  ADD_FAILURE() << "no SecureStorageError";
  return std::nullopt;
}

}  // namespace

TEST(MemorySecureStorage, KeepsReplacesAndRemovesValues) {
  dm::MemorySecureStorage store;
  using dm::test::run;
  EXPECT_EQ(run(store.read("zatca_key.u1")), std::nullopt);
  run(store.write("zatca_key.u1", "pem-1"));
  run(store.write("zatca_key_next.u1", "pem-2"));
  run(store.write("zatca_key.u1", "pem-3"));
  EXPECT_EQ(run(store.read("zatca_key.u1")), QByteArray("pem-3"));
  run(store.remove("zatca_key.u1"));
  run(store.remove("zatca_key.u1"));  // already gone: fine
  EXPECT_EQ(run(store.read("zatca_key.u1")), std::nullopt);
  EXPECT_EQ(run(store.read("zatca_key_next.u1")), QByteArray("pem-2"));
}

TEST(MemorySecureStorage, FailuresReachTheCallerAndChangeNothing) {
  dm::MemorySecureStorage store;
  using dm::test::run;
  run(store.write("k", "old"));

  store.setFailWrites(true);
  auto w = errorOf([&] { run(store.write("k", "new-secret")); });
  ASSERT_TRUE(w);
  EXPECT_EQ(w->op(), Op::Write);
  EXPECT_EQ(w->key(), "k");
  EXPECT_EQ(QString::fromUtf8(w->what()).contains("new-secret"), false);
  auto r = errorOf([&] { run(store.remove("k")); });
  ASSERT_TRUE(r);
  EXPECT_EQ(r->op(), Op::Remove);
  EXPECT_EQ(run(store.read("k")), QByteArray("old"));

  store.setFailReads(true);
  auto e = errorOf([&] { run(store.read("k")); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->op(), Op::Read);
}

// The keychain store with its jobs finished by a stand-in, the way the platform's keychain
// would finish them: every outcome QtKeychain can report maps to a value, "nothing" or an error.
TEST(KeychainSecureStorage, MapsEveryJobOutcome) {
  enum class Call { Read, Write, Remove };
  struct Case {
    Call call;
    QKeychain::Error outcome;
    bool throws;
    bool readsNothing;
  };
  const Case cases[] = {
      {Call::Read, QKeychain::NoError, false, false},
      {Call::Read, QKeychain::EntryNotFound, false, true},
      {Call::Read, QKeychain::NoBackendAvailable, true, false},
      {Call::Read, QKeychain::AccessDeniedByUser, true, false},
      {Call::Read, QKeychain::OtherError, true, false},
      {Call::Write, QKeychain::NoError, false, false},
      {Call::Write, QKeychain::NoBackendAvailable, true, false},
      {Call::Write, QKeychain::AccessDenied, true, false},
      {Call::Write, QKeychain::EntryNotFound, true, false},
      {Call::Remove, QKeychain::NoError, false, false},
      {Call::Remove, QKeychain::EntryNotFound, false, false},
      {Call::Remove, QKeychain::CouldNotDeleteEntry, true, false},
      {Call::Remove, QKeychain::NoBackendAvailable, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "call " << int(c.call) << " outcome " << int(c.outcome));
    int started = 0;
    dm::KeychainSecureStorage store(QStringLiteral("dunmora"), [&](QKeychain::Job& job) {
      ++started;
      EXPECT_EQ(job.service(), "dunmora");
      EXPECT_EQ(job.key(), "zatca_key.u7");
      EXPECT_FALSE(job.insecureFallback());  // never a plain file in place of the keychain
      // Finish later, from the event loop, as the real keychain does.
      QTimer::singleShot(0, &job, [&job, outcome = c.outcome] {
        if (outcome == QKeychain::NoError)
          job.emitFinished();
        else
          job.emitFinishedWithError(outcome, QStringLiteral("backend says no"));
      });
    });

    auto call = [&] {
      switch (c.call) {
        case Call::Read: {
          const auto v = dm::test::run(store.read("zatca_key.u7"));
          EXPECT_EQ(v.has_value(), !c.readsNothing);
          break;
        }
        case Call::Write: dm::test::run(store.write("zatca_key.u7", "-----BEGIN EC PRIVATE KEY-----")); break;
        case Call::Remove: dm::test::run(store.remove("zatca_key.u7")); break;
      }
    };
    if (c.throws) {
      auto e = errorOf(call);
      ASSERT_TRUE(e);
      EXPECT_EQ(int(e->op()), int(c.call));
      EXPECT_EQ(e->key(), "zatca_key.u7");
      const QString what = QString::fromUtf8(e->what());
      EXPECT_TRUE(what.contains("backend says no")) << what.toStdString();
      EXPECT_FALSE(what.contains("BEGIN EC")) << what.toStdString();
    } else {
      EXPECT_NO_THROW(call());
    }
    EXPECT_EQ(started, 1);
  }
}

#ifdef SECURE_STORAGE_PLUGIN_FILE
TEST(SecureStoragePlugin, ExportsItsRegistrationFunction) {
  void* lib = dlopen(SECURE_STORAGE_PLUGIN_FILE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  EXPECT_NE(dlsym(lib, "SecureStoragePluginRegister"), nullptr);
  dlclose(lib);
}
#endif
