#pragma once

// Failures of the backend client. Every failure is an exception derived from BackendError;
// its what() is the text the rest of the system searches (server codes, network markers).

#include "dm/json.h"

#include <QString>

#include <array>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dm::backend {

class BackendError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The request never got an HTTP answer: refused, reset or closed connection, failed host
// look-up, unreachable network. The text starts with the marker that names the kind
// ("SocketException: Connection refused ...").
class NetworkError : public BackendError {
public:
  using BackendError::BackendError;
};

// The caller's time limit ran out; the late answer, if any, is dropped.
class TimeoutError : public NetworkError {
public:
  explicit TimeoutError(std::chrono::milliseconds limit);
};

// An answer that cannot have come from the backend: a redirect (captive portals and proxies
// answer so; following one would hand the keys and the body to another host) or a success whose
// body is not JSON (a portal's page, a cut-off body). Whether the backend was reached is unknown,
// so it counts as a lost network: reads fall back to the cache and writes are repeated with the
// same client identifier. The text starts with "ClientException: ".
class BadAnswerError : public NetworkError {
public:
  using NetworkError::NetworkError;
};

// The answer grew beyond the client's size cap and was cut off. Not a lost network: the backend
// answered, but with more than any of its answers may hold.
class AnswerTooLargeError : public BackendError {
public:
  AnswerTooLargeError(qint64 cap, const std::string& where);
};

// The REST gateway answered with an error: {"code","message","details","hint"}.
class GatewayError : public BackendError {
public:
  GatewayError(QString code, QString message, QString details, QString hint, int status);
  const QString& code() const { return code_; }
  const QString& message() const { return message_; }
  const QString& details() const { return details_; }
  const QString& hint() const { return hint_; }
  int status() const { return status_; }

private:
  QString code_, message_, details_, hint_;
  int status_;
};

// The auth service refused a call, or the call could not be made. what() carries the message,
// the HTTP status and the service's error code ("weak_password", "same_password", ...).
class AuthError : public BackendError {
public:
  AuthError(QString message, int status, QString code);
  const QString& message() const { return message_; }
  int status() const { return status_; }  // 0 when no HTTP answer came
  const QString& code() const { return code_; }

protected:
  AuthError(std::string what, QString message, int status, QString code);

private:
  QString message_;
  int status_;
  QString code_;
};

// A network failure inside an auth call; the text carries "AuthRetryableFetchException" and the
// transport's own marker.
class AuthRetryableFetchError : public AuthError {
public:
  explicit AuthRetryableFetchError(const NetworkError& cause);
};

// An edge function answered outside the 2xx range; the body is kept (JSON when it parses,
// else its text as a JSON string).
class FunctionError : public BackendError {
public:
  FunctionError(int status, Json body);
  int status() const { return status_; }
  const Json& body() const { return body_; }

private:
  int status_;
  Json body_;
};

// Object storage refused a call: {"statusCode","error","message"}.
class StorageError : public BackendError {
public:
  StorageError(QString message, int status, QString error);
  const QString& message() const { return message_; }
  int status() const { return status_; }
  const QString& error() const { return error_; }

private:
  QString message_;
  int status_;
  QString error_;
};

// The twelve texts that mark a failure as a lost network, in the order they are tried.
const std::array<std::string_view, 12>& networkMarkers();
// The first marker found in `text` (exact, case-sensitive), or none.
std::optional<std::string_view> findNetworkMarker(std::string_view text);

}  // namespace dm::backend
