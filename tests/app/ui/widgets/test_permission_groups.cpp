// The permission editors' shared pieces: the limit field's commits, the unsaved-changes bar and
// the question before changes are dropped.

#include "dm/test/async.h"
#include "theme_fixture.h"
#include "ui/widgets/permission_groups.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace dm {
namespace {

using PermissionPieces = test::ThemeTest;

// Holds one LimitField and records each value its onChange passes on, so a test can compare the
// whole series of commits in one go. The callback captures this, so a probe has to stay where it
// was built.
struct LimitProbe {
  QWidget host;
  LimitField* field;
  std::vector<std::optional<double>> passed;
  LimitProbe(std::optional<double> value, std::optional<double> ceiling = std::nullopt) {
    field = new LimitField(value, true, ceiling, &host);
    field->onChange = [this](std::optional<double> v) { passed.push_back(v); };
  }
  // QLineEdit::setText does not emit editingFinished, so commit() is called by hand in place of
  // Enter or leaving the field.
  void type(const QString& text) {
    field->edit()->setText(text);
    field->commit();
  }
};

TEST_F(PermissionPieces, LimitFieldCommitsOnlyAcceptedChanges) {
  LimitProbe ten(10.0);
  EXPECT_EQ(ten.field->edit()->text(), "10");
  ten.type(QStringLiteral("12.5"));
  ten.type(QStringLiteral("101"));
  EXPECT_EQ(ten.field->edit()->text(), "12.5");  // refused: the current value again
  ten.type(QStringLiteral("abc"));
  ten.type(QStringLiteral("12.5"));  // the same value: nothing passed
  ten.type(QStringLiteral(""));
  // Five commits leave two entries: 12.5, then the empty text, which means no limit and arrives as
  // nullopt. 101, abc and the repeated 12.5 add nothing.
  EXPECT_EQ(ten.passed, (std::vector<std::optional<double>>{12.5, std::nullopt}));

  LimitProbe none(std::nullopt);
  EXPECT_TRUE(none.field->edit()->text().isEmpty());
  EXPECT_EQ(none.field->edit()->placeholderText(), t(QStringLiteral("no_limit")));
  // Empty text on a field that already has no limit is its current value, so onChange stays
  // silent.
  none.type(QString());
  EXPECT_TRUE(none.passed.empty());

  // A viewer limited to 15 % gives neither more nor "no limit"; lowering goes through.
  LimitProbe capped(15.0, 15.0);
  // 20 is above the ceiling of 15 and empty text would lift the limit altogether. Both are refused
  // and the field shows 15 again, so 7.5 is the only entry recorded.
  capped.type(QStringLiteral("20"));
  capped.type(QString());
  EXPECT_EQ(capped.field->edit()->text(), "15");
  capped.type(QStringLiteral("7.5"));
  EXPECT_EQ(capped.passed, (std::vector<std::optional<double>>{7.5}));

  // A value given while the user types leaves the typed text alone.
  LimitProbe focus(10.0);
  focus.host.show();
  focus.field->edit()->setFocus();
  focus.field->edit()->setText(QStringLiteral("3"));
  focus.field->setValue(4.0);
  // Whether a shown window really gets the keyboard focus depends on the platform, so the typed
  // text is checked only when the field has it.
  if (focus.field->edit()->hasFocus()) {
    EXPECT_EQ(focus.field->edit()->text(), "3");
  }
  focus.field->edit()->clearFocus();
  focus.field->setValue(5.0);
  EXPECT_EQ(focus.field->edit()->text(), "5");
}

TEST_F(PermissionPieces, UnsavedBarCountsAndGoesAtOnce) {
  applyLanguage(QStringLiteral("en"));
  int saves = 0, undos = 0;
  UnsavedChanges page(
      new QWidget, [&] { ++saves; }, [&] { ++undos; });
  page.resize(900, 600);
  page.show();
  EXPECT_FALSE(page.bar()->isVisible());
  page.setState(3, false);
  // Checked straight after setState, with no turn of the event loop between them: the bar has to
  // appear within the call itself.
  EXPECT_TRUE(page.bar()->isVisible());
  EXPECT_EQ(page.text(), t(QStringLiteral("unsaved_n"), {{QStringLiteral("n"), 3}}));
  page.setState(3, true);
  EXPECT_FALSE(page.saveButton()->isEnabled());
  EXPECT_FALSE(page.undoButton()->isEnabled());
  // click() does nothing on a disabled button, so the second argument goes back to false before
  // the two clicks are counted.
  page.setState(3, false);
  page.undoButton()->click();
  page.saveButton()->click();
  EXPECT_EQ(undos, 1);
  EXPECT_EQ(saves, 1);
  page.setState(0, false);
  EXPECT_FALSE(page.bar()->isVisible());
  // Within 720 on a wide page, inset on a narrow one.
  page.setState(1, false);
  // Lets the event loop run so that the bar has its final geometry before it is measured.
  QTest::qWait(250);
  EXPECT_LE(page.bar()->width(), 720);
  // QRect::bottom() is the last row inside the rectangle, so a gap of 20 under the bar on a page
  // 600 high gives 579.
  EXPECT_EQ(page.bar()->geometry().bottom(), 600 - 20 - 1);
}

TEST_F(PermissionPieces, DiscardQuestionAnswersLeaveOnlyWhenChosen) {
  // The null entry stands for closing the dialog without pressing either button.
  const char* const buttons[] = {"no", "yes", nullptr};
  for (const char* button : buttons) {
    QWidget host;
    host.show();
    std::optional<bool> answer;
    // Host and answer come in as parameters because a coroutine copies those into its frame, while
    // captures would live only in the lambda object.
    auto ask = [](QWidget* h, std::optional<bool>* a) -> QCoro::Task<void> { *a = co_await confirmDiscard(h); };
    auto task = ask(&host, &answer);
    QDialog* dialog = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (dialog = host.findChild<QDialog*>(QStringLiteral("confirmDiscard"))); }));
    if (button)
      dialog->findChild<QPushButton*>(QString::fromLatin1(button))->click();
    else
      dialog->close();
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    // The null test comes first, so a closed dialog expects false without comparing a null name.
    EXPECT_EQ(*answer, button && QLatin1String(button) == QLatin1String("yes")) << (button ? button : "closed");
  }
}

}  // namespace
}  // namespace dm
