/*
 * Feeds a list view with catalogue rows, each either a single product or a model standing for its
 * group of variants. Records, models, categories and the view settings come in through setData and
 * setView, catalogueRows turns them into rows, and data() works out each answer when asked. Rows
 * hold positions in the record list, so rows and records must always be replaced together.
 * Pictures take a longer path: the first request for one starts a fetch, a worker thread decodes
 * it, and the rows that show it are then told to repaint.
 */
#include "ui/products/product_table_model.h"

#include "core/format.h"
#include "core/l10n.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/product_photo.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace dm {
namespace r = reactive;
namespace {

// Pictures are kept at twice the row's 38-pixel box for sharp high-density screens.
constexpr int kThumb = 76;

// Parameters are taken by value because the coroutine outlives the call that starts it.
QCoro::Task<void> decodePhoto(QPointer<ProductTableModel> model, QString path, QByteArray bytes,
                              std::function<void(const QString&, const QImage&)> done) {
  // Decoding and scaling run off the interface thread so that scrolling does not stall. The result
  // is a QImage, since a QPixmap belongs on the interface thread and is made later in photoReady.
  QFuture<QImage> decoding = QtConcurrent::run([bytes]() -> QImage {
    const QImage image = QImage::fromData(bytes);
    if (image.isNull()) return image;
    // Expanding makes the shorter side 76 and lets the longer one run over: a 200 by 100 picture
    // becomes 152 by 76, enough to fill a square box.
    return image.scaled(kThumb, kThumb, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  });
  const QImage image = co_await std::move(decoding);
  // The model may have been destroyed during the wait; the QPointer is then null and the picture
  // is dropped.
  if (model) done(path, image);
}

}  // namespace

// Starts with an empty list instead of a null pointer, and setData ignores null, so the other
// methods can use records_ without a check.
ProductTableModel::ProductTableModel(r::Container& container, QObject* parent)
    : QAbstractListModel(parent), container_(container), records_(std::make_shared<const ProductRecordList>()) {
  connect(&Language::instance(), &Language::changed, this, [this] { languageChanged(); });
}

// Chooses the smallest notice that covers the change: none, a repaint of some or all rows, or a
// full reset, which costs the view its selection.
void ProductTableModel::setData(std::shared_ptr<const ProductRecordList> records,
                                const std::vector<ProductModelInfo>& models, const std::vector<Category>& categories) {
  if (!records) return;
  QHash<QString, ProductModelInfo> modelMap;
  for (const ProductModelInfo& m : models) modelMap.insert(m.id, m);
  QHash<QString, Category> categoryMap;
  for (const Category& c : categories) categoryMap.insert(c.id, c);
  const auto keysOf = [](const auto& map) { return QSet<QString>(map.keyBegin(), map.keyEnd()); };
  // Models decide the rows; categories (names, icons) only what rows show.
  const bool sameModels = keysOf(modelMap) == keysOf(models_);
  bool sameCategories = keysOf(categoryMap) == keysOf(categories_);
  // The loop runs only while the key sets are equal, so the lookup with [] finds an existing entry
  // and does not insert one.
  for (auto it = categoryMap.cbegin(); sameCategories && it != categoryMap.cend(); ++it) {
    const Category& was = categories_[it.key()];
    sameCategories = was.name == it->name && was.nameEn == it->nameEn && was.icon == it->icon;
  }
  const bool sameList = records == records_;
  // The old list is kept alive to the end of the call, since the row comparisons below read both
  // lists.
  const auto previous = std::exchange(records_, std::move(records));
  models_ = std::move(modelMap);
  categories_ = std::move(categoryMap);
  if (sameList && sameModels) {
    if (!sameCategories) languageChanged();
    return;
  }

  // The same rows over the same records (an edit, stock, the list read again): only the rows whose
  // records changed are told.
  QSet<QString> known(models_.keyBegin(), models_.keyEnd());
  CatalogueRows next = catalogueRows(*records_, known, view_);
  bool sameRows = sameModels && next.rows == rows_.rows;
  // Equal rows mean equal positions, not equal products. If the layout changed, position 7 may
  // have held one product and now hold another, so the ids are compared too. The positions are
  // valid in the old list because the old rows used the same ones.
  if (sameRows && records_->layout() != previous->layout())
    for (std::size_t i = 0; sameRows && i < next.rows.size(); ++i)
      sameRows = records_->at(next.rows[i].record).id == previous->at(next.rows[i].record).id;
  if (!sameRows) {
    beginResetModel();
    rows_ = std::move(next);
    endResetModel();
    return;
  }
  rows_ = std::move(next);
  // A category change repaints every row, which covers changed records as well, so the search for
  // single rows can be skipped.
  if (!sameCategories) {
    languageChanged();
    return;
  }
  const auto changedAt = [&](int i) {
    return !records_->sharesRecord(*previous, i) && !RecordRows::same(records_->at(i), previous->at(i));
  };
  for (std::size_t i = 0; i < rows_.rows.size(); ++i) {
    const ListRow& row = rows_.rows[i];
    bool changed = false;
    // A model row shows the price range and summed stock of its variants, so a change in one of
    // them is enough to repaint it.
    if (row.modelId) {
      for (const int v : records_->group(*row.modelId)) changed = changed || changedAt(v);
    } else {
      changed = changedAt(row.record);
    }
    if (changed) emit dataChanged(index(int(i)), index(int(i)));
  }
}

void ProductTableModel::setView(const CatalogueView& view) {
  // An equal view must not reach the reset, which would make the list lose its selection for
  // nothing.
  if (view == view_) return;
  view_ = view;
  rebuildRows();
}

void ProductTableModel::rebuildRows() {
  QSet<QString> known(models_.keyBegin(), models_.keyEnd());
  beginResetModel();
  rows_ = catalogueRows(*records_, known, view_);
  endResetModel();
}

// Repaints every row in all roles. This is enough for a new language because data() translates on
// each call and stores no text. With no rows the last index would be -1, hence the check.
void ProductTableModel::languageChanged() {
  if (!rows_.rows.empty()) emit dataChanged(index(0), index(int(rows_.rows.size()) - 1));
}

// Gives copies, so the result stays usable after setData has replaced the list.
std::vector<ProductRecord> ProductTableModel::variantsOf(const QString& modelId) const {
  std::vector<ProductRecord> out;
  for (const int i : records_->group(modelId)) out.push_back(records_->at(i));
  return out;
}

std::optional<ProductModelInfo> ProductTableModel::model(const QString& id) const {
  const auto it = models_.find(id);
  if (it == models_.end()) return std::nullopt;
  return *it;
}

int ProductTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(rows_.rows.size());
}

