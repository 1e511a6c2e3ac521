#include "dm/routing/location.h"

#include <gtest/gtest.h>

using namespace dm::routing;

TEST(Location, EncodesAQueryComponentSoItSurvivesAsOneValue) {
  EXPECT_EQ(encodeQueryComponent("/home"), "%2Fhome");
  // Each value travels inside "from" and must come back unchanged, including texts that
  // carry their own query, reserved characters, "+" and non-Latin letters.
  const QString values[] = {
      "/home",
      "/reset-password?token_hash=pkce_ab+cd/ef==&type=recovery",
      "a b&c=d#e%f",
      "+966500000000",
      QString::fromUtf8("/whatsapp?phone=+966 50&text=مرحبا"),
      "",
  };
  for (const QString& v : values) {
    const QString location = buildLocation("/splash", {{"from", v}, {"x", "1"}});
    const ParsedLocation p = parseLocation(location);
    EXPECT_EQ(p.path, "/splash") << location.toStdString();
    EXPECT_EQ(p.queryParams.value("from"), v) << location.toStdString();
    EXPECT_EQ(p.queryParams.value("x"), "1") << location.toStdString();
    EXPECT_EQ(decodeQueryComponent(encodeQueryComponent(v)), v);
  }
}

TEST(Location, ParsesPathAndQuery) {
  struct Case {
    QString in, path, query;
    QMap<QString, QString> params;
  };
  const Case cases[] = {
      {"/products?new=1", "/products", "new=1", {{"new", "1"}}},
      {"/pos/", "/pos", "", {}},
      {"/", "/", "", {}},
      {"", "/", "", {}},
      {"/home#top", "/home", "", {}},
      {"/s?focus=vat_number&from=setup#x", "/s", "focus=vat_number&from=setup", {{"focus", "vat_number"}, {"from", "setup"}}},
      // A "+" written into a location by hand is kept, not turned into a blank.
      {"/whatsapp?phone=+966500", "/whatsapp", "phone=+966500", {{"phone", "+966500"}}},
      // First occurrence wins; a key without "=" has an empty value; broken escapes pass through.
      {"/a?k=1&k=2&flag&bad=%zz", "/a", "k=1&k=2&flag&bad=%zz", {{"k", "1"}, {"flag", ""}, {"bad", "%zz"}}},
  };
  for (const Case& c : cases) {
    const ParsedLocation p = parseLocation(c.in);
    EXPECT_EQ(p.path, c.path) << c.in.toStdString();
    EXPECT_EQ(p.query, c.query) << c.in.toStdString();
    EXPECT_EQ(p.queryParams, c.params) << c.in.toStdString();
  }
  EXPECT_EQ(normaliseLocation("/pos/?a=1#f"), "/pos?a=1");
}
