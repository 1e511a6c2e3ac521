// Lists read in pages: a stub gateway that serves a table of numbered rows the way the hosted one
// does (limit and offset, a count when asked, its own cap on rows per answer), so that each way a
// gateway may answer is staged.

#include "dm/backend/client.h"
#include "helpers.h"
#include "stub_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>

using namespace dm;
using namespace dm::backend;
using dm::test::StubServer;

namespace {

struct Gateway {
  std::atomic<int> rows{0};  // rows in the table (it may shrink while a list is read)
  int cap = 0;           // the gateway's own rows per answer (0: none)
  bool counts = true;    // answers a total when asked for one
  int failAt = -1;       // the offset whose page fails
  int after = -1;        // rows left once the first page has gone (rows deleted meanwhile)
  std::atomic<int> pages{0};
};

// Serves /rest/v1/items as the gateway would.
void serve(StubServer& s, Gateway& g) {
  s.on("GET /rest/v1/items", [&g](const httplib::Request& req, httplib::Response& res) {
    if (g.pages++ == 1 && g.after >= 0) g.rows = g.after;
    const int total = g.rows.load();
    const int limit = req.has_param("limit") ? std::stoi(req.get_param_value("limit")) : total;
    const int offset = req.has_param("offset") ? std::stoi(req.get_param_value("offset")) : 0;
    if (offset > 0 && offset >= total) {
      res.status = 416;  // the hosted gateway's answer to a range past the end
      res.set_content(R"({"code":"PGRST103","message":"Requested range not satisfiable"})", "application/json");
      return;
    }
    if (offset == g.failAt) {
      res.status = 500;
      res.set_content(R"({"code":"XX000","message":"page broke"})", "application/json");
      return;
    }
    const int take = std::max(0, std::min({limit, g.cap > 0 ? g.cap : limit, total - offset}));
    Json rows = Json::array();
    for (int i = offset; i < offset + take; ++i) rows.push_back(Json{{"id", i}});
    const bool counted = req.get_header_value("Prefer").find("count=exact") != std::string::npos && g.counts;
    const std::string range = take == 0 ? "*" : std::to_string(offset) + "-" + std::to_string(offset + take - 1);
    res.set_header("Content-Range", range + "/" + (counted ? std::to_string(total) : std::string("*")));
    res.set_content(rows.dump(), "application/json");
  });
}

// The ids of every row of every page, in order.
std::vector<int> idsOf(const std::vector<QByteArray>& pages) {
  std::vector<int> ids;
  for (const QByteArray& page : pages)
    for (const Json& row : parseJson(page)) ids.push_back(row.at("id").get<int>());
  return ids;
}

std::vector<int> upTo(int n) {
  std::vector<int> out(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out[size_t(i)] = i;
  return out;
}

TEST(Paging, EveryRowOnceInOrderWhateverTheGatewayCapsOrCounts) {
  struct Case {
    int rows, cap;
    bool counts;
    int asked;
    int requests;  // pages asked for, the first included
  };
  const Case cases[] = {
      {0, 0, true, 100, 1},      // an empty table: one request
      {57, 0, true, 100, 1},     // fits in the first page
      {1000, 0, true, 100, 10},  // whole pages
      {1001, 0, true, 100, 11},  // a last row alone
      {1000, 30, true, 100, 34}, // the gateway's cap is below what was asked: followed at its size
      {250, 0, false, 100, 3},   // no count: page after page until a short one
      {200, 0, false, 100, 3},   // no count, whole pages: an empty one ends it
  };
  for (const Case& c : cases) {
    StubServer s;
    Gateway g;
    g.rows = c.rows;
    g.cap = c.cap;
    g.counts = c.counts;
    serve(s, g);
    Client client(ClientOptions{s.base(), "pk", nullptr});
    auto q = client.from("items");
    q.select("id");
    const auto pages = test::run(q.execPages(Paging{c.asked, 3}));
    EXPECT_EQ(idsOf(pages), upTo(c.rows)) << c.rows << " rows, cap " << c.cap;
    EXPECT_EQ(g.pages.load(), c.requests) << c.rows << " rows, cap " << c.cap;
  }
}

TEST(Paging, OrderedByIdLastAndCountedOnlyOnTheFirstPage) {
  StubServer s;
  Gateway g;
  g.rows = 30;
  serve(s, g);
  Client client(ClientOptions{s.base(), "pk", nullptr});
  auto q = client.from("items");
  q.select("id").order("created_at", Order::Asc);
  test::run(q.execPages(Paging{10, 2}));
  const auto log = s.log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_NE(log[0].query.find("order=created_at.asc.nullslast,id.asc.nullslast"), std::string::npos) << log[0].query;
  EXPECT_NE(log[0].header("Prefer").find("count=exact"), std::string::npos);
  // The second and third pages are asked together: they may arrive in either order.
  std::multiset<std::string> offsets;
  for (std::size_t i = 1; i < log.size(); ++i) {
    EXPECT_EQ(log[i].header("Prefer").find("count=exact"), std::string::npos) << log[i].query;
    EXPECT_NE(log[i].query.find("order=created_at.asc.nullslast,id.asc.nullslast"), std::string::npos) << log[i].query;
    for (const char* o : {"offset=10", "offset=20"})
      if (log[i].query.find(o) != std::string::npos) offsets.insert(o);
  }
  EXPECT_EQ(offsets, (std::multiset<std::string>{"offset=10", "offset=20"}));
}

TEST(Paging, AFailedPageFailsTheWholeReadAfterThePagesInFlight) {
  StubServer s;
  Gateway g;
  g.rows = 100;
  g.failAt = 30;
  serve(s, g);
  Client client(ClientOptions{s.base(), "pk", nullptr});
  auto q = client.from("items");
  q.select("id");
  EXPECT_THROW(test::run(q.execPages(Paging{10, 4})), GatewayError);
  // The first page, then the four asked together with the failing one; none after them.
  EXPECT_EQ(g.pages.load(), 5);
}

TEST(Paging, RowsThatGoWhileTheListIsReadEndItEarlyWithoutAFailure) {
  StubServer s;
  Gateway g;
  g.rows = 100;
  g.after = 35;
  serve(s, g);
  Client client(ClientOptions{s.base(), "pk", nullptr});
  auto q = client.from("items");
  q.select("id");
  EXPECT_EQ(idsOf(test::run(q.execPages(Paging{10, 20}))).size(), 35u);
}

TEST(Paging, ContentRangeReadsAsTheGatewayWritesIt) {
  struct Case {
    const char* header;
    bool reads;
    qint64 first, count;
    std::optional<qint64> total;
  };
  const Case cases[] = {{"0-999/100000", true, 0, 1000, 100000},
                        {"2000-2499/*", true, 2000, 500, std::nullopt},
                        {"*/0", true, 0, 0, 0},
                        {"*/*", true, 0, 0, std::nullopt},
                        {"", false, 0, 0, std::nullopt},
                        {"5-3/10", false, 0, 0, std::nullopt},
                        {"a-b/10", false, 0, 0, std::nullopt},
                        {"0-9/-1", false, 0, 0, std::nullopt}};
  for (const Case& c : cases) {
    const auto r = parseContentRange(c.header);
    ASSERT_EQ(r.has_value(), c.reads) << c.header;
    if (!r) continue;
    EXPECT_EQ(r->first, c.first) << c.header;
    EXPECT_EQ(r->count, c.count) << c.header;
    EXPECT_EQ(r->total, c.total) << c.header;
  }
}

}  // namespace
