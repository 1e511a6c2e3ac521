// The staff screens against the development backend: adding a member who then signs in with the
// temporary password, roles made, renamed and deleted, a member's and a role's pending changes
// written in order, what each viewer may change, and the pictures of the screens.

#include "../settings/settings_fixture.h"

#include "ui/settings/settings_form.h"
#include "ui/staff/member_page.h"
#include "ui/staff/role_page.h"
#include "ui/staff/staff_page.h"
#include "ui/widgets/common.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/permission_groups.h"

#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

namespace dm {
namespace {

using test::waitUntil;

// Ids of rows the backend is seeded with. The tests put them into routes, into widget names such
// as member_<id> and into the request bodies they expect, so they must stay equal to the seed's.
const QString kOwnerMember = QStringLiteral("f0000001-0000-4000-8000-000000000001");
const QString kCoOwnerMember = QStringLiteral("f0000001-0000-4000-8000-000000000004");
const QString kCashierMember = QStringLiteral("f0000001-0000-4000-8000-000000000003");
const QString kCashier2Member = QStringLiteral("f0000001-0000-4000-8000-000000000005");
const QString kSupervisorMember = QStringLiteral("f0000012-0000-4000-8000-000000000001");
const QString kManagerRole = QStringLiteral("e0000001-0000-4000-8000-000000000002");
const QString kCashierRole = QStringLiteral("e0000001-0000-4000-8000-000000000003");
const QString kSupervisorRole = QStringLiteral("e0000012-0000-4000-8000-000000000001");
const QString kAccountantRole = QStringLiteral("e0000012-0000-4000-8000-000000000002");

// Opens staff pages by their route and hands back the view inside once it can be worked with. The
// views and rows belong to the pages, and a row is made anew after a pending change, so tests
// fetch rows again instead of holding on to them.
struct StaffPagesTest : test::SettingsFixture {
  StaffPage* staff() { return find<StaffPage>(QStringLiteral("StaffPage")); }
  detail::MemberView* member(const QString& id) {
    go(QStringLiteral("/staff/member/") + id);
    detail::MemberView* view = nullptr;
    waitUntil([&] {
      // More than one MemberPage can be in the window, such as one being left, so the view is
      // picked by the member it has loaded and not by being the first found. The wait also needs
      // the permission matrix and a known row, because the tests read both at once.
      for (auto* page : root->findChildren<MemberPage*>(QStringLiteral("MemberPage")))
        if (page->view() && page->view()->edits().saved().memberId == id) view = page->view();
      return view && view->isVisible() && !view->matrix().empty() && view->row(QStringLiteral("pos.sell"));
    });
    return view;
  }
  detail::RoleView* role(const QString& id) {
    go(QStringLiteral("/staff/role/") + id);
    detail::RoleView* view = nullptr;
    waitUntil([&] {
      // The same search as for a member, matched on the id of the loaded role. Without the match a
      // test that goes from one role to the next could be handed the role it has just left.
      for (auto* page : root->findChildren<RolePage*>(QStringLiteral("RolePage")))
        if (page->view() && page->view()->role().id == id) view = page->view();
      return view && view->isVisible() && view->row(QStringLiteral("pos.sell"));
    });
    return view;
  }
  // Gives a reference into the matrix passed in, so that vector must outlive its use. The key must
  // be present: the result of the search is dereferenced without a check against the end.
  template <class Row>
  const Row& rowOf(const std::vector<Row>& matrix, const char* key) {
    return *std::find_if(matrix.begin(), matrix.end(),
                         [&](const Row& r) { return r.permissionKey == QLatin1String(key); });
  }
  // Waits for a dialog of the window by its object name.
  QDialog* dialog(const QString& name) {
    QDialog* found = nullptr;
    waitUntil([&] {
      // Dialogs are windows of their own, so they are sought among the top-level widgets and not
      // under root. Only a visible one counts, since a dialog closed earlier may still exist under
      // the same name.
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->objectName() == name && d->isVisible()) found = d;
      return found != nullptr;
    });
    return found;
  }
  // Waits for the named dialog and clicks one of its buttons. The ASSERT ends only this helper, so
  // when no dialog comes the failure is recorded and the calling test carries on.
  void answer(const QString& name, const char* button) {
    QDialog* d = dialog(name);
    ASSERT_TRUE(d) << name.toStdString();
    d->findChild<QPushButton*>(QString::fromLatin1(button))->click();
    QApplication::processEvents();
  }
};

TEST_F(StaffPagesTest, AddedStaffSignInWithTheTemporaryPasswordAndMustChangeIt) {
  as(test::kOwner);
  go(QStringLiteral("/staff"));
  ASSERT_TRUE(wait(QStringLiteral("member_") + kCashierMember));
  // Other areas seed staff of their own: the store's members as the seed holds them.
  int members = 0;
  // The comparison adds 1 for a member of the demo store and 0 for one of another store. The label
  // is then checked against a count taken from the server and not a fixed number.
  for (const Json& m : server->rows("members")) members += m["tenant_id"] == str(test::kDemoTenant);
  EXPECT_EQ(staff()->countLabel()->text(), t(QStringLiteral("staff_count_nolimit"), {{QStringLiteral("n"), members}}));
  staff()->addStaff();
  auto* add = static_cast<detail::AddStaffDialog*>(dialog(QStringLiteral("addStaff")));
  ASSERT_TRUE(add);
  // A cashier by default, the first branch until one is picked; "all branches" then stays.
  ASSERT_TRUE(waitUntil([&] { return add->chosenRole().has_value(); }));
  EXPECT_EQ(add->chosenRole(), kCashierRole);
  ASSERT_TRUE(waitUntil([&] { return add->chosenBranch().has_value(); }));
  add->branchBox()->setCurrentIndex(0);
  // setCurrentIndex alone does not emit activated, which Qt keeps for a choice by the user. The
  // test emits it so that the dialog takes index 0, all branches, as a deliberate choice that the
  // default no longer replaces.
  emit add->branchBox()->activated(0);
  EXPECT_EQ(add->chosenBranch(), std::nullopt);
  const QString password = add->passwordField()->text();
  EXPECT_EQ(password.size(), 10);
  add->regenerateButton()->click();
  EXPECT_NE(add->passwordField()->text(), password);
  add->copyButton()->click();
  EXPECT_EQ(QApplication::clipboard()->text(), add->passwordField()->text());
  // The checks: a name of one letter, an e-mail with no dot after the at-sign, seven characters.
  add->nameField()->setText(QStringLiteral(" ن "));
  add->emailField()->setText(QStringLiteral("a@b"));
  add->passwordField()->setText(QStringLiteral("1234567"));
  server->clearLog();
  add->submit();
  EXPECT_EQ(add->nameField()->errorText(), t(QStringLiteral("required")));
  EXPECT_EQ(add->emailField()->errorText(), t(QStringLiteral("email_bad")));
  EXPECT_EQ(add->passwordField()->errorText(), t(QStringLiteral("pw_min")));
  // An e-mail that already has an account is refused by the function; the dialog stays filled in.
  add->nameField()->setText(QStringLiteral("ريم العنزي"));
  // The spaces around the address are deliberate: the request body below must hold it trimmed. The
  // body must also carry an explicit null branch_id, which is how all branches is sent.
  add->emailField()->setText(QStringLiteral(" cashier@demo.dunmora.test "));
  add->passwordField()->setText(QStringLiteral("Temp-Pass-1"));
  add->submit();
  EXPECT_EQ(snack().toStdString(), t(QStringLiteral("err_email_exists")).toStdString());
  EXPECT_TRUE(add->isVisible());
  EXPECT_FALSE(add->saving());
  const Json sent = requests("POST", "/functions/v1/create-staff").back()["body"];
  EXPECT_EQ(sent["email"], "cashier@demo.dunmora.test");
  EXPECT_TRUE(sent["branch_id"].is_null());
  dismissSnack();
  // Only the e-mail is changed before the second submit, so its success shows that the refused
  // attempt left the name, the password and the branch choice usable in the dialog.
  add->emailField()->setText(QStringLiteral("reem@demo.dunmora.test"));
  add->submit();
  EXPECT_EQ(snack().toStdString(), t(QStringLiteral("staff_added")).toStdString());
  EXPECT_TRUE(waitUntil([&] {
    return staff()->countLabel()->text() ==
           t(QStringLiteral("staff_count_nolimit"), {{QStringLiteral("n"), members + 1}});
  }));

  // The new member signs in with what the owner handed over, and must change it first.
  test::run(app->read(apiProvider).signOut());
  ASSERT_TRUE(landsOn(*app, QStringLiteral("/sign-in")));
  signIn(*app, QStringLiteral("reem@demo.dunmora.test"), QStringLiteral("Temp-Pass-1"));
  EXPECT_TRUE(landsOn(*app, QStringLiteral("/change-password")));
}

TEST_F(StaffPagesTest, TheListShowsEveryMembersNameWhole) {
  as(test::kOwner);
  go(QStringLiteral("/staff"));
  ASSERT_TRUE(wait(QStringLiteral("member_") + kCashier2Member));
  for (const char* code : {"ar", "en"}) {
    language(code);
    QTest::qWait(50);
    int names = 0;
    for (auto* name : staff()->findChildren<ElidedLabel*>(QStringLiteral("memberName"))) {
      // Hidden labels have no meaningful width and are left out. Because that could leave nothing
      // to check, the number of visible names is counted and must reach five in each language.
      if (!name->isVisible()) continue;
      ++names;
      EXPECT_FALSE(name->fullText().isEmpty());
      // Shown whole, not cut to an ellipsis or to nothing by the pills beside it.
      EXPECT_TRUE(name->text().endsWith(name->fullText())) << code << ' ' << name->fullText().toStdString();
      // The text check catches an ellipsis; this one catches a label squeezed narrower than its
      // text. Both run in each language because the pills beside the name change their width with
      // the wording.
      EXPECT_GE(name->width(), name->fontMetrics().horizontalAdvance(name->fullText())) << code;
    }
    EXPECT_GE(names, 5) << code;
  }
}

TEST_F(StaffPagesTest, RolesAreMadeRenamedAndDeletedUnlessStaffHoldThem) {
  as(test::kOwner);
  go(QStringLiteral("/staff"));
  ASSERT_TRUE(wait(QStringLiteral("member_") + kCashierMember));
  staff()->setTab(StaffPage::Tab::Roles);
  ASSERT_TRUE(wait(QStringLiteral("role_") + kAccountantRole));
  staff()->newRole();
  QDialog* ask = dialog(QStringLiteral("askText"));
  ASSERT_TRUE(ask);
  ask->findChild<QLineEdit*>(QStringLiteral("field"))->setText(QStringLiteral("  مساعد  "));
  ask->findChild<QPushButton*>(QStringLiteral("save"))->click();
  ASSERT_TRUE(waitUntil([&] { return location(*app).startsWith(QStringLiteral("/staff/role/")); }));
  EXPECT_EQ(requests("POST", "/rest/v1/roles").back()["body"]["name"], "مساعد");
  // "/staff/role/" is 12 characters long, so mid(12) leaves the bare id of the role just created.
  // role() then waits until the page for that id has loaded.
  detail::RoleView* fresh = role(location(*app).mid(12));
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(fresh->renameButton()->isVisible());
  fresh->rename();
  QDialog* renameAsk = dialog(QStringLiteral("askText"));
  ASSERT_TRUE(renameAsk);
  EXPECT_EQ(renameAsk->findChild<QLineEdit*>(QStringLiteral("field"))->text(), "مساعد");
  renameAsk->findChild<QLineEdit*>(QStringLiteral("field"))->setText(QStringLiteral(" مساعد أول "));
  renameAsk->findChild<QPushButton*>(QStringLiteral("save"))->click();
  EXPECT_EQ(snack().toStdString(), t(QStringLiteral("saved")).toStdString());
  // The whole body is compared, not just the name, so a rename that also sent other columns of the
  // role would fail here.
  EXPECT_EQ(requests("PATCH", "/rest/v1/roles").back()["body"], Json::parse(R"({"name":"مساعد أول"})"));
  dismissSnack();

  // A role that a member holds is not deleted; one that nobody holds is.
  detail::RoleView* held = role(kSupervisorRole);
  ASSERT_TRUE(held);
  held->remove();
  // Confirming is not enough for this role: the server refuses the delete, and the page must stay
  // on the role with the reason shown instead of going back to the list.
  answer(QStringLiteral("deleteRole"), "yes");
  EXPECT_EQ(snack().toStdString(), t(QStringLiteral("err_role_in_use")).toStdString());
  EXPECT_TRUE(location(*app).endsWith(kSupervisorRole));
  dismissSnack();
  detail::RoleView* unused = role(kAccountantRole);
  ASSERT_TRUE(unused);
  unused->remove();
  // Answering no must leave the role in place and the page usable, which the second remove() on
  // the same view relies on. Only the yes leads back to the staff list.
  answer(QStringLiteral("deleteRole"), "no");
  EXPECT_TRUE(location(*app).endsWith(kAccountantRole));
  unused->remove();
  answer(QStringLiteral("deleteRole"), "yes");
  EXPECT_TRUE(landsOn(*app, QStringLiteral("/staff")));
  // Built-in roles offer neither.
  detail::RoleView* manager = role(kManagerRole);
  EXPECT_FALSE(manager->renameButton()->isVisible());
  EXPECT_FALSE(manager->deleteButton()->isVisible());
}

TEST_F(StaffPagesTest, AMembersChangesAreWrittenInOrderAndAFailureKeepsThemAll) {
  as(test::kOwner);
  detail::MemberView* view = member(kCashier2Member);
  ASSERT_TRUE(view);
  const auto& matrix = view->matrix();
  // Three changes of two kinds: one to the member's own record and two permission overrides. The
  // order in which they are made matters, because the writes are compared with it at the end.
  view->setInfo(QStringLiteral("is_active"), false);
  view->setOverride(rowOf(matrix, "reports.dashboard"), QStringLiteral("grant"), std::nullopt);
  view->setOverride(rowOf(matrix, "pos.offline"), QStringLiteral("deny"), std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return view->unsaved()->count() == 3; }));
  EXPECT_EQ(view->unsaved()->text(), t(QStringLiteral("unsaved_n"), {{QStringLiteral("n"), 3}}));
  EXPECT_TRUE(waitUntil(
      [&] { return view->row(QStringLiteral("reports.dashboard"))->parentWidget()->property("changed").toBool(); }));
  // The second write is refused: the first stays done, the run stops, all three stay pending.
  server->clearLog();
  // The scripted refusal answers one request only, so the second save below goes through without
  // the script being lifted. It hits the first override, which is the second write of the run.
  server->script(Json{{"procedure", "rest:member_permissions"},
                      {"error", {{"status", 403}, {"code", "42501"}, {"message", "denied"}}}});
  test::run(view->save());
  EXPECT_EQ(snack().toStdString(), t(QStringLiteral("err_forbidden")).toStdString());
  EXPECT_EQ(requests("PATCH", "/rest/v1/members").size(), 1u);
  // One POST and not two: after the refusal the second override is never sent. The count of three
  // below then includes the member change that did reach the server, since pending entries are
  // dropped only when the whole run succeeds.
  EXPECT_EQ(requests("POST", "/rest/v1/member_permissions").size(), 1u);
  EXPECT_EQ(view->edits().count(), 3);
  // Saved again: every entry is written once more, the member first, then in the order made.
  dismissSnack();
  server->clearLog();
  test::run(view->save());
  EXPECT_EQ(snack().toStdString(), t(QStringLiteral("changes_saved")).toStdString());
  std::vector<std::string> writes;
  // Keeps the table writes alone. Calls under /rest/v1/rpc/ are left out by path because they are
  // not GETs either, and rfind with position 0 tests for a prefix: it gives 0 only when the path
  // begins with it.
  for (const Json& r : server->requestLog())
    if (r.value("method", "") != "GET" && r.value("path", "").rfind("/rest/v1/rpc/", 0) != 0)
      writes.push_back(r.value("method", "") + " " + r.value("path", "") + " " + r["body"].dump());
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0], R"(PATCH /rest/v1/members {"is_active":false})");
  // The fragment spans neighbouring keys, so it relies on the logged body keeping its keys in the
  // order sent. The explicit null shows that an override without a limit still writes limit_value.
  EXPECT_NE(writes[1].find(R"("permission_key":"reports.dashboard","effect":"grant","limit_value":null)"),
            std::string::npos);
  EXPECT_NE(writes[2].find(R"("permission_key":"pos.offline","effect":"deny")"), std::string::npos);
  EXPECT_TRUE(waitUntil([&] { return view->edits().count() == 0 && !view->unsaved()->bar()->isVisible(); }));
  // After a successful save the edits take the written value as the saved state. Later changes are
  // measured against it, so the member now counts as inactive.
  EXPECT_FALSE(view->edits().saved().isActive);
}

