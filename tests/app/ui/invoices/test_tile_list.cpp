// The rows of the invoice, statement, finder and review lists: a row's lines use the room its
// amount leaves free, so "On credit" is not cut while the amount column stands half empty.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QStyleOptionViewItem>
#include <QVBoxLayout>

#include <cstdlib>
#include <vector>

#include "core/l10n.h"
#include "ui/invoices/tile_list.h"

namespace dm {
namespace {

TEST(TileRows, LinesUseTheRoomTheAmountLeavesFree) {
  QStyleOptionViewItem option;
  option.rect = QRect(0, 0, 520, 70);
  option.direction = Qt::LeftToRight;
  Tile tile;
  tile.title = QStringLiteral("INV-B1-000105");
  tile.lines = {{QStringLiteral("2025-02-01 9:00 AM · Main branch - Al Narjis · On credit")}};
  tile.amount = 225;
  tile.amountWidth = 150;
  for (const Qt::LayoutDirection dir : {Qt::LeftToRight, Qt::RightToLeft}) {
    SCOPED_TRACE(int(dir));
    option.direction = dir;
    const TileDelegate::Parts parts = TileDelegate::layout(option, tile);
    // The figures stand at the column's far end; the lines reach into the rest of it.
    if (dir == Qt::LeftToRight)
      EXPECT_GT(parts.text.right(), parts.amount.left());
    else
      EXPECT_LT(parts.text.left(), parts.amount.right());
    EXPECT_FALSE(parts.text.intersects(parts.amount.adjusted(parts.amount.width() - 60, 0, 0, 0)) &&
                 dir == Qt::LeftToRight);
  }
  // With pills beside it, the column stays whole so that the pills line up from row to row.
  tile.pills = {{QStringLiteral("Paid"), Ink(ink::text), Ink(ink::line), std::nullopt}};
  option.direction = Qt::LeftToRight;
  const TileDelegate::Parts withPill = TileDelegate::layout(option, tile);
  EXPECT_LT(withPill.pills.front().right(), withPill.amount.left());
}

// Rows of one line each.
class Lines : public RowsModel<QString> {
public:
  Tile tileAt(int row) const override {
    Tile t;
    t.title = at(row);
    t.lines = {{QStringLiteral("Walk-in customer · 2025-02-01")}};
    return t;
  }
};

TEST(TileRows, AListIsAsTallAsItsRowsWhenTheyGrowAndWhenTheyShrink) {
  QWidget page;
  page.resize(600, 900);
  auto* col = new QVBoxLayout(&page);
  auto* model = new Lines;
  // The place holds a tall notice while there are no rows.
  auto* none = new QWidget;
  auto* noneCol = new QVBoxLayout(none);
  noneCol->addWidget(new QLabel(QStringLiteral("No invoices")));
  noneCol->addSpacing(220);
  auto* rows = new TileRows(model, none);
  col->addWidget(rows);
  col->addStretch(1);
  page.show();
  const auto heightWith = [&](int n) {
    std::vector<QString> titles;
    for (int i = 0; i < n; ++i) titles.push_back(QStringLiteral("INV-B1-%1").arg(i));
    model->setRows(titles);
    rows->showTiles(n > 0);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    return rows->list()->height();
  };
  EXPECT_GE(heightWith(0), 240);
  const int five = heightWith(5), one = heightWith(1), again = heightWith(5);
  EXPECT_LT(one, five / 3);  // a one-row search is one row high
  EXPECT_EQ(again, five);
  EXPECT_LE(std::abs(rows->height() - five), 2);
  heightWith(1);
  EXPECT_LE(std::abs(rows->height() - TileDelegate::heightFor(model->tileAt(0)) - 6), 2);  // not the notice's 240
}

}  // namespace
}  // namespace dm
