/*
 * Sends the store's own back-office requests: each member builds a query or a procedure call from
 * its arguments, awaits it and either drops the answer or parses it into a model. The members
 * share only the api_ handle, so none needs another to have run first. Most settings are written
 * straight to the tenants or branches row, while modules, payment methods, the customer display,
 * payments, statements and dashboard figures go through server procedures. The logo is the
 * multi-step case: the object is stored, the row is pointed at it, and only then is the old object
 * removed. Failures reach the caller as exceptions, apart from those met while deleting a replaced
 * or removed logo.
 */
#include "data/management_api.h"

#include "core/failure.h"
#include "dm/clock.h"

#include <chrono>

// The store's own members of the back office's calls: its settings and logo, customer accounts
// and the dashboard's figures. The catalogue's are in management_api.cpp.

namespace dm {
using namespace field;

namespace {

const QString kStoreLogos = QStringLiteral("store-logos");
// 365 days of 86,400 seconds, handed to the bucket with each logo upload.
constexpr std::chrono::seconds kYear(31536000);

// A field map's text: text as it is, null or absent as none, anything else in its JSON form.
std::optional<QString> textIn(const Json& fields, const char* key) {
  const Json& v = at(fields, key);
  if (v.is_null()) return std::nullopt;
  if (v.is_string()) return qstr(v.get<std::string>());
  // A number or flag in the map still gives usable text: 12 becomes "12" and true becomes "true".
  return qstr(v.dump());
}

// Points the store's row at a logo (or at none) and reads the row back: an update that matches
// no row (a member the row is hidden from, a store that is gone) answers no error, and the
// caller must then leave the objects alone, because the row still names the old one.
QCoro::Task<void> setLogoPath(const Api& api, QString tenantId, Json path) {
  // A null path is written as null, which is how removeLogo clears the column.
  const Json changes = {{"logo_path", path}};
  auto q = api.client().from(QStringLiteral("tenants"));
  // Asking for the id back makes the update answer with the rows it touched; without it a match
  // and a miss would look the same.
  q.update(changes).eq(QStringLiteral("id"), tenantId).returning(QStringLiteral("id"));
  const Json answer = co_await q.exec();
  // An empty list means no row was changed. Throwing here stops uploadLogo and removeLogo before
  // they reach their deletion step.
  if (!answer.is_array() || answer.empty()) throw LocalFailure(QStringLiteral("forbidden"));
}

// Guards procedure answers whose fields are about to be read by name; the procedure's name goes
// into the message so that the failing call can be told apart.
Json objectOf(const Json& answer, const char* what) {
  if (!answer.is_object()) throw TypeError(std::string(what) + ": expected an object");
  return answer;
}

}  // namespace

// ---- store settings -------------------------------------------------------------------------

QCoro::Task<StoreSettings> ManagementApi::storeSettings(QString tenantId) const {
  auto q = api_.client().from(QStringLiteral("tenants"));
  // The id is selected although StoreSettings does not keep it, because fromJson requires it. A
  // column added to fromJson has to be added to this list too.
  q.select(QStringLiteral("id, name, name_en, vat_registered, vat_number, cr_number, address, phone, invoice_footer, "
                          "invoice_terms, street, building_no, additional_no, district, city, postal_code"))
      .eq(QStringLiteral("id"), tenantId)
      .single();
  const Json answer = co_await q.exec();
  co_return StoreSettings::fromJson(answer);
}

QCoro::Task<void> ManagementApi::saveStoreSettings(QString tenantId, QMap<QString, std::optional<QString>> fields,
                                                   bool vatRegistered) const {
  // Only the columns named in the map are sent, so a field left out keeps its stored value, while
  // one present but blank is cleared. The keys serve as column names unchanged.
  Json changes = Json::object();
  for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
    // The name is kept even when it trims to nothing; every other field left empty clears its column.
    if (it.key() == u"name") changes["name"] = str(it.value().value_or(QString()).trimmed());
    else changes[str(it.key())] = detail::blank(it.value());
  }
  // Set after the loop, so the argument wins even if the map carries an entry of the same name.
  changes["vat_registered"] = vatRegistered;
  auto q = api_.client().from(QStringLiteral("tenants"));
  q.update(changes).eq(QStringLiteral("id"), tenantId);
  co_await q.exec();
}

QCoro::Task<void> ManagementApi::saveInvoiceTerms(QString tenantId, QStringList terms) const {
  // Terms keep their order and lose their outer spaces: "  No refunds ", "" and "Keep the receipt"
  // are stored as a list of two. When every term is blank the column becomes null rather than an
  // empty list.
  Json kept = Json::array();
  for (const QString& term : terms)
    if (!term.trimmed().isEmpty()) kept.push_back(str(term.trimmed()));
  const Json changes = {{"invoice_terms", kept.empty() ? Json() : kept}};
  auto q = api_.client().from(QStringLiteral("tenants"));
  q.update(changes).eq(QStringLiteral("id"), tenantId);
  co_await q.exec();
}

