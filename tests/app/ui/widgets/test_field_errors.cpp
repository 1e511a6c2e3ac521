// A field's failure on every form: it goes as soon as the field is changed (a form that checks
// as it is typed keeps its own verdict), and a Save that fails brings the first field in error
// into view, with the focus, even from the bottom of a long scrolled card.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

#include "dm/test/async.h"
#include "theme_fixture.h"
#include "ui/widgets/common.h"
#include "ui/widgets/field_errors.h"

namespace dm {
namespace {

using test::waitUntil;
using FieldErrors = test::ThemeTest;

void fail(QWidget* field, QLabel* message, const QString& text = QStringLiteral("Enter 15 digits")) {
  message->setText(text);
  message->show();
  field->setProperty("error", true);
  repolish(field);
}

TEST_F(FieldErrors, AnErrorGoesWhenItsFieldIsChanged) {
  QDialog dialog;
  auto* col = new QVBoxLayout(&dialog);
  // A VAT number with its help under it, then its error: the supplier form.
  auto* vat = new QLineEdit;
  col->addWidget(vat);
  col->addWidget(makeLabel(QStringLiteral("15 digits starting with 3"), "caption"));
  QLabel* vatError = makeLabel(QString(), "fieldError");
  col->addWidget(vatError);
  // A field beside its unit, its error under the row: the discount dialog.
  auto* row = new QHBoxLayout;
  auto* amount = new QLineEdit;
  row->addWidget(amount);
  row->addWidget(makeLabel(QStringLiteral("SAR")));
  col->addLayout(row);
  QLabel* amountError = makeLabel(QString(), "fieldError");
  col->addWidget(amountError);
  // A field that checks as it is typed.
  auto* phone = new QLineEdit;
  col->addWidget(phone);
  QLabel* phoneError = makeLabel(QString(), "fieldError");
  col->addWidget(phoneError);
  QObject::connect(phone, &QLineEdit::textEdited, [&](const QString& text) {
    if (text.size() < 3) fail(phone, phoneError, QStringLiteral("Too short"));
  });
  auto* kind = new QComboBox;
  kind->addItems({QStringLiteral("Standard"), QStringLiteral("Zero rated")});
  col->addWidget(kind);
  QLabel* kindError = makeLabel(QString(), "fieldError");
  col->addWidget(kindError);
  dialog.show();

  EXPECT_EQ(fieldErrorLabel(vat), vatError);
  EXPECT_EQ(fieldErrorLabel(amount), amountError);
  struct Case {
    QWidget* field;
    QLabel* message;
    std::function<void()> change;
    bool gone;
  };
  for (const Case& k : {Case{vat, vatError, [&] { QTest::keyClick(vat, Qt::Key_5); }, true},
                        Case{amount, amountError, [&] { QTest::keyClick(amount, Qt::Key_Backspace); }, true},
                        Case{vat, vatError, [&] { QTest::keyClick(vat, Qt::Key_Left); }, false},  // moving is no change
                        Case{phone, phoneError, [&] { QTest::keyClick(phone, Qt::Key_1); }, false},
                        Case{kind, kindError, [&] { emit kind->activated(1); }, true}}) {
    SCOPED_TRACE(k.field->metaObject()->className());
    fail(k.field, k.message);
    k.field->setFocus();
    k.change();
    EXPECT_EQ(!k.field->property("error").toBool(), k.gone);
    EXPECT_EQ(k.message->isHidden(), k.gone);
  }
}

TEST_F(FieldErrors, AFailedSaveShowsTheFirstFieldInError) {
  QDialog dialog;
  dialog.resize(420, 300);
  auto* outer = new QVBoxLayout(&dialog);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  auto* card = new QWidget;
  auto* col = new QVBoxLayout(card);
  std::vector<QLineEdit*> fields;
  for (int i = 0; i < 12; ++i) {
    fields.push_back(new QLineEdit);
    col->addWidget(fields.back());
    col->addWidget(makeLabel(QString(), "fieldError"));
  }
  scroll->setWidget(card);
  outer->addWidget(scroll);
  QPushButton* save = makeButton(QStringLiteral("Save"), "filled");
  outer->addWidget(save);
  QObject::connect(save, &QPushButton::clicked, [&] {
    for (int i : {1, 7}) fields[std::size_t(i)]->setProperty("error", true);
  });
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  fields[11]->setFocus();
  scroll->ensureWidgetVisible(fields[11]);
  ASSERT_FALSE(fields[1]->visibleRegion().boundingRect().height() > 0);

  QTest::mouseClick(save, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return fields[1]->hasFocus(); }));
  EXPECT_EQ(fields[1]->visibleRegion().boundingRect().height(), fields[1]->height());  // scrolled into view

  // A press that fails nothing moves nothing.
  fields[9]->setFocus();
  QTest::mouseClick(save, Qt::LeftButton);  // the errors stand as they were
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_FALSE(fields[1]->hasFocus());
}

}  // namespace
}  // namespace dm
