/*
 * Sets, reads and removes a session value through a wrapper over an in-memory store, first with
 * the store working and then with its reads and writes failing. The wrapper gets only a pointer,
 * so each test declares the store first and it outlives the wrapper.
 */
#include "offline/secure_session_storage.h"

#include "dm/test/async.h"

#include <gtest/gtest.h>

using namespace dm;

TEST(SecureSessionStorage, SecretsGoToTheProtectedStore) {
  MemorySecureStorage store;
  SecureSessionStorage storage(&store);
  test::run(storage.set("dunmora-auth", "{\"refresh_token\":\"r\"}"));
  EXPECT_EQ(test::run(store.read("dunmora-auth")), QByteArray("{\"refresh_token\":\"r\"}"));
  EXPECT_EQ(test::run(storage.get("dunmora-auth")), QString("{\"refresh_token\":\"r\"}"));
  test::run(storage.remove("dunmora-auth"));
  EXPECT_EQ(test::run(store.read("dunmora-auth")), std::nullopt);
  EXPECT_FALSE(storage.degraded());
}

TEST(SecureSessionStorage, WithoutAWorkingStoreSecretsStayInMemoryOnly) {
  MemorySecureStorage store;
  store.setFailWrites(true);
  store.setFailReads(true);
  SecureSessionStorage storage(&store);
  EXPECT_EQ(test::run(storage.get("k")), std::nullopt);
  test::run(storage.set("k", "secret"));
  // The refused write does not throw out of set(); degraded() tells of it.
  EXPECT_TRUE(storage.degraded());
  EXPECT_EQ(test::run(storage.get("k")), QString("secret"));
  test::run(storage.remove("k"));
  EXPECT_EQ(test::run(storage.get("k")), std::nullopt);
}