QCoro::Task<std::vector<Json>> ManagementApi::branchDetails(QString tenantId) const {
  auto q = api_.client().from(QStringLiteral("branches"));
  q.select(QStringLiteral("id, name, name_en, code, address, phone, is_active, cr_number, street, building_no, "
                          "additional_no, district, city, postal_code"))
      .eq(QStringLiteral("tenant_id"), tenantId)
      .order(QStringLiteral("created_at"), backend::Order::Asc)
      .order(QStringLiteral("code"), backend::Order::Asc);
  const Json answer = co_await q.exec();
  // An answer that is not a list counts as no branches; detail::rows would throw a TypeError for
  // anything but null. Inside a list, an entry that is not an object still throws.
  if (!answer.is_array()) co_return std::vector<Json>{};
  co_return detail::rows(answer);
}

QCoro::Task<void> ManagementApi::saveBranch(QString tenantId, Json fields, std::optional<QString> branchId) const {
  // The row is always built in full, unlike in saveStoreSettings: on an update, a text missing
  // from the map clears its column, and a missing name or code is written as empty text. Callers
  // therefore pass the whole branch, not just what changed.
  Json row = Json::object();
  row["name"] = str(textIn(fields, "name").value_or(QString()).trimmed());
  for (const char* key : {"name_en", "address", "phone"}) row[key] = detail::blank(textIn(fields, key));
  // " br-2 " is stored as "BR-2".
  row["code"] = str(textIn(fields, "code").value_or(QString()).trimmed().toUpper());
  const Json& active = at(fields, "is_active");
  // The default applies to updates as well, so an edit of an inactive branch must pass is_active
  // as false to keep it inactive.
  row["is_active"] = active.is_null() ? Json(true) : active;
  row["cr_number"] = detail::blank(textIn(fields, "cr_number"));
  // The address columns come from the same key list that nationalAddressFrom reads, so a key added
  // there is written here without further change.
  for (const QString& key : Customer::nationalAddressKeys())
    row[str(key)] = detail::blank(textIn(fields, str(key).c_str()));
  auto q = api_.client().from(QStringLiteral("branches"));
  if (branchId) {
    q.update(row).eq(QStringLiteral("id"), *branchId);
  } else {
    // Only a new row carries tenant_id; an update is matched by branch id and leaves the branch's
    // store as it is.
    Json inserted = Json{{"tenant_id", str(tenantId)}};
    inserted.update(row);
    q.insert(inserted);
  }
  co_await q.exec();
}

QCoro::Task<QString> ManagementApi::uploadLogo(QString tenantId, QByteArray bytes,
                                               std::optional<QString> previous) const {
  // The type is judged by the leading bytes, not by a file name. A PNG must also be longer than
  // its 8-byte signature, of which the first four bytes are compared.
  const bool png = bytes.size() > 8 && bytes.startsWith(QByteArray("\x89\x50\x4E\x47", 4));
  const bool jpeg = bytes.size() > 3 && bytes.startsWith(QByteArray("\xFF\xD8\xFF", 3));
  if (!png && !jpeg) throw LocalFailure(QStringLiteral("logo_type"));
  // Exactly 524,288 bytes pass and 524,289 are refused. The type is checked first, so an oversized
  // file of another kind reports "logo_type".
  if (bytes.size() > kMaxUploadBytes) throw LocalFailure(QStringLiteral("logo_size"));
  // The time in milliseconds gives each upload its own name, such as "t1/logo-1700000000000.png"
  // for tenant "t1", so the logo in use is not overwritten while the row still names it.
  const QString path = tenantId + QStringLiteral("/logo-") + QString::number(defaultClock().now().toMSecsSinceEpoch()) +
                       (png ? QStringLiteral(".png") : QStringLiteral(".jpg"));
  const QString type = png ? QStringLiteral("image/png") : QStringLiteral("image/jpeg");
  const auto bucket = api_.client().bucket(kStoreLogos);
  // Stored before the row changes: if the upload fails, the store keeps pointing at its old logo.
  co_await bucket.upload(path, bytes, type, kYear);
  const Json named = str(path);
  QCoro::Task<void> pointing = setLogoPath(api_, tenantId, named);
  // Has to finish before the removal below. If it throws, the previous object survives, as the row
  // still names it.
  co_await std::move(pointing);
  // Were both names equal, the removal would delete the logo just stored.
  if (previous && *previous != path) {
    try {
      const QStringList old{*previous};
      co_await bucket.remove(old);
    } catch (...) {
      // The old picture stays in the bucket; the store already shows the new one.
    }
  }
  co_return path;
}

QCoro::Task<void> ManagementApi::removeLogo(QString tenantId, QString path) const {
  // A default-constructed Json is null, the value that empties logo_path.
  const Json none;
  QCoro::Task<void> pointing = setLogoPath(api_, tenantId, none);
  co_await std::move(pointing);
  // Reached only once the row no longer names the object, so the store is never left pointing at a
  // deleted logo by this call.
  try {
    const auto bucket = api_.client().bucket(kStoreLogos);
    const QStringList paths{path};
    co_await bucket.remove(paths);
  } catch (...) {
    // The store no longer points at it; a leftover object is harmless.
  }
}

