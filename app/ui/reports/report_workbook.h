#pragma once

// The period report as a workbook for the store's accountant: the summary, the period's
// documents, the days and the products, on right-to-left sheets with Arabic headings, written
// as XLSX bytes.

#include "dm/json.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace dm {

using MethodLabel = std::function<QString(const QString& method)>;

// An amount cell's value: the value times 100 rounded with halves away from zero (in double
// precision), divided by 100: 0.125 gives 0.13, −0.125 gives −0.13.
double workbookAmount(double value);
// A count cell's value: the whole part.
double workbookCount(double value);
// A document's time as the sheet writes it: local date and time (the store's 12- or 24-hour
// clock, Arabic marks); empty when missing or unreadable. A time without a zone is local.
QString workbookTime(const Json& issuedAt);

// Sheets "الملخص" (active), "الفواتير", "حسب اليوم" and, with products, "الأصناف". Throws when an
// answer is malformed or the writer gives no bytes.
QByteArray buildReportWorkbook(const QString& branchLabel, const std::optional<Json>& expenses,
                               const std::vector<Json>& invoices, const MethodLabel& methodLabel,
                               const std::optional<Json>& purchases, const Json& report, const QString& storeName);

}  // namespace dm