TEST_F(StaffPagesTest, LeavingWithPendingChangesAsksFirst) {
  as(test::kOwner);
  detail::MemberView* view = member(kCashierMember);
  ASSERT_TRUE(view);
  // A null branch_id stands for all branches. It counts as a change only because this member is
  // saved with a branch of their own.
  view->setInfo(QStringLiteral("branch_id"), nullptr);
  ASSERT_TRUE(waitUntil([&] { return view->unsaved()->count() == 1; }));
  // The shell's navigation: Stay keeps the page and its change.
  go(QStringLiteral("/home"));
  answer(QStringLiteral("confirmDiscard"), "no");
  EXPECT_TRUE(location(*app).startsWith(QStringLiteral("/staff/member/")));
  // The same view pointer is used after Stay, so this also shows that the page was kept and not
  // built again with its change put back.
  EXPECT_EQ(view->edits().count(), 1);
  // Undo drops it; then leaving needs no question.
  view->unsaved()->undoButton()->click();
  EXPECT_EQ(view->edits().count(), 0);
  view->setInfo(QStringLiteral("branch_id"), nullptr);
  // The page's back arrow asks the same; Leave drops the change and goes.
  view->back();
  answer(QStringLiteral("confirmDiscard"), "yes");
  EXPECT_TRUE(landsOn(*app, QStringLiteral("/staff")));
  // With the log emptied before the last visit, the final check on PATCH requests covers just that
  // visit: Leave must throw the change away and not save it on the way out.
  server->clearLog();
  view = member(kCashierMember);
  view->setInfo(QStringLiteral("is_active"), false);
  go(QStringLiteral("/home"));
  answer(QStringLiteral("confirmDiscard"), "yes");
  EXPECT_TRUE(landsOn(*app, QStringLiteral("/home")));
  EXPECT_TRUE(requests("PATCH", "/rest/v1/members").empty());
}

