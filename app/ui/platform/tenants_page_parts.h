#pragma once

// The pieces of the stores list: the counter tiles, which count over every store and set the
// quick filter, and the list area (the "showing n of m" line with its clear button, the rows'
// card, or "no stores").

#include "dm/reactive/consumer.h"
#include "ui/platform/tenant_list_model.h"

#include <QAbstractButton>

#include <array>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace dm {

class SummaryTile : public QAbstractButton {
public:
  SummaryTile(const TileSpec& spec, QWidget* parent = nullptr);
  void setState(int count, bool selected);
  int count() const { return count_; }
  bool selected() const { return selected_; }
  const TileSpec& spec() const { return spec_; }
  // Its colour now: amber for an alert tile with a count above 0.
  QColor color() const;
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  TileSpec spec_;
  int count_ = 0;
  bool selected_ = false;
};

// The six tiles, equal in width, 8, 4 or 2 to a row by the width available.
class StoreTiles : public reactive::ConsumerWidget {
public:
  static constexpr int kTileHeight = 112;
  explicit StoreTiles(reactive::Container& container, QWidget* parent = nullptr);
  void setIndex(std::shared_ptr<const TenantIndex> index);
  SummaryTile* tile(Quick quick) const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

protected:
  void build(reactive::WidgetRef& ref) override;
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;

private:
  void place();
  std::shared_ptr<const TenantIndex> index_;
  std::array<SummaryTile*, 6> tiles_{};
};

// The stores that pass the search and the quick filter, in the chosen order.
class TenantListArea : public reactive::ConsumerWidget {
public:
  TenantListArea(reactive::Container& container, std::function<void(const QString& id)> onOpen,
                 QWidget* parent = nullptr);
  void setIndex(std::shared_ptr<const TenantIndex> index);
  TenantListModel* model() const { return model_; }
  TenantListView* view() const { return view_; }
  QLabel* showingLabel() const { return showing_; }
  QPushButton* clearButton() const { return clear_; }
  QLabel* noneLabel() const { return none_; }

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  std::shared_ptr<const TenantIndex> index_;
  QWidget* showingRow_;
  QLabel* showing_;
  QPushButton* clear_;
  QWidget* card_;
  TenantListModel* model_;
  TenantListView* view_;
  QLabel* none_;
};

}  // namespace dm
