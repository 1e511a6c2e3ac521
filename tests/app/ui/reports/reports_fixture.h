#pragma once

// The application against a development backend that carries the demo store's generated sales
// history, signed in as one of the demo accounts, with helpers for the home screen, the
// reports screen and their pictures.

#include "../shell/shell_fixture.h"
#include "dm/test/async.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>

#include <utility>

namespace dm::test {

inline const QString kDemoTenant = QStringLiteral("d0000001-0000-4000-8000-000000000001");
inline const QString kBranch1 = QStringLiteral("b0000001-0000-4000-8000-000000000001");
inline const QString kBranch2 = QStringLiteral("b0000001-0000-4000-8000-000000000002");
inline const QString kClosedSession = QStringLiteral("cb000000-0000-4000-8000-000000000001");

struct Account {
  const char* email;
  const char* password;
};
inline constexpr Account kOwner{"owner@demo.dunmora.test", "Demo-Owner-2026"};
inline constexpr Account kManager{"manager@demo.dunmora.test", "Demo-Manager-2026"};
inline constexpr Account kCashier{"cashier@demo.dunmora.test", "Demo-Cashier-2026"};
inline constexpr Account kCashier2{"cashier2@demo.dunmora.test", "Demo-Cashier2-2026"};

struct ReportsFixture : ShellFixture {
  void SetUp() override {
    devbackend::Options o;
    o.salesHistory = true;
    o.clockOffsetS = offsetToRiyadhAfternoon();
    server = std::make_unique<devbackend::Server>(o);
    server->start();
    port = server->port();
  }

  // The backend's clock at 15:30 in Riyadh on today's Riyadh date, so that today already has
  // sales in both branches and B1's drawer is open, whatever the hour the tests run at.
  static std::int64_t offsetToRiyadhAfternoon() {
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    const std::int64_t riyadh = now + 3 * 3600;
    const std::int64_t midnightUtc = riyadh - riyadh % 86400 - 3 * 3600;
    return midnightUtc + 15 * 3600 + 30 * 60 - now;
  }

  // The till's drawer summary, answered from the seeded cash sessions while the backend has no
  // "cash_summary" of its own (the till's procedures bring the real one).
  void ensureCashSummary(reactive::Container& c) {
    try {
      run(c.read(apiProvider).rpc("cash_summary", procParams({{"tenant", str(kDemoTenant)}, {"branch", str(kBranch1)}})));
      return;
    } catch (const std::exception& e) {
      if (!QString::fromUtf8(e.what()).contains(QStringLiteral("PGRST202")) &&
          !QString::fromUtf8(e.what()).contains(QStringLiteral("Could not find the function")))
        return;
    }
    server->registerProcedure("cash_summary", [](devbackend::ProcContext& ctx, const Json& p) -> Json {
      const std::string branch = devbackend::textParam(p, "p_branch");
      Json out = {{"enabled", false}, {"open", false}, {"session_id", nullptr}, {"opened_at", nullptr},
                  {"opened_by", nullptr}, {"opening_amount", 0}, {"cash_in", 0}, {"cash_out", 0},
                  {"expenses", 0}, {"expected", 0}};
      for (const Json* d : ctx.state.where("cash_drawers", "branch_id", branch))
        if (d->value("enabled", false) == true) out["enabled"] = true;
      for (const Json* s : ctx.state.where("cash_sessions", "branch_id", branch))
        if (!s->value("closed_at", Json()).is_string()) {
          out["open"] = true;
          out["session_id"] = (*s)["id"];
          out["opened_at"] = (*s)["opened_at"];
          out["opened_by"] = (*s)["opened_by"];
        }
      return out;
    });
  }

  reactive::Container& as(const Account& a, int width = 1280) {
    return signedIn(QString::fromLatin1(a.email), QString::fromLatin1(a.password), width);
  }

  // The calls of one procedure the backend received, as their JSON bodies.
  std::vector<Json> calls(const std::string& procedure) {
    std::vector<Json> out;
    for (const Json& e : server->requestLog())
      if (e.value("path", std::string()) == "/rest/v1/rpc/" + procedure) out.push_back(e.value("body", Json()));
    return out;
  }

  Json rpcAs(reactive::Container& c, const char* name, Json params) {
    return run(c.read(apiProvider).rpc(name, std::move(params)));
  }

  void language(reactive::Container& c, const char* code) {
    c.read(localeProvider.notifier()).setState(QString::fromLatin1(code));
    QApplication::processEvents();
    QApplication::processEvents();
  }

  // The window made as tall as `height` for the picture, then put back.
  void shot(const QString& name, int height = 0) {
    const QSize before = root->size();
    if (height > 0) root->resize(before.width(), height);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    grab(name + QStringLiteral(".png"));
    if (height > 0) root->resize(before);
    QApplication::processEvents();
  }
};

}  // namespace dm::test
