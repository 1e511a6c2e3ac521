#include "ui/invoices/list_page_frame.h"

#include "ui/widgets/common.h"

#include <QVBoxLayout>

#include <algorithm>

namespace dm {

ListPageFrame::ListPageFrame(int maxWidth, QWidget* parent) : QWidget(parent), maxWidth_(maxWidth) {
  column_ = new QVBoxLayout(this);
  column_->setSpacing(0);
  relayout();
}

void ListPageFrame::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  relayout();
}

void ListPageFrame::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  relayout();
}

void ListPageFrame::relayout() {
  // The page body's outer space: 16 around a narrow page, else 28 at the sides and 26 on top.
  const bool narrow = isNarrow(this);
  const int side = narrow ? 16 : 28;
  const int extra = std::max(0, width() - 2 * side - maxWidth_);
  column_->setContentsMargins(side + extra / 2, narrow ? 16 : 26, side + extra - extra / 2, 20);
}

}  // namespace dm
