/*
 * Takes a new unit from certificate request to production credential in one coroutine. onboardUnit
 * sends the request, reads the compliance certificate from the answer, then builds, signs and
 * submits the samples one by one before it asks for the production credential. The samples form a
 * chain: the hash of a signed sample is passed to the builder of the next, so they cannot be built
 * ahead or reordered. A refusal leaves the coroutine as an exception, and no partial result is
 * returned.
 */
#include "onboarding.h"

#include "csr.h"
#include "signer.h"

#include <dm/clock.h>

namespace dm::einv {
namespace {

std::optional<QString> optionalText(const Json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  return jsonText(*it);
}

// Takes the scaled integers that documentFromJson produces: a quantity of 1000 is one piece, a
// total of 11500 is 115.00, and the rate of 1500 is 15 percent.
ZLine sampleLine(int lineNo, const QString& name, int64_t quantity, int64_t lineTotal) {
  ZLine l;
  l.lineNo = lineNo;
  l.name = name;
  l.quantity = quantity;
  l.lineTotal = lineTotal;
  l.vatRate = 1500;
  l.vatCategory = QStringLiteral("S");
  return l;
}

ZParty testBuyer() {
  ZAddress a;
  a.street = QStringLiteral("شارع الاختبار");
  a.buildingNo = QStringLiteral("1111");
  a.district = QStringLiteral("حي الاختبار");
  a.city = QStringLiteral("الرياض");
  a.postalCode = QStringLiteral("12222");
  a.country = QStringLiteral("SA");
  ZParty b;
  b.name = QStringLiteral("شركة اختبار | Test Buyer");
  b.vatNumber = QStringLiteral("399999999800003");
  b.address = a;
  return b;
}

ZatcaDocument buildSample(const ZParty& seller, DocKind kind, bool standard, int n, const QString& previousHash) {
  DocumentFields f;
  f.number = QStringLiteral("TST-") + QString::number(n);
  f.uuid = uuidV4();
  // signDocument reads the same clock when it is given no signing time, so the step back puts the
  // issue time before the signing time.
  f.issuedAt = dm::defaultClock().now().toUTC().addSecs(-60);
  f.kind = kind;
  f.standard = standard;
  f.icv = n;
  f.previousHash = previousHash;
  f.seller = seller;
  if (standard) f.buyer = testBuyer();
  f.lines.push_back(sampleLine(1, QStringLiteral("صنف اختبار | Test item"), 1000, 11500));
  if (kind == DocKind::invoice) f.lines.push_back(sampleLine(2, QStringLiteral("صنف اختبار 2 | Test item 2"), 2000, 4600));
  if (kind != DocKind::invoice) {
    // TST-1 is the number of the sample built with n = 1, which is the simplified invoice; the
    // standard notes refer to it too.
    f.billingReference = QStringLiteral("TST-1");
    f.reason = QStringLiteral("إرجاع بضاعة | Goods returned");
  }
  f.paymentCodes = {QStringLiteral("10")};
  f.exportInvoice = false;
  return ZatcaDocument(std::move(f));
}

}  // namespace

OnboardingError::OnboardingError(const QString& m) : std::runtime_error(m.toStdString()), message(m) {}

ZParty sellerFromSnapshot(const Json& snapshot) {
  ZParty p;
  p.name = optionalText(snapshot, "name").value_or(QString());
  p.vatNumber = optionalText(snapshot, "vat_number");
  p.idScheme = QStringLiteral("CRN");
  p.idValue = optionalText(snapshot, "cr_number");
  if (snapshot.is_object()) {
    auto it = snapshot.find("national_address");
    if (it != snapshot.end() && it->is_object()) p.address = ZAddress::fromJson(*it);
  }
  return p;
}

std::vector<SampleBuilder> complianceSamples(const ZParty& seller) {
  struct Row {
    DocKind kind;
    bool standard;
  };
  static const Row rows[] = {{DocKind::invoice, false},    {DocKind::creditNote, false}, {DocKind::debitNote, false},
                             {DocKind::invoice, true},     {DocKind::creditNote, true},  {DocKind::debitNote, true}};
  // Builders are returned instead of documents because the previous hash is not known until the
  // sample before has been signed. They capture seller and row by value, so they stay usable after
  // this function returns.
  std::vector<SampleBuilder> out;
  for (const Row& row : rows)
    out.push_back([seller, row](int n, const QString& previousHash) {
      return buildSample(seller, row.kind, row.standard, n, previousHash);
    });
  return out;
}

QCoro::Task<OnboardResult> onboardUnit(FatooraClient& client, QString commonName, QString businessCategory,
                                       EcKey key, OnboardingLog log, QString otp, Json sellerSnapshot,
                                       QString serialNumber) {
  const QString csr = unitCsr(key, sellerSnapshot, commonName, client.env(), businessCategory, serialNumber);

  const FatooraResponse r = co_await client.complianceCsid(csr, otp);
  // Logged before the status is judged, so a refused request leaves a trace as well. If the log
  // itself throws, the run ends here.
  co_await log(QStringLiteral("compliance_csid"), r.redacted());
  if (r.status != 200) throw OnboardingError(explainResponse(r));
  const Csid compliance = Csid::fromJson(r.json().value_or(Json()));
  // The samples are signed with this compliance certificate; the production certificate does not
  // exist yet.
  const ZatcaCert cert = ZatcaCert::fromToken(compliance.binarySecurityToken);

  QString hash = QString::fromLatin1(kInitialPreviousHash);
  const auto samples = complianceSamples(sellerFromSnapshot(sellerSnapshot));
  for (int n = 1; n <= int(samples.size()); ++n) {
    const ZatcaDocument sample = samples[size_t(n - 1)](n, hash);
    const SignedDocument signedDoc = signDocument(sample, key, cert);
    // Carries the chain on: sample 1 starts from kInitialPreviousHash, sample 2 from the hash of
    // sample 1, and so on.
    hash = signedDoc.invoiceHash;
    const FatooraResponse check =
        co_await client.complianceCheck(compliance, signedDoc.invoiceHash, sample.uuid(), signedDoc.base64Xml());
    co_await log(QStringLiteral("compliance_check"), check.redacted());
    // A check may answer 200 or 202, while the two credential requests accept 200 alone.
    if (check.status != 200 && check.status != 202)
      throw OnboardingError(QStringLiteral("compliance check ") + QString::number(n) + QStringLiteral(": ") +
                            explainResponse(check));
  }

  const FatooraResponse p = co_await client.productionCsid(compliance);
  co_await log(QStringLiteral("production_csid"), p.redacted());
  if (p.status != 200) throw OnboardingError(explainResponse(p));
  const Csid production = Csid::fromJson(p.json().value_or(Json()));
  // Read before the result is returned, so a token without a readable certificate fails the run.
  ZatcaCert productionCert = ZatcaCert::fromToken(production.binarySecurityToken);
  co_return OnboardResult{compliance, production, std::move(productionCert)};
}

}  // namespace dm::einv
