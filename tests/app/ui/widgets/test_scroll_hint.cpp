// A list taller than its room says so at the edge that hides more, and stops saying so at the
// end: the side bar's last destinations on a 768-pixel screen are not taken for missing.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "theme_fixture.h"
#include "ui/widgets/common.h"
#include "ui/widgets/scroll_hint.h"

namespace dm {
namespace {

using ScrollHints = test::ThemeTest;

TEST_F(ScrollHints, AnEdgeWithMoreBehindItIsHinted) {
  QScrollArea scroll;
  scroll.resize(260, 300);
  scroll.setWidgetResizable(true);
  auto* list = new QWidget;
  auto* col = new QVBoxLayout(list);
  for (int i = 0; i < 12; ++i) col->addWidget(makeButton(QStringLiteral("Destination %1").arg(i)));
  scroll.setWidget(list);
  ScrollHint::attach(&scroll, Ink(Shade::Brand), Ink(Shade::OnDark));
  scroll.show();
  QApplication::processEvents();
  ScrollHint* top = ScrollHint::of(&scroll, ScrollHint::Edge::Top);
  ScrollHint* bottom = ScrollHint::of(&scroll, ScrollHint::Edge::Bottom);
  ASSERT_TRUE(top && bottom);
  QScrollBar* bar = scroll.verticalScrollBar();
  struct Case {
    int value;
    bool top, bottom;
  };
  for (const Case k : {Case{bar->minimum(), false, true}, Case{bar->maximum() / 2, true, true}, Case{bar->maximum(), true, false}}) {
    SCOPED_TRACE(k.value);
    bar->setValue(k.value);
    EXPECT_EQ(top->isVisible(), k.top);
    EXPECT_EQ(bottom->isVisible(), k.bottom);
  }
  // Over the list's lower edge, and gone when everything fits.
  EXPECT_EQ(bottom->geometry().bottom(), scroll.viewport()->geometry().bottom());
  scroll.resize(260, 1400);
  QApplication::processEvents();
  EXPECT_FALSE(top->isVisible());
  EXPECT_FALSE(bottom->isVisible());
}

TEST_F(ScrollHints, ASidewaysRowIsHintedAtItsReadingEnd) {
  for (const bool arabic : {false, true}) {
    SCOPED_TRACE(arabic);
    applyLanguage(arabic ? QStringLiteral("ar") : QStringLiteral("en"));
    QScrollArea scroll;
    scroll.resize(300, 40);
    scroll.setWidgetResizable(true);
    scroll.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    for (int i = 0; i < 8; ++i) line->addWidget(makeButton(QStringLiteral("Category %1").arg(i), "chip"));
    scroll.setWidget(row);
    ScrollHint::attach(&scroll, Ink(ink::page), Ink(ink::secondary), Qt::Horizontal);
    scroll.show();
    QApplication::processEvents();
    ScrollHint* left = ScrollHint::of(&scroll, ScrollHint::Edge::Left);
    ScrollHint* right = ScrollHint::of(&scroll, ScrollHint::Edge::Right);
    // The row starts where the reading starts; what it hides lies at the other end.
    EXPECT_EQ(left->isVisible(), arabic);
    EXPECT_EQ(right->isVisible(), !arabic);
  }
}

}  // namespace
}  // namespace dm