// Returns the finished picture or an empty value, never waiting. A path is marked as pending
// before the fetch starts, so repaints in the meantime do not subscribe again.
QVariant ProductTableModel::photo(const QString& path) const {
  if (const auto it = photos_.find(path); it != photos_.end()) return *it;
  if (pending_.contains(path)) return {};
  pending_.insert(path);
  // Only rows that are painted ask: a long list fetches the pictures it shows.
  const QPointer<ProductTableModel> self(const_cast<ProductTableModel*>(this));
  auto sub = container_.listen(
      productImageProvider(path),
      [self, path](const r::AsyncValue<std::optional<QByteArray>>& value) {
        if (!self) return;
        // An error, a value still loading and a missing picture all end here without a notice, and
        // the row stays without a photo.
        const std::optional<QByteArray>* bytes = value.hasError() ? nullptr : value.valueOrNull();
        if (!bytes || !*bytes) return;
        auto decoding = decodePhoto(self, path, **bytes, [self](const QString& p, const QImage& image) {
          if (self) self->photoReady(p, image);
        });
        // The coroutine starts at once and runs on after its task object is gone; its result
        // arrives through the callback.
        Q_UNUSED(decoding);
      },
      true);
  watches_.push_back(std::make_shared<decltype(sub)>(std::move(sub)));
  return {};
}

void ProductTableModel::photoReady(const QString& path, const QImage& image) {
  if (image.isNull()) return;
  photos_.insert(path, QPixmap::fromImage(image));
  // Several rows can show one picture, such as a model that borrows its variant's, so each row's
  // path is compared. Asking through PhotoPathRole applies that same fallback, and only the photo
  // role is announced.
  for (std::size_t i = 0; i < rows_.rows.size(); ++i)
    if (data(index(int(i)), PhotoPathRole).toString() == path) emit dataChanged(index(int(i)), index(int(i)), {PhotoRole});
}