TEST_F(StaffPagesTest, LeavingWhileSavingWaitsForTheSave) {
  as(test::kOwner);
  // Looks once and does not wait, unlike dialog(). That lets it state that no question is on
  // screen at this moment, where dialog() would sit through its whole wait before finding nothing.
  const auto visibleQuestion = [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String("confirmDiscard") && w->isVisible()) return true;
    return false;
  };
  detail::MemberView* view = member(kCashierMember);
  ASSERT_TRUE(view);
  // A save that goes through: leaving meanwhile asks nothing and goes once it is done.
  view->setInfo(QStringLiteral("is_active"), false);
  // The reply is held for 400 ms so that the save is surely still running when the navigation is
  // asked for. With a quick reply the page could be clean already and the wait for the save would
  // go untested.
  server->delayReply("rest:members", 400);
  view->unsaved()->saveButton()->click();
  ASSERT_TRUE(view->saving());
  go(QStringLiteral("/home"));
  // The location is read straight after the request to leave and must not have moved yet. The next
  // line then waits for the move, which comes once the reply has arrived.
  EXPECT_TRUE(location(*app).startsWith(QStringLiteral("/staff/member/")));
  EXPECT_TRUE(landsOn(*app, QStringLiteral("/home")));
  EXPECT_FALSE(visibleQuestion());
  EXPECT_EQ(requests("PATCH", "/rest/v1/members").size(), 1u);
  // A save that fails: the question comes after it, and Stay keeps the page and the change.
  view = member(kCashierMember);
  ASSERT_TRUE(view);
  // The first half saved this member as inactive, so true is now the value that differs. Setting
  // false again would leave nothing pending and nothing to save.
  view->setInfo(QStringLiteral("is_active"), true);
  server->script(Json{{"procedure", "rest:members"},
                      {"delay_ms", 300},
                      {"error", {{"status", 403}, {"code", "42501"}, {"message", "denied"}}}});
  view->unsaved()->saveButton()->click();
  view->back();
  // The refusal is still 300 ms away, so asking now would be too early: whether the change is lost
  // is not known until the save ends. answer() then waits for the question to appear after the
  // failure.
  EXPECT_FALSE(visibleQuestion());
  answer(QStringLiteral("confirmDiscard"), "no");
  EXPECT_TRUE(location(*app).startsWith(QStringLiteral("/staff/member/")));
  EXPECT_EQ(view->edits().count(), 1);
}

