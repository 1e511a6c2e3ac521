#pragma once

// The details of one recorded purchase: supplier, invoice, branch, who recorded it and when, its
// lines with what went back, totals, returns with the net after them, and its note. For a standing
// purchase of a branch the member works in it offers cancelling it (while nothing went back) and
// returning goods to the supplier.

#include "data/store_context.h"
#include "dm/json.h"
#include "dm/reactive/reactive.h"

#include <QCoro/QCoroTask>
#include <QDialog>

#include <optional>

class QVBoxLayout;
class QHBoxLayout;
class QPushButton;

namespace dm {

class PurchaseDetailsDialog : public QDialog {
public:
  PurchaseDetailsDialog(reactive::Container& container, StoreContext store, Json purchase, QWidget* parent);
  const Json& shown() const { return shown_; }
  // A return was recorded in this opening.
  bool changed() const { return changed_; }
  // The purchase was cancelled (the dialog closes at once).
  bool cancelled() const { return cancelled_; }
  QCoro::Task<void> cancelPurchase();
  QCoro::Task<void> returnGoods();

private:
  void rebuild();
  reactive::Container& container_;
  StoreContext store_;
  Json shown_;
  bool changed_ = false;
  bool cancelled_ = false;
  QVBoxLayout* content_;
  QHBoxLayout* actions_;
  QWidget* page_ = nullptr;
};

// Shows the details and awaits them: true after a cancellation, or once a return was recorded
// (however the dialog is closed, so that the lists and the till's stock reload); false when closed
// with "close" and nothing changed; nothing when dismissed without a change.
QCoro::Task<std::optional<bool>> showPurchaseDetails(QWidget* context, reactive::Container& container,
                                                     StoreContext store, Json purchase);

// The amounts shown for a purchase, from its record.
struct PurchaseView {
  bool standing = false;    // "status" is "posted"
  bool mayAct = false;      // standing, and the member works in its branch
  bool returnable = false;  // some line has pieces left to return
  bool mayCancel = false;   // may act and nothing went back
  double net = 0;           // total − returned_total
};
PurchaseView purchaseView(const Json& purchase, const StoreContext& store);

}  // namespace dm
