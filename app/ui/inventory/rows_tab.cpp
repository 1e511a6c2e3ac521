/*
 * Sets up the tab once in the constructor, then fills it from watched data: build() hands each
 * value of the rows provider to the AsyncBody, whose builder keeps the rows in rows_ and turns
 * them into cards in the same order. That shared order lets the index of a tapped card lead back
 * to its row through rowAt(), which openRow() then receives.
 */
#include "ui/inventory/rows_tab.h"

#include "core/l10n.h"
#include "ui/inventory/card_list.h"
#include "ui/inventory/tab_frame.h"
#include "ui/widgets/async_body.h"
#include "ui/widgets/common.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace dm {

RowsTab::RowsTab(reactive::Container& container, StoreContext store, const RowsFamily& rows, const Look& look,
                 std::function<CardRow(const Json&)> card, QWidget* parent)
    : ConsumerWidget(container, parent), store_(std::move(store)), family_(rows) {
  setObjectName(look.name);
  new_ = makeButton(look.newText, "filled");
  new_->setIcon(makeIcon(look.newGlyph, Ink(Qt::white)));
  new_->setObjectName(look.newName);
  auto* frame = new TabFrame(look.intro, new_);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->addWidget(frame);
  area_ = new ListArea(look.emptyGlyph, look.emptyText);
  // The builder returns the one ListArea each time, so a new list replaces its cards and not the
  // widget.
  body_ = new AsyncBody<std::vector<Json>>(
      [this, card = std::move(card)](const std::vector<Json>& rows) -> QWidget* {
        rows_ = rows;
        std::vector<CardRow> cards;
        cards.reserve(rows.size());
        for (const Json& r : rows) cards.push_back(card(r));
        area_->setRows(std::move(cards));
        return area_;
      },
      [this] { ref().invalidate(family_(store_.tenantId)); });
  frame->body()->addWidget(body_, 1);
  connect(area_->list(), &CardList::opened, this, [this](int row) {
    // openRow() gets a reference into rows_, which the next list overwrites; an override that goes
    // on after a wait needs its own copy.
    if (const Json* r = rowAt(row)) openRow(*r);
  });
  connect(&Language::instance(), &Language::changed, this, [this] { rebuildNow(); });
}

void RowsTab::build(reactive::WidgetRef& ref) { body_->setValue(ref.watch(family_(store_.tenantId))); }

const Json* RowsTab::rowAt(int index) const {
  return index >= 0 && index < int(rows_.size()) ? &rows_[std::size_t(index)] : nullptr;
}

}  // namespace dm