TEST_F(StaffPagesTest, ChoosingOnARowKeepsTheRowWhereItWas) {
  as(test::kOwner);
  detail::MemberView* view = member(kCashier2Member);
  ASSERT_TRUE(view);
  // A row far down the list, brought into the middle of the page and chosen with the mouse.
  const QString key = view->matrix().back().permissionKey;
  QScrollArea* page = nullptr;
  // Climbs from the row through its parents to the nearest scroll area, which is the page's. The
  // loop ends with null when there is none, and the assertion below catches that.
  for (QWidget* w = view->row(key); w && !page; w = w->parentWidget()) page = qobject_cast<QScrollArea*>(w);
  ASSERT_TRUE(page);
  // Once the roles and branches have come the page is built for good.
  ASSERT_TRUE(waitUntil([&] {
    return view->findChild<QComboBox*>(QStringLiteral("role"))->count() > 0 &&
           view->findChild<QComboBox*>(QStringLiteral("branch"))->count() > 1 &&
           page->verticalScrollBar()->maximum() > page->viewport()->height();
  }));
  QWidget* row = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    // The row is fetched and the scroll position set on every poll, since the layout may still be
    // settling. The target is the row's top less half the viewport: a row at 2000 in a viewport of
    // 600 gives 1700. The scroll bar cuts a value beyond its range down to the maximum.
    row = view->row(key);
    page->verticalScrollBar()->setValue(row->mapTo(page->widget(), QPoint()).y() - page->viewport()->height() / 2);
    return page->verticalScrollBar()->value() > page->viewport()->height();
  }));
  const int scrolled = page->verticalScrollBar()->value();
  auto* allow = row->findChild<QPushButton*>(QStringLiteral("ov_grant"));
  ASSERT_TRUE(allow && allow->isEnabled());
  QTest::mouseClick(allow, Qt::LeftButton);
  // A different pointer for the same key proves that the row was rebuilt, which is when the page
  // could jump. The old pointer is only compared, never followed, because its widget may be gone.
  // The short wait after it lets a late scroll show itself.
  ASSERT_TRUE(waitUntil([&] { return view->unsaved()->count() == 1 && view->row(key) != row; }));
  QTest::qWait(50);
  EXPECT_EQ(page->verticalScrollBar()->value(), scrolled);
  // Only the page's own widgets came back: no drop-down list opened over it by the rebuild.
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_FALSE(w->isVisible() && w->windowType() == Qt::Popup) << w->metaObject()->className();
}

