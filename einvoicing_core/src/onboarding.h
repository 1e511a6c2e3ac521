#pragma once

// Onboarding of a new e-invoicing unit in one run: the compliance credential for the unit's
// certificate request, the six compliance sample documents signed and checked, then the
// production credential whose certificate the unit signs with from then on.

#include "api.h"
#include "cert.h"
#include "document.h"
#include "keys.h"

#include <dm/json.h>

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <stdexcept>
#include <vector>

namespace dm::einv {

struct OnboardResult {
  Csid complianceCsid;
  Csid productionCsid;
  ZatcaCert cert;  // read from the production credential's token
};

// Why the authority did not onboard the unit; `message` is one line shown to the user as is.
class OnboardingError : public std::runtime_error {
 public:
  explicit OnboardingError(const QString& message);
  QString message;
};

// The previous-invoice hash of a unit's first document: base64 of the hex SHA-256 of "0", the
// authority's published starting value.
inline constexpr const char* kInitialPreviousHash =
    "NWZlY2ViNjZmZmM4NmYzOGQ5NTI3ODZjNmQ2OTZjNzljMmRiYzIzOWRkNGU5MWI0NjcyOWQ3M2EyN2ZiNTdlOQ==";

// Called with each exchange as it happens ("compliance_csid", "compliance_check",
// "production_csid") and awaited. The answer it receives has its credential secrets masked: a
// log never holds them.
using OnboardingLog = std::function<QCoro::Task<void>(QString action, FatooraResponse response)>;

// The seller party from the store's seller snapshot: "name", "vat_number", scheme "CRN" with
// "cr_number", and "national_address" when it is an object.
ZParty sellerFromSnapshot(const Json& snapshot);

// Builds sample n (1..6) with the given previous hash.
using SampleBuilder = std::function<ZatcaDocument(int n, const QString& previousHash)>;
// The six compliance samples, in order: simplified invoice, credit note, debit note, then the
// standard ones with the test buyer. Each is issued a minute before the default clock's now.
std::vector<SampleBuilder> complianceSamples(const ZParty& seller);

// Runs the whole onboarding: eight requests, one after the other, each logged before it is
// judged. Stops at the first refusal with OnboardingError; reading errors of a malformed
// credential and the client's transport errors pass through unchanged. `client` must outlive
// the run.
QCoro::Task<OnboardResult> onboardUnit(FatooraClient& client, QString commonName, QString businessCategory,
                                       EcKey key, OnboardingLog log, QString otp, Json sellerSnapshot,
                                       QString serialNumber);

}  // namespace dm::einv
