// A simplified sale of N lines taken from the backend's JSON to a signed e-invoice: mapping,
// UBL rendering, hashing, ECDSA signing, the QR code and the archive name.

#include "archive.h"
#include "cert.h"
#include "keys.h"
#include "mapping.h"
#include "signer.h"

#include <benchmark/benchmark.h>

#include <QFile>

namespace {

using namespace dm::einv;
using dm::Json;

QString readText(const char* relative) {
  QFile f(QStringLiteral(DUNMORA_AUTHORITY_SAMPLE) + relative);
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(std::string("cannot read ") + relative);
  return QString::fromLatin1(f.readAll());
}

const EcKey& unitKey() {
  static const EcKey k = EcKey::fromPem(readText("Certificates/ec-secp256k1-priv-key.pem"));
  return k;
}

const ZatcaCert& unitCert() {
  static const ZatcaCert c = ZatcaCert::fromBase64(readText("Certificates/cert.pem"));
  return c;
}

// A simplified cash sale of `n` lines with mixed prices and quantities, one in ten zero-rated
// medicine; the stored subtotal and VAT agree with the core's arithmetic.
Json saleJson(int n) {
  Json lines = Json::array();
  std::vector<ZLine> model;
  int64_t total = 0;
  for (int i = 1; i <= n; ++i) {
    const int qty = 1 + i % 4;
    const int64_t lineTotal = qty * (395 + (i * 7919) % 20000);
    const bool zero = i % 10 == 0;
    Json l = {{"line_no", i},
              {"name", "صنف رقم " + std::to_string(i) + " | Item " + std::to_string(i)},
              {"quantity", qty},
              {"line_total", money(lineTotal).toStdString()},
              {"vat_rate", zero ? 0 : 15}};
    ZLine z;
    z.lineNo = i;
    z.quantity = qty * 1000;
    z.lineTotal = lineTotal;
    z.vatRate = zero ? 0 : 1500;
    if (zero) {
      l["vat_category"] = "Z";
      l["vat_exemption_code"] = "VATEX-SA-35";
      z.vatCategory = "Z";
      z.exemptionCode = "VATEX-SA-35";
    }
    lines.push_back(l);
    model.push_back(z);
    total += lineTotal;
  }
  DocumentFields f;
  f.lines = model;
  const ZatcaDocument totals(f);
  Json inv = {{"kind", "invoice"},
              {"id", "6d9b4c1e-0a4b-4b8e-9c84-4f3f2f0d8a11"},
              {"invoice_no", "INV-B1-T1-000042"},
              {"issued_at", "2024-03-01T21:30:00Z"},
              {"lines", lines},
              {"payments", Json::array({{{"method", "cash"}}})},
              {"subtotal", money(totals.totals().lineExtension()).toStdString()},
              {"vat_total", money(totals.totals().tax()).toStdString()},
              {"total", money(total).toStdString()},
              {"seller",
               {{"name", "متجر الاختبار | Test Store"},
                {"vat_number", "399999999900003"},
                {"cr_number", "1010010000"},
                {"national_address",
                 {{"street", "Prince Sultan"}, {"building_no", "2322"}, {"district", "Al-Murabba"},
                  {"city", "Riyadh"}, {"postal_code", "23333"}}}}}};
  return Json{{"invoice", inv}, {"standard", false}, {"icv", 42}, {"previous_hash", "PIH=="}};
}

const QDateTime kSigningTime(QDate(2024, 3, 1), QTime(21, 31), Qt::UTC);

void BM_SaleToSignedInvoice(benchmark::State& state) {
  const Json sale = saleJson(int(state.range(0)));
  unitKey();
  unitCert();
  qint64 bytes = 0;
  for (auto _ : state) {
    const ZatcaDocument doc = documentFromJson(sale);
    const SignedDocument s = signDocument(doc, unitKey(), unitCert(), kSigningTime);
    const auto name = archiveNameFromXml(s.xml);
    benchmark::DoNotOptimize(name);
    bytes = s.xml.size();
  }
  state.counters["xml_chars"] = double(bytes);
}
BENCHMARK(BM_SaleToSignedInvoice)->Arg(20)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

// The parts on their own, to see where the time goes.
void BM_MappingOnly(benchmark::State& state) {
  const Json sale = saleJson(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(documentFromJson(sale));
}
BENCHMARK(BM_MappingOnly)->Arg(20)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_RenderHashForm(benchmark::State& state) {
  const ZatcaDocument doc = documentFromJson(saleJson(int(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(sha256(doc.renderXml().hashForm));
}
BENCHMARK(BM_RenderHashForm)->Arg(20)->Arg(2000)->Unit(benchmark::kMillisecond);

// The floor of the whole path: one signature and two SHA-256 passes over the document's bytes.
// What BM_SaleToSignedInvoice spends beyond this is mapping, writing and copying.
void BM_FloorHashAndSign(benchmark::State& state) {
  const std::string bytes = documentFromJson(saleJson(int(state.range(0)))).renderXml().hashForm;
  unitKey();
  for (auto _ : state) {
    benchmark::DoNotOptimize(sha256(bytes));
    benchmark::DoNotOptimize(unitKey().sign(sha256(bytes)));
  }
}
BENCHMARK(BM_FloorHashAndSign)->Arg(20)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