TEST_F(StaffPagesTest, WhatEachViewerMayChangeOnScreen) {
  // One viewer looking at one member. choices covers the role and branch boxes, rows the override
  // buttons, and notice is the message key and not its translation, empty when no notice is due.
  struct Case {
    const test::Account* viewer;
    QString member;
    bool activeSwitch, choices, rows;
    QString notice;
  };
  // The cases are grouped by viewer, so the loop signs out and in only when the viewer changes.
  // The co-owner's case shows that the three permissions are separate: role and branch can be
  // changed while the active switch and the rows cannot.
  const Case cases[] = {
      {&test::kOwner, kCashierMember, true, true, true, QString()},
      {&test::kOwner, kOwnerMember, false, false, false, QStringLiteral("owner_note")},  // the owner's note comes first
      {&test::kOwner, kCoOwnerMember, false, true, false, QStringLiteral("owner_note")},
      {&test::kSupervisor, kCashierMember, true, true, true, QString()},
      {&test::kSupervisor, kSupervisorMember, false, false, false, QStringLiteral("self_note")},
      {&test::kSupervisor, kOwnerMember, false, false, false, QStringLiteral("owner_note")},
  };
  const test::Account* signedInAs = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member.toStdString() + " by " + c.viewer->email);
    if (signedInAs != c.viewer) {
      if (signedInAs) test::run(app->read(apiProvider).signOut());
      as(*c.viewer);
      signedInAs = c.viewer;
    }
    detail::MemberView* view = member(c.member);
    ASSERT_TRUE(view);
    // isVisibleTo asks whether the switch would show whenever the view does, so the result does
    // not depend on the state of the windows around it.
    EXPECT_EQ(view->activeSwitch()->isVisibleTo(view), c.activeSwitch);
    EXPECT_EQ(view->roleBox()->isEnabled(), c.choices);
    EXPECT_EQ(view->branchBox()->isEnabled(), c.choices);
    // The button read here is the deny one. Allowing also depends on what the viewer holds, and a
    // supervisor lacks reports.dashboard, so the grant button would be disabled even on a row they
    // may change.
    auto* allow = view->row(QStringLiteral("reports.dashboard"))->findChild<QPushButton*>(QStringLiteral("ov_deny"));
    EXPECT_EQ(allow->isEnabled(), c.rows);
    EXPECT_EQ(view->notice().toStdString(), c.notice.toStdString());
    go(QStringLiteral("/staff"));
  }
}

