/*
 * Answers the auth service's HTTP calls: sign-up, sign-in, mail links, profile changes, logout and
 * TOTP factors. handleAuth() picks a branch by method and path; each branch checks its input,
 * changes the shared State and returns JSON, or throws AuthError. Sign-ins end in session(), which
 * signs an access token and records a refresh token. Branches for signed-in users start with
 * requireUser(), which relies on readBearer() for the token and on State for ended sessions. Mail
 * tokens, auth codes and challenges are stored in State by one call and redeemed by a later one.
 */
#include "auth.h"

#include <iostream>
#include <regex>

#include "crypto.h"

namespace dm::devbackend {

namespace {

// Lifetimes in seconds, added to state.nowS() when a token, code or challenge is stored.
constexpr int kSignupTokenLifeS = 24 * 3600;
constexpr int kRecoveryTokenLifeS = 3600;
constexpr int kChallengeLifeS = 300;

// Cuts the six characters of the "+00:00" offset and puts "Z" in their place:
// "2026-01-01T09:00:00.000000+00:00" becomes "2026-01-01T09:00:00.000000Z".
std::string authIso(std::int64_t ms) {
  std::string s = State::isoAt(ms);
  return s.substr(0, s.size() - 6) + "Z";
}

// State keeps an instant that has not happened yet as an empty string, while the JSON answers show
// it as null.
Json nullable(const std::string& s) { return s.empty() ? Json(nullptr) : Json(s); }

// An empty body counts as {}, so calls without fields need no body. Valid JSON that is not an
// object, such as [1], is refused like broken JSON, which lets the callers look up keys without
// checking the type first.
Json parseBody(const std::string& body) {
  if (body.empty()) return Json::object();
  if (Json j = parseJsonOrDiscarded(body); j.is_object()) return j;
  throw AuthError(400, "bad_json", "Could not parse request body as JSON");
}

// A missing key and a value of another type both read as empty, so callers have just one case to
// test.
std::string str(const Json& body, const char* key) {
  return body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : std::string();
}

std::string param(const std::multimap<std::string, std::string>& params, const std::string& key) {
  auto it = params.find(key);
  return it == params.end() ? std::string() : it->second;
}

bool validEmail(const std::string& email) {
  static const std::regex re(R"(^[^\s@]+@[^\s@]+\.[^\s@]+$)");
  return std::regex_match(email, re);
}

std::string percentEncode(const std::string& s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // The bytes are read as unsigned, so that c >> 4 stays within 0..15 for bytes of 0x80 and above.
  // "@" is 0x40 and becomes "%40".
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(char(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
  return out;
}

// Leaves out the secret, which is handed over once, in the answer to the enrolment. "updated_at"
// repeats the creation time.
Json factorJson(const Factor& f) {
  return Json{{"id", f.id},           {"friendly_name", f.friendlyName}, {"factor_type", "totp"},
              {"status", f.status},   {"created_at", f.createdAt},       {"updated_at", f.createdAt}};
}

// Builds the public view of a user; the password hash is not part of it. The single e-mail
// identity is derived from the same fields and shares the user's id, and whether the address is
// verified follows from emailConfirmedAt being filled.
Json userJson(const User& u) {
  Json identity = {{"identity_id", u.id},
                   {"id", u.id},
                   {"user_id", u.id},
                   {"identity_data", {{"email", u.email}, {"email_verified", !u.emailConfirmedAt.empty()}, {"sub", u.id}}},
                   {"provider", "email"},
                   {"last_sign_in_at", nullable(u.lastSignInAt)},
                   {"created_at", u.createdAt},
                   {"updated_at", u.createdAt},
                   {"email", u.email}};
  Json factors = Json::array();
  for (const Factor& f : u.factors) factors.push_back(factorJson(f));
  return Json{{"id", u.id},
              {"aud", "authenticated"},
              {"role", "authenticated"},
              {"email", u.email},
              {"email_confirmed_at", nullable(u.emailConfirmedAt)},
              {"phone", ""},
              {"confirmed_at", nullable(u.emailConfirmedAt)},
              {"last_sign_in_at", nullable(u.lastSignInAt)},
              {"app_metadata", {{"provider", "email"}, {"providers", {"email"}}}},
              {"user_metadata", u.userMetadata},
              {"identities", Json::array({identity})},
              {"factors", factors},
              {"created_at", u.createdAt},
              {"updated_at", u.createdAt},
              {"is_anonymous", false}};
}

// What the service answers for a sign-up of an address that already has an account: a user that
// looks new but carries no identities, so the answer does not tell whether the address is taken.
Json obfuscatedUser(State& state, const std::string& email) {
  // This user exists for the answer alone and is not added to state.users. Its confirmation and
  // sign-in times stay empty and so come out as null.
  User fake;
  fake.id = State::newId();
  fake.email = email;
  fake.createdAt = authIso(state.nowMs());
  Json j = userJson(fake);
  j["identities"] = Json::array();
  j["factors"] = Json::array();
  return j;
}

// Issues a token pair for an existing or new session id. The caller decides `aal` and `method`;
// nothing is checked here, so credentials must have been verified before the call. It also changes
// `u` and state.refreshTokens.
Json session(State& state, const AuthConfig& config, User& u, const std::string& sessionId, const std::string& aal,
             const std::string& method) {
  const std::int64_t iat = state.nowS();
  // Issued at 1000 with a lifetime of 3600, the token expires at 4600. The same value goes into
  // the claims and into "expires_at".
  const std::int64_t exp = iat + config.tokenLifetimeS;
  Json amr = Json::array();
  // At "aal2" the TOTP step is listed ahead of the first sign-in method.
  if (aal == "aal2") amr.push_back({{"method", "totp"}, {"timestamp", iat}});
  amr.push_back({{"method", method}, {"timestamp", iat}});
  const Json claims = {{"aud", "authenticated"},
                       {"exp", exp},
                       {"iat", iat},
                       {"iss", config.baseUrl + "/auth/v1"},
                       {"sub", u.id},
                       {"email", u.email},
                       {"phone", ""},
                       {"app_metadata", {{"provider", "email"}, {"providers", {"email"}}}},
                       {"user_metadata", u.userMetadata},
                       {"role", "authenticated"},
                       {"aal", aal},
                       {"amr", amr},
                       {"session_id", sessionId},
                       {"is_anonymous", false}};
  // 18 random bytes give 24 characters without padding. The token is the key of its own record,
  // which keeps the session id and level for the next refresh.
  const std::string refresh = crypto::base64url(crypto::randomBytes(18));
  state.refreshTokens[refresh] = {u.id, sessionId, aal, false};
  // Set before userJson() runs below, so the answer already shows this sign-in.
  u.lastSignInAt = authIso(state.nowMs());
  return Json{{"access_token", crypto::jwtSign(claims, config.jwtSecret)},
              {"token_type", "bearer"},
              {"expires_in", config.tokenLifetimeS},
              {"expires_at", exp},
              {"refresh_token", refresh},
              {"user", userJson(u)}};
}

// Starts a separate session at the one-factor level; just the TOTP check in handleAuth() raises a
// session to "aal2".
Json newSession(State& state, const AuthConfig& config, User& u, const std::string& method) {
  return session(state, config, u, State::newId(), "aal1", method);
}

// Records an e-mail the service would send, with what a developer needs to follow its link.
void sendMail(State& state, const AuthConfig& config, const User& u, const std::string& type, int lifeS,
              const std::string& codeChallenge) {
  const std::string tokenHash = crypto::randomHex(28);
  // The key is the very text put in the link, so the "verify" branch can look it up directly. The
  // type is stored with it, so that a sign-up link can't be used for a recovery.
  state.emailTokens[tokenHash] = {u.id, type, state.nowS() + lifeS, false};
  Json mail = {{"to", u.email}, {"type", type}, {"token_hash", tokenHash}, {"sent_at", authIso(state.nowMs())}};
  if (type == "recovery") {
    // The recovery link opens the program itself at its reset page; a browser has nothing to show.
    mail["link"] = "dunmora://reset-password?token_hash=" + tokenHash + "&type=recovery";
  } else {
    mail["link"] = config.baseUrl + "/auth/v1/verify?token_hash=" + tokenHash + "&type=" + type;
  }
  // A client that sent a code challenge also gets an auth code with the same lifetime. It is
  // redeemed through the "pkce" grant, where the client has to show the matching verifier.
  if (!codeChallenge.empty()) {
    const std::string code = State::newId();
    state.authCodes[code] = {u.id, codeChallenge, type, state.nowS() + lifeS};
    mail["auth_code"] = code;
  }
  state.mail.push_back(mail);
  if (config.printMail) std::cout << "mail " << mail.dump() << std::endl;
}

// Returns the stored user, so that what a branch changes on it stays in State. Throws when the
// token, its session or its user no longer holds; `callerOut` is written only after all checks
// have passed.
User& requireUser(State& state, const AuthConfig& config, const std::string& authorization, Caller* callerOut = nullptr) {
  const Bearer b = readBearer(state, config, authorization);
  if (b.kind == Bearer::Expired)
    throw AuthError(403, "bad_jwt", "invalid JWT: unable to parse or verify signature, token has invalid claims: token is expired");
  if (b.kind == Bearer::Invalid) throw AuthError(403, "bad_jwt", "invalid JWT: unable to parse or verify signature");
  if (b.kind == Bearer::Anonymous) throw AuthError(401, "no_authorization", "This endpoint requires a Bearer token");
  const std::string sid = b.caller.claims.value("session_id", "");
  // A signed token stays valid by its signature until it expires, so a logout takes effect on it
  // through this list.
  if (state.endedSessions.count(sid))
    throw AuthError(403, "session_not_found", "Session from session_id claim in JWT does not exist");
  // The token may outlive its user, so the account is looked up on each call.
  User* u = state.user(b.caller.userId);
  if (!u) throw AuthError(403, "user_not_found", "User from sub claim in JWT does not exist");
  if (callerOut) *callerOut = b.caller;
  return *u;
}

// Searches just the given user's factors, so another user's factor id ends in the same 404 as an
// unknown one. The reference points into u.factors and must not be used after that list changes.
Factor& factorOf(User& u, const std::string& id) {
  for (Factor& f : u.factors)
    if (f.id == id) return f;
  throw AuthError(404, "mfa_factor_not_found", "Factor not found");
}

// A password missing from the body arrives here as an empty string and is refused too.
void checkPasswordStrength(const std::string& password) {
  if (weakPassword(password)) throw AuthError(422, "weak_password", "Password should be at least 8 characters.");
}

}  // namespace

// Counts bytes: 7 are too few, 8 are enough.
bool weakPassword(const std::string& password) { return password.size() < 8; }

// Judges only whether the address is taken. The password's strength has to be checked by the
// caller, as the "signup" branch does before it gets here.
User& createUser(State& state, const std::string& email, const std::string& password, bool confirmed) {
  if (state.userByEmail(email)) throw AuthError(422, "user_already_exists", "User already registered");
  User u;
  u.id = State::newId();
  u.email = email;
  u.passwordHash = crypto::hashPassword(password);
  u.createdAt = authIso(state.nowMs());
  if (confirmed) u.emailConfirmedAt = u.createdAt;
  // The reference is to the stored copy, so a caller can go on filling in the user, as sign-up
  // does with the metadata.
  return state.users[u.id] = u;
}

// Reports a bad token through `kind` instead of throwing, and leaves it to the caller which error
// to raise. The default kind is Invalid, so an early return without setting it means failure.
// Sessions ended by a logout are not looked at here; requireUser() does that.
Bearer readBearer(State& state, const AuthConfig& config, const std::string& header) {
  Bearer b;
  std::string token = header;
  // The scheme is optional: a header holding the bare token is read as well.
  if (token.rfind("Bearer ", 0) == 0 || token.rfind("bearer ", 0) == 0) token = token.substr(7);
  // The public key identifies the program and not a person, so it counts the same as no token.
  if (token.empty() || token == config.publicKey) {
    b.kind = Bearer::Anonymous;
    return b;
  }
  const auto claims = crypto::jwtVerify(token, config.jwtSecret);
  if (!claims || !(*claims)["sub"].is_string()) return b;
  // Reached only with a matching signature, so Expired means a token that was once valid. A token
  // without "exp" reads as 0 and is expired, and so is one whose "exp" equals the current second.
  if (claims->value("exp", std::int64_t(0)) <= state.nowS()) {
    b.kind = Bearer::Expired;
    return b;
  }
  b.kind = Bearer::User;
  b.caller.userId = (*claims)["sub"].get<std::string>();
  b.caller.email = claims->value("email", "");
  b.caller.claims = *claims;
  return b;
}

// A known path with a method its branch does not take falls through to the 404 at the end.
HttpAnswer handleAuth(State& state, const AuthConfig& config, const std::string& method, const std::string& path,
                      const std::multimap<std::string, std::string>& params, const std::string& rawBody,
                      const std::string& authorization) {
  HttpAnswer a;
  const auto ok = [&](const Json& j) {
    a.body = j.dump();
    return a;
  };
  // Group 1 is the factor id and group 3 the action. For "factors/abc" group 3 is empty, which the
  // DELETE case relies on.
  static const std::regex factorPath(R"(factors/([^/]+)(/(challenge|verify))?)");
  std::smatch m;

  if (method == "POST" && path == "token") {
    const Json body = parseBody(rawBody);
    const std::string grant = param(params, "grant_type");
    if (grant == "password") {
      const std::string email = str(body, "email"), password = str(body, "password");
      if (email.empty() || password.empty()) throw AuthError(400, "validation_failed", "missing email or phone");
      User* u = state.userByEmail(email);
      // An unknown address and a wrong password get the same answer, so it does not tell which
      // addresses have accounts.
      if (!u || !crypto::checkPassword(password, u->passwordHash))
        throw AuthError(400, "invalid_credentials", "Invalid login credentials");
      // Tested after the password, so only someone who knows it learns that the address is
      // unconfirmed.
      if (u->emailConfirmedAt.empty()) throw AuthError(400, "email_not_confirmed", "Email not confirmed");
      return ok(newSession(state, config, *u, "password"));
    }
    if (grant == "refresh_token") {
      const std::string token = str(body, "refresh_token");
      auto it = state.refreshTokens.find(token);
      if (it == state.refreshTokens.end())
        throw AuthError(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
      // Each refresh token works once. A logout ends its session and thereby its tokens as well.
      if (it->second.used || state.endedSessions.count(it->second.sessionId))
        throw AuthError(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
      it->second.used = true;
      User* u = state.user(it->second.userId);
      if (!u) throw AuthError(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
      // A copy, since session() inserts a new token into the same map. The session id and level
      // carry over, so a session at "aal2" stays there after a refresh.
      const auto rt = it->second;
      return ok(session(state, config, *u, rt.sessionId, rt.aal, "password"));
    }
    if (grant == "pkce") {
      const std::string code = str(body, "auth_code"), verifier = str(body, "code_verifier");
      auto it = state.authCodes.find(code);
      // The code still works in the second it expires in, unlike an access token.
      if (it == state.authCodes.end() || it->second.expiresAt < state.nowS())
        throw AuthError(404, "flow_state_not_found", "invalid flow state, no valid flow state found");
      // The challenge is the unpadded base64url text of the verifier's SHA-256, so the verifier
      // must be hashed and encoded in just this way before comparing.
      if (crypto::base64url(crypto::sha256(verifier)) != it->second.challenge)
        throw AuthError(403, "bad_code_verifier", "code challenge does not match previously saved code verifier");
      User* u = state.user(it->second.userId);
      // The user is read through `it` first, because erasing the code ends that entry. Once
      // erased, the code can't be redeemed again.
      state.authCodes.erase(it);
      if (!u) throw AuthError(404, "user_not_found", "User not found");
      // The code was delivered in a mail, so having it proves access to the address.
      if (u->emailConfirmedAt.empty()) u->emailConfirmedAt = authIso(state.nowMs());
      return ok(newSession(state, config, *u, "otp"));
    }
    throw AuthError(400, "validation_failed", "unsupported_grant_type");
  }

  if (method == "POST" && path == "signup") {
    const Json body = parseBody(rawBody);
    const std::string email = str(body, "email"), password = str(body, "password");
    if (!validEmail(email)) throw AuthError(400, "validation_failed", "Unable to validate email address: invalid format");
    checkPasswordStrength(password);
    const std::string challenge = str(body, "code_challenge");
    if (User* existing = state.userByEmail(email)) {
      // With autoconfirm there is no mail to explain the situation, so the conflict is stated
      // openly.
      if (config.autoconfirm) throw AuthError(422, "user_already_exists", "User already registered");
      // An account still waiting for confirmation gets another mail and keeps its stored password
      // and metadata.
      if (existing->emailConfirmedAt.empty()) {
        sendMail(state, config, *existing, "signup", kSignupTokenLifeS, challenge);
        return ok(userJson(*existing));
      }
      return ok(obfuscatedUser(state, email));
    }
    User& u = createUser(state, email, password, config.autoconfirm);
    // Must come before newSession(), which copies the metadata into the token's claims.
    if (body.contains("data") && body["data"].is_object()) u.userMetadata = body["data"];
    if (config.autoconfirm) return ok(newSession(state, config, u, "password"));
    sendMail(state, config, u, "signup", kSignupTokenLifeS, challenge);
    Json j = userJson(u);
    j["confirmation_sent_at"] = authIso(state.nowMs());
    return ok(j);
  }

  if (method == "POST" && (path == "resend" || path == "recover")) {
    const Json body = parseBody(rawBody);
    const std::string email = str(body, "email");
    if (!validEmail(email)) throw AuthError(400, "validation_failed", "Unable to validate email address: invalid format");
    // The answer is an empty object whether or not the account exists, so it gives nothing away. A
    // "resend" for a confirmed address sends no mail, and its mail carries no auth code because
    // the challenge is left empty.
    if (User* u = state.userByEmail(email)) {
      if (path == "recover") sendMail(state, config, *u, "recovery", kRecoveryTokenLifeS, str(body, "code_challenge"));
      else if (u->emailConfirmedAt.empty()) sendMail(state, config, *u, "signup", kSignupTokenLifeS, "");
    }
    return ok(Json::object());
  }

  if (path == "verify" && (method == "POST" || method == "GET")) {
    // The same token can arrive as query parameters of an opened link or as the JSON body the
    // program posts.
    const Json body = method == "POST" ? parseBody(rawBody) : Json::object();
    const std::string type = method == "POST" ? str(body, "type") : param(params, "type");
    const std::string hash = method == "POST" ? str(body, "token_hash") : param(params, "token_hash");
    auto it = state.emailTokens.find(hash);
    // "email" and "signup" name the same kind of link; other types must match exactly.
    const auto kindOf = [](const std::string& t) { return t == "email" ? std::string("signup") : t; };
    if (it == state.emailTokens.end() || it->second.used || it->second.expiresAt < state.nowS() ||
        kindOf(it->second.type) != kindOf(type))
      throw AuthError(403, "otp_expired", "Email link is invalid or has expired");
    // The token is marked instead of erased, so opening the link a second time ends in the error
    // above.
    it->second.used = true;
    User* u = state.user(it->second.userId);
    if (!u) throw AuthError(403, "otp_expired", "Email link is invalid or has expired");
    // A recovery link confirms the address as well, since it was delivered there.
    if (u->emailConfirmedAt.empty()) u->emailConfirmedAt = authIso(state.nowMs());
    // A browser gets a page and no session; tokens are handed out only to a POST.
    if (method == "GET") {
      // The link of a confirmation e-mail opened in a browser.
      a.contentType = "text/html; charset=utf-8";
      a.body = "<!doctype html><meta charset=utf-8><p>Email confirmed. You can sign in now.</p>";
      return a;
    }
    return ok(newSession(state, config, *u, type == "recovery" ? "recovery" : "otp"));
  }

  if (path == "user" && (method == "GET" || method == "PUT")) {
    User& u = requireUser(state, config, authorization);
    if (method == "PUT") {
      const Json body = parseBody(rawBody);
      // The password part runs first and throws on a refused password, so the metadata below is
      // not changed by a call that fails here.
      if (body.contains("password")) {
        const std::string password = str(body, "password");
        checkPasswordStrength(password);
        // Compared through the stored hash, as the old password itself is not kept.
        if (crypto::checkPassword(password, u.passwordHash))
          throw AuthError(422, "same_password", "New password should be different from the old password.");
        u.passwordHash = crypto::hashPassword(password);
        u.mustChangePassword = false;
      }
      // Merges key by key: keys that are not sent keep their values, whereas a sign-up sets the
      // whole object.
      if (body.contains("data") && body["data"].is_object())
        for (auto it = body["data"].begin(); it != body["data"].end(); ++it) u.userMetadata[it.key()] = it.value();
    }
    return ok(userJson(u));
  }

  if (method == "POST" && path == "logout") {
    Caller caller;
    requireUser(state, config, authorization, &caller);
    const std::string sid = caller.claims.value("session_id", "");
    // This stops access tokens that have not expired yet, and the loop stops the refresh tokens.
    // Other sessions of the same user go on working.
    state.endedSessions[sid] = true;
    for (auto& [token, rt] : state.refreshTokens)
      if (rt.sessionId == sid) rt.used = true;
    a.status = 204;
    return a;
  }

  if (method == "POST" && path == "factors") {
    User& u = requireUser(state, config, authorization);
    const Json body = parseBody(rawBody);
    if (str(body, "factor_type") != "totp") throw AuthError(400, "validation_failed", "factor_type needs to be totp");
    const std::string name = str(body, "friendly_name");
    // Names must be unique per user, but any number of factors may have no name.
    for (const Factor& f : u.factors)
      if (!name.empty() && f.friendlyName == name)
        throw AuthError(422, "mfa_factor_name_conflict",
                        "A factor with the friendly name \"" + name + "\" for this user already exists");
    Factor f;
    f.id = State::newId();
    f.friendlyName = name;
    // 20 bytes are 160 bits, which base32 writes as exactly 32 characters.
    f.secret = crypto::randomBytes(20);
    f.createdAt = authIso(state.nowMs());
    // Stored before the user has proved a code; the "verify" action marks it as verified later.
    u.factors.push_back(f);
    const std::string issuer = body.contains("issuer") && body["issuer"].is_string() ? body["issuer"].get<std::string>() : "Dunmora";
    const std::string secret = crypto::base32(f.secret);
    // The algorithm, digits and period named here must agree with totpCode(), or the codes of an
    // authenticator app would not match.
    const std::string uri = "otpauth://totp/" + percentEncode(issuer) + ":" + percentEncode(u.email) +
                            "?secret=" + secret + "&issuer=" + percentEncode(issuer) + "&algorithm=SHA1&digits=6&period=30";
    // The app draws its own QR code from the address; this picture only stands in for the service's.
    const std::string svg = "data:image/svg+xml;utf-8,<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" "
                            "height=\"200\"><rect width=\"200\" height=\"200\" fill=\"white\"/></svg>";
    return ok(Json{{"id", f.id},
                   {"type", "totp"},
                   {"friendly_name", name},
                   {"totp", {{"qr_code", svg}, {"secret", secret}, {"uri", uri}}}});
  }

  if (std::regex_match(path, m, factorPath)) {
    Caller caller;
    User& u = requireUser(state, config, authorization, &caller);
    Factor& f = factorOf(u, m[1]);
    const std::string action = m[3];
    if (method == "POST" && action == "challenge") {
      const std::string id = State::newId();
      // Ties the challenge to this factor for 300 seconds; "verify" needs its id along with the
      // code.
      state.challenges[id] = {f.id, state.nowS() + kChallengeLifeS};
      return ok(Json{{"id", id}, {"type", "totp"}, {"expires_at", state.challenges[id].expiresAt}});
    }
    if (method == "POST" && action == "verify") {
      const Json body = parseBody(rawBody);
      auto it = state.challenges.find(str(body, "challenge_id"));
      // A challenge made for a different factor is treated as not found.
      if (it == state.challenges.end() || it->second.factorId != f.id)
        throw AuthError(404, "mfa_challenge_not_found", "Challenge not found");
      if (it->second.expiresAt < state.nowS()) {
        state.challenges.erase(it);
        throw AuthError(422, "mfa_challenge_expired", "MFA challenge has expired, verify against another challenge or create a new challenge.");
      }
      // A wrong code leaves the challenge in place, so a typing error can be corrected until it
      // expires.
      if (!crypto::totpCheck(f.secret, str(body, "code"), state.nowS()))
        throw AuthError(422, "mfa_verification_failed", "Invalid TOTP code entered");
      // Erased on success, so one challenge raises a session once.
      state.challenges.erase(it);
      f.status = "verified";
      // Keeps the caller's session id, so the session is lifted to "aal2" and not replaced by
      // another; a new id is made only for a token without one.
      return ok(session(state, config, u, caller.claims.value("session_id", State::newId()), "aal2", "password"));
    }
    if (method == "DELETE" && action.empty()) {
      // Removing a verified factor takes a session that has itself passed TOTP. One that was never
      // verified can go at the lower level.
      if (f.status == "verified" && caller.aal() != "aal2")
        throw AuthError(422, "insufficient_aal", "AAL2 required to unenroll verified factor");
      // Copied because `f` refers into the list that is about to shrink, and the id is still
      // needed for the comparison and the answer.
      const std::string id = f.id;
      std::erase_if(u.factors, [&](const Factor& x) { return x.id == id; });
      return ok(Json{{"id", id}});
    }
  }

  throw AuthError(404, "not_found", "Not found: " + method + " /auth/v1/" + path);
}

}  // namespace dm::devbackend
