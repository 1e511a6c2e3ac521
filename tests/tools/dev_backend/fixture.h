// The development backend started once per test program, and small helpers to call it over HTTP.
#pragma once

#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <dm/devbackend/server.h>

namespace dm::devbackend::test {

using dm::Json;
using dm::devbackend::Server;

inline const std::string kTenant = "d0000001-0000-4000-8000-000000000001";
inline const std::string kBranch2 = "b0000001-0000-4000-8000-000000000002";
inline const std::string kWater = "70000001-0000-4000-8000-000000000001";
inline const std::string kCashierRole = "e0000001-0000-4000-8000-000000000003";
inline const std::string kManagerRole = "e0000001-0000-4000-8000-000000000002";
inline const std::string kSupervisorRole = "e0000012-0000-4000-8000-000000000001";  // held by the supervisor
inline const std::string kOwnerEmail = "owner@demo.dunmora.test", kOwnerPassword = "Demo-Owner-2026";

// The answer copied out of the HTTP library's result, so a test can keep it after the client is
// gone.
struct Reply {
  int status = 0;  // 0 when no answer came
  std::string body;
  httplib::Headers headers;
  // An empty body gives a default Json and never reaches the parser, so procedures that return
  // nothing can be compared with Json().
  Json json() const { return body.empty() ? Json() : Json::parse(body); }
};

// Runs the command line tool to turn a base32 secret into the current time-based code. The result
// is empty when the pipe cannot be opened or nothing is printed; the deleter closes the pipe on
// each return.
inline std::string oathtool(const std::string& secret) {
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(("oathtool --totp -b " + secret).c_str(), "r"), pclose);
  char buf[32] = {};
  if (!p || !fgets(buf, sizeof buf, p.get())) return {};
  std::string code(buf);
  while (!code.empty() && (code.back() == '\n' || code.back() == '\r')) code.pop_back();
  return code;
}

// One server serves the whole suite and is reset before each test, so tests may change invoices,
// roles or passwords and still expect seeded counts.
class DevBackend : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    server_ = new Server();
    server_->start();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { server_->reset(); }

  Server& server() { return *server_; }

  Reply call(const std::string& method, const std::string& path, const Json& body = nullptr,
             const std::string& token = "", httplib::Headers extra = {}) {
    httplib::Client cli("127.0.0.1", server_->port());
    cli.set_read_timeout(std::chrono::seconds(10));
    // Without a user token the public key also serves as the bearer, so an empty token makes the
    // call anonymous rather than malformed.
    httplib::Headers h{{"apikey", server_->publicKey()},
                       {"Authorization", "Bearer " + (token.empty() ? server_->publicKey() : token)}};
    // The header map keeps duplicates: an extra header is added beside one of the same name and
    // does not replace it.
    for (const auto& [k, v] : extra) h.emplace(k, v);
    // A null body is sent as no payload at all, while an empty object is sent as {}.
    const std::string payload = body.is_null() ? std::string() : body.dump();
    // DELETE is the fallback, so a misspelt method name would be sent as a delete.
    httplib::Result r = method == "GET"     ? cli.Get(path, h)
                        : method == "POST"  ? cli.Post(path, h, payload, "application/json")
                        : method == "PATCH" ? cli.Patch(path, h, payload, "application/json")
                        : method == "PUT"   ? cli.Put(path, h, payload, "application/json")
                                            : cli.Delete(path, h, payload, "application/json");
    Reply out;
    // Without an answer the status stays 0, which fails the caller's status check instead of
    // reading a missing response.
    if (r) {
      out.status = r->status;
      out.body = r->body;
      out.headers = r->headers;
    }
    return out;
  }

  Json signIn(const std::string& email, const std::string& password) {
    const Reply r = call("POST", "/auth/v1/token?grant_type=password", {{"email", email}, {"password", password}});
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }
  std::string ownerToken() { return signIn(kOwnerEmail, kOwnerPassword)["access_token"]; }
  std::string token(const std::string& email, const std::string& password) { return signIn(email, password)["access_token"]; }
  // A session that has passed the second factor with the factor seeded for `email`.
  std::string aal2Token(const std::string& email, const std::string& password, const std::string& factorId,
                        const std::string& secret) {
    // The password session opens the challenge and answers it; only the token returned by the
    // verification has the second factor.
    const std::string t = token(email, password);
    const std::string path = "/auth/v1/factors/" + factorId;
    const Reply challenge = call("POST", path + "/challenge", Json::object(), t);
    EXPECT_EQ(challenge.status, 200) << challenge.body;
    const Reply r = call("POST", path + "/verify", {{"challenge_id", challenge.json()["id"]}, {"code", oathtool(secret)}}, t);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json().value("access_token", "");
  }
  Reply rpc(const std::string& name, const Json& params, const std::string& token = "") {
    return call("POST", "/rest/v1/rpc/" + name, params, token);
  }

  inline static Server* server_ = nullptr;
};

}  // namespace dm::devbackend::test
