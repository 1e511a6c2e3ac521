#pragma once

// The shape every list tab of the inventory shares: the tab's frame with its introduction and main
// button, the store's rows of one kind as cards (or the empty hint) that reload on "retry" and
// when the language changes, and a tap on a card that hands its row to `openRow`.
//
//   class SuppliersTab : public RowsTab {
//     SuppliersTab(...) : RowsTab(container, store, suppliersProvider, {...}, supplierCard, parent) {}
//     void openRow(const Json& row) override { edit(row); }
//   };

#include "data/store_context.h"
#include "dm/json.h"
#include "dm/reactive/consumer.h"
#include "ui/widgets/icons.h"

#include <QString>

#include <functional>
#include <vector>

class QPushButton;

namespace dm {

template <class T>
class AsyncBody;
class ListArea;
struct CardRow;

class RowsTab : public reactive::ConsumerWidget {
public:
  using RowsFamily = reactive::FutureProviderFamily<std::vector<Json>, QString>;
  // What tells one tab from another on screen.
  struct Look {
    QString name;        // the tab's object name
    QString newText;     // the main button: its text, glyph and object name
    Icon newGlyph;
    QString newName;
    QString intro;
    Icon emptyGlyph;  // the hint of an empty list
    QString emptyText;
  };

  ListArea* listArea() const { return area_; }
  QPushButton* newButton() const { return new_; }
  const std::vector<Json>& rows() const { return rows_; }

protected:
  // `rows` is the family of the store's rows (by tenant id), kept for the tab's life.
  RowsTab(reactive::Container& container, StoreContext store, const RowsFamily& rows, const Look& look,
          std::function<CardRow(const Json&)> card, QWidget* parent);
  // Watches the rows; a tab whose build does more calls this too.
  void build(reactive::WidgetRef& ref) override;
  virtual void openRow(const Json& row) = 0;
  // The row at a card's index, or null when the list changed under the tap.
  const Json* rowAt(int index) const;

  StoreContext store_;
  QPushButton* new_;

private:
  const RowsFamily& family_;
  AsyncBody<std::vector<Json>>* body_;
  ListArea* area_;
  std::vector<Json> rows_;
};

}  // namespace dm
