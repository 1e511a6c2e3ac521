#pragma once

// The rows of the invoice list: one tile per document with its kind badge, number, subtitle,
// payment methods, marks and state pill, and the total (a credit note's in red, with the minus).
// New rows with the same ids only repaint the rows that changed; other rows replace the list.

#include "data/sales_models.h"
#include "ui/invoices/tile_list.h"

#include <QDateTime>

#include <vector>

namespace dm {

class InvoiceListModel : public TileModel {
public:
  explicit InvoiceListModel(QObject* parent = nullptr);

  void setRows(std::vector<InvoiceRow> rows, bool showBranch);
  const InvoiceRow& at(int row) const { return rows_.at(std::size_t(row)); }
  const std::vector<InvoiceRow>& rows() const { return rows_; }
  bool showBranch() const { return showBranch_; }
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
  Tile tileAt(int row) const override;

  // The tile of one row at a given moment (its time reads relative to `now`).
  static Tile tileOf(const InvoiceRow& row, const QDateTime& now, bool showBranch);

private:
  std::vector<InvoiceRow> rows_;
  bool showBranch_ = false;
};

}  // namespace dm
