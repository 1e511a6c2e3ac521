/*
 * Turns the backend's JSON into the back office's records and totals a product's stock. Each
 * fromJson reads its fields by name through the shared field helpers, and the larger records hand
 * nested entries to the reader of the entry's own type. Absent optional fields stay empty, while a
 * by_method or by_hour of the wrong shape throws, so no half-filled dashboard is returned.
 */
#include "data/management_models.h"

#include "data/sales_models.h"

#include <cmath>

namespace dm {
using namespace field;

// Every address key ends up in the map, with an empty optional where the row has no value, so
// callers can walk the full set.
QMap<QString, std::optional<QString>> nationalAddressFrom(const Json& j) {
  QMap<QString, std::optional<QString>> out;
  for (const QString& k : Customer::nationalAddressKeys()) out.insert(k, optText(j, k.toUtf8().constData()));
  return out;
}

// With stock of 3 in branch A and 4.5 in branch B, asking for A gives 3, for an unlisted branch 0,
// and for no branch the sum, 7.5.
double ProductRecord::stockIn(const std::optional<QString>& branchId) const {
  if (branchId) return stock.value(*branchId, 0.0);
  double sum = 0;
  for (const double q : stock) sum += q;
  return sum;
}

ProductRecord ProductRecord::fromJson(const Json& j) {
  ProductRecord p;
  p.id = reqText(j, "id");
  p.categoryId = optText(j, "category_id");
  p.name = reqText(j, "name");
  p.nameEn = optText(j, "name_en");
  p.barcode = optText(j, "barcode");
  p.price = d(at(j, "price"));
  p.vatRate = d(at(j, "vat_rate"));
  p.isService = boolean(j, "is_service");
  p.isActive = boolean(j, "is_active");
  p.color = optText(j, "color");
  for (const auto& row : list(at(j, "branch_stock"))) p.stock.insert(reqText(row, "branch_id"), d(at(row, "quantity")));
  p.modelId = optText(j, "model_id");
  p.options = textList(j, "options");
  // Kept apart from zero: a record read without costs has no cost, not a cost of 0.
  p.cost = dn(at(j, "cost"));
  p.isStarter = boolean(j, "is_starter");
  p.needsTaxReview = boolean(j, "needs_tax_review");
  p.vatCategory = text(j, "vat_category", QStringLiteral("S"));
  p.vatExemptionCode = optText(j, "vat_exemption_code");
  p.vatExemptionNote = optText(j, "vat_exemption_note");
  p.imagePath = optText(j, "image_path");
  p.reorderLevel = dn(at(j, "reorder_level"));
  return p;
}

// The id is required but not stored; it serves as a check that the answer is a store row.
StoreSettings StoreSettings::fromJson(const Json& j) {
  (void)reqText(j, "id");
  StoreSettings s;
  s.name = reqText(j, "name");
  s.nameEn = optText(j, "name_en");
  s.vatRegistered = booleanUnlessFalse(j, "vat_registered");
  s.vatNumber = optText(j, "vat_number");
  s.crNumber = optText(j, "cr_number");
  s.address = optText(j, "address");
  s.phone = optText(j, "phone");
  s.invoiceFooter = optText(j, "invoice_footer");
  s.invoiceTerms = termsFrom(at(j, "invoice_terms"));
  s.nationalAddress = nationalAddressFrom(j);
  return s;
}

TopProduct TopProduct::fromJson(const Json& j) {
  return {reqText(j, "name"), optText(j, "name_en"), d(at(j, "quantity")), d(at(j, "total"))};
}

BranchSales BranchSales::fromJson(const Json& j) {
  (void)reqText(j, "id");
  // The count is read as a double like the amounts, then cut toward zero: 12.7 would give 12.
  return {reqText(j, "name"), optText(j, "name_en"), d(at(j, "total")), (long long)std::trunc(d(at(j, "invoices")))};
}

SalesDashboard SalesDashboard::fromJson(const Json& j) {
  SalesDashboard s;
  s.netSales = d(at(j, "net_sales"));
  s.netSalesYesterday = d(at(j, "net_sales_yesterday"));
  s.vat = d(at(j, "vat"));
  s.invoices = (long long)std::trunc(d(at(j, "invoices")));
  s.returns = d(at(j, "returns"));
  s.returnsCount = (long long)std::trunc(d(at(j, "returns_count")));
  const Json& byMethod = at(j, "by_method");
  // A missing or null breakdown leaves the list empty; any other non-object is an error.
  if (!byMethod.is_null()) {
    if (!byMethod.is_object()) throw TypeError("field \"by_method\": expected an object");
    for (auto it = byMethod.begin(); it != byMethod.end(); ++it) s.byMethod.emplace_back(qstr(it.key()), d(it.value()));
  }
  const Json& byHour = at(j, "by_hour");
  if (!byHour.is_null()) {
    if (!byHour.is_array()) throw TypeError("field \"by_hour\": expected a list");
    // The values carry no hour of their own, so their position in the list is kept.
    for (const auto& v : byHour) s.byHour.push_back(d(v));
  }
  for (const auto& e : list(at(j, "top_products"))) s.topProducts.push_back(TopProduct::fromJson(e));
  for (const auto& e : list(at(j, "by_branch"))) s.byBranch.push_back(BranchSales::fromJson(e));
  return s;
}

StatementEntry StatementEntry::fromJson(const Json& j) {
  (void)reqText(j, "document_id");
  StatementEntry e;
  // The qualifier is needed because the member named at hides the helper inside this class. A
  // missing time falls back to the present moment.
  e.at = date(field::at(j, "at")).value_or(QDateTime::currentDateTime());
  e.kind = reqText(j, "kind");
  e.ref = optText(j, "ref");
  e.branchName = text(j, "branch_name");
  e.total = d(field::at(j, "total"));
  e.effect = d(field::at(j, "effect"));
  e.method = optText(j, "method");
  return e;
}

}  // namespace dm
