#pragma once

#include <map>
#include <string>

#include <dm/devbackend/state.h>

#include "rest.h"

namespace dm::devbackend {

// An auth-service failure: HTTP `status` with {"code":status,"error_code","msg"}.
struct AuthError : std::runtime_error {
  AuthError(int status, std::string errorCode, const std::string& msg)
      : std::runtime_error(msg), status(status), errorCode(std::move(errorCode)) {}
  Json body() const { return Json{{"code", status}, {"error_code", errorCode}, {"msg", what()}}; }
  int status;
  std::string errorCode;
};

struct AuthConfig {
  std::string jwtSecret;
  std::string publicKey;
  std::string baseUrl;
  int tokenLifetimeS = 3600;
  bool autoconfirm = false;
  bool printMail = false;
};

// The bearer token read: the anonymous key, a valid user token, or a failure reason.
struct Bearer {
  enum Kind { Anonymous, User, Expired, Invalid } kind = Invalid;
  Caller caller;
};
Bearer readBearer(State& state, const AuthConfig& config, const std::string& authorizationHeader);

// POST/GET/PUT/DELETE under "/auth/v1/" (`path` is the part after it). Throws AuthError.
HttpAnswer handleAuth(State& state, const AuthConfig& config, const std::string& method, const std::string& path,
                      const std::multimap<std::string, std::string>& params, const std::string& body,
                      const std::string& authorizationHeader);

// A new confirmed or unconfirmed user (create-staff, seeding). Throws AuthError for a taken e-mail.
User& createUser(State& state, const std::string& email, const std::string& password, bool confirmed);
bool weakPassword(const std::string& password);

}  // namespace dm::devbackend
