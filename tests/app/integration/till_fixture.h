/*
 * Brings up a server, the local store, the key vault and a signed-out client, in that order, then
 * builds a container whose providers hand out that client and the support folder. api() and
 * outbox() read from the container in force, so a test that calls start() again must fetch the
 * outbox anew. The files and the client outlive such a restart, and with them the sign-in.
 * standIn() must be called before the code under test reaches for the authority, because it sets
 * the client options that lead there. TearDown undoes the process-wide settings so that they don't
 * leak into the next test.
 */
#pragma once

// A till against the development backend in this process: its own preferences, support folder
// and in-memory protected store, a backend client and a provider container that can be dropped
// and made again (a restart of the program), and, when asked, the authority's stand-in.

#include "api_standin.h"
#include "data/api.h"
#include "dm/backend/client.h"
#include "dm/backend/session_storage.h"
#include "dm/devbackend/dev_ca.h"
#include "dm/devbackend/server.h"
#include "dm/reactive/reactive.h"
#include "dm/secure_storage.h"
#include "dm/test/async.h"
#include "happy_authority.h"
#include "offline/device_registration.h"
#include "offline/device_unit.h"
#include "core/local_store.h"
#include "offline/outbox.h"
#include "offline/support_folder.h"
#include "state/providers.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

namespace dm::test {

inline const QString kDemo = QStringLiteral("d0000001-0000-4000-8000-000000000001");
inline const QString kDemoB1 = QStringLiteral("b0000001-0000-4000-8000-000000000001");
inline const QString kSim = QStringLiteral("d0000051-0000-4000-8000-000000000001");
inline const QString kSimS1 = QStringLiteral("b0000051-0000-4000-8000-000000000001");

// The container holds a bare pointer to the client, and the key vault one to `secrets`. TearDown
// therefore lets go of them by hand in a fixed order.
struct TillFixture : ::testing::Test {
  std::unique_ptr<devbackend::Server> server;
  QTemporaryDir dir;
  MemorySecureStorage secrets;
  std::unique_ptr<backend::Client> client;
  std::unique_ptr<reactive::Container> container;
  // The authority, made on first use.
  std::unique_ptr<devbackend::DevCa> ca;
  // Built on *ca and called from the handler of `authority`, so it has to stay alive as long as
  // that one can receive requests.
  std::unique_ptr<einv::test::HappyAuthority> happy;
  std::unique_ptr<einv::test::AuthorityStandIn> authority;

  // The same path for each container of a test, which is how files written before a restart are
  // found after it.
  QString support() const { return dir.filePath(QStringLiteral("support")); }

  void SetUp() override {
    server = std::make_unique<devbackend::Server>();
    server->start();
    run(LocalStore::init(dir.filePath(QStringLiteral("prefs/preferences.db"))));
    // The online flag belongs to the process, so a test that went offline would otherwise pass
    // that on.
    LocalStore::online().set(true);
    SecureKeyVault::use(&secrets);
    backend::ClientOptions o;
    o.url = QString::fromStdString(server->baseUrl());
    o.publicKey = QStringLiteral("dev-public-key");
    // The session lives in memory with the client. start() leaves the client alone, so the user
    // stays signed in.
    o.sessionStorage = std::make_shared<backend::MemorySessionStorage>();
    client = std::make_unique<backend::Client>(o);
    run(client->initialize());
    start();
  }
  void TearDown() override {
    // First, since its providers still point at the client that is released below.
    container.reset();
    setAuthorityClientOptions(std::nullopt);
    authority.reset();
    // The vault must drop its pointer before `secrets` is destroyed with the fixture.
    SecureKeyVault::use(nullptr);
    client.reset();
    LocalStore::close();
    LocalStore::online().set(true);
    server.reset();
  }

  // The program starts (again): a new container over the same files and sign-in.
  void start() {
    // Ends the old container before the new one is made. Assigning directly would build the new
    // one first, and two would work on the same files for a moment.
    container.reset();
    container = std::make_unique<reactive::Container>(std::vector<reactive::Override>{
        backendClientProvider.overrideWithValue(client.get()), supportFolderProvider.overrideWithValue(support())});
  }
  Api api() { return container->read(apiProvider); }
  void signIn(const QString& email, const QString& password) { run(api().signIn(email, password)); }
  OutboxNotifier& outbox() {
    OutboxNotifier& o = container->read(outboxProvider.notifier());
    // Waits because the outbox loads asynchronously. A timeout marks the test as failed but still
    // returns the outbox.
    EXPECT_TRUE(waitUntil([&] { return o.current().loaded; }));
    return o;
  }
  einv::test::AuthorityStandIn& standIn() {
    if (!authority) {
      ca = std::make_unique<devbackend::DevCa>();
      happy = std::make_unique<einv::test::HappyAuthority>(*ca);
      authority = std::make_unique<einv::test::AuthorityStandIn>();
      authority->onRequest([this](const einv::test::RecordedRequest& r, int i) { return happy->answer(r, i); });
      einv::FatooraClient::Options o;
      o.gatewayUrl = authority->gatewayUrl();
      o.extraCaCertificates = einv::test::testTls().ca();
      setAuthorityClientOptions(o);
    }
    return *authority;
  }
  std::vector<Json> rowsOf(const std::string& table, const std::string& key, const Json& value) {
    std::vector<Json> out;
    // A row without `key` counts as null here, so asking for a null value also finds the rows that
    // lack the field.
    for (const Json& r : server->rows(table))
      if (r.value(key, Json()) == value) out.push_back(r);
    return out;
  }
};

}  // namespace dm::test
