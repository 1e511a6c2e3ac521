/*
 * Plain value types filled by their static fromJson and then read by the screens, with little
 * logic of their own. An optional field keeps "not given" apart from an empty text, false or 0,
 * while the other fields carry defaults that hold until fromJson sets them. The small methods
 * derive answers from the stored fields and change nothing, so a record can be asked again at a
 * later time.
 */
#pragma once

// Records of the store's activity and setup, its staff, roles and permissions, its activity
// log, platform announcements and the operators' view of all stores.

#include "data/json_read.h"

#include <QDateTime>
#include <QMap>
#include <QString>

#include <optional>

namespace dm {

struct BusinessActivity {
  QString key, nameAr, nameEn;
  std::optional<QString> descriptionAr, descriptionEn, icon;
  bool hasStarter = false;
  static BusinessActivity fromJson(const Json& j);
};

// fromJson fills this by position, so the order of the fields matters: two swapped QStrings would
// still compile and hold each other's values.
struct IsicActivity {
  QString code, nameAr, groupKey;
  static IsicActivity fromJson(const Json& j);
};

struct ActivityChangePreview {
  QString primary;
  QMap<QString, bool> modulesBefore, modulesAfter, keptByHand;
  QString csrBefore = QStringLiteral("Retail"), csrAfter = QStringLiteral("Retail");
  long long starterItems = 0, starterCategories = 0;

  // A module missing from the map counts as on. With only {"tables": false} stored,
  // before("tables") is false and before("stock") is true.
  bool before(const QString& module) const { return modulesBefore.value(module, true); }
  bool after(const QString& module) const { return modulesAfter.value(module, true); }
  static ActivityChangePreview fromJson(const Json& j);
};

struct SetupChecklist {
  bool store = false, vat = false, address = false, branch = false, products = false, productsNoStock = false;
  long long starterLeft = 0;
  bool staff = false, zatca = false, zatcaNeeded = false, taxReview = true, taxReviewNeeded = false;
  // Has three states: yes, no, and empty when no answer was given.
  std::optional<bool> firstSale;
  static SetupChecklist fromJson(const Json& j);
};

struct AuditEvent {
  QDateTime createdAt;
  // The instant as the server wrote it: the server keeps microseconds, a QDateTime milliseconds,
  // so the next page of the log is asked for with this text.
  QString createdAtText;
  std::optional<QString> actorName;
  QString action;
  Json details = Json::object();
  static AuditEvent fromJson(const Json& j);
};

// Filled by position in fromJson, so a field added or moved here has to be matched there.
struct PermissionInfo {
  QString key, groupKey, nameAr, nameEn;
  std::optional<QString> limitKind;
  static PermissionInfo fromJson(const Json& j);
};

struct RoleInfo {
  QString id;
  std::optional<QString> key;
  QString name;
  bool isOwner = false;
  static RoleInfo fromJson(const Json& j);
};

struct RolePermission {
  QString permissionKey, groupKey, nameAr, nameEn;
  std::optional<QString> descriptionAr, descriptionEn, limitKind;
  bool granted = false;
  // Empty means no limit was given, which is not the same as a limit of 0.
  std::optional<double> limitValue;
  static RolePermission fromJson(const Json& j);
};

// The role's grant and the member's own override are kept side by side and not merged here; code
// that needs the effective right has to combine them.
struct MemberPermission {
  QString permissionKey, groupKey, nameAr, nameEn;
  std::optional<QString> descriptionAr, descriptionEn, limitKind;
  bool roleGranted = false;
  std::optional<double> roleLimit;
  std::optional<QString> overrideEffect;
  std::optional<double> overrideLimit;
  static MemberPermission fromJson(const Json& j);
};

struct StaffMember {
  QString memberId, displayName;
  std::optional<QString> email;
  QString roleId;
  std::optional<QString> roleKey;
  QString roleName;
  bool isOwner = false;
  std::optional<QString> branchId, branchName;
  bool isActive = false, isSelf = false, canManage = false;
  long long overrides = 0;
  static StaffMember fromJson(const Json& j);
};

struct Announcement {
  QString id, title;
  std::optional<QString> body;
  QString level = QStringLiteral("info");
  // Invalid in a default-made record; fromJson always fills it, with the current time if need be.
  QDateTime startsAt;
  std::optional<QDateTime> endsAt;

  // Live from its start (inclusive) until its end (exclusive); `now` defaults to the clock.
  bool isLive(const QDateTime& now) const;
  // Asks the clock on each call, so the answer can change between two calls.
  bool isLive() const;
  static Announcement fromJson(const Json& j);
};

struct AdminTenant {
  QString id, name;
  QString status;  // "active", "suspended" or "cancelled"
  std::optional<QDateTime> createdAt;
  std::optional<QString> ownerEmail;
  long long membersCount = 0, branchesCount = 0, invoicesCount = 0;
  std::optional<QDateTime> lastInvoiceAt, lastSeenAt;
  // The failed, overdue and problem counters feed zatcaNeedsLook(); zatcaUnits and zatcaQueue are
  // only carried.
  long long zatcaUnits = 0, zatcaUnitsFailed = 0, zatcaQueue = 0, zatcaOverdue = 0, zatcaProblems = 0;
  std::optional<QDateTime> zatcaCertExpires;
  long long zatcaIncidents = 0;

  // The later of the last invoice and the last visit, or empty when neither is known.
  std::optional<QDateTime> lastActiveAt() const;
  // True when a failure, overdue, problem or incident counter is above zero, or when the
  // certificate has less than 30 days left. A missing expiry date alone doesn't make it true.
  bool zatcaNeedsLook(const QDateTime& now) const;
  bool zatcaNeedsLook() const;
  static AdminTenant fromJson(const Json& j);
};

}  // namespace dm
