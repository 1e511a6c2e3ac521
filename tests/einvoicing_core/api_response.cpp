// Reading the authority's answers: credentials, the one-line explanation and the loggable form
// that keeps a credential's secret out of logs and screens.

#include "api.h"

#include <gtest/gtest.h>

using dm::Json;
using dm::einv::Csid;
using dm::einv::explainResponse;
using dm::einv::FatooraResponse;

namespace {
FatooraResponse answer(int status, const QString& body) { return FatooraResponse{status, body, {}}; }
}  // namespace

TEST(AuthorityAnswers, ExplanationPicksMessageAndCodeInTheirOrderOfPrecedence) {
  const QString html = "<html>" + QString(994, 'y');
  struct Case {
    const char* what;
    int status;
    QString body;
    QString expected;
  };
  const std::vector<Case> cases = {
      {"validation results", 400,
       R"({"validationResults":{"errorMessages":[{"code":"X1","message":"bad"},"junk",{"code":"X2","message":"worse"}]}})",
       "HTTP 400 X1 bad; worse"},
      {"errorMessage and errorCategory first", 400,
       R"({"errorMessage":"OTP expired","message":"m","errorCategory":"Invalid-OTP","code":"c",)"
       R"("validationResults":{"errorMessages":[{"code":"X1","message":"bad"}]}})",
       "HTTP 400 Invalid-OTP OTP expired"},
      {"message and code next", 401, R"({"message":"Unauthorized","code":"401"})", "HTTP 401 401 Unauthorized"},
      {"code without message quotes the body", 409, R"({"code":"Conflict"})", R"(HTTP 409 Conflict {"code":"Conflict"})"},
      {"HTML body cut at 300, trimmed only at the ends", 500, html, "HTTP 500  " + html.left(300)},
      {"JSON that is not an object", 503, "[1,2]", "HTTP 503  [1,2]"},
      {"empty body", 502, "", "HTTP 502"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(explainResponse(answer(c.status, c.body)), c.expected);
  }
}

TEST(AuthorityAnswers, CredentialIsReadFromTheAnswer) {
  const auto r = answer(200, R"({"requestID":1234567890123,"dispositionMessage":"ISSUED",)"
                             R"("binarySecurityToken":"VE9LRU4=","secret":"Xy+/z=","errors":null})");
  const Csid c = Csid::fromJson(*r.json());
  EXPECT_EQ(c.binarySecurityToken, "VE9LRU4=");
  EXPECT_EQ(c.secret, "Xy+/z=");
  ASSERT_TRUE(c.requestId.has_value());
  EXPECT_EQ(*c.requestId, "1234567890123");  // a number's text form is its digits
  EXPECT_EQ(c.authorization(), "Basic " + QByteArray("VE9LRU4=:Xy+/z=").toBase64());

  EXPECT_FALSE(Csid::fromJson(Json::parse(R"({"binarySecurityToken":"T","secret":"S"})")).requestId.has_value());
  EXPECT_FALSE(Csid::fromJson(Json::parse(R"({"binarySecurityToken":"T","secret":"S","requestID":null})"))
                   .requestId.has_value());
  // A 200 whose body is not a credential fails with the reading error, and names no secret.
  EXPECT_THROW(Csid::fromJson(Json::parse(R"({"binarySecurityToken":"T"})")), std::invalid_argument);
  EXPECT_THROW(Csid::fromJson(Json()), std::invalid_argument);
  EXPECT_FALSE(answer(200, "<html/>").json().has_value());
}

TEST(AuthorityAnswers, LoggableFormRemovesEverySecret) {
  // A credential answer: token and request id stay, the secret goes.
  const auto credential =
      answer(200, R"({"requestID":77,"binarySecurityToken":"VE9LRU4=","secret":"TOPSECRET","tokenType":"x"})");
  EXPECT_EQ(credential.loggable().dump(),
            R"({"requestID":77,"binarySecurityToken":"VE9LRU4=","secret":"[removed]","tokenType":"x"})");
  // Nested secrets are removed as well.
  EXPECT_EQ(answer(200, R"({"data":[{"secret":"TOPSECRET"}]})").loggable().dump(),
            R"({"data":[{"secret":"[removed]"}]})");

  struct TextCase {
    const char* what;
    QString body;
  };
  const std::vector<TextCase> texts = {
      {"not JSON", R"(oops {"secret" : "TOPSECRET", "x":1})"},
      {"escaped quote inside the value", R"(<p>{"secret":"TOP\"SECRET"}</p>)"},
      {"secret running across the 500-character cut", QString(480, '.') + R"({"secret":"TOPSECRETTOPSECRETTOPSECRET"})"},
      {"body ending inside the value", R"(<x>"secret": "TOPSECRET)"},
  };
  for (const auto& t : texts) {
    SCOPED_TRACE(t.what);
    const auto r = answer(500, t.body);
    const QString logged = dm::qstr(r.loggable()["body"].get<std::string>());
    EXPECT_LE(logged.size(), 500);
    EXPECT_FALSE(logged.contains("SECRET")) << logged.toStdString();
    EXPECT_FALSE(r.toString().contains("SECRET")) << r.toString().toStdString();
    EXPECT_FALSE(explainResponse(r).contains("SECRET")) << explainResponse(r).toStdString();
  }
  const auto plain = answer(500, R"(x "secret" : "TOPSECRET" y)");
  EXPECT_EQ(plain.loggable().dump(), R"({"body":"x \"secret\":\"[removed]\" y"})");
  EXPECT_EQ(answer(500, QString(800, 'a')).loggable()["body"].get<std::string>(), std::string(500, 'a'));
  // The full text form of a credential answer masks it too.
  EXPECT_FALSE(credential.toString().contains("TOPSECRET"));
  EXPECT_TRUE(credential.toString().startsWith("HTTP 200 "));
}

