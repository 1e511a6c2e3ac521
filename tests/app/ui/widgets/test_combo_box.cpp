// Drop-downs and number boxes on a page: a list opens with all its entries as far as the window
// has room, and the wheel turns a box only while it has the focus (otherwise the page scrolls).

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "dm/test/async.h"
#include "theme_fixture.h"
#include "ui/widgets/combo_box.h"

namespace dm {
namespace {

using test::waitUntil;
using DropDowns = test::ThemeTest;

QRect globalRect(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

TEST_F(DropDowns, AListShowsItsEntriesAsFarAsTheWindowHasRoom) {
  struct Case {
    int entries;
    bool atBottom;      // the box stands at the window's bottom edge
    bool all;           // every entry fits without scrolling
    const char* where;  // "below", "above" or "over" the box
  };
  for (const Case k : {Case{3, false, true, "below"}, Case{7, false, true, "below"}, Case{7, true, true, "above"},
                       Case{60, false, false, "over"}}) {
    SCOPED_TRACE(testing::Message() << k.entries << " entries, at bottom " << k.atBottom);
    QWidget window;
    window.setGeometry(100, 100, 480, 460);
    auto* col = new QVBoxLayout(&window);
    if (k.atBottom) col->addStretch(1);
    auto* box = new ComboBox;
    for (int i = 0; i < k.entries; ++i) box->addItem(QStringLiteral("فرع رقم %1 في شارع الملك فهد").arg(i + 1));
    col->addWidget(box);
    if (!k.atBottom) col->addStretch(1);
    window.show();
    QApplication::processEvents();

    box->showPopup();
    QWidget* popup = box->view()->window();
    ASSERT_TRUE(waitUntil([&] { return popup->isVisible(); }));
    const QRect list = popup->frameGeometry(), area = globalRect(&window), at = globalRect(box);
    EXPECT_TRUE(area.contains(list)) << list.y() << "+" << list.height();
    EXPECT_EQ(box->view()->verticalScrollBar()->maximum() == 0, k.all);
    if (k.all) {
      const QRect last = box->view()->visualRect(box->model()->index(k.entries - 1, 0));
      EXPECT_TRUE(box->view()->viewport()->rect().contains(last));
    } else {
      EXPECT_EQ(list.height(), area.height());  // as tall as the window
    }
    const QString where = list.top() > at.bottom() ? "below" : list.bottom() < at.top() ? "above" : "over";
    EXPECT_EQ(where.toStdString(), k.where);
    box->hidePopup();
  }
}

// A wheel turn over `w`, as the mouse gives it.
bool wheelOver(QWidget* w, int steps) {
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  QWheelEvent wheel(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120 * steps), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  return QApplication::sendEvent(w, &wheel);
}

TEST_F(DropDowns, TheWheelTurnsABoxOnlyWhileItHasTheFocus) {
  QWidget window;
  window.setGeometry(100, 100, 400, 300);
  auto* outer = new QVBoxLayout(&window);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  auto* page = new QWidget;
  auto* col = new QVBoxLayout(page);
  auto* box = new ComboBox;
  box->addItems({QStringLiteral("Standard 15%"), QStringLiteral("Zero rated"), QStringLiteral("Out of scope")});
  auto* spin = new QSpinBox;
  spin->setValue(5);
  col->addWidget(box);
  col->addWidget(spin);
  col->addSpacing(2000);
  scroll->setWidget(page);
  outer->addWidget(scroll);
  window.show();
  window.activateWindow();
  QApplication::processEvents();
  QScrollBar* bar = scroll->verticalScrollBar();

  for (QWidget* w : {static_cast<QWidget*>(box), static_cast<QWidget*>(spin)}) {
    SCOPED_TRACE(w->metaObject()->className());
    EXPECT_EQ(w->focusPolicy(), Qt::StrongFocus);  // the wheel gives it no focus
    box->setCurrentIndex(0);
    spin->setValue(5);
    bar->setValue(0);
    scroll->setFocus();
    wheelOver(w, 1);
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_EQ(spin->value(), 5);
    EXPECT_GT(bar->value(), 0);  // the page scrolled instead

    w->setFocus();
    ASSERT_TRUE(waitUntil([&] { return w->hasFocus(); }));
    const int scrolled = bar->value();
    wheelOver(w, 1);
    EXPECT_EQ(box->currentIndex() == 1 || spin->value() == 4, true);
    EXPECT_EQ(bar->value(), scrolled);
  }
}

}  // namespace
}  // namespace dm
