/*
 * Turns failures into exceptions whose what() text has a fixed form, while most also keep the raw
 * parts as fields. Some of these texts, such as those for a timeout or a retryable sign-in
 * failure, contain a marker that findNetworkMarker looks for, so a failure can be recognised as a
 * network one from its text alone. Changing the wording can therefore change how an error is
 * classified.
 */
#include "dm/backend/errors.h"

namespace dm::backend {
namespace {

// A null string prints as the word null; an empty but non-null one prints as nothing.
std::string orNull(const QString& s) { return s.isNull() ? std::string("null") : s.toStdString(); }

// Hours are not wrapped into days, and the literal 000 pads milliseconds to six decimals: 90500 ms
// gives 0:01:30.500000.
std::string timeoutText(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  const auto s = ms / 1000;
  char buf[96];
  std::snprintf(buf, sizeof buf, "TimeoutException after %lld:%02lld:%02lld.%03lld000: Future not completed",
                static_cast<long long>(s / 3600), static_cast<long long>((s / 60) % 60),
                static_cast<long long>(s % 60), static_cast<long long>(ms % 1000));
  return buf;
}

}  // namespace

TimeoutError::TimeoutError(std::chrono::milliseconds limit) : NetworkError(timeoutText(limit)) {}

AnswerTooLargeError::AnswerTooLargeError(qint64 cap, const std::string& where)
    : BackendError("AnswerTooLarge: the answer exceeds " + std::to_string(cap) + " bytes (" + where + ")") {}

// The base is initialised before the members, so the text is built before the strings are moved
// from.
GatewayError::GatewayError(QString code, QString message, QString details, QString hint, int status)
    : BackendError("PostgrestException(message: " + message.toStdString() + ", code: " + orNull(code) +
                   ", details: " + orNull(details) + ", hint: " + orNull(hint) + ")"),
      code_(std::move(code)),
      message_(std::move(message)),
      details_(std::move(details)),
      hint_(std::move(hint)),
      status_(status) {}

// Status 0 means no HTTP status and prints as null. The arguments are copied, not moved, because
// the text beside them reads the same strings in unspecified order.
AuthError::AuthError(QString message, int status, QString code)
    : AuthError("AuthApiException(message: " + message.toStdString() + ", statusCode: " +
                    (status ? std::to_string(status) : std::string("null")) + ", code: " + orNull(code) + ")",
                message, status, code) {}

AuthError::AuthError(std::string what, QString message, int status, QString code)
    : BackendError(std::move(what)), message_(std::move(message)), status_(status), code_(std::move(code)) {}

AuthRetryableFetchError::AuthRetryableFetchError(const NetworkError& cause)
    : AuthError("AuthRetryableFetchException(message: " + std::string(cause.what()) + ", statusCode: null)",
                QString::fromUtf8(cause.what()), 0, QString()) {}

// A string body is printed bare, since dump() would add quotes and escapes.
FunctionError::FunctionError(int status, Json body)
    : BackendError("FunctionException(status: " + std::to_string(status) + ", details: " +
                   (body.is_string() ? body.get<std::string>() : body.dump()) + ")"),
      status_(status),
      body_(std::move(body)) {}

StorageError::StorageError(QString message, int status, QString error)
    : BackendError("StorageException(message: " + message.toStdString() + ", statusCode: " +
                   std::to_string(status) + ", error: " + orNull(error) + ")"),
      message_(std::move(message)),
      status_(status),
      error_(std::move(error)) {}

const std::array<std::string_view, 12>& networkMarkers() {
  static const std::array<std::string_view, 12> markers = {
      "SocketException",    "ClientException",  "Failed host lookup", "XMLHttpRequest error",
      "Failed to fetch",    "Connection refused", "Connection closed", "Connection reset",
      "Network is unreachable", "NetworkError", "TimeoutException", "AuthRetryableFetchException"};
  return markers;
}

// Matching is case-sensitive, and list order decides, not position in the text: "SocketException:
// Connection refused" yields SocketException. The returned view points at a literal, so it
// outlives the text.
std::optional<std::string_view> findNetworkMarker(std::string_view text) {
  for (auto m : networkMarkers())
    if (text.find(m) != std::string_view::npos) return m;
  return std::nullopt;
}

}  // namespace dm::backend