TEST_F(StaffPagesTest, ASupervisorGivesNoMoreThanTheirOwnLimit) {
  as(test::kSupervisor);
  detail::MemberView* view = member(kCashierMember);
  ASSERT_TRUE(view);
  const MemberPermission& price = rowOf(view->matrix(), "pos.edit_price");
  // A permission the supervisor lacks cannot be allowed; withholding it can.
  QWidget* dashboard = view->row(QStringLiteral("reports.dashboard"));
  EXPECT_FALSE(dashboard->findChild<QPushButton*>(QStringLiteral("ov_grant"))->isEnabled());
  EXPECT_TRUE(dashboard->findChild<QPushButton*>(QStringLiteral("ov_deny"))->isEnabled());
  // Allowing the price change carries the supervisor's own 15 %, never "no limit".
  view->row(QStringLiteral("pos.edit_price"))->findChild<QPushButton*>(QStringLiteral("ov_grant"))->click();
  ASSERT_TRUE(waitUntil([&] { return view->edits().count() == 1; }));
  // The limit is part of the pending edit as soon as the button is clicked, before any field is
  // touched. An edit without one would let the supervisor hand out more than they have.
  EXPECT_EQ(*view->edits().pending(price.permissionKey), (OverrideEdit{QStringLiteral("grant"), 15.0}));
  LimitField* limit = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    return (limit = dynamic_cast<LimitField*>(
                view->row(QStringLiteral("pos.edit_price"))->findChild<QWidget*>(QStringLiteral("limitField"))));
  }));
  // Two ways past the supervisor's 15: 20 is above it, and an empty field would mean no limit at
  // all. Both are turned back to 15 in the field, and the pending edit is unchanged as well.
  for (const char* refused : {"20", ""}) {
    limit->edit()->setText(QString::fromLatin1(refused));
    limit->commit();
    EXPECT_EQ(limit->edit()->text(), "15") << refused;
  }
  EXPECT_EQ(view->edits().pending(price.permissionKey)->limit, 15.0);
  // 12.5 lies below the supervisor's 15 and is kept, fraction included. The pointer to the field
  // is not used after this commit.
  limit->edit()->setText(QStringLiteral("12.5"));
  limit->commit();  // the row is made anew for the new pending change
  ASSERT_TRUE(waitUntil([&] { return view->edits().pending(price.permissionKey)->limit == 12.5; }));
  test::run(view->save());
  EXPECT_EQ(snack().toStdString(), t(QStringLiteral("changes_saved")).toStdString());

  // On a role: the supervisor's own is read-only; on the cashier's, what they lack cannot be given.
  detail::RoleView* own = role(kSupervisorRole);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->notice(), "self_note");
  EXPECT_FALSE(
      own->row(QStringLiteral("staff.manage"))->findChild<QAbstractButton*>(QStringLiteral("switch"))->isEnabled());
  detail::RoleView* cashier = role(kCashierRole);
  ASSERT_TRUE(cashier);
  QWidget* credit = cashier->row(QStringLiteral("reports.dashboard"));
  EXPECT_TRUE(credit->findChild<QLabel*>(QStringLiteral("cantGrant")));
  EXPECT_FALSE(credit->findChild<QAbstractButton*>(QStringLiteral("switch"))->isEnabled());
  // Switching on the price change gives 15 %, and the limit field holds there.
  const RolePermission& rolePrice = rowOf(cashier->matrix(), "pos.edit_price");
  cashier->row(QStringLiteral("pos.edit_price"))->findChild<QAbstractButton*>(QStringLiteral("switch"))->click();
  ASSERT_TRUE(waitUntil([&] { return cashier->edits().count() == 1; }));
  // On a role the edit is a grant with its limit and not an override, but the rule is the same:
  // switching on starts from the viewer's own 15.
  EXPECT_EQ(*cashier->edits().pending(rolePrice.permissionKey), (GrantEdit{true, 15.0}));
  // Withdrawing a permission the role has is always open, and restoring it leaves nothing pending.
  QAbstractButton* sell =
      cashier->row(QStringLiteral("pos.sell"))->findChild<QAbstractButton*>(QStringLiteral("switch"));
  sell->click();
  // The first click causes the row to be made anew, so the switch is looked up on each use. The
  // sell pointer above is good for that one click only.
  const auto sellSwitch = [&] {
    return cashier->row(QStringLiteral("pos.sell"))->findChild<QAbstractButton*>(QStringLiteral("switch"));
  };
  ASSERT_TRUE(waitUntil([&] { return cashier->edits().count() == 2 && !sellSwitch()->isChecked(); }));
  EXPECT_TRUE(sellSwitch()->isEnabled());
  sellSwitch()->click();
  // The count goes from 2 back to 1: a switch returned to its saved state removes its entry
  // instead of leaving one that changes nothing. What remains is the price change.
  ASSERT_TRUE(waitUntil([&] { return cashier->edits().count() == 1; }));
  server->clearLog();
  test::run(cashier->save());
  EXPECT_EQ(
      requests("POST", "/rest/v1/role_permissions").back()["body"],
      Json::parse(
          R"({"role_id":"e0000001-0000-4000-8000-000000000003","permission_key":"pos.edit_price","limit_value":15.0})"));
  EXPECT_TRUE(waitUntil([&] { return cashier->edits().count() == 0; }));

  // A saved grant switched off and on again comes back with its own limit, not the viewer's.
  const auto priceRow = [&] { return cashier->row(QStringLiteral("pos.edit_price")); };
  LimitField* roleLimit = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    return priceRow() && (roleLimit = dynamic_cast<LimitField*>(priceRow()->findChild<QWidget*>(QStringLiteral("limitField"))));
  }));
  // 10 is chosen to differ from the viewer's 15, so that the steps below can tell the role's saved
  // limit from the viewer's own.
  roleLimit->edit()->setText(QStringLiteral("10"));
  roleLimit->commit();
  ASSERT_TRUE(waitUntil([&] { return cashier->edits().count() == 1; }));
  test::run(cashier->save());
  const auto priceSwitch = [&] { return priceRow()->findChild<QAbstractButton*>(QStringLiteral("switch")); };
  // An empty edit list alone is too early a sign. The matrix must hold the saved 10 before the
  // switch is used, or turning it back on would be measured against the earlier value.
  ASSERT_TRUE(waitUntil([&] {
    return cashier->edits().count() == 0 && rowOf(cashier->matrix(), "pos.edit_price").limitValue == 10.0 &&
           priceSwitch()->isEnabled();
  }));
  priceSwitch()->click();
  ASSERT_TRUE(waitUntil([&] { return cashier->edits().count() == 1 && !priceSwitch()->isChecked(); }));
  priceSwitch()->click();
  // Nothing pending means the grant came back equal to the saved one, at 10. Had it taken the
  // viewer's 15, one edit would remain and the wait would fail.
  EXPECT_TRUE(waitUntil([&] { return cashier->edits().count() == 0; }));
}

