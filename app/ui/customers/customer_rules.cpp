/*
 * Filters and totals a loaded customer list, and carries one customer through the edit form as a
 * draft. draftOf makes the starting texts, customerProblems and otherIdWarning judge them as they
 * stand, and customerInputOf turns them into what is written. The functions take values and return
 * values, sharing nothing but the country test and the fixed patterns, so they can be called in
 * any order.
 */
#include "ui/customers/customer_rules.h"

#include "exemptions.h"
#include "ui/onboarding/national_address_fields.h"

#include <QRegularExpression>
#include <QtConcurrent>

#include <algorithm>
#include <numeric>

namespace dm {

// Balances below zero are skipped, not netted: 100, -30 and 50 give 150, not 120.
double totalOwed(const std::vector<Customer>& customers) {
  double sum = 0;
  for (const Customer& c : customers)
    if (c.balance > 0) sum += c.balance;
  return sum;
}

bool customerMatches(const Customer& c, const QString& search, bool owing) {
  if (owing && !(c.balance > 0)) return false;
  if (search.isEmpty()) return true;
  return c.name.contains(search, Qt::CaseSensitive) || (c.phone && c.phone->contains(search, Qt::CaseSensitive));
}

std::vector<int> matchingCustomers(const std::vector<Customer>& customers, const QString& search, bool owing) {
  // customerMatches compares the search as given, so it is trimmed here once; a search of spaces
  // becomes empty and matches by the owing filter alone.
  const QString s = search.trimmed();
  // Tens of thousands of customers are matched a slice per core, so that a keystroke stays
  // within a frame; the slices keep the list's order.
  constexpr std::size_t kSlice = 4096;
  // Rounded up, so a last partial slice counts: 10000 customers give 3 slices, the last holding
  // 1808. An empty list gives none.
  const std::size_t slices = (customers.size() + kSlice - 1) / kSlice;
  std::vector<std::vector<int>> parts(slices);
  // Each call writes only to its own parts[k], and parts has its full size beforehand, so slices
  // can run at the same time without a lock.
  const auto matchSlice = [&](std::size_t k) {
    for (std::size_t i = k * kSlice; i < std::min(customers.size(), (k + 1) * kSlice); ++i)
      if (customerMatches(customers[i], s, owing)) parts[k].push_back(int(i));
  };
  // Up to 12288 customers stay on the calling thread; 12289 make the fourth slice and go to the
  // thread pool.
  if (slices < 4) {
    for (std::size_t k = 0; k < slices; ++k) matchSlice(k);
  } else {
    std::vector<std::size_t> order(slices);
    std::iota(order.begin(), order.end(), std::size_t(0));
    // Blocks until the last slice is done, which keeps the locals captured by reference alive and
    // parts complete for the join below.
    QtConcurrent::blockingMap(order, matchSlice);
  }
  std::vector<int> out;
  out.reserve(customers.size());
  // Slices may finish in any order; joining them by slice number keeps the indexes ascending.
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

QString customerContactLine(const Customer& c) {
  QStringList parts;
  if (c.phone && !c.phone->isEmpty()) parts << *c.phone;
  if (c.vatNumber && !c.vatNumber->isEmpty()) parts << QStringLiteral("VAT ") + *c.vatNumber;
  return parts.join(QStringLiteral(" · "));
}

// An empty country counts as foreign, while " sa " counts as Saudi.
bool isForeignCountry(const QString& country) { return country.trimmed().toUpper() != u"SA"; }

std::vector<FieldProblem> customerProblems(const CustomerDraft& d) {
  static const QRegularExpression phone(QStringLiteral("^[0-9+ ]{7,20}$"));
  static const QRegularExpression vat(QStringLiteral("^3[0-9]{13}3$"));
  static const QRegularExpression cr(QStringLiteral("^[0-9]{10}$"));
  static const QRegularExpression country(QStringLiteral("^[A-Za-z]{2}$"));
  static const QRegularExpression otherId(QStringLiteral("^[A-Za-z0-9]{1,50}$"));
  // An empty text is never broken, which makes the fields checked through this optional.
  const auto broken = [](const QString& text, const QRegularExpression& re) {
    const QString v = text.trimmed();
    return !v.isEmpty() && !re.match(v).hasMatch();
  };
  std::vector<FieldProblem> out;
  if (d.name.trimmed().size() < 2) out.push_back({QStringLiteral("name"), QStringLiteral("required")});
  if (broken(d.phone, phone)) out.push_back({QStringLiteral("phone"), QStringLiteral("required")});
  if (broken(d.vatNumber, vat)) out.push_back({QStringLiteral("vat_number"), QStringLiteral("s_vat_bad")});
  if (broken(d.crNumber, cr)) out.push_back({QStringLiteral("cr_number"), QStringLiteral("s_cr_bad")});
  const QString nid = d.nationalId.trimmed();
  if (!nid.isEmpty() && !einv::saudiIdChecksumOk(nid))
    out.push_back({QStringLiteral("national_id"), QStringLiteral("nid_bad")});
  // No allowance for an empty text here: unlike the optional fields, the country must be two
  // letters.
  if (!country.match(d.country.trimmed()).hasMatch())
    out.push_back({QStringLiteral("country"), QStringLiteral("cust_country_bad")});
  if (isForeignCountry(d.country) && broken(d.otherId, otherId))
    out.push_back({QStringLiteral("other_id"), QStringLiteral("cust_other_id_bad")});
  return out;
}

std::optional<QString> otherIdWarning(const CustomerDraft& d) {
  const QString id = d.otherId.trimmed();
  if (!isForeignCountry(d.country) || id.isEmpty()) return std::nullopt;
  const std::vector<FieldProblem> problems = customerProblems(d);
  // The form's own rule is asked first, so the error and the warning never appear together for one
  // ID.
  const bool ownRuleBroken =
      std::any_of(problems.begin(), problems.end(), [](const FieldProblem& p) { return p.field == u"other_id"; });
  if (ownRuleBroken || einv::schemeIdFormatOk(d.otherScheme, id)) return std::nullopt;
  return QStringLiteral("cust_tin_warn");
}

CustomerInput customerInputOf(const CustomerDraft& d) {
  CustomerInput in;
  in.name = d.name;
  in.phone = d.phone;
  in.vatNumber = d.vatNumber;
  in.address = d.address;
  in.crNumber = d.crNumber;
  in.nationalId = d.nationalId;
  in.country = d.country.trimmed().toUpper();
  in.otherIdScheme = d.otherScheme.isEmpty() ? QStringLiteral("OTH") : d.otherScheme;
  in.otherId = d.otherId;
  // A missing value is written as an empty text under its key instead of being left out.
  for (const auto& [key, value] : nationalAddressValues(d.nationalAddress))
    in.nationalAddress.insert(key, value.value_or(QString()));
  return in;
}

CustomerDraft draftOf(const Customer* c) {
  CustomerDraft d;
  // The keys are laid out before the null check, so a new customer's draft has them too, with
  // empty texts.
  for (const QString& key : nationalAddressKeys()) d.nationalAddress.insert(key, QString());
  if (!c) return d;
  d.name = c->name;
  d.phone = c->phone.value_or(QString());
  d.vatNumber = c->vatNumber.value_or(QString());
  d.crNumber = c->crNumber.value_or(QString());
  d.nationalId = c->nationalId.value_or(QString());
  d.address = c->address.value_or(QString());
  d.country = c->country;
  // Only an absent scheme becomes OTH here; a stored empty one stays empty in the draft and
  // becomes OTH in customerInputOf.
  d.otherScheme = c->otherIdScheme.value_or(QStringLiteral("OTH"));
  d.otherId = c->otherId.value_or(QString());
  for (const QString& key : nationalAddressKeys())
    d.nationalAddress.insert(key, c->nationalAddress.value(key).value_or(QString()));
  return d;
}

}  // namespace dm
