/*
 * Builds the setup, staff, permission, log, announcement and store records from JSON objects. Each
 * fromJson reads one object key by key, and the reader chosen for a key decides whether a gap
 * becomes an empty optional or a default. A TypeError thrown on the way leaves the caller with no
 * half-filled record. The questions about time take the moment as an argument, with a second form
 * that asks defaultClock().
 */
#include "data/models.h"

#include "dm/clock.h"

namespace dm {
using namespace field;

namespace {
// Where integer() yields no value the result is 0, so a counter read this way can't tell "none"
// from "not sent".
long long count(const Json& j, const char* key) { return integer(at(j, key)).value_or(0); }
}  // namespace

BusinessActivity BusinessActivity::fromJson(const Json& j) {
  BusinessActivity a;
  a.key = reqText(j, "key");
  a.nameAr = reqText(j, "name_ar");
  a.nameEn = reqText(j, "name_en");
  a.descriptionAr = optText(j, "description_ar");
  a.descriptionEn = optText(j, "description_en");
  a.icon = optText(j, "icon");
  // Only the type of "starter" is tested: a string of whatever content sets the flag, while null,
  // a number or an object leaves it false.
  a.hasStarter = at(map(at(j, "profile")), "starter").is_string();
  return a;
}

IsicActivity IsicActivity::fromJson(const Json& j) {
  const Json& c = at(j, "code");
  // The code may come as a string or a number. The number 4711 is dumped to "4711"; a string has
  // to be unpacked with get, because dump() would keep its quotes.
  const QString code = c.is_string() ? qstr(c.get<std::string>()) : qstr(c.dump());
  return {code.trimmed(), reqText(j, "name_ar"), reqText(j, "group_key")};
}

ActivityChangePreview ActivityChangePreview::fromJson(const Json& j) {
  ActivityChangePreview p;
  p.primary = reqText(j, "primary");
  p.modulesBefore = booleanMap(at(j, "modules_before"));
  p.modulesAfter = booleanMap(at(j, "modules_after"));
  p.keptByHand = booleanMap(at(j, "kept_by_hand"));
  // The fallback repeats the default in the struct, so the two have to change together.
  p.csrBefore = text(j, "csr_before", QStringLiteral("Retail"));
  p.csrAfter = text(j, "csr_after", QStringLiteral("Retail"));
  p.starterItems = strictInt(j, "starter_items", 0);
  p.starterCategories = strictInt(j, "starter_categories", 0);
  return p;
}

SetupChecklist SetupChecklist::fromJson(const Json& j) {
  SetupChecklist s;
  s.store = boolean(j, "store");
  s.vat = boolean(j, "vat");
  s.address = boolean(j, "address");
  s.branch = boolean(j, "branch");
  s.products = boolean(j, "products");
  s.productsNoStock = boolean(j, "products_no_stock");
  s.starterLeft = strictInt(j, "starter_left", 0);
  s.staff = boolean(j, "staff");
  s.zatca = boolean(j, "zatca");
  s.zatcaNeeded = boolean(j, "zatca_needed");
  // Read with a different reader from the other flags here, in line with the field's default of
  // true.
  s.taxReview = booleanUnlessFalse(j, "tax_review");
  s.taxReviewNeeded = boolean(j, "tax_review_needed");
  s.firstSale = optBool(j, "first_sale");
  return s;
}

AuditEvent AuditEvent::fromJson(const Json& j) {
  const Json& id = at(j, "id");
  // The id is checked but not stored: a row without a numeric id is refused.
  if (!id.is_number()) throw TypeError("field \"id\": expected a number");
  (void)optText(j, "entity");
  (void)optText(j, "entity_id");
  AuditEvent e;
  // Read twice on purpose: as text, kept unchanged for paging and quoted in the error, and as a
  // date for createdAt. A row whose time can't be parsed throws, so createdAt is set in every
  // event returned.
  const QString created = reqText(j, "created_at");
  const auto when = date(at(j, "created_at"));
  if (!when) throw TypeError("field \"created_at\": not a date-time: " + created.toStdString());
  e.createdAt = *when;
  e.createdAtText = created;
  e.actorName = optText(j, "actor_name");
  e.action = reqText(j, "action");
  e.details = map(at(j, "details"));
  return e;
}

PermissionInfo PermissionInfo::fromJson(const Json& j) {
  return {reqText(j, "key"), reqText(j, "group_key"), reqText(j, "name_ar"), reqText(j, "name_en"),
          optText(j, "limit_kind")};
}

RoleInfo RoleInfo::fromJson(const Json& j) {
  return {reqText(j, "id"), optText(j, "key"), reqText(j, "name"), boolean(j, "is_owner")};
}

RolePermission RolePermission::fromJson(const Json& j) {
  RolePermission p;
  p.permissionKey = reqText(j, "permission_key");
  p.groupKey = reqText(j, "group_key");
  p.nameAr = reqText(j, "name_ar");
  p.nameEn = reqText(j, "name_en");
  p.descriptionAr = optText(j, "description_ar");
  p.descriptionEn = optText(j, "description_en");
  p.limitKind = optText(j, "limit_kind");
  p.granted = boolean(j, "granted");
  p.limitValue = num(at(j, "limit_value"));
  return p;
}

MemberPermission MemberPermission::fromJson(const Json& j) {
  MemberPermission p;
  p.permissionKey = reqText(j, "permission_key");
  p.groupKey = reqText(j, "group_key");
  p.nameAr = reqText(j, "name_ar");
  p.nameEn = reqText(j, "name_en");
  p.descriptionAr = optText(j, "description_ar");
  p.descriptionEn = optText(j, "description_en");
  p.limitKind = optText(j, "limit_kind");
  p.roleGranted = boolean(j, "role_granted");
  p.roleLimit = num(at(j, "role_limit"));
  p.overrideEffect = optText(j, "override_effect");
  p.overrideLimit = num(at(j, "override_limit"));
  return p;
}

// The member is known here by member_id; user_id is read and its value dropped, as the record has
// no field for it.
StaffMember StaffMember::fromJson(const Json& j) {
  (void)reqText(j, "user_id");
  StaffMember m;
  m.memberId = reqText(j, "member_id");
  m.displayName = reqText(j, "display_name");
  m.email = optText(j, "email");
  m.roleId = reqText(j, "role_id");
  m.roleKey = optText(j, "role_key");
  m.roleName = reqText(j, "role_name");
  m.isOwner = boolean(j, "is_owner");
  m.branchId = optText(j, "branch_id");
  m.branchName = optText(j, "branch_name");
  m.isActive = boolean(j, "is_active");
  m.isSelf = boolean(j, "is_self");
  m.canManage = boolean(j, "can_manage");
  m.overrides = count(j, "overrides");
  return m;
}

// With a start at 10:00 and an end at 12:00 this is true at 10:00 and false at 12:00. Without an
// end it stays true once started.
bool Announcement::isLive(const QDateTime& now) const {
  if (startsAt > now) return false;
  return !endsAt || *endsAt > now;
}
bool Announcement::isLive() const { return isLive(defaultClock().now()); }

Announcement Announcement::fromJson(const Json& j) {
  Announcement a;
  a.id = reqText(j, "id");
  a.title = reqText(j, "title");
  a.body = optText(j, "body");
  a.level = text(j, "level", QStringLiteral("info"));
  // Without a readable start the announcement starts at the moment it is read, so it counts as
  // live at once unless its end has passed.
  a.startsAt = date(at(j, "starts_at")).value_or(defaultClock().now().toLocalTime());
  a.endsAt = date(at(j, "ends_at"));
  return a;
}

// With one time missing the other is returned, and with both missing the result is empty. Both
// optionals are known to be filled before std::max dereferences them.
std::optional<QDateTime> AdminTenant::lastActiveAt() const {
  if (!lastInvoiceAt) return lastSeenAt;
  if (!lastSeenAt) return lastInvoiceAt;
  return std::max(*lastInvoiceAt, *lastSeenAt);
}

bool AdminTenant::zatcaNeedsLook(const QDateTime& now) const {
  // One counter above zero is enough, whatever the certificate's date. zatcaQueue is left out, so
  // waiting entries alone don't raise the flag.
  if (zatcaOverdue > 0 || zatcaProblems > 0 || zatcaUnitsFailed > 0 || zatcaIncidents > 0) return true;
  if (!zatcaCertExpires) return false;
  const qint64 ms = now.msecsTo(*zatcaCertExpires);
  // A certificate with 29 days and 23 hours left gives 29 and needs a look; one with exactly 30
  // days left gives 30 and doesn't. One already expired gives zero or less, so it needs a look
  // too.
  const qint64 days = ms / (24LL * 3600 * 1000);  // truncated toward zero
  return days < 30;
}
bool AdminTenant::zatcaNeedsLook() const { return zatcaNeedsLook(defaultClock().now()); }

// Unlike the log's created_at, a date that can't be read is left empty here and doesn't fail the
// row. The status is stored as sent, without a check against the known values.
AdminTenant AdminTenant::fromJson(const Json& j) {
  AdminTenant t;
  t.id = reqText(j, "id");
  t.name = reqText(j, "name");
  t.status = reqText(j, "status");
  t.createdAt = date(at(j, "created_at"));
  t.ownerEmail = optText(j, "owner_email");
  t.membersCount = count(j, "members_count");
  t.branchesCount = count(j, "branches_count");
  t.invoicesCount = count(j, "invoices_count");
  t.lastInvoiceAt = date(at(j, "last_invoice_at"));
  t.lastSeenAt = date(at(j, "last_seen_at"));
  t.zatcaUnits = count(j, "zatca_units");
  t.zatcaUnitsFailed = count(j, "zatca_units_failed");
  t.zatcaQueue = count(j, "zatca_queue");
  t.zatcaOverdue = count(j, "zatca_overdue");
  t.zatcaProblems = count(j, "zatca_problems");
  t.zatcaCertExpires = date(at(j, "zatca_cert_expires"));
  t.zatcaIncidents = count(j, "zatca_incidents");
  return t;
}

}  // namespace dm
