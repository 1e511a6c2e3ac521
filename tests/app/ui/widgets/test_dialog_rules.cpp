// What every dialog does without being told: Enter presses its main action (never a photo
// picker or a "clear" that comes first in the tab order), a focused button or a field with an
// Enter of its own keeps Enter, and a modal dialog dims the window it stands on, a dialog over a
// dialog too.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <map>
#include <memory>

#include "dm/test/async.h"
#include "theme_fixture.h"
#include "ui/widgets/action_row.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialog_rules.h"

namespace dm {
namespace {

using test::waitUntil;
using DialogRules = test::ThemeTest;

// A form dialog as the model editor builds it: the photo button first, a name, the entry of an
// option's values (Enter adds the value), a number, then cancel and save.
struct FormDialog {
  std::unique_ptr<QDialog> dialog = std::make_unique<QDialog>();
  std::map<QString, int> pressed;
  int entries = 0;

  explicit FormDialog(const char* saveRole = "filled", bool explicitMain = false) {
    auto* col = new QVBoxLayout(dialog.get());
    button("photo", "outlined", col);
    field("name", col);
    QObject::connect(field("entry", col), &QLineEdit::returnPressed, [this] { ++entries; });
    auto* number = new QSpinBox;
    number->setObjectName(QStringLiteral("number"));
    col->addWidget(number);
    button("clear", "outlined", col);
    QPushButton* save = button("save", saveRole, col);
    if (explicitMain) setMainAction(save);
    dialog->open();
    QApplication::setActiveWindow(dialog.get());
  }
  QPushButton* button(const char* name, const char* role, QVBoxLayout* col) {
    QPushButton* b = makeButton(QString::fromLatin1(name), role);
    b->setObjectName(QString::fromLatin1(name));
    QObject::connect(b, &QPushButton::clicked, [this, name] { ++pressed[QString::fromLatin1(name)]; });
    col->addWidget(b);
    return b;
  }
  QLineEdit* field(const char* name, QVBoxLayout* col) {
    auto* f = new QLineEdit;
    f->setObjectName(QString::fromLatin1(name));
    col->addWidget(f);
    return f;
  }
  // Enter with the focus on the widget named `name`.
  void enterIn(const char* name) {
    auto* w = dialog->findChild<QWidget*>(QString::fromLatin1(name));
    w->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == w || w->isAncestorOf(QApplication::focusWidget()); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  }
};

TEST_F(DialogRules, EnterPressesTheMainActionNeverASecondaryOne) {
  struct Case {
    const char* focus;
    const char* pressed;  // the button pressed, or "" for none
    int entries;
  };
  for (const Case k : {Case{"name", "save", 0}, Case{"number", "save", 0}, Case{"entry", "", 1},
                       Case{"photo", "photo", 0}, Case{"clear", "clear", 0}}) {
    SCOPED_TRACE(k.focus);
    FormDialog form;
    form.enterIn(k.focus);
    std::map<QString, int> expected;
    if (*k.pressed) expected[QString::fromLatin1(k.pressed)] = 1;
    EXPECT_EQ(form.pressed, expected);
    EXPECT_EQ(form.entries, k.entries);
  }
}

TEST_F(DialogRules, TheMainActionIsTheMarkedOneOrTheOnlyFilledOne) {
  {
    SCOPED_TRACE("marked, in an outlined look");
    FormDialog form("outlined", true);
    form.enterIn("name");
    EXPECT_EQ(form.pressed[QStringLiteral("save")], 1);
  }
  {
    SCOPED_TRACE("no main action: Enter presses nothing");
    FormDialog form("outlined");
    form.enterIn("name");
    EXPECT_TRUE(form.pressed.empty());
    EXPECT_EQ(mainAction(form.dialog.get()), nullptr);
  }
  {
    SCOPED_TRACE("the confirming button of an action row");
    QDialog dialog;
    auto* col = new QVBoxLayout(&dialog);
    auto* field = new QLineEdit;
    col->addWidget(field);
    QPushButton* confirm = makeButton(QStringLiteral("Delete session & unlink"), "outlined");
    addActionRow(col, confirm);
    int confirmed = 0;
    QObject::connect(confirm, &QPushButton::clicked, [&] { ++confirmed; });
    dialog.open();
    QApplication::setActiveWindow(&dialog);
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    QTest::keyClick(field, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(confirmed, 1);
    EXPECT_EQ(mainAction(&dialog), confirm);
  }
}

TEST_F(DialogRules, AModalDialogDimsTheWindowItStandsOn) {
  QWidget window;
  window.setGeometry(100, 100, 600, 400);
  window.show();
  auto* first = new QDialog(&window);
  first->setAttribute(Qt::WA_DeleteOnClose);
  first->resize(300, 200);
  first->open();
  QWidget* dim = backdropOf(&window);
  ASSERT_NE(dim, nullptr);
  EXPECT_TRUE(dim->isVisible());
  EXPECT_EQ(dim->geometry(), window.rect());
  window.resize(700, 450);
  EXPECT_EQ(dim->geometry(), window.rect());  // follows the window

  auto* second = new QDialog(first);
  second->setAttribute(Qt::WA_DeleteOnClose);
  second->open();
  ASSERT_NE(backdropOf(first), nullptr);  // a dialog over a dialog dims the one below
  EXPECT_TRUE(backdropOf(first)->isVisible());
  second->close();
  ASSERT_TRUE(waitUntil([&] { return backdropOf(first) == nullptr; }));
  EXPECT_NE(backdropOf(&window), nullptr);
  first->close();
  EXPECT_TRUE(waitUntil([&] { return backdropOf(&window) == nullptr; }));

  // A dialog that is not modal leaves the window as it is.
  auto* loose = new QDialog(&window);
  loose->setAttribute(Qt::WA_DeleteOnClose);
  loose->show();
  EXPECT_EQ(backdropOf(&window), nullptr);
  loose->close();
}

TEST_F(DialogRules, ADialogGrowsToShowAWrappedNoticeWhole) {
  // Built as the till's price dialog: a fixed width, a layout that keeps it at least as large as
  // its content, and a notice that appears after a check.
  QDialog dialog;
  dialog.setFixedWidth(360);
  auto* col = new QVBoxLayout(&dialog);
  col->setSizeConstraint(QLayout::SetMinimumSize);
  col->addWidget(new QLineEdit);
  auto* notice = new Notice(QStringLiteral("You can discount up to 10% · lowest price 6.75. Ask a manager to sell "
                                           "below it, or keep the price as it is."),
                            Icon::Lock, Ink(ink::secondary), Ink(ink::neutralSoft));
  notice->hide();
  col->addWidget(notice);
  col->addWidget(makeButton(QStringLiteral("Save"), "filled"));
  dialog.show();
  QApplication::processEvents();
  notice->show();
  QLabel* text = notice->label();
  ASSERT_TRUE(waitUntil([&] { return text->height() >= text->heightForWidth(text->width()); }));  // every line
  EXPECT_GE(dialog.height(), dialog.layout()->totalHeightForWidth(dialog.width()));
}

}  // namespace
}  // namespace dm
