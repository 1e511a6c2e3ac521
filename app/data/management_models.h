#pragma once

// Records of the back-office screens: products with stock per branch, the store's editable
// details, dashboard figures and customer statement rows.

#include "data/json_read.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace dm {

struct ProductRecord {
  QString id;
  std::optional<QString> categoryId;
  QString name;
  std::optional<QString> nameEn, barcode;
  double price = 0, vatRate = 0;
  bool isService = false, isActive = false;
  std::optional<QString> color;
  QMap<QString, double> stock;  // branch id -> quantity
  std::optional<QString> modelId;
  QStringList options;
  std::optional<double> cost;
  bool isStarter = false, needsTaxReview = false;
  QString vatCategory = QStringLiteral("S");
  std::optional<QString> vatExemptionCode, vatExemptionNote, imagePath;
  std::optional<double> reorderLevel;

  // The quantity in one branch, or the sum over all branches without one.
  double stockIn(const std::optional<QString>& branchId) const;
  static ProductRecord fromJson(const Json& j);
};

struct StoreSettings {
  QString name;
  std::optional<QString> nameEn;
  bool vatRegistered = true;
  std::optional<QString> vatNumber, crNumber, address, phone, invoiceFooter;
  QStringList invoiceTerms;
  QMap<QString, std::optional<QString>> nationalAddress;
  static StoreSettings fromJson(const Json& j);
};

struct TopProduct {
  QString name;
  std::optional<QString> nameEn;
  double quantity = 0, total = 0;
  static TopProduct fromJson(const Json& j);
};

struct BranchSales {
  QString name;
  std::optional<QString> nameEn;
  double total = 0;
  long long invoices = 0;
  static BranchSales fromJson(const Json& j);
};

struct SalesDashboard {
  double netSales = 0, netSalesYesterday = 0, vat = 0;
  long long invoices = 0;
  double returns = 0;
  long long returnsCount = 0;
  std::vector<std::pair<QString, double>> byMethod;  // in the server's order
  std::vector<double> byHour;
  std::vector<TopProduct> topProducts;
  std::vector<BranchSales> byBranch;
  static SalesDashboard fromJson(const Json& j);
};

struct StatementEntry {
  QDateTime at;
  QString kind;
  std::optional<QString> ref;
  QString branchName;
  double total = 0, effect = 0;
  std::optional<QString> method;
  static StatementEntry fromJson(const Json& j);
};

// The six keys of a Saudi national address, each present in the map.
QMap<QString, std::optional<QString>> nationalAddressFrom(const Json& j);

}  // namespace dm
