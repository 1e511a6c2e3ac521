/*
 * Lays out the common frame of a tab, a head with introduction and optional action above an open
 * body layout, and the list area that goes in it. ListArea keeps the cards and the empty hint in
 * one stack, and setRows() picks which of them shows.
 */
#include "ui/inventory/tab_frame.h"

#include "ui/inventory/inventory_shared.h"
#include "ui/widgets/common.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace dm {

TabFrame::TabFrame(const QString& intro, QWidget* action, QWidget* parent, int maxWidth) : QWidget(parent) {
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* column = new QWidget;
  column->setMaximumWidth(maxWidth);
  // The column takes the width first; once it reaches maxWidth, the rest goes to the two stretches
  // and centres it.
  outer->addStretch(0);
  outer->addWidget(column, 1);
  outer->addStretch(0);
  auto* col = new QVBoxLayout(column);
  col->setContentsMargins(isNarrow(this) ? 14 : 24, 18, isNarrow(this) ? 14 : 24, 12);
  col->setSpacing(14);
  head_ = new QWidget;
  head_->setObjectName(QStringLiteral("tabHead"));
  auto* row = new QHBoxLayout(head_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  intro_ = makeLabel(intro, "secondary");
  intro_->setObjectName(QStringLiteral("intro"));
  intro_->setWordWrap(true);
  row->addWidget(intro_, 1);
  if (action) row->addWidget(action, 0, Qt::AlignTop);
  col->addWidget(head_);
  body_ = new QVBoxLayout;
  body_->setContentsMargins(0, 0, 0, 0);
  body_->setSpacing(12);
  col->addLayout(body_, 1);
}

ListArea::ListArea(Icon emptyIcon, const QString& emptyText, QWidget* parent) : QWidget(parent) {
  stack_ = new QStackedLayout(this);
  list_ = new CardList;
  list_->setObjectName(QStringLiteral("cards"));
  hint_ = new EmptyHint(emptyIcon, emptyText);
  auto* hintBox = new QWidget;
  auto* hintCol = new QVBoxLayout(hintBox);
  hintCol->setContentsMargins(0, 0, 0, 0);
  hintCol->addWidget(hint_);
  // Keeps the hint at the top of the area.
  hintCol->addStretch(1);
  // The order matters: setRows() and empty() count on the list being page 0 and the hint page 1.
  stack_->addWidget(list_);
  stack_->addWidget(hintBox);
}

void ListArea::setRows(std::vector<CardRow> rows) {
  // Asked before the move below, which leaves `rows` without a dependable content.
  const bool none = rows.empty();
  list_->setRows(std::move(rows));
  stack_->setCurrentIndex(none ? 1 : 0);
}

// False until the first setRows(), as the stack starts on its first page.
bool ListArea::empty() const { return stack_->currentIndex() == 1; }

}  // namespace dm