QVariant ProductTableModel::data(const QModelIndex& idx, int role) const {
  if (!idx.isValid() || idx.row() >= int(rows_.rows.size())) return {};
  const ListRow& row = rows_.rows[std::size_t(idx.row())];
  const ProductRecord& p = records_->at(row.record);
  const L10n l = l10n();
  // A missing category id and an id that is not among the known categories give the same text.
  const auto categoryName = [&](const std::optional<QString>& id) -> QString {
    if (id)
      if (const auto it = categories_.find(*id); it != categories_.end()) return l.pick(it->name, it->nameEn.value_or(QString()));
    return l.t(QStringLiteral("no_category"));
  };

  if (row.modelId) {
    // Dereferenced without a check: a row may carry a model id only if models_ holds it, which is
    // why the known ids are handed to catalogueRows.
    const ProductModelInfo& m = *models_.constFind(*row.modelId);
    const std::vector<int>& variants = records_->group(m.id);
    switch (role) {
      case IsModelRole: return true;
      case RecordRole: return row.record;
      case IdRole: return m.id;
      case Qt::DisplayRole:
      case NameRole: return l.pick(m.name, m.nameEn.value_or(QString()));
      case SubRole:
        return l.t(QStringLiteral("model_row_sub"), {{QStringLiteral("n"), qlonglong(variants.size())},
                                                     {QStringLiteral("o"), m.optionNames.join(QStringLiteral(" · "))}});
      case CategoryRole: return categoryName(m.categoryId);
      case PillsRole: return QStringList();
      case PriceTextRole: {
        const PriceRange range = priceRange(*records_, variants);
        // Variants from 10 to 15 give both amounts joined by an en dash. With a single price the
        // text is empty and PriceRole carries the amount, as it does for a plain product.
        return range.single() ? QString() : n2(range.low) + QChar(0x2013) + n2(range.high);
      }
      case PriceRole: return priceRange(*records_, variants).low;
      case StockTextRole:
      case StockToneRole: {
        // Sums the variants in the branch of the current view: 3, 0 and 2 give 5 and the good
        // tone, while a total of zero or less counts as out.
        double sum = 0;
        for (const int v : variants) sum += records_->at(v).stockIn(view_.stockBranch);
        if (role == StockTextRole) return fmtQty(sum);
        return int(sum > 0 ? StockTone::Good : StockTone::Out);
      }
      case InactiveRole: return false;
      case PhotoPathRole: {
        if (m.imagePath) return *m.imagePath;
        // Without a picture of its own, the model takes that of the first variant that has one.
        for (const int v : variants)
          if (const auto& path = records_->at(v).imagePath) return *path;
        return {};
      }
      case PhotoRole: {
        const QVariant path = data(idx, PhotoPathRole);
        return path.isNull() ? QVariant() : photo(path.toString());
      }
      case IsServiceRole: return false;
      default: return {};
    }
  }

  switch (role) {
    case IsModelRole: return false;
    case RecordRole: return row.record;
    case IdRole: return p.id;
    case Qt::DisplayRole:
    case NameRole: return l.pick(p.name, p.nameEn.value_or(QString()));
    case SubRole: return p.barcode.value_or(QString());
    case CategoryRole: return categoryName(p.categoryId);
    case PillsRole: {
      QStringList pills;
      // The starter pill takes the place of the inactive one, while the tax review pill can join
      // either. These are keys, not translated texts.
      if (isStarterItem(p)) pills << QStringLiteral("starter_pill");
      else if (!p.isActive) pills << QStringLiteral("inactive_p");
      if (p.needsTaxReview) pills << QStringLiteral("tax_review_pill");
      return pills;
    }
    case PriceTextRole: return QString();
    case PriceRole: return p.price;
    // A service shows a word where other products show their quantity in the viewed branch.
    case StockTextRole: return p.isService ? l.t(QStringLiteral("service")) : fmtQty(p.stockIn(view_.stockBranch));
    case StockToneRole: return int(stockTone(p, p.stockIn(view_.stockBranch)));
    case InactiveRole: return !p.isActive;
    case PhotoPathRole: return p.imagePath ? QVariant(*p.imagePath) : QVariant();
    case PhotoRole: return p.imagePath ? photo(*p.imagePath) : QVariant();
    case CategoryIconRole: {
      if (p.categoryId)
        if (const auto it = categories_.find(*p.categoryId); it != categories_.end() && it->icon) return *it->icon;
      return {};
    }
    case ToneRole: return p.color ? QVariant(*p.color) : QVariant();
    case IsServiceRole: return p.isService;
    default: return {};
  }
}

}  // namespace dm
