// Controls without visible text get a name a screen reader can say, from their tool tip or the
// caption they stand by, and keep it current as the tool tip changes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QToolButton>
#include <QVBoxLayout>

#include "theme_fixture.h"
#include "ui/widgets/accessible_names.h"
#include "ui/widgets/common.h"

namespace dm {
namespace {

using AccessibleNames = test::ThemeTest;

TEST_F(AccessibleNames, ControlsWithoutTextTakeTheirTipOrTheirCaption) {
  QWidget form;
  auto* col = new QVBoxLayout(&form);
  QToolButton* close = makeIconButton(Icon::Close, QStringLiteral("Close"));
  col->addWidget(close);
  col->addWidget(makeLabel(QStringLiteral("VAT number"), "fieldLabel"));
  auto* vat = new QLineEdit;
  col->addWidget(vat);
  auto* search = new QLineEdit;
  search->setPlaceholderText(QStringLiteral("Search by name or mobile"));
  col->addWidget(search);
  auto* row = new QHBoxLayout;  // a switch beside its two lines of text
  auto* texts = new QVBoxLayout;
  texts->addWidget(makeLabel(QStringLiteral("Active")));
  texts->addWidget(makeLabel(QStringLiteral("Shown at the till"), "caption"));
  row->addLayout(texts);
  auto* active = new QCheckBox;
  row->addWidget(active);
  col->addLayout(row);
  auto* named = new QToolButton;  // a screen's own name stays
  named->setAccessibleName(QStringLiteral("Print settings"));
  named->setToolTip(QStringLiteral("Printer"));
  col->addWidget(named);
  form.show();
  QApplication::processEvents();

  struct Case {
    QWidget* control;
    const char* name;
  };
  for (const Case k : {Case{close, "Close"}, Case{vat, "VAT number"}, Case{search, "Search by name or mobile"},
                       Case{active, "Active"}, Case{named, "Print settings"}}) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(accessibleNameOf(k.control), QString::fromUtf8(k.name));
  }
  // The name follows the tool tip (a language switch sets it anew).
  close->setToolTip(QStringLiteral("إغلاق"));
  EXPECT_EQ(accessibleNameOf(close), QStringLiteral("إغلاق"));
  // A text the control gets later speaks for itself.
  close->setText(QStringLiteral("Close the list"));
  nameIfUnnamed(close);
  EXPECT_EQ(accessibleNameOf(close), QStringLiteral("Close the list"));
}

}  // namespace
}  // namespace dm
