#pragma once

// The rules of the customer screens without a window: who is listed for a search and the owing
// filter, the total owed, and the customer form's checks and what it writes.
//
//   customerMatches(c, "05", true)     // owes something and has 05 in the name or phone
//   customerProblems(draft)            // [{"vat_number", "s_vat_bad"}, ...] in the form's order

#include "data/sales_api.h"
#include "data/sales_models.h"

#include <QMap>
#include <QString>

#include <optional>
#include <vector>

namespace dm {

// The balances above zero, added up; the search and the filter do not change it.
double totalOwed(const std::vector<Customer>& customers);
// Owing filter on: the balance is above zero. A non-empty (trimmed) search: the name or the
// phone contains it, case-sensitively.
bool customerMatches(const Customer& customer, const QString& search, bool owing);
// The indexes of the customers that match, in the list's order.
std::vector<int> matchingCustomers(const std::vector<Customer>& customers, const QString& search, bool owing);
// The phone and "VAT " + VAT number, each when not empty, joined by " · ".
QString customerContactLine(const Customer& customer);

// The customer form's fields as typed.
struct CustomerDraft {
  QString name, phone, vatNumber, crNumber, nationalId, address;
  QString country = QStringLiteral("SA");
  QString otherScheme = QStringLiteral("OTH");
  QString otherId;
  QMap<QString, QString> nationalAddress;  // by key, all six
};

// A foreign customer: the country, trimmed and upper-cased, is not "SA".
bool isForeignCountry(const QString& country);

struct FieldProblem {
  QString field;  // "name", "phone", "vat_number", "cr_number", "national_id", "country", "other_id"
  QString key;    // the message shown under it
  bool operator==(const FieldProblem&) const = default;
};
// The broken rules of the form's own fields, in its order (the address block checks itself). The
// other ID is checked only while the form is foreign.
std::vector<FieldProblem> customerProblems(const CustomerDraft& draft);

// The warning shown under the other ID while the form is foreign and the ID passes the form's own
// rule but not the form the authority checks for its scheme (a tax identification number that is
// not ten digits beginning with 3): the customer can be saved, and the authority accepts their
// invoices with a warning. None otherwise.
std::optional<QString> otherIdWarning(const CustomerDraft& draft);

// What the form writes: the texts as typed (the API trims them), the country trimmed and
// upper-cased, the scheme and the other ID even when hidden, the address values.
CustomerInput customerInputOf(const CustomerDraft& draft);
// The form's starting texts for a customer (or a new one).
CustomerDraft draftOf(const Customer* customer);

}  // namespace dm
