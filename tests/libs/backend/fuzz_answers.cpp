// libFuzzer harness for the readers of the backend's answers: the success and error bodies of
// every service, session and user records, token claims. Every input must end in a value or one
// of our exceptions, never in a crash, a stack overflow or undefined behaviour. The unit tests run
// it over the hostile inputs that broke readers before (under ASan and UBSan in the asan preset);
// for a fuzzing run, link this file with -fsanitize=fuzzer against a clang build of dm_backend
// and run it with -max_len=200000 so that deep nesting is within reach.
#include "dm/backend/client.h"
#include "dm/backend/jwt.h"

#include <QDateTime>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dm::backend;
  const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
  auto swallow = [](auto&& read) {
    try {
      read();
    } catch (const std::exception&) {
    }
  };
  for (int status : {200, 400}) {
    HttpResponse res;
    res.status = status;
    res.body = body;
    // Printing the value walks it as deeply as it nests.
    swallow([&] { (void)Client::gatewayAnswer(res).dump(); });
    swallow([&] { (void)successJson(res).dump(); });
  }
  swallow([&] {
    const dm::Json j = dm::parseJson(body);
    const Session s = Session::fromJson(j, QDateTime::fromSecsSinceEpoch(1800000000));
    (void)s.toJson().dump();
    (void)Session::fromStored(j).aal();
  });
  swallow([&] { (void)User::fromJson(dm::parseJson(body)).raw.dump(); });
  swallow([&] {
    const QByteArray part = body.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    (void)jwtClaims(QString::fromLatin1("e30." + part + ".c2ln")).dump();
  });
  return 0;
}
