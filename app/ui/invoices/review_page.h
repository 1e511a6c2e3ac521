#pragma once

// The review queue at "/review": the offline invoices that broke a rule (each opens in the
// invoice dialog, where its review is closed) and each till's series with the numbers that have
// not arrived yet.

#include "data/review_api.h"
#include "data/sales_models.h"
#include "data/store_context.h"
#include "dm/reactive/consumer.h"
#include "ui/invoices/invoice_list_source.h"
#include "ui/invoices/tile_list.h"
#include "ui/widgets/store_page.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

class QStackedLayout;

namespace dm {

class NoAccess;
class PageBody;
class PageHeader;
template <class T>
class AsyncBody;

// A flag's text: "flag_" + code, or the code itself when there is no such text.
QString flagText(const QString& code);
// A till's missing numbers as full invoice numbers joined by "، " (in both languages).
QString missingNumbers(const TillStatus& till);

class FlaggedModel : public RowsModel<InvoiceRow> {
public:
  using RowsModel::RowsModel;
  Tile tileAt(int row) const override;
};

class TillModel : public TileModel {
public:
  using TileModel::TileModel;
  void setTills(std::vector<TillStatus> tills);
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(tills_.size()); }
  Tile tileAt(int row) const override;

private:
  std::vector<TillStatus> tills_;
};

class ReviewPage : public StorePage {
  Q_OBJECT
public:
  explicit ReviewPage(reactive::Container& container, QWidget* parent = nullptr);
  std::optional<InvoiceListKey> key() const;
  FlaggedModel* flagged() const { return flagged_; }
  TillModel* tills() const { return tills_; }
  QWidget* noneNotice() const { return none_; }
  QCoro::Task<void> open(InvoiceRow row);
  void refresh();

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  void makeContent();
  PageBody* body_ = nullptr;
  AsyncBody<std::vector<InvoiceRow>>* flaggedBody_ = nullptr;
  TileRows* flaggedRows_ = nullptr;
  QWidget* none_ = nullptr;
  FlaggedModel* flagged_ = nullptr;
  TileList* flaggedList_ = nullptr;
  AsyncBody<ReviewSummary>* tillsBody_ = nullptr;
  TileRows* tillsRows_ = nullptr;
  QWidget* noTills_ = nullptr;
  TillModel* tills_ = nullptr;
  TileList* tillList_ = nullptr;
};

}  // namespace dm