QCoro::Task<QByteArray> ManagementApi::downloadLogo(QString path, backend::Timeout timeout) const {
  const auto bucket = api_.client().bucket(kStoreLogos);
  co_return co_await bucket.download(path, timeout);
}

QString ManagementApi::logoUrl(const QString& path) const {
  return api_.client().bucket(kStoreLogos).publicUrl(path).toString();
}

QCoro::Task<void> ManagementApi::setBrandColors(QString tenantId, std::optional<QString> accent,
                                                std::optional<QString> brand) const {
  // Both columns are written on every call, so changing one colour means passing the other one
  // again.
  const Json changes = {{"brand_color", orNull(brand)}, {"accent_color", orNull(accent)}};
  auto q = api_.client().from(QStringLiteral("tenants"));
  q.update(changes).eq(QStringLiteral("id"), tenantId);
  co_await q.exec();
}

QCoro::Task<void> ManagementApi::setTenantModule(QString tenantId, QString module, bool on) const {
  const Json params = procParams({{"tenant", str(tenantId)}, {"module", str(module)}, {"on", on}});
  // The answer is not read; an exception is the only sign that the change was refused.
  co_await api_.rpc("set_tenant_module", params);
}

QCoro::Task<void> ManagementApi::setClock24h(QString tenantId, bool on) const {
  const Json changes = {{"clock_24h", on}};
  auto q = api_.client().from(QStringLiteral("tenants"));
  q.update(changes).eq(QStringLiteral("id"), tenantId);
  co_await q.exec();
}

QCoro::Task<void> ManagementApi::setPaymentMethod(QString tenantId, QString method, bool on) const {
  const Json params = procParams({{"tenant", str(tenantId)}, {"method", str(method)}, {"on", on}});
  co_await api_.rpc("set_payment_method", params);
}

QCoro::Task<void> ManagementApi::setCustomerDisplay(QString tenantId, DisplaySettings settings) const {
  const Json params = procParams({{"tenant", str(tenantId)}, {"settings", settings.toJson()}});
  co_await api_.rpc("set_customer_display", params);
}

// ---- customer accounts ----------------------------------------------------------------------

QCoro::Task<void> ManagementApi::updateCustomer(QString customerId, CustomerInput customer) const {
  const Json changes = customerColumns(customer);
  auto q = api_.client().from(QStringLiteral("customers"));
  q.update(changes).eq(QStringLiteral("id"), customerId);
  co_await q.exec();
}

QCoro::Task<double> ManagementApi::recordPayment(double amount, QString branchId, QString clientId, QString customerId,
                                                 QString method, QString note) const {
  const Json params = procParams({{"customer", str(customerId)},
                                  {"branch", str(branchId)},
                                  {"amount", amount},
                                  {"method", str(method)},
                                  {"note", blankAsNull(note)},
                                  {"client_id", str(clientId)}});
  const Json raw = co_await api_.rpc("record_customer_payment", params);
  const Json answer = objectOf(raw, "record_customer_payment");
  // Without the new balance the payment cannot be reported as done.
  const std::optional<double> balance = num(at(answer, "balance"));
  // By now the server has answered without an error, so this exception does not prove that the
  // payment was rejected. Returning 0 instead would look like a settled account.
  if (!balance) throw TypeError("record_customer_payment: no balance in the answer");
  co_return *balance;
}

QCoro::Task<std::vector<StatementEntry>> ManagementApi::statement(QString customerId) const {
  const Json params = procParams({{"customer", str(customerId)}});
  const Json answer = co_await api_.rpc("customer_statement", params);
  std::vector<StatementEntry> out;
  // A null answer gives an empty statement, and one entry that cannot be parsed fails the whole
  // call rather than leaving a gap in the account.
  for (const Json& row : detail::rows(answer)) out.push_back(StatementEntry::fromJson(row));
  co_return out;
}

// ---- dashboard ------------------------------------------------------------------------------

QCoro::Task<SalesDashboard> ManagementApi::salesDashboard(QString tenantId, std::optional<QString> branchId) const {
  // The branch parameter is sent even when none is chosen, as null.
  const Json params = procParams({{"tenant", str(tenantId)}, {"branch", orNull(branchId)}});
  const Json raw = co_await api_.rpc("sales_dashboard", params);
  const Json answer = objectOf(raw, "sales_dashboard");
  co_return SalesDashboard::fromJson(answer);
}

QCoro::Task<std::vector<DrawerRow>> ManagementApi::cashOverview(QString tenantId) const {
  const Json params = procParams({{"tenant", str(tenantId)}});
  const Json answer = co_await api_.rpc("cash_overview", params);
  std::vector<DrawerRow> out;
  for (const Json& row : detail::rows(answer)) {
    const Json& summary = at(row, "summary");
    // One drawer without a summary fails the whole overview, so no branch drops out of the list
    // unnoticed.
    if (!summary.is_object()) throw TypeError("cash_overview: a drawer without its summary");
    out.push_back(DrawerRow{reqText(row, "branch_id"), reqText(row, "branch_name"), CashSummary::fromJson(summary)});
  }
  co_return out;
}

}  // namespace dm
