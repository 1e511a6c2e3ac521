/*
 * Checks the redirect rules as a table of session, asked location and final location. Each case is
 * run through settle(), which feeds the answer of appRedirect() back in until it gives none, so a
 * case states where a person ends up and not the hops between. The sessions come from small
 * builders, one for each state the rules tell apart.
 */
#include "redirect.h"

#include <gtest/gtest.h>

#include "dm/routing/location.h"

using namespace dm;

namespace {
// Applies the redirect until it stays, as the router does.
QString settle(QString location, const SessionFacts& s) {
  // Ten rounds bound rules that send a location back and forth. "LOOP" matches no expected
  // location, so such a pair fails its case instead of hanging the test.
  for (int i = 0; i < 10; ++i) {
    // The rules get the bare path to match on and the full location beside it, which lets the
    // query survive a detour over the splash page.
    const QString path = routing::parseLocation(location).path;
    const auto next = appRedirect(path, location, s);
    if (!next) return location;
    location = *next;
  }
  return "LOOP";
}

// The builders fill the flags by position, and those left out keep their defaults. Reordering the
// fields of SessionFacts would change these sessions without a compile error.
SessionFacts loading() { return {}; }
SessionFacts signedOut() { return {true}; }
SessionFacts member() { return {true, true, false, true}; }
SessionFacts noStore() { return {true, true}; }
SessionFacts mustChange() { return {true, true, true, true}; }
SessionFacts operatorNoMfa() { return {true, true, false, false, false, true}; }
SessionFacts operatorMfa() { return {true, true, false, false, true, false}; }
}  // namespace

TEST(Redirect, Rules) {
  struct Case {
    const char* name;
    SessionFacts session;
    const char* from;
    const char* to;
  };
  // A location kept in "from" is percent-encoded as a whole, so its own "?" and "=" are not read
  // as part of the splash query: "?token_hash=" travels as "%3Ftoken_hash%3D" and is decoded on
  // the way back.
  const std::vector<Case> cases = {
      {"loading holds at splash with the asked location", loading(), "/home", "/splash?from=%2Fhome"},
      {"loading keeps the whole location", loading(), "/reset-password?token_hash=ab c",
       "/splash?from=%2Freset-password%3Ftoken_hash%3Dab%20c"},
      {"splash restores the asked location", member(), "/splash?from=%2Fhome", "/home"},
      {"splash restores a reset link whatever the session", signedOut(),
       "/splash?from=%2Freset-password%3Ftoken_hash%3Dx", "/reset-password?token_hash=x"},
      {"reset link is always open", mustChange(), "/reset-password", "/reset-password"},
      {"signed out goes to sign-in", signedOut(), "/pos", "/sign-in"},
      {"signed out stays on sign-up", signedOut(), "/sign-up", "/sign-up"},
      {"no store goes to onboarding", noStore(), "/pos", "/onboarding"},
      {"no store, platform goes to onboarding", noStore(), "/platform", "/onboarding"},
      {"store holder leaves onboarding", member(), "/onboarding", "/home"},
      {"store holder leaves sign-in", member(), "/sign-in", "/home"},
      {"operator without second factor", operatorNoMfa(), "/pos", "/platform-mfa"},
      {"operator without second factor on platform", operatorNoMfa(), "/platform/tenant/1", "/platform-mfa"},
      {"operator with second factor leaves the factor page", operatorMfa(), "/platform-mfa", "/platform"},
      {"operator with second factor lands on the console", operatorMfa(), "/sign-in", "/platform"},
      {"member on platform goes home", member(), "/platform", "/home"},
      {"password change holds", mustChange(), "/home", "/change-password"},
      {"password changed leaves the page", member(), "/change-password", "/home"},
      {"splash with a public from lands", member(), "/splash?from=%2Fsign-in", "/home"},
      {"splash from splash lands", member(), "/splash?from=%2Fsplash", "/home"},
      {"plain splash lands", noStore(), "/splash", "/onboarding"},
      {"query kept on a normal page", member(), "/products?new=1", "/products?new=1"},
      {"member page stays", member(), "/staff/member/7", "/staff/member/7"},
  };
  for (const auto& c : cases) EXPECT_EQ(settle(c.from, c.session), c.to) << c.name;
}
