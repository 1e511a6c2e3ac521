/*
 * Turns the store's JSON reply into plain values and answers later questions from them.
 * StoreContext::fromJson fills the tenant, member, permission, activity, module and payment fields
 * in turn, and its has-flags note whether a section was sent. The query methods below then work on
 * the filled fields alone, without the JSON: a missing module or payment method counts as
 * available, while a missing permission counts as refused.
 */
#include "data/store_context.h"

namespace dm {
using namespace field;

TenantSummary TenantSummary::fromJson(const Json& j) { return {reqText(j, "tenant_id"), reqText(j, "name")}; }

BranchInfo BranchInfo::fromJson(const Json& j) {
  return {reqText(j, "id"), reqText(j, "name"), optText(j, "name_en"), reqText(j, "code"), boolean(j, "is_active")};
}

StoreContext StoreContext::fromJson(const Json& j) {
  StoreContext c;
  const Json tenant = map(at(j, "tenant"));
  c.tenantId = reqText(tenant, "id");
  c.name = reqText(tenant, "name");
  c.nameEn = optText(tenant, "name_en");
  c.logoPath = optText(tenant, "logo_path");
  c.vatRegistered = booleanUnlessFalse(tenant, "vat_registered");
  c.vatNumber = optText(tenant, "vat_number");
  c.crNumber = optText(tenant, "cr_number");
  c.zatcaEnv = optText(tenant, "zatca_env");
  c.address = optText(tenant, "address");
  c.phone = optText(tenant, "phone");
  c.invoiceFooter = optText(tenant, "invoice_footer");
  c.invoiceTerms = termsFrom(at(tenant, "invoice_terms"));
  c.clock24h = boolean(tenant, "clock_24h");
  c.brandColor = optText(tenant, "brand_color");
  c.accentColor = optText(tenant, "accent_color");

  // The member's id is read only for reqText's check that it is there; its value is dropped.
  const Json member = map(at(j, "member"));
  (void)reqText(member, "id");
  c.memberName = reqText(member, "display_name");
  c.branchId = optText(member, "branch_id");
  c.roleId = reqText(member, "role_id");
  c.roleKey = optText(member, "role_key");
  c.roleName = reqText(member, "role_name");
  c.isOwner = boolean(member, "is_owner");

  const Json perms = map(at(j, "permissions"));
  for (auto it = perms.begin(); it != perms.end(); ++it) {
    const QString key = qstr(it.key());
    // Denied keys are stored here too, so the presence of a key alone proves no grant. With
    // {"refund": false, "discount": 10}, both keys land in permissions and only refund in
    // deniedPermissions, so can("discount") is true with a limit of 10 and can("refund") is false.
    c.permissions.insert(key, num(it.value()));
    if (it.value().is_boolean() && !it.value().get<bool>()) c.deniedPermissions.insert(key);
  }

  // The key alone counts: "activity": null sets the flag as well, and uses then consults the
  // modules map.
  c.hasActivity = j.is_object() && j.contains("activity");
  const Json activity = map(at(j, "activity"));
  c.primaryActivity = optText(activity, "primary");
  c.secondaryActivities = textList(activity, "secondary");
  c.csrIndustry = text(activity, "csr_industry", QStringLiteral("Retail"));
  if (auto isic = optText(activity, "isic")) c.isic = isic->trimmed();
  c.isicName = optText(activity, "isic_name");
  c.paper = optText(activity, "paper");
  c.dashboard = textList(activity, "dashboard");
  c.vatSuggest = textList(activity, "vat_suggest");

  c.modules = booleanMap(at(j, "modules"));
  c.paymentMethods = booleanMap(at(j, "payment_methods"));
  c.hasPaymentMethods = j.is_object() && j.contains("payment_methods");
  c.hasCustomerDisplay = j.is_object() && j.contains("customer_display");
  c.customerDisplay = DisplaySettings::fromJson(at(j, "customer_display"));
  return c;
}

bool StoreContext::can(const QString& key) const {
  // A permission sent as false is a refusal, not a grant.
  return permissions.contains(key) && !deniedPermissions.contains(key);
}

// None covers both an absent key and a value that is not a number, so it says nothing about the
// grant; can decides that.
std::optional<double> StoreContext::limitOf(const QString& key) const { return permissions.value(key, std::nullopt); }

bool StoreContext::uses(const QString& module) const {
  if (!hasActivity) return true;
  return modules.value(module, true);
}

// Cash is settled before the map is read, so the store's settings cannot switch it off. An
// explicit false then wins for any other method. Split also depends on mada: with {"mada": false},
// offers("split") is false even when split itself is listed as true.
bool StoreContext::offers(const QString& method) const {
  if (method == u"cash") return true;
  if (paymentMethods.contains(method) && !paymentMethods.value(method)) return false;
  if (method == u"split") return offers(QStringLiteral("mada"));
  return true;
}

bool StoreContext::taxReady() const {
  if (!vatRegistered) return true;
  return !vatNumber.value_or(QString()).isEmpty() && !address.value_or(QString()).trimmed().isEmpty();
}

Seller StoreContext::seller() const {
  Seller s;
  s.name = name;
  s.nameEn = nameEn;
  s.vatRegistered = vatRegistered;
  // The context may hold a VAT number for a store that is not registered; it must not reach the
  // seller's details.
  s.vatNumber = vatRegistered ? vatNumber : std::nullopt;
  s.crNumber = crNumber;
  s.address = address;
  s.phone = phone;
  s.footer = invoiceFooter;
  s.terms = invoiceTerms;
  s.logoPath = logoPath;
  return s;
}

}  // namespace dm
