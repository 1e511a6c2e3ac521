#pragma once

// The chosen store as the signed-in member sees it, read from the "my_context" reply, and the
// two small records of the store level.

#include "core/brand_palette.h"
#include "data/json_read.h"
#include "data/sales_models.h"
#include "data/display_settings.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace dm {

struct TenantSummary {
  QString tenantId, name;
  bool operator==(const TenantSummary&) const = default;
  static TenantSummary fromJson(const Json& j);
};

struct BranchInfo {
  QString id, name;
  std::optional<QString> nameEn;
  QString code;
  bool isActive = false;
  static BranchInfo fromJson(const Json& j);
};

struct StoreContext {
  // tenant
  QString tenantId, name;
  std::optional<QString> nameEn, logoPath;
  bool vatRegistered = true;
  std::optional<QString> vatNumber, crNumber, zatcaEnv, address, phone, invoiceFooter;
  QStringList invoiceTerms;
  bool clock24h = false;
  std::optional<QString> brandColor, accentColor;
  // member
  QString memberName;
  std::optional<QString> branchId;
  QString roleId;
  std::optional<QString> roleKey;
  QString roleName;
  bool isOwner = false;
  // permissions: key -> limit (none when the value is not a number)
  QMap<QString, std::optional<double>> permissions;
  QSet<QString> deniedPermissions;  // keys whose value is JSON false
  // activity
  bool hasActivity = false;
  std::optional<QString> primaryActivity;
  QStringList secondaryActivities;
  QString csrIndustry = QStringLiteral("Retail");
  std::optional<QString> isic, isicName, paper;
  QStringList dashboard, vatSuggest;
  // modules, payment methods, customer display
  QMap<QString, bool> modules, paymentMethods;
  bool hasPaymentMethods = false;
  DisplaySettings customerDisplay;
  bool hasCustomerDisplay = false;

  // A granted permission: the key is present and its value is not JSON false.
  bool can(const QString& permissionKey) const;
  std::optional<double> limitOf(const QString& permissionKey) const;
  bool uses(const QString& module) const;
  bool offers(const QString& method) const;
  bool taxReady() const;
  Seller seller() const;
  std::optional<QRgb> brandColorValue() const { return BrandPalette::parse(brandColor); }
  std::optional<QRgb> accentColorValue() const { return BrandPalette::parse(accentColor); }
  BrandPalette palette() const { return BrandPalette::of(brandColorValue(), accentColorValue()); }

  static StoreContext fromJson(const Json& j);
};

}  // namespace dm
