#pragma once

#include "seeded_random.h"

#include <dm/json.h>

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace dm::samples {

// One sale as the backend returns it, wrapped the way the e-invoicing mapping takes it:
//   {"invoice": {...}, "standard": bool, "icv": number, "previous_hash": text}
struct GeneratedSale {
  Json input;
  QString type;  // "simplified", "standard" or "export"
  QString kind;  // "invoice", "credit_note" or "debit_note"
  QDateTime signingTime;
};

// Draws random sales of one e-invoicing unit, one after the other, from a seed: invoices, credit
// and debit notes of simplified, standard and export type, with 1 to 60 lines at 15 %, zero rate
// or exempt, quantities of up to three decimals, line and whole-sale discounts, local and foreign
// buyers, and names in Arabic and Latin script that carry XML's special characters or run long.
//
// Amounts follow the till: prices include VAT, each line total is the unit price times the
// quantity rounded to the halala, and the stored net and VAT are worked out line by line in
// whole halalas the way the backend does, so that the mapping's own totals check must agree.
class SaleGenerator {
 public:
  // `start` is the issue time of the first sale; later sales are issued later.
  SaleGenerator(std::uint64_t seed, const QDateTime& start);

  // The next sale; `icv` and `previousHash` continue the unit's chain.
  GeneratedSale next(std::int64_t icv, const QString& previousHash);

 private:
  struct Plan;
  Plan plan();
  Json lines(const Plan& p);
  Json buyerFields(const Plan& p, Json& invoice);
  Json payments(std::int64_t totalHalalas, bool hasCustomer);
  QString productName(const QString& code);
  QString decorate(const QString& text);
  QString longText(const QString& head);
  QString uuid();
  QString digits(int count);
  QString schemeId(const QString& scheme);
  Json amount(std::int64_t halalas) const;
  Json quantityValue(std::int64_t thousandths) const;

  SeededRandom rng_;
  QDateTime clock_;
  Json seller_;
  int index_ = 0;
  bool amountsAsText_ = false;                             // this sale writes its amounts as numeric text
  std::vector<std::pair<std::int64_t, int>> lineAmounts_;  // (halalas with VAT, rate in percent) per line
  std::map<QString, std::vector<QString>> invoicesByType_;
};

}  // namespace dm::samples
