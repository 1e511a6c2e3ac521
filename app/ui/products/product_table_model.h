#pragma once

// The products page's list as a model: one row per product or per model (its variants gathered),
// built from the loaded records and the page's filters. It keeps keys and raw values and looks
// texts up when asked, so a language switch only repaints; the same rows again change nothing,
// and rows whose record changed send one signal. Pictures are decoded on a worker when a row is
// first painted and kept small.
//
//   model->setData(records, models, categories);   // a new load
//   model->setView(view);                           // a search or a filter
//   model->data(model->index(0), ProductTableModel::PriceTextRole);   // "6.50–11.50"

#include "data/management_models.h"
#include "data/sales_models.h"
#include "dm/reactive/reactive.h"
#include "products/product_filter.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPixmap>
#include <QSet>

#include <memory>
#include <optional>
#include <vector>

namespace dm {

class ProductTableModel : public QAbstractListModel {
  Q_OBJECT
public:
  enum Role {
    IsModelRole = Qt::UserRole + 1,  // bool
    RecordRole,       // int: the record of a product row, the first passing variant of a model row
    IdRole,           // the product's or the model's id
    NameRole,         // by language
    SubRole,          // a product's barcode; a model's "model_row_sub"
    CategoryRole,     // the category's name by language, or "no_category"
    PillsRole,        // QStringList of message keys: "starter_pill" / "inactive_p", "tax_review_pill"
    PriceTextRole,    // a model's "8.00–12.00" when its prices differ; else empty (one amount)
    PriceRole,        // double: the product's price, or a model's lowest price
    StockTextRole,    // "service" or the quantity in the stock branch
    StockToneRole,    // int StockTone for products; Good/Out for models
    InactiveRole,     // bool: drawn faded
    PhotoPathRole,    // the picture's storage path, when there is one
    PhotoRole,        // QPixmap once decoded (asking starts the decoding)
    CategoryIconRole, // the icon key of the product's category (for the fallback badge)
    ToneRole,         // the product's tone name
    IsServiceRole,    // bool
  };

  explicit ProductTableModel(reactive::Container& container, QObject* parent = nullptr);

  // A new load: the records (server order, shared with the list's provider), the models and
  // categories known now.
  void setData(std::shared_ptr<const ProductRecordList> records, const std::vector<ProductModelInfo>& models,
               const std::vector<Category>& categories);
  void setView(const CatalogueView& view);
  const CatalogueView& view() const { return view_; }
  // Records passing the filters (variants counted one by one).
  int passing() const { return rows_.passing; }
  const ProductRecordList& records() const { return *records_; }
  const ListRow& listRow(int row) const { return rows_.rows[std::size_t(row)]; }
  // Every variant of a model (passing or not), in list order.
  std::vector<ProductRecord> variantsOf(const QString& modelId) const;
  std::optional<ProductModelInfo> model(const QString& id) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
  void rebuildRows();
  QVariant photo(const QString& path) const;
  void photoReady(const QString& path, const QImage& image);
  void languageChanged();

  reactive::Container& container_;
  std::shared_ptr<const ProductRecordList> records_;
  QHash<QString, ProductModelInfo> models_;
  QHash<QString, Category> categories_;
  CatalogueView view_;
  CatalogueRows rows_;
  // Pictures: decoded ones, and those being fetched or decoded.
  mutable QHash<QString, QPixmap> photos_;
  mutable QSet<QString> pending_;
  mutable std::vector<std::shared_ptr<void>> watches_;
};

}  // namespace dm
