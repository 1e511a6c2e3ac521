// The rules every window follows: pop-ups stay inside their window, fields start on the
// screen's side also while empty, and field icons take the screen's sides. The windows here are
// smaller than the virtual screen, so that only these rules, not the screen's edge, keep a
// pop-up in.

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "dm/test/async.h"
#include "theme_fixture.h"
#include "ui/auth/auth_form.h"
#include "ui/widgets/window_rules.h"

namespace dm {
namespace {

using test::waitUntil;

class WindowRulesTest : public test::ThemeTest {
protected:
  void SetUp() override {
    ThemeTest::SetUp();
    window = std::make_unique<QWidget>();
    window->setGeometry(120, 120, 420, 320);
  }
  void TearDown() override {
    window.reset();
    ThemeTest::TearDown();
  }
  QRect windowArea() const { return QRect(window->mapToGlobal(QPoint(0, 0)), window->size()); }
  void setLanguage(bool arabic) {
    applyLanguage(arabic ? QStringLiteral("ar") : QStringLiteral("en"));
    QApplication::processEvents();
  }

  std::unique_ptr<QWidget> window;
};

QRect globalRect(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }
// Where the text cursor of `field` stands (a field works out its text's offset as it paints).
int cursorX(QLineEdit* field) {
  field->repaint();
  return field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
}

TEST_F(WindowRulesTest, AMenuOpensInsideItsWindowAboveAButtonAtTheBottom) {
  struct Case {
    bool arabic;
    Qt::Alignment corner;
  };
  for (const Case k : {Case{false, Qt::AlignRight}, Case{true, Qt::AlignLeft}, Case{true, Qt::AlignRight},
                       Case{false, Qt::AlignLeft}}) {
    SCOPED_TRACE(testing::Message() << "arabic " << k.arabic << " corner " << int(k.corner));
    setLanguage(k.arabic);
    window = std::make_unique<QWidget>();
    window->setGeometry(120, 120, 420, 320);
    auto* col = new QVBoxLayout(window.get());
    col->addStretch(1);
    auto* button = new QToolButton;
    button->setText(QStringLiteral("Account"));
    button->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(button);
    for (int i = 0; i < 4; ++i) menu->addAction(QStringLiteral("A rather long menu entry %1").arg(i));
    button->setMenu(menu);
    col->addWidget(button, 0, k.corner | Qt::AlignAbsolute);
    window->show();
    QApplication::processEvents();

    QRect opened;
    QTimer::singleShot(50, menu, [&] {
      opened = menu->frameGeometry();
      menu->close();
    });
    button->showMenu();
    ASSERT_FALSE(opened.isEmpty());
    EXPECT_TRUE(windowArea().contains(opened)) << opened.x() << "," << opened.y() << " " << opened.width() << "x"
                                                << opened.height();
    EXPECT_FALSE(opened.intersects(globalRect(button)));
  }
}

TEST_F(WindowRulesTest, ATooltipAtTheWindowsEdgeStaysInside) {
  for (bool arabic : {false, true}) {
    SCOPED_TRACE(arabic);
    setLanguage(arabic);
    window = std::make_unique<QWidget>();
    window->setGeometry(120, 120, 420, 320);
    auto* row = new QHBoxLayout(window.get());
    auto* edge = new QLabel(QStringLiteral("?"));
    edge->setToolTip(QStringLiteral("Staff & permissions of the store"));
    row->addWidget(edge, 0, (arabic ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignAbsolute | Qt::AlignBottom);
    window->show();
    QApplication::processEvents();

    const QPoint at(arabic ? 2 : edge->width() - 2, edge->height() - 2);
    QHelpEvent help(QEvent::ToolTip, at, edge->mapToGlobal(at));
    QApplication::sendEvent(edge, &help);
    QWidget* tip = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowType() == Qt::ToolTip && w->isVisible()) tip = w;
      return tip != nullptr;
    }));
    EXPECT_TRUE(windowArea().contains(tip->frameGeometry()));
    tip->hide();
  }
}

TEST_F(WindowRulesTest, AnEmptyFieldStartsOnTheScreensSide) {
  auto* col = new QVBoxLayout(window.get());
  auto* field = new QLineEdit;
  auto* centred = new QLineEdit;
  centred->setAlignment(Qt::AlignCenter);
  col->addWidget(field);
  col->addWidget(centred);
  window->show();
  for (bool arabic : {true, false, true}) {
    SCOPED_TRACE(arabic);
    setLanguage(arabic);
    field->setFocus();
    const int cursor = cursorX(field);
    EXPECT_EQ(cursor > field->width() / 2, arabic) << cursor;
    // Text of the other script still reads in its own direction, from the field's start.
    field->setText(arabic ? QStringLiteral("sara@") : QStringLiteral("متجر"));
    EXPECT_EQ(field->text().isRightToLeft(), !arabic);
    EXPECT_EQ(cursorX(field) > field->width() / 2, arabic);
    field->clear();
    // A page's own alignment stays.
    EXPECT_EQ(centred->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  }
}

TEST_F(WindowRulesTest, FieldIconsTakeTheScreensSides) {
  auto* col = new QVBoxLayout(window.get());
  auto* email = new AuthField(QStringLiteral("e"), QStringLiteral("email"), Icon::Mail, AuthField::Kind::Email);
  auto* password =
      new AuthField(QStringLiteral("p"), QStringLiteral("password"), Icon::Lock, AuthField::Kind::CurrentPassword);
  QAction* eye = password->addEyeButton([] {});
  col->addWidget(email);
  col->addWidget(password);
  window->show();
  // The x of the button that shows `action` inside its field.
  auto xOf = [](QAction* action) {
    for (QObject* o : action->associatedObjects())
      if (auto* button = qobject_cast<QToolButton*>(o)) return button->geometry().center().x();
    return -1;
  };
  for (bool arabic : {true, false}) {
    SCOPED_TRACE(arabic);
    setLanguage(arabic);
    QApplication::processEvents();
    const int half = email->edit()->width() / 2;
    // The envelope and the lock at the start of the line, the eye at its end.
    EXPECT_EQ(xOf(email->edit()->actions().front()) > half, arabic);
    EXPECT_EQ(xOf(password->edit()->actions().front()) > half, arabic);
    EXPECT_EQ(xOf(eye) > half, !arabic);
    email->edit()->setFocus();
    EXPECT_EQ(cursorX(email->edit()) > half, arabic);
  }
}

}  // namespace
}  // namespace dm
