// libFuzzer harness for the DER reader, certificate reader, key reader and strict base64: every
// input must end in a result or one of our exceptions, never in a crash or undefined behaviour.
// Not part of the regular test run. Build and run with clang, for example:
//   S=einvoicing_core/src
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I$S -Ilibs/base/include \
//     $(pkg-config --cflags Qt6Core) -fPIC tests/einvoicing_core/fuzz_der.cpp $S/der.cpp $S/keys.cpp \
//     $S/cert.cpp -o fuzz_der $(pkg-config --libs Qt6Core libcrypto libsecp256k1)
//   ./fuzz_der -max_total_time=60 -max_len=4096 corpus/   (seed: a certificate's DER)
#include "cert.h"
#include "keys.h"
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray b(reinterpret_cast<const char*>(data), qsizetype(size));
  try { dm::einv::ZatcaCert::fromDer(b); } catch (const std::exception&) {}
  try { auto n = dm::einv::Der::parse(b); for (auto& c : n.children()) { try { (void)c.asOid(); } catch (const std::exception&) {} } } catch (const std::exception&) {}
  try { dm::einv::EcKey::fromPem(dm::einv::base64Encode(b)); } catch (const std::exception&) {}
  try { (void)dm::einv::base64Decode(QByteArrayView(b)); } catch (const std::exception&) {}
  return 0;
}