// Walks through the staff screens in both languages to take pictures. The fixed waits give layout
// and repainting time to settle, as there is no single condition to wait for before a picture.
TEST_F(StaffPagesTest, Screenshots) {
  as(test::kOwner);
  go(QStringLiteral("/staff"));
  ASSERT_TRUE(wait(QStringLiteral("member_") + kCashier2Member));
  QTest::qWait(200);
  grab(QStringLiteral("staff_members_ar.png"));
  staff()->setTab(StaffPage::Tab::Roles);
  ASSERT_TRUE(wait(QStringLiteral("role_") + kManagerRole));
  QTest::qWait(200);
  grab(QStringLiteral("staff_roles_ar.png"));
  language("en");
  QTest::qWait(200);
  grab(QStringLiteral("staff_roles_en.png"));
  staff()->setTab(StaffPage::Tab::Members);
  QTest::qWait(200);
  grab(QStringLiteral("staff_members_en.png"));
  staff()->addStaff();
  QDialog* add = dialog(QStringLiteral("addStaff"));
  ASSERT_TRUE(add);
  QTest::qWait(200);
  // The dialog is a window of its own, so it is grabbed by itself and not with the fixture's grab.
  // Without an artifacts directory the picture is skipped and the steps still run.
  if (!test::artifactsDir().isEmpty())
    add->grab().save(QDir(test::artifactsDir()).filePath(QStringLiteral("add_staff_en.png")));
  add->reject();
  detail::MemberView* view = member(kCashier2Member);
  ASSERT_TRUE(view);
  // Two changes are left pending on purpose, so the member pictures show the page with unsaved
  // work.
  view->setOverride(rowOf(view->matrix(), "reports.dashboard"), QStringLiteral("grant"), std::nullopt);
  view->setInfo(QStringLiteral("is_active"), false);
  QTest::qWait(400);
  grab(QStringLiteral("member_en.png"));
  language("ar");
  QTest::qWait(400);
  grab(QStringLiteral("member_ar.png"));
  // Drops the pending changes before moving on. Otherwise going to the role page would raise the
  // confirmDiscard question, which nothing here answers.
  view->undo();
  QApplication::processEvents();
  detail::RoleView* manager = role(kManagerRole);
  ASSERT_TRUE(manager);
  QTest::qWait(300);
  grab(QStringLiteral("role_ar.png"));
  language("en");
  QTest::qWait(300);
  grab(QStringLiteral("role_en.png"));
  staff();
  go(QStringLiteral("/staff"));
  staff()->addStaff();
  add = dialog(QStringLiteral("addStaff"));
  ASSERT_TRUE(add);
  // The language is changed while the dialog is open, so the Arabic picture shows an open dialog
  // following the change and not one built in that language.
  language("ar");
  QTest::qWait(200);
  if (!test::artifactsDir().isEmpty())
    add->grab().save(QDir(test::artifactsDir()).filePath(QStringLiteral("add_staff_ar.png")));
  add->reject();
}

}  // namespace
}  // namespace dm
