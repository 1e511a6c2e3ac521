// Request building, error reading and token helpers: no server needed.

#include "dm/backend/client.h"
#include "dm/backend/jwt.h"
#include "helpers.h"

#include <QRegularExpression>

#include <limits>

#include <gtest/gtest.h>

using namespace dm;
using namespace dm::backend;

namespace {

// The static is built on the first call, so the parameter table below can be registered without a
// client existing yet. The base address ends in a slash on purpose: the addresses expected in
// these tests have a single slash after the host, so the client has to absorb it.
Client& client() {
  static Client c(ClientOptions{"https://demo.example.test/", "pk-1", nullptr});
  return c;
}

// One row of the request table. The builder is held as a function, so it is created inside the
// running test and not while the suite is being registered. An empty prefer or accept expects no
// value; Qt compares null and empty byte arrays as equal, so a row cannot tell a missing header
// from an empty one.
struct Shape {
  const char* name;
  std::function<QueryBuilder()> build;
  const char* method;
  const char* pathAndQuery;  // as sent, percent-encoding included
  const char* prefer;
  const char* accept;
  const char* body;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Shape.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

class RequestShape : public ::testing::TestWithParam<Shape> {};

TEST_P(RequestShape, IsWrittenAsTheGatewayReadsIt) {
  const Shape& s = GetParam();
  // request() yields the finished request without sending it, which is what lets these rows run
  // with no server.
  const HttpRequest req = s.build().request();
  EXPECT_EQ(req.method, QByteArray(s.method));
  // The encoded form is compared because QUrl's default text form decodes some escapes and could
  // hide an encoding mistake.
  const QByteArray url = req.url.toEncoded();
  EXPECT_EQ(url, QByteArray("https://demo.example.test") + s.pathAndQuery);
  EXPECT_EQ(req.header("Prefer"), QByteArray(s.prefer));
  EXPECT_EQ(req.header("Accept"), QByteArray(s.accept));
  EXPECT_EQ(req.body, QByteArray(s.body));
}

// The last argument names each test after its row. GoogleTest requires these names to be unique
// and free of spaces and punctuation, so a new row needs a name of its own in the same style.
INSTANTIATE_TEST_SUITE_P(
    Shapes, RequestShape,
    ::testing::Values(
        Shape{"select_embed_order_limit",
              [] {
                // The spaces in the column list are dropped, and the two order calls join into one
                // parameter in call order. An order without a direction is descending, as
                // created_at shows, and nulls go last either way.
                return client()
                    .from("products")
                    .select("id, name, branch_stock(quantity, branch_id)")
                    .eq("tenant_id", "t-1")
                    .order("name", Order::Asc)
                    .order("created_at")
                    .limit(50);
              },
              "GET",
              "/rest/v1/products?select=id,name,branch_stock(quantity,branch_id)&tenant_id=eq.t-1"
              "&order=name.asc.nullslast,created_at.desc.nullslast&limit=50",
              "", "application/json", ""},
        Shape{"values_are_url_encoded",
              [] {
                // A raw & or = would split the value into further parameters, and a raw + can be
                // read as a space, so "a&b=c+d" goes out as a%26b%3Dc%2Bd. The % wildcard becomes
                // %25 while _ stays as it is. A null turns eq into is.null, because in SQL a
                // comparison with = null matches no row.
                return client()
                    .from("customers")
                    .select("id")
                    .eq("note", "a&b=c+d")
                    .like("code", "4%_1")
                    .ilike("name_ar", "%عب%")
                    .eq("balance", 12.5)
                    .eq("active", true)
                    .eq("deleted_at", nullptr);
              },
              "GET",
              "/rest/v1/customers?select=id&note=eq.a%26b%3Dc%2Bd&code=like.4%25_1"
              "&name_ar=ilike.%25%D8%B9%D8%A8%25&balance=eq.12.5&active=eq.true&deleted_at=is.null",
              "", "application/json", ""},
        Shape{"in_list_quotes_reserved_values",
              [] {
                // Plain values stay bare, while a comma, parenthesis or quote makes the value
                // quoted, so that "a,b" remains one item and not two. A quote inside gets a
                // backslash first: q"z becomes "q\"z", which is sent as %22q%5C%22z%22.
                return client().from("role_permissions").select("role_id,permission_key").in(
                    "role_id", {"r1", "a,b", "x(y)", "q\"z"});
              },
              "GET",
              "/rest/v1/role_permissions?select=role_id,permission_key"
              "&role_id=in.(r1,%22a,b%22,%22x(y)%22,%22q%5C%22z%22)",
              "", "application/json", ""},
        Shape{"single_row",
              [] { return client().from("tenants").select("*").eq("id", 7).single(); }, "GET",
              "/rest/v1/tenants?select=*&id=eq.7", "", "application/vnd.pgrst.object+json", ""},
        Shape{"insert_returning_one_row",
              [] { return client().from("roles").insert(Json{{"tenant_id", "t"}, {"name", "Stock"}}).returning("id"); },
              "POST", "/rest/v1/roles?select=id", "return=representation", "application/vnd.pgrst.object+json",
              R"({"tenant_id":"t","name":"Stock"})"},
        Shape{"insert_minimal",
              [] { return client().from("platform_announcements").insert(Json{{"title", "x"}}); }, "POST",
              "/rest/v1/platform_announcements", "return=minimal", "", R"({"title":"x"})"},
        Shape{"update_where_equal",
              [] { return client().from("roles").update(Json{{"name", "Cash"}}).eq("id", "r 1"); }, "PATCH",
              "/rest/v1/roles?id=eq.r%201", "return=minimal", "", R"({"name":"Cash"})"},
        Shape{"upsert_merging_on_conflict",
              [] {
                // The body is compared byte for byte, so keys must keep their insertion order;
                // sorted keys would put limit_value first. The null limit_value is written out and
                // not left out of the body.
                return client()
                    .from("role_permissions")
                    .upsert(Json{{"role_id", "r"}, {"permission_key", "pos.sell"}, {"limit_value", nullptr}},
                            "role_id,permission_key");
              },
              "POST", "/rest/v1/role_permissions?on_conflict=role_id,permission_key",
              "resolution=merge-duplicates,return=minimal", "",
              R"({"role_id":"r","permission_key":"pos.sell","limit_value":null})"},
        Shape{"delete_where_equal",
              [] {
                // Both filters are kept, in call order. Unlike insert and update, a delete sends
                // no Prefer header, and it has no body.
                return client().from("member_permissions").remove().eq("member_id", "m").eq("permission_key",
                                                                                             "pos.sell");
              },
              "DELETE", "/rest/v1/member_permissions?member_id=eq.m&permission_key=eq.pos.sell", "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The logic_error has to leave exec() itself. The returned call is discarded here, so an error
// merely stored in it for a later wait would go unnoticed.
TEST(RequestShape, UnfilteredUpdateAndDeleteAreRefused) {
  EXPECT_THROW((void)client().from("products").update(Json{{"price", 0}}).exec(), std::logic_error);
  EXPECT_THROW((void)client().from("products").remove().exec(), std::logic_error);
}

// Each service adds its own prefix to the shared base. In the public address the # has to be
// escaped, since a raw one would start the URL fragment and end the path at "logo".
TEST(Addresses, DeriveFromOneBase) {
  EXPECT_EQ(client().restUrl("rpc/my_tenants").toString(), "https://demo.example.test/rest/v1/rpc/my_tenants");
  EXPECT_EQ(client().authUrl("token").toString(), "https://demo.example.test/auth/v1/token");
  EXPECT_EQ(client().functionsUrl("create-staff").toString(),
            "https://demo.example.test/functions/v1/create-staff");
  // Public addresses need no request; each path segment is encoded, the slashes kept.
  EXPECT_EQ(client().bucket("store-logos").publicUrl("t 1/logo#2.png").toEncoded(),
            QByteArray("https://demo.example.test/storage/v1/object/public/store-logos/t%201/logo%232.png"));
}

TEST(GatewayAnswer, ReadsValuesAndErrors) {
  // An empty success reads as JSON null, and a bare number or string is accepted as a whole
  // answer; no object or array is required around it.
  EXPECT_TRUE(Client::gatewayAnswer({200, "", ""}).is_null());
  EXPECT_EQ(Client::gatewayAnswer({200, "42", ""}), Json(42));
  EXPECT_EQ(Client::gatewayAnswer({200, R"("abc")", ""}), Json("abc"));

  // A try block is used where EXPECT_THROW would not do, because the fields of the caught error
  // are checked. FAIL is reached only if nothing was thrown, and it ends the test there.
  try {
    Client::gatewayAnswer(
        {400, R"({"code":"P0001","message":"insufficient_stock","details":"sku 4","hint":null})", ""});
    FAIL();
  } catch (const GatewayError& e) {
    EXPECT_EQ(e.code(), "P0001");
    EXPECT_EQ(e.message(), "insufficient_stock");
    EXPECT_EQ(e.details(), "sku 4");
    // A JSON null becomes a null string, which isNull() tells apart from an empty one.
    EXPECT_TRUE(e.hint().isNull());
    EXPECT_EQ(e.status(), 400);
    EXPECT_NE(std::string(e.what()).find("insufficient_stock"), std::string::npos);
    EXPECT_FALSE(findNetworkMarker(e.what()));  // a server answer is never a lost network
  }
  try {
    // An error body that is not JSON still gives a GatewayError: the status stands in as the code,
    // "502", and the raw body becomes the message.
    Client::gatewayAnswer({502, "<html>Bad gateway</html>", "text/html"});
    FAIL();
  } catch (const GatewayError& e) {
    EXPECT_EQ(e.code(), "502");
    EXPECT_EQ(e.message(), "<html>Bad gateway</html>");
  }
}

TEST(Errors, TextsCarryWhatTheAppSearchesFor) {
  const AuthError weak("Password should be at least 8 characters", 422, "weak_password");
  EXPECT_NE(std::string(weak.what()).find("weak_password"), std::string::npos);
  EXPECT_NE(std::string(weak.what()).find("422"), std::string::npos);

  // The retryable error wraps the transport error and keeps its text, so a search for either name
  // succeeds. Its status is 0 because no HTTP answer arrived.
  const NetworkError refused("SocketException: Connection refused (address = h, port = 1)");
  const AuthRetryableFetchError retry(refused);
  const std::string t = retry.what();
  EXPECT_NE(t.find("AuthRetryableFetchException"), std::string::npos);
  EXPECT_NE(t.find("Connection refused"), std::string::npos);
  EXPECT_EQ(retry.status(), 0);

  // The limit is written as hours, minutes, seconds and six decimals, so 8 seconds reads
  // 0:00:08.000000.
  EXPECT_EQ(std::string(TimeoutError(std::chrono::seconds(8)).what()),
            "TimeoutException after 0:00:08.000000: Future not completed");

  const FunctionError fe(409, Json{{"error", "email_exists"}});
  EXPECT_NE(std::string(fe.what()).find("email_exists"), std::string::npos);
}

// A null marker in a row means that nothing may be found. The last row guards the line between a
// refusal by the server and a lost connection.
TEST(Errors, NetworkMarkersAreExactAndOrdered) {
  struct Case {
    const char* text;
    const char* marker;
  } cases[] = {
      {"SocketException: Connection refused", "SocketException"},
      {"ClientException: Connection closed before full response", "ClientException"},
      {"Connection reset by peer", "Connection reset"},
      {"TimeoutException after 0:00:08", "TimeoutException"},
      {"AuthRetryableFetchException(message: x)", "AuthRetryableFetchException"},
      {"Network is unreachable", "Network is unreachable"},
      {"connection refused", nullptr},  // case matters
      {"PostgrestException(message: insufficient_stock)", nullptr},
  };
  for (const auto& c : cases) {
    const auto m = findNetworkMarker(c.text);
    if (c.marker)
      EXPECT_EQ(m.value_or(""), c.marker) << c.text;
    else
      EXPECT_FALSE(m) << c.text;
  }
}

TEST(Jwt, ReadsClaimsWithoutVerifying) {
  const QString token = dm::test::fakeJwt(Json{{"sub", "u-9"}, {"aal", "aal2"}, {"exp", 1900000000}});
  const Json claims = jwtClaims(token);
  EXPECT_EQ(claims["sub"], "u-9");
  EXPECT_EQ(claims["exp"], 1900000000);

  // The inputs include an empty text, too few dot-separated parts and a middle part outside the
  // base64url alphabet. They all have to end in the same error code, so callers need to handle
  // just one.
  for (const char* bad : {"", "abc", "a.b", "a.!!!.c", "a.bm90IGpzb24.c"}) {
    try {
      jwtClaims(bad);
      // ADD_FAILURE lets the loop go on, so one accepted token does not hide the results for the
      // others.
      ADD_FAILURE() << bad;
    } catch (const AuthError& e) {
      EXPECT_EQ(e.code(), "invalid_jwt") << bad;
    }
  }
}

TEST(Pkce, ChallengeIsS256OfTheVerifier) {
  // The worked example of RFC 7636, appendix B.
  EXPECT_EQ(codeChallengeS256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // The RFC allows 43 to 128 characters. The pattern below is narrower than its alphabet, which
  // also permits the dot and the tilde.
  const QString a = makeCodeVerifier(), b = makeCodeVerifier();
  EXPECT_NE(a, b);
  EXPECT_GE(a.size(), 43);
  EXPECT_LE(a.size(), 128);
  EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9_-]+$").match(a).hasMatch());
}

TEST(SessionRecord, RoundTripsThroughStorageForm) {
  const Json answer = Json::parse(dm::test::sessionJson("a", "r-1", 1800000000, 3600, "aal2"));
  // The second argument is the arrival time, from which the expiry is counted: 1800000000 + 3600 =
  // 1800003600.
  const Session s = Session::fromJson(answer, QDateTime::fromSecsSinceEpoch(1800000000));
  EXPECT_EQ(s.refreshToken, "r-1");
  EXPECT_EQ(s.expiresAt, 1800003600);
  EXPECT_EQ(s.user.id, "u-1");
  // This has to be an ASSERT, since the next line dereferences the optional.
  ASSERT_TRUE(s.user.identities);
  EXPECT_EQ(s.user.identities->size(), 1u);
  EXPECT_EQ(s.aal(), "aal2");
  const Session back = Session::fromStored(s.toJson());
  EXPECT_EQ(back.accessToken, s.accessToken);
  EXPECT_EQ(back.expiresAt, s.expiresAt);
  EXPECT_EQ(back.user.email, "owner@example.test");

  // A sign-up answer for a taken address: a user whose identity list is present and empty.
  const User taken = User::fromJson(Json{{"id", "x"}, {"identities", Json::array()}});
  ASSERT_TRUE(taken.identities);
  EXPECT_TRUE(taken.identities->empty());
  // A missing list must stay distinct from an empty one; otherwise a user sent without the field
  // would look like a taken address.
  EXPECT_FALSE(User::fromJson(Json{{"id", "x"}}).identities);
}

// The expiry counts "expires_in" from the answer's arrival on this device's clock; numbers out of
// range are ignored rather than converted, and no sum overflows.
TEST(SessionRecord, ExpiryComesFromTheLifetimeAndHostileNumbersStayInRange) {
  // This arrival time is also the fallback: when neither field is usable, as with 1e300, the
  // session expires at 1800000000, the moment it was received.
  const QDateTime received = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
  constexpr qint64 latest = 253402300799;  // the end of year 9999
  // A usable lifetime wins over the service's instant, so 3600 beats expires_at 1000. A lifetime
  // of -5, or one too big for qint64, is skipped in favour of expires_at. Values that fit in
  // qint64 but lead past year 9999 are clamped to latest, and the text "60" counts as 60 seconds.
  struct Case {
    const char* name;
    Json fields;
    qint64 expiresAt;
  } cases[] = {
      {"lifetime_from_arrival", {{"expires_in", 3600}, {"expires_at", 1000}}, 1800003600},
      {"service_instant_without_lifetime", {{"expires_at", 1800000500}}, 1800000500},
      {"huge_lifetime", {{"expires_in", std::numeric_limits<qint64>::max()}}, latest},
      {"unsigned_lifetime", {{"expires_in", 18446744073709551615ull}, {"expires_at", 1800000100}}, 1800000100},
      {"double_instant", {{"expires_at", 1e300}}, 1800000000},
      {"negative_double_instant", {{"expires_at", -1e300}}, 1800000000},
      {"negative_lifetime", {{"expires_in", -5}, {"expires_at", 1800000200}}, 1800000200},
      {"instant_past_year_9999", {{"expires_at", 9223372036854775807LL}}, latest},
      {"text_lifetime", {{"expires_in", "60"}}, 1800000060},
  };
  for (const auto& c : cases) {
    Json answer{{"access_token", str(dm::test::fakeJwt(Json{{"sub", "u-1"}}))}, {"user", {{"id", "u-1"}}}};
    // Merging the row into a common answer leaves out the fields it does not name, so the
    // fallbacks really run.
    answer.update(c.fields);
    EXPECT_EQ(Session::fromJson(answer, received).expiresAt, c.expiresAt) << c.name;
  }
  // The stored form keeps the instant on this device's clock as it was.
  Json stored{{"access_token", "x.e30.y"}, {"expires_in", 3600}, {"expires_at", 1700000000}, {"user", {{"id", "u"}}}};
  // The stored expires_in is ignored here. Counting it again from the time of loading would
  // prolong the session at each restore.
  EXPECT_EQ(Session::fromStored(stored).expiresAt, 1700000000);
  // There is no arrival time to fall back on in this form, so an unusable instant gives 0, which
  // reads as long expired.
  stored["expires_at"] = -1e300;
  EXPECT_EQ(Session::fromStored(stored).expiresAt, 0);
}

}  // namespace

// This is libFuzzer's entry point, called below as an ordinary function. It is declared with C
// linkage outside the unnamed namespace so that it names the external definition the test links
// with.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// The answer-reader fuzz target over the inputs that broke readers before: nesting far past
// what the stack holds, in arrays, objects, a session's user and an error body.
TEST(AnswerReaders, SurviveHostileInputs) {
  // The brackets balance, so this is well-formed JSON and its depth is the only reason to refuse
  // it.
  const std::string deepArrays = std::string(50000, '[') + std::string(50000, ']');
  std::string deepObjects;
  for (int i = 0; i < 50000; ++i) deepObjects += "{\"a\":";
  deepObjects += "1" + std::string(50000, '}');
  const std::string deepUser =
      R"({"access_token":"x.e30.y","expires_at":1e300,"user":{"id":"u","x":)" + deepArrays + "}}";
  const std::string deepError = R"({"code":"P0001","message":)" + deepArrays + "}";
  // Both numbers are valid JSON but lie outside qint64, whose maximum is about 9.22e18; converting
  // such a double directly would be undefined behaviour.
  const std::string numbers = R"({"access_token":"a.b.c","expires_in":-1e300,"expires_at":1e19,"user":{"id":"u"}})";
  // The target returns 0 once it has run through. A stack overflow would end the whole test
  // process instead of failing this one check. The last input is not valid UTF-8.
  for (const std::string& input : {deepArrays, deepObjects, deepUser, deepError, numbers, std::string("\xff\xfe")})
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size()), 0);

  HttpResponse res;
  res.status = 200;
  res.body = QByteArray::fromStdString(deepArrays);
  // The status decides how an unreadable body is reported: under 200 it is a bad answer, while
  // under 400 it remains a refusal by the gateway, even with a message nested too deeply to read.
  EXPECT_THROW(Client::gatewayAnswer(res), BadAnswerError);
  res.status = 400;
  res.body = QByteArray::fromStdString(deepError);
  EXPECT_THROW(Client::gatewayAnswer(res), GatewayError);
}

}  // namespace
