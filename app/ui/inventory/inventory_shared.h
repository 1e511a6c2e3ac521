#pragma once

// The building blocks every inventory screen shares: the lists they watch, the rules of who may
// act in which branch, the bilingual labels of rows and products, the status pill of documents,
// the time label of server times and the hint of an empty list.
//
//   const auto counts = ref.watch(countsProvider(store.tenantId));
//   for (const BranchInfo& b : myBranches(ref, store)) ...  // active branches the member works in
//   branchLabel(row, "from")                                 // "from_name_en" in English when set

#include "data/json_read.h"
#include "data/sales_api.h"
#include "data/store_context.h"
#include "dm/json.h"
#include "dm/reactive/consumer.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/common.h"

#include <QString>
#include <QWidget>

#include <vector>

class QBoxLayout;
class QDialog;
class QLabel;

namespace dm {

// ---- Lists, released when no screen watches them --------------------------------------------

// Rows of the store (tenant id): suppliers (by name, descending), counts, purchases, transfers.
extern const reactive::FutureProviderFamily<std::vector<Json>, QString> suppliersProvider;
extern const reactive::FutureProviderFamily<std::vector<Json>, QString> countsProvider;
extern const reactive::FutureProviderFamily<std::vector<Json>, QString> purchasesProvider;
extern const reactive::FutureProviderFamily<std::vector<Json>, QString> transfersProvider;

// ---- Reading untyped rows --------------------------------------------------------------------

// The text form of a value: text as it is, null (or missing) as empty, anything else as JSON.
using field::textOf;

// ---- Labels ----------------------------------------------------------------------------------

// The English name in English when it is not empty, else the Arabic name.
QString localName(const QString& arabic, const QString& english);
// A label for a name of unknown script (a product, a supplier): it starts on the screen's start
// side even when the name is in the other script, where Qt would put it by its first letter.
QLabel* nameLabel(const QString& text, const char* role = nullptr);
// A branch named in a row under prefix + "_name" / prefix + "_name_en" ("branch", "from", "to").
QString branchLabel(const Json& row, const QString& prefix);
QString productLabel(const Product& product);
// A row's item name: "name_en" in English when set, else "name" as text.
QString itemName(const Json& row);
QString branchName(const BranchInfo& branch);

// ---- Who acts where --------------------------------------------------------------------------

// No fixed branch: every branch; else only the member's own.
bool worksIn(const StoreContext& store, const QString& branchId);
// The active branches in which the member works, in the list's order.
std::vector<BranchInfo> branchesFor(const std::vector<BranchInfo>& all, const StoreContext& store);
// The same over branchesProvider, watched by `ref` so that the screen rebuilds when the list
// arrives; empty until a list is loaded, the last loaded list while it reloads.
std::vector<BranchInfo> myBranches(reactive::WidgetRef& ref, const StoreContext& store);
// The store's branches as loaded (empty until then), watched.
std::vector<BranchInfo> storeBranches(reactive::WidgetRef& ref, const StoreContext& store);

// ---- Status and time -------------------------------------------------------------------------

// "inv_st_" + status: open and in transit amber, received and posted green, cancelled red,
// anything else grey with the key itself.
Pill* docStatusPill(const QString& status, QWidget* parent = nullptr);
Tone docStatusTone(const QString& status);
// A server time as local date and time in the store's clock form; "—" when the value is null or
// does not read as an ISO 8601 time.
QString whenLabel(const Json& value);


// ---- Read-only dialogs -----------------------------------------------------------------------

// The last row of a dialog that only shows: "close" at its end, accepting the dialog.
void addCloseRow(QDialog* dialog, QBoxLayout* into);

// ---- EmptyHint -------------------------------------------------------------------------------

// A grey rounded badge of 52 px with the icon and the text centred under it, 40 px of space above
// and below.
class EmptyHint : public QWidget {
public:
  EmptyHint(Icon icon, const QString& text, QWidget* parent = nullptr);
  QString text() const;

private:
  QLabel* label_;
};

}  // namespace dm
