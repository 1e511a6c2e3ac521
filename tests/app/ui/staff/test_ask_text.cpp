// The one-field prompt: at least two characters, trimmed; cancel gives nothing.

#include "dm/test/async.h"
#include "../widgets/theme_fixture.h"
#include "ui/staff/ask_text.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace dm {
namespace {

using AskText = test::ThemeTest;

// Runs the prompt as a coroutine and keeps its outcome. The members are initialised in the order
// declared, so host and answer exist before ask starts and uses them through the pointer.
struct Prompt {
  QWidget host;
  // The outer optional says whether the prompt has ended, the inner one what it gave: a cancel
  // leaves answer set and *answer empty.
  std::optional<std::optional<QString>> answer;
  QCoro::Task<void> task;
  QDialog* dialog = nullptr;

  explicit Prompt(QString initial) : task(ask(this, std::move(initial))) {
    host.show();
    test::waitUntil([&] { return (dialog = host.findChild<QDialog*>(QStringLiteral("askText"))); });
  }
  static QCoro::Task<void> ask(Prompt* p, QString initial) {
    p->answer = co_await askText(&p->host, QStringLiteral("label"), QStringLiteral("title"), initial);
  }
  QLineEdit* field() const { return dialog->findChild<QLineEdit*>(QStringLiteral("field")); }
  void press(const char* button) const { dialog->findChild<QPushButton*>(QString::fromLatin1(button))->click(); }
};

TEST_F(AskText, TwoCharactersTrimmedOrItStaysOpen) {
  EXPECT_EQ(acceptedText(QStringLiteral(" a ")), std::nullopt);
  Prompt p(QStringLiteral(" a "));
  ASSERT_TRUE(p.dialog);
  EXPECT_EQ(p.field()->text(), " a ");
  p.press("save");
  QApplication::processEvents();
  // " a " trims to one character, so Save must not end the prompt and answer stays empty. "  ab "
  // then trims to two, the least accepted, and Return accepts it as Save would.
  EXPECT_FALSE(p.answer);
  p.field()->setText(QStringLiteral("  ab "));
  QTest::keyClick(p.field(), Qt::Key_Return);
  ASSERT_TRUE(test::waitUntil([&] { return p.answer.has_value(); }));
  EXPECT_EQ(*p.answer, QStringLiteral("ab"));
}

TEST_F(AskText, CancelGivesNothing) {
  Prompt p(QStringLiteral("long enough"));
  ASSERT_TRUE(p.dialog);
  p.press("cancel");
  ASSERT_TRUE(test::waitUntil([&] { return p.answer.has_value(); }));
  EXPECT_EQ(*p.answer, std::nullopt);
}

}  // namespace
}  // namespace dm
