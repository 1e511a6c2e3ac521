// The e-invoicing console's calls against the development backend: what they send and how they
// read odd replies.

#include "till_fixture.h"

#include "data/zatca_api.h"

using namespace dm;
using test::TillFixture;

namespace {

// Adds to the till fixture a ZatcaApi built from the container in force and a way to look up what
// the server was sent.
struct ZatcaCalls : TillFixture {
  ZatcaApi zatca() { return ZatcaApi(api()); }
  // Goes through the whole request log and lets each match replace the one before, so the newest
  // call wins. A procedure that was not called gives a null Json.
  Json lastBody(const std::string& procedure) {
    Json body;
    for (const Json& r : server->requestLog())
      if (r.value("path", "") == "/rest/v1/rpc/" + procedure) body = r["body"];
    return body;
  }
};

// `from` shifts the numbering so that pages don't overlap: rows(3, 200) gives INV-200 to INV-202.
Json rows(int n, int from = 0) {
  Json out = Json::array();
  for (int i = 0; i < n; ++i) out.push_back(Json{{"invoice_no", "INV-" + std::to_string(from + i)}, {"xml", "<x/>"}});
  return out;
}

}  // namespace

TEST_F(ZatcaCalls, TheArchiveFollowsItsCursorPageByPage) {
  signIn("owner@sim.dunmora.test", "Demo-Sim-2026");
  // The first reply carries "next", which is what makes the client ask again; the second one has
  // none, and the reading ends there.
  server->script(Json{{"procedure", "zatca_archive"}, {"reply", {{"items", rows(200)}, {"next", {{"after", "2025-03-01T06:00:00Z"}, {"after_id", 77}}}}}});
  server->script(Json{{"procedure", "zatca_archive"}, {"reply", {{"items", rows(3, 200)}}}});
  std::vector<size_t> pages;
  test::run(zatca().zatcaArchive(test::kSim, QDate(2025, 3, 1), QDate(2025, 3, 31), [&](const std::vector<Json>& page) {
    pages.push_back(page.size());
    return true;
  }));
  EXPECT_EQ(pages, (std::vector<size_t>{200, 3}));
  // The last logged request is the one for the second page, so its cursor must be the one handed
  // out with the first, while the date range is sent again unchanged.
  const Json second = lastBody("zatca_archive");
  EXPECT_EQ(second["p_after"], "2025-03-01T06:00:00Z");
  // The reply holds the number 77, and it goes back as text.
  EXPECT_EQ(second["p_after_id"], "77");
  EXPECT_EQ(second["p_from"], "2025-03-01");
  EXPECT_EQ(second["p_to"], "2025-03-31");
  EXPECT_EQ(second["p_limit"], 200);
  EXPECT_TRUE(second["p_branch"].is_null());

  // A reply without items or "next": no page, one call. A listener that stops ends the reading.
  server->clearLog();
  server->script(Json{{"procedure", "zatca_archive"}, {"reply", Json::object()}});
  // The list still holds 200 and 3 from the first reading.
  pages.clear();
  test::run(zatca().zatcaArchive(test::kSim, QDate(2025, 3, 1), QDate(2025, 3, 1), [&](const std::vector<Json>& page) {
    pages.push_back(page.size());
    return true;
  }));
  EXPECT_TRUE(pages.empty());
  int archiveCalls = 0;
  // The comparison adds 1 for an archive call and 0 for another path. The log was cleared above,
  // so the earlier two calls don't count.
  for (const Json& r : server->requestLog()) archiveCalls += r.value("path", "") == "/rest/v1/rpc/zatca_archive";
  EXPECT_EQ(archiveCalls, 1);
  int seen = 0;
  // No reply is scripted for this call, so the page has to come from the backend's own answer.
  // Returning false is how a listener stops.
  test::run(zatca().zatcaArchive(test::kSim, QDate(2025, 1, 1), QDate(2025, 12, 31), [&](const std::vector<Json>&) {
    ++seen;
    return false;
  }));
  EXPECT_EQ(seen, 1);
}

TEST_F(ZatcaCalls, CodesGoAsAsciiDigitsAndOddRepliesReadAsNothing) {
  signIn("owner@sim.dunmora.test", "Demo-Sim-2026");
  // The code is typed in Arabic-Indic digits with a space on each side; the request must carry six
  // trimmed ASCII digits.
  test::run(zatca().zatcaRegisterBranch(test::kSim, QStringLiteral("b0000051-0000-4000-8000-000000000002"), "simulation",
                                        QStringLiteral(" ١٢٣٤٥٦ ")));
  EXPECT_EQ(lastBody("zatca_register_branch")["p_otp"], "123456");
  // An array where an object is expected gives an empty result and no exception. The null reply
  // for the incidents below likewise becomes an empty list.
  server->script(Json{{"procedure", "zatca_alerts"}, {"reply", Json::array()}});
  EXPECT_FALSE(test::run(zatca().zatcaAlerts(test::kSim)));
  server->script(Json{{"procedure", "zatca_incidents"}, {"reply", nullptr}});
  EXPECT_TRUE(test::run(zatca().zatcaIncidents(test::kSim)).empty());
  // A description of spaces alone is sent as null, not as blank text, and so is the branch that
  // isn't given here.
  const QString id = test::run(zatca().zatcaOpenIncident(test::kSim, "internet", "   ", QDateTime::currentDateTime()));
  EXPECT_FALSE(id.isEmpty());
  EXPECT_TRUE(lastBody("zatca_open_incident")["p_description"].is_null());
  EXPECT_TRUE(lastBody("zatca_open_incident")["p_branch"].is_null());
  const Json status = test::run(zatca().zatcaStatus(test::kSim));
  EXPECT_EQ(status["branches"].size(), 2u);
}
