#pragma once

// The invoice finder: the branch's latest invoices, or the documents whose number holds what
// is typed (a search covers every branch), and the pick. In returns mode it keeps only the
// invoices the member may return. The search runs once the typing pauses. Enter picks the first
// row of the list for the whole text typed, waiting for that list when it is on its way; never a
// row of an earlier search.

#include "data/sales_models.h"
#include "data/store_context.h"
#include "dm/clock.h"
#include "dm/reactive/consumer.h"
#include "ui/invoices/tile_list.h"
#include "ui/invoices/invoice_list_source.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QStackedLayout;

namespace dm {

class AsyncBodyBase;

class FinderModel : public RowsModel<InvoiceRow> {
public:
  using RowsModel::RowsModel;
  Tile tileAt(int row) const override;
};

class InvoiceFinder : public reactive::ConsumerWidget {
  Q_OBJECT
public:
  InvoiceFinder(reactive::Container& container, StoreContext store, std::optional<QString> branch, bool returnsMode,
                QWidget* parent = nullptr);
  QLineEdit* search() const { return search_; }
  QString query() const { return query_; }
  InvoiceListKey key() const;
  // The kept rows of the current text's list, or none while it has not loaded.
  std::optional<std::vector<InvoiceRow>> keptRows();
  FinderModel* model() const { return model_; }

signals:
  void picked(const InvoiceRow& row);

protected:
  void build(reactive::WidgetRef& ref) override;

  // How long the typing must pause before the finder searches.
  static constexpr std::chrono::milliseconds kTypingPause{300};

private:
  void applyQuery();
  void enter();
  StoreContext store_;
  std::optional<QString> branch_;
  bool returnsMode_;
  QString query_;
  std::unique_ptr<TimerHandle> pause_;
  bool enterPending_ = false;
  QLineEdit* search_;
  QLabel* caption_;
  QStackedLayout* stack_;
  QWidget* spinner_;
  QLabel* error_;
  QLabel* none_;
  FinderModel* model_;
  TileList* list_;
};

// Opens the finder as a dialog and gives the row the user picked, or none when it was closed.
QCoro::Task<std::optional<InvoiceRow>> findInvoice(QWidget* context, reactive::Container& container,
                                                   std::optional<QString> branch, StoreContext store, bool returnsMode);

}  // namespace dm
