// Reading a table in pages, as the application reads any list that can grow: limit and offset or
// keyset paging over a stated order, the range each answer holds, the total on request, and the
// gateway's own cap on rows per answer.
#include "fixture.h"

#include <algorithm>

namespace {

using namespace dm::devbackend::test;

class Paging : public DevBackend {
protected:
  void SetUp() override {
    DevBackend::SetUp();
    server().generateProducts(40);
    token_ = ownerToken();
    // The demo store's product ids in their order: what every page is checked against.
    for (const Json& p : server().rows("products"))
      if (p["tenant_id"] == kTenant) ids_.push_back(p["id"]);
    std::sort(ids_.begin(), ids_.end());
  }
  void TearDown() override { server().setMaxRows(0); }

  static std::string query(const std::string& rest) {
    return "/rest/v1/products?select=id&tenant_id=eq." + kTenant + "&order=id.asc" + rest;
  }
  Json slice(std::size_t from, std::size_t to) const {
    Json out = Json::array();
    for (std::size_t i = from; i < to && i < ids_.size(); ++i) out.push_back({{"id", ids_[i]}});
    return out;
  }

  struct Case {
    std::string query;
    bool count;
    int status;
    std::string range;
    std::size_t from, to;  // the rows of ids_ the page holds
  };
  void expectPages(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.query + (c.count ? " counted" : ""));
      httplib::Headers extra;
      if (c.count) extra.emplace("Prefer", "count=exact");
      const Reply r = call("GET", query(c.query), nullptr, token_, extra);
      EXPECT_EQ(r.status, c.status) << r.body;
      const auto range = r.headers.find("Content-Range");
      ASSERT_NE(range, r.headers.end());
      EXPECT_EQ(range->second, c.range);
      EXPECT_EQ(r.json(), slice(c.from, c.to));
    }
  }

  std::string token_;
  std::vector<std::string> ids_;
};

TEST_F(Paging, PagesSayWhichRowsTheyHoldAndTheTotalWhenAsked) {
  const std::size_t n = ids_.size();
  ASSERT_EQ(n, 56u);
  const std::string total = "/" + std::to_string(n);
  expectPages({
      {"&limit=10", false, 200, "0-9/*", 0, 10},
      {"&limit=10&offset=20", true, 206, "20-29" + total, 20, 30},
      {"&limit=10&offset=" + std::to_string(n - 5), true, 206, std::to_string(n - 5) + "-" + std::to_string(n - 1) + total,
       n - 5, n},
      {"", true, 200, "0-" + std::to_string(n - 1) + total, 0, n},
      // The page after the last one holds nothing; its total still counts every row.
      {"&limit=10&offset=" + std::to_string(n), true, 206, "*" + total, 0, 0},
      {"&limit=10&offset=" + std::to_string(n), false, 200, "*/*", 0, 0},
      // Keyset paging: the rows after the last one seen, counted among themselves.
      {"&id=gt." + ids_[9] + "&limit=5", true, 206, "0-4/" + std::to_string(n - 10), 10, 15},
      {"&barcode=eq.none&limit=5", true, 200, "*/0", 0, 0},
  });

  // Past the end of a counted read the range cannot be met, as the hosted gateway answers.
  const Reply beyond = call("GET", query("&limit=10&offset=" + std::to_string(n + 1)), nullptr, token_,
                            {{"Prefer", "count=exact"}});
  EXPECT_EQ(beyond.status, 416);
  EXPECT_EQ(beyond.json()["code"], "PGRST103");

  // HEAD answers the same headers without the rows.
  httplib::Client cli("127.0.0.1", server().port());
  const auto head = cli.Head(query("&limit=10&offset=20").c_str(), {{"apikey", server().publicKey()},
                                                                      {"Authorization", "Bearer " + token_},
                                                                      {"Prefer", "count=exact"}});
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 206);
  EXPECT_EQ(head->get_header_value("Content-Range"), "20-29" + total);
  EXPECT_TRUE(head->body.empty());
}

TEST_F(Paging, KeysetPagesFollowTheOrderEitherWayAndEveryWrite) {
  const std::size_t n = ids_.size();
  const auto page = [&](const std::string& rest) {
    return call("GET", "/rest/v1/products?select=id&tenant_id=eq." + kTenant + rest, nullptr, token_).json();
  };
  // Descending: the rows below the last one seen, the largest first.
  Json expected = Json::array();
  for (std::size_t i = n - 11; i + 16 > n; --i) expected.push_back({{"id", ids_[i]}});
  EXPECT_EQ(page("&order=id.desc&id=lt." + ids_[n - 10] + "&limit=5"), expected);
  EXPECT_EQ(page("&order=id.asc&id=gte." + ids_[3] + "&id=lte." + ids_[5]), slice(3, 6));

  // A page read after a write sees it: the order read before is not served again.
  const Json before = page("&order=barcode.asc.nullslast,id.asc&limit=1");
  ASSERT_EQ(call("PATCH", "/rest/v1/products?id=eq." + ids_.back(), {{"barcode", "0000000000000"}}, token_).status, 204);
  EXPECT_NE(page("&order=barcode.asc.nullslast,id.asc&limit=1"), before);
  EXPECT_EQ(page("&order=barcode.asc.nullslast,id.asc&limit=1"), slice(n - 1, n));
}

TEST_F(Paging, TheRowCapCutsEveryReadButNotItsEmbeddedRows) {
  server().setMaxRows(7);
  const std::size_t n = ids_.size();
  expectPages({
      {"", false, 200, "0-6/*", 0, 7},
      {"&limit=3", false, 200, "0-2/*", 0, 3},
      {"&limit=100&offset=7", false, 200, "7-13/*", 7, 14},
      {"&offset=" + std::to_string(n - 3), true, 206, std::to_string(n - 3) + "-" + std::to_string(n - 1) + "/" +
                                                       std::to_string(n), n - 3, n},
      {"", true, 206, "0-6/" + std::to_string(n), 0, 7},
  });

  // Each of the seven products comes with all of its stock rows.
  const Reply r = call("GET",
                       "/rest/v1/products?select=id,branch_stock(quantity)&tenant_id=eq." + kTenant +
                           "&order=id.asc&barcode=like.6289*",
                       nullptr, token_);
  ASSERT_EQ(r.json().size(), 7u) << r.body;
  for (const Json& p : r.json()) EXPECT_EQ(p["branch_stock"].size(), 2u) << p.dump();

  // The control interface sets the cap too; a reset lifts it.
  ASSERT_EQ(call("POST", "/__dev/config", {{"max_rows", 2}}).json()["max_rows"], 2);
  EXPECT_EQ(call("GET", query(""), nullptr, token_).json().size(), 2u);
  EXPECT_EQ(call("POST", "/__dev/config", {{"max_rows", -1}}).status, 400);
  server().reset();
  EXPECT_EQ(call("GET", query(""), nullptr, token_).json().size(), 16u);
}

}  // namespace
