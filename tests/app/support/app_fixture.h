#pragma once

// Starts the development backend in process and the store application against it, with its
// own preferences file and an in-memory protected store.

#include "dm/clock.h"
#include "dm/devbackend/server.h"
#include "dm/reactive/reactive.h"
#include "dm/test/async.h"
#include "main.h"
#include "core/local_store.h"
#include "router.h"
#include "state/providers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

#include <optional>

namespace dm::test {

struct AppFixture : ::testing::Test {
  std::unique_ptr<devbackend::Server> server;
  QTemporaryDir dir;
  std::shared_ptr<backend::MemorySessionStorage> secrets = std::make_shared<backend::MemorySessionStorage>();
  // A fake clock for the test; it outlives the application, whose timers and requests hold it.
  std::optional<ScopedFakeClock> fakeClock;
  std::unique_ptr<QWidget> root;
  int port = 0;

  FakeClock& useFakeClock() {
    if (!fakeClock) fakeClock.emplace();
    return fakeClock->clock;
  }

  void SetUp() override {
    server = std::make_unique<devbackend::Server>();
    server->start();
    port = server->port();
  }
  void TearDown() override {
    root.reset();
    LocalStore::close();
    // Readers waiting for their last cache write go on with the next turn: let them finish, or
    // their frames outlive the test.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    LocalStore::online().set(true);
    fakeClock.reset();
  }

  AppConfig config() const {
    AppConfig c;
    c.backendUrl = QString::fromStdString(server ? server->baseUrl() : "http://127.0.0.1:" + std::to_string(port));
    c.publicKey = QStringLiteral("dev-public-key");
    c.preferencesPath = dir.filePath(QStringLiteral("preferences.json"));
    c.supportFolder = dir.filePath(QStringLiteral("support"));
    c.sessionStorage = secrets;
    return c;
  }

  // Starts (or restarts) the application and waits for its start-up to finish.
  reactive::Container& startApp() {
    root.reset();
    LocalStore::close();
    root.reset(appMain({}, config()));
    EXPECT_TRUE(waitUntil([&] { return containerOf(root.get()) != nullptr; }));
    reactive::Container& c = *containerOf(root.get());
    root->resize(1280, 720);
    root->show();
    return c;
  }

  QString location(reactive::Container& c) { return c.read(routerProvider)->location(); }

  bool landsOn(reactive::Container& c, const QString& where, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    const bool ok = waitUntil([&] { return location(c) == where; }, deadline);
    if (!ok) ADD_FAILURE() << "at " << location(c).toStdString() << ", expected " << where.toStdString();
    return ok;
  }

  void signIn(reactive::Container& c, const QString& email, const QString& password) {
    run(c.read(apiProvider).signIn(email, password));
  }
};

}  // namespace dm::test
