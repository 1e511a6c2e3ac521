/*
 * Routes a request by the end of its path to a scripted JSON answer, or to a 404. The compliance
 * step checks the one-time code, then decodes the certificate request into csrPem_; the production
 * step reads it back, so compliance has to come first. One instance holds one request at a time,
 * and a later compliance call replaces it.
 */
#include "happy_authority.h"

#include <dm/json.h>

#include <QByteArray>

#include <chrono>

namespace dm::einv::test {

namespace {

// The authority's certificates start two years back: tests move the till's clock to earlier days.
std::int64_t notBefore() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count() - 730LL * 86400;
}

ScriptedReply json(int status, const Json& body) { return ScriptedReply{status, "application/json", body.dump()}; }

// The authority's token form of a certificate: base64 of its base64 DER text.
std::string token(const std::string& base64Der) { return QByteArray::fromStdString(base64Der).toBase64().toStdString(); }

bool validOtp(const std::string& otp) {
  if (otp.size() != 6 || otp == "000000") return false;
  for (char c : otp)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

ScriptedReply HappyAuthority::answer(const RecordedRequest& request, int) {
  // Held for the whole answer, since one request writes csrPem_ and another reads it.
  std::lock_guard lock(mutex_);
  const auto endsWith = [&](const std::string& tail) {
    // The length test comes first: for a path shorter than the tail the unsigned subtraction would
    // wrap and compare would throw.
    return request.path.size() >= tail.size() && request.path.compare(request.path.size() - tail.size(), tail.size(), tail) == 0;
  };
  if (endsWith("/compliance")) {
    if (!validOtp(request.header("OTP")))
      return json(400, Json{{"code", "Invalid-OTP"}, {"errorMessage", "The provided OTP is invalid or has expired"}});
    const Json body = parseJsonOrDiscarded(request.body);
    if (!body.is_object() || !body.contains("csr") || !body["csr"].is_string())
      return json(400, Json{{"code", "Invalid-CSR"}, {"errorMessage", "The CSR is missing"}});
    // Qt skips characters outside the base64 alphabet, so a garbled request is not refused here
    // but when issueForRequest cannot parse it.
    csrPem_ = QByteArray::fromBase64(QByteArray::fromStdString(body["csr"].get<std::string>())).toStdString();
    std::string der;
    try {
      // 1825 days from a start 730 days back leaves 1095 days, about three years, from now.
      der = ca_.issueForRequest(csrPem_, notBefore(), 365 + 730 * 2);
    } catch (const std::exception&) {
      return json(400, Json{{"code", "Invalid-CSR"}, {"errorMessage", "The CSR could not be read"}});
    }
    return json(200, Json{{"requestID", 1234567890123LL}, {"dispositionMessage", "ISSUED"},
                          {"binarySecurityToken", token(der)}, {"secret", "dev-compliance-secret"}, {"errors", nullptr}});
  }
  if (endsWith("/compliance/invoices"))
    return json(200, Json{{"validationResults", {{"status", "PASS"}, {"errorMessages", Json::array()}}},
                          {"reportingStatus", "REPORTED"}});
  if (endsWith("/production/csids")) {
    if (csrPem_.empty()) return json(400, Json{{"code", "Missing-Compliance"}, {"errorMessage", "No compliance request"}});
    // A second certificate for the same key, from the request kept by the compliance step.
    const std::string der = ca_.issueForRequest(csrPem_, notBefore(), 365 + 730 * 2);
    return json(200, Json{{"requestID", 30368}, {"dispositionMessage", "ISSUED"}, {"binarySecurityToken", token(der)},
                          {"secret", "dev-production-secret"}});
  }
  return json(404, Json{{"errorMessage", "Not found"}});
}

}  // namespace dm::einv::test
