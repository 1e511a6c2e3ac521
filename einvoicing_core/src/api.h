#pragma once

// The client of the tax authority's e-invoicing gateway: the three onboarding calls (compliance
// credential, compliance check of a sample invoice, production credential). Each call is one
// HTTPS POST with a JSON body; the client hands back the status and body and leaves their
// meaning to the caller, apart from reading the JSON and explaining a failure in one line.

#include "csr.h"

#include <dm/json.h>

#include <QCoro/QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

class QNetworkAccessManager;

namespace dm::einv {

// The gateway's base address from the build settings (https, ending in "/e-invoicing/").
QString defaultGatewayUrl();
// The gateway base address followed by the environment's path segment, without a trailing slash:
// ".../e-invoicing/simulation".
QString baseUrl(ZatcaEnv env, const QString& gatewayUrl = defaultGatewayUrl());

// A credential (compliance or production stamp identifier) issued by the authority. The secret
// stays inside this value: nothing here prints it.
struct Csid {
  QString binarySecurityToken;
  QString secret;
  std::optional<QString> requestId;

  // Reads "binarySecurityToken", "secret" and, when present, "requestID" (text forms; numbers as
  // their digits). std::invalid_argument "missing <key>" when the answer is not an object or a
  // required value is absent or not text or number.
  static Csid fromJson(const Json& json);
  // "Basic " + base64("<token>:<secret>").
  QString authorization() const;
};

// One answer of the gateway.
struct FatooraResponse {
  int status = 0;
  QString body;
  std::chrono::milliseconds duration{0};  // from the start of the request to the end of the body

  // The body when it decodes as a JSON object; nothing for any other value, for non-JSON and
  // for JSON nested deeper than dm::kMaxJsonDepth (which could not be copied or printed safely).
  std::optional<Json> json() const;
  // json()["validationResults"]["errorMessages"], keeping the objects; empty otherwise.
  std::vector<Json> messages() const;
  // The form that may be logged or shown: the JSON object with every "secret" value replaced by
  // "[removed]", or {"body": the first 500 characters of the body with every "secret" value
  // masked}.
  Json loggable() const;
  // "HTTP <status> <body>" with any credential secret masked.
  QString toString() const;
  // The same answer with every secret masked in its body: what may be handed to a log. Its
  // loggable() equals this answer's.
  FatooraResponse redacted() const;
};

// One line for the user: "HTTP <status> <code> <message or the first 300 characters of the
// body>", trimmed. Secrets in the body are masked before it is quoted.
QString explainResponse(const FatooraResponse& response);

// The body text with the value of every "secret" member masked as "secret":"[removed]".
QString maskSecrets(const QString& body);

// A time limit that ran out or a connection that failed. The text carries the network markers
// ("TimeoutException", "SocketException", ...) that the rest of the system recognises. A TLS
// failure (an untrusted or mismatched certificate) and an answer over the size cap are not a
// lost network and say so ("HandshakeException", "ResponseTooLarge").
//
// When the gateway could not be reached at all (refused, lost or unresolved connection, TLS
// failure, no answer in time) the text begins with kAuthorityUnreachable and ": ", so that the
// user is told it was the authority, not our own server, that did not answer:
//   "zatca_unreachable: HandshakeException: the gateway's certificate was refused: ..."
inline constexpr const char* kAuthorityUnreachable = "zatca_unreachable";
class FatooraTransportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Request headers in the order they are sent.
using FatooraHeaders = std::vector<std::pair<QByteArray, QByteArray>>;

class FatooraClient {
 public:
  // The gateway's answers are credentials and validation reports of a few kilobytes; anything
  // far larger is refused rather than held in memory.
  static constexpr qint64 kMaxAnswerBytes = 1024 * 1024;

  struct Options {
    // Each of the two waits of a request: for the answer to begin, then for its whole body.
    // Both are checked as each piece of the body arrives and once more at the end, so that a
    // large answer keeping the event loop busy cannot outrun them.
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
    // The largest answer body taken, decoded; a declared Content-Length over it is refused on
    // the headers alone.
    qint64 maxAnswerBytes = kMaxAnswerBytes;
    // Base address of the gateway (tests point it at a loopback stand-in).
    QString gatewayUrl = defaultGatewayUrl();
    // Certificates trusted in addition to the system's roots (tests trust their own stand-in).
    // Peers are always verified.
    QList<QSslCertificate> extraCaCertificates;
  };

  explicit FatooraClient(ZatcaEnv env);
  FatooraClient(ZatcaEnv env, Options options);
  ~FatooraClient();
  FatooraClient(const FatooraClient&) = delete;
  FatooraClient& operator=(const FatooraClient&) = delete;

  ZatcaEnv env() const { return env_; }
  std::chrono::milliseconds timeout() const { return options_.timeout; }
  QString baseUrl() const;

  // POST "/compliance" with the OTP header and {"csr": base64 of the PEM text}.
  QCoro::Task<FatooraResponse> complianceCsid(QString csrPem, QString otp);
  // POST "/compliance/invoices" with the compliance credential and
  // {"invoiceHash", "uuid", "invoice"} in this order.
  QCoro::Task<FatooraResponse> complianceCheck(Csid compliance, QString invoiceHash, QString uuid,
                                               QString base64Xml);
  // POST "/production/csids" with the compliance credential and {"compliance_request_id"}
  // (null when the credential has no request id).
  QCoro::Task<FatooraResponse> productionCsid(Csid compliance);

  // Closes the connection pool; any later call fails with std::logic_error.
  void close();
  bool closed() const { return !nam_; }

  // "Accept", "Accept-Language", "Accept-Version", "Content-Type", then "OTP" when given, then
  // "Authorization" when a credential is given.
  static FatooraHeaders headers(const Csid* auth = nullptr, const QString* otp = nullptr);

  // One POST of the compact JSON text of `body` to baseUrl() + path. Every status is returned;
  // only a time limit, a connection failure, a TLS failure or an answer over the size cap
  // throws (FatooraTransportError).
  QCoro::Task<FatooraResponse> send(QString path, FatooraHeaders headers, Json body);

 private:
  ZatcaEnv env_;
  Options options_;
  std::unique_ptr<QNetworkAccessManager> nam_;
};

}  // namespace dm::einv