// An answer nested deeper than any JSON reader of outside input accepts is read as text: copying,
// printing or masking such a value recurses once per level, and 50,000 levels in 100 KB overflow
// the stack.
TEST(AuthorityAnswers, DeeplyNestedAnswersAreReadAsText) {
  const auto nested = [](int levels, const QString& open, const QString& inner, const QString& close) -> QString {
    return open.repeated(levels) + inner + close.repeated(levels);
  };
  const QString deepObject = nested(50000, R"({"a":)", "1", "}");
  const QString deepMessage = R"({"errorMessage":)" + nested(50000, "[", "", "]") + "}";
  for (const QString& body : {deepObject, deepMessage}) {
    const auto r = answer(400, body);
    EXPECT_FALSE(r.json().has_value());
    EXPECT_TRUE(r.messages().empty());
    EXPECT_EQ(explainResponse(r), "HTTP 400  " + body.left(300));
    EXPECT_EQ(dm::qstr(r.loggable()["body"].get<std::string>()), body.left(500));
    EXPECT_EQ(r.redacted().body, body);
  }
  // The limit itself: 128 levels are read, 129 are not.
  EXPECT_TRUE(answer(200, nested(128, R"({"a":)", "1", "}")).json().has_value());
  EXPECT_FALSE(answer(200, nested(129, R"({"a":)", "1", "}")).json().has_value());
}

// The fuzz target's own cases, run with every test run so that the harness keeps building and
// its deep-nesting inputs are read safely here too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(AuthorityAnswers, FuzzHarnessReadsItsSeeds) {
  using namespace std::string_view_literals;
  const std::string_view seeds[] = {
      ""sv,
      R"({"binarySecurityToken":"VE9LRU4=","secret":"s","requestID":1})"sv,
      R"({"validationResults":{"errorMessages":[{"code":"X","message":"m"}]}})"sv,
      "N\xc3\x50{\"secret\":\"s\"}"sv,  // wrapped in 50,000 levels of objects
      "N\xc3\x51[]"sv,                  // wrapped in 50,001 levels of arrays
      "N\x00\x80{}"sv,                  // wrapped in 128 levels of objects
  };
  for (std::string_view s : seeds)
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size()), 0);
}
