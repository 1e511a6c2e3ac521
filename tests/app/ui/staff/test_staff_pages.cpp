// The staff screens against the development backend: the members and roles, adding a member,
// a member's and a role's permissions with their pending changes, and what each viewer may do.

#include "../settings/settings_fixture.h"

#include "ui/staff/member_page.h"
#include "ui/staff/role_page.h"
#include "ui/staff/staff_page.h"
#include "ui/widgets/permission_groups.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

namespace dm {
namespace {

using test::waitUntil;

const QString kCashier2Member = QStringLiteral("f0000001-0000-4000-8000-000000000005");
const QString kManagerRole = QStringLiteral("e0000001-0000-4000-8000-000000000002");

struct StaffPagesTest : test::SettingsFixture {};

TEST_F(StaffPagesTest, Screenshots) {
  as(test::kOwner);
  go(QStringLiteral("/staff"));
  ASSERT_TRUE(wait(QStringLiteral("member_") + kCashier2Member));
  QTest::qWait(200);
  grab(QStringLiteral("staff_members_ar.png"));
  auto* page = find<StaffPage>(QStringLiteral("StaffPage"));
  page->setTab(StaffPage::Tab::Roles);
  ASSERT_TRUE(wait(QStringLiteral("role_") + kManagerRole));
  QTest::qWait(200);
  grab(QStringLiteral("staff_roles_ar.png"));
  language("en");
  QTest::qWait(200);
  grab(QStringLiteral("staff_roles_en.png"));
  page->setTab(StaffPage::Tab::Members);
  QTest::qWait(200);
  grab(QStringLiteral("staff_members_en.png"));
  page->addStaff();
  auto* dialog = wait<QDialog>(QStringLiteral("addStaff"));
  ASSERT_TRUE(dialog);
  QTest::qWait(200);
  dialog->grab().save(QDir(test::artifactsDir().isEmpty() ? QStringLiteral("/tmp") : test::artifactsDir()).filePath(QStringLiteral("add_staff_en.png")));
  dialog->reject();

  go(QStringLiteral("/staff/member/") + kCashier2Member);
  ASSERT_TRUE(wait(QStringLiteral("perm_pos.edit_price")));
  auto* member = find<MemberPage>(QStringLiteral("MemberPage"));
  auto* view = member->view();
  for (const auto& row : view->matrix())
    if (row.permissionKey == u"reports.dashboard") view->setOverride(row, QStringLiteral("grant"), std::nullopt);
  view->setInfo(QStringLiteral("is_active"), false);
  QTest::qWait(400);
  grab(QStringLiteral("member_en.png"));
  language("ar");
  QTest::qWait(400);
  grab(QStringLiteral("member_ar.png"));
  view->undo();
  go(QStringLiteral("/staff/role/") + kManagerRole);
  ASSERT_TRUE(wait(QStringLiteral("perm_pos.edit_price")));
  QTest::qWait(300);
  grab(QStringLiteral("role_ar.png"));
}

}  // namespace
}  // namespace dm
