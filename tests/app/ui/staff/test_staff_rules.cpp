// The staff screens' rules without a window: pending member and role changes, the effective
// permission of a member's row, what a viewer may give, the add-staff dialog's choices and the
// temporary password.

#include "../widgets/theme_fixture.h"

#include "ui/staff/member_page.h"
#include "ui/staff/role_page.h"
#include "ui/staff/staff_edits.h"
#include "ui/staff/staff_page.h"
#include "ui/widgets/permission_groups.h"

#include <cmath>
#include <map>

namespace dm {
namespace {

using StaffRules = test::ThemeTest;

// Builds a saved permission row in which the role's grant and the member's own exception are set
// independently. An empty effect means the member has no exception, so the role decides. The key
// is always the same, so a test that needs several distinct rows must overwrite permissionKey.
MemberPermission memberRow(bool roleGranted, std::optional<double> roleLimit, std::optional<QString> effect,
                           std::optional<double> limit) {
  MemberPermission r;
  r.permissionKey = QStringLiteral("pos.edit_price");
  r.groupKey = QStringLiteral("sales");
  r.limitKind = QStringLiteral("percent");
  r.roleGranted = roleGranted;
  r.roleLimit = roleLimit;
  r.overrideEffect = std::move(effect);
  r.overrideLimit = limit;
  return r;
}

const QString kGrant = QStringLiteral("grant");
const QString kDeny = QStringLiteral("deny");

TEST_F(StaffRules, EffectivePermissionOfAMemberRow) {
  struct Case {
    MemberPermission row;
    // Empty means nothing is pending. That differs from an edit whose effect is empty, which is a
    // pending removal of the saved exception: in the last case it uncovers the role's 10 under the
    // saved 5.
    std::optional<OverrideEdit> pending;
    bool granted;
    // An empty limit stands for "unlimited" on a granted row and also accompanies a refusal, so it
    // says nothing without the granted flag. That is why both are checked.
    std::optional<double> limit;
  };
  const Case cases[] = {
      // A grant without a limit is unlimited even where the role says 5.
      {memberRow(true, 5.0, kGrant, std::nullopt), std::nullopt, true, std::nullopt},
      {memberRow(true, 10.0, kDeny, std::nullopt), std::nullopt, false, std::nullopt},
      {memberRow(true, 10.0, std::nullopt, std::nullopt), std::nullopt, true, 10.0},
      {memberRow(false, std::nullopt, std::nullopt, std::nullopt), std::nullopt, false, std::nullopt},
      // The pending exception wins over the saved one.
      {memberRow(true, 10.0, kDeny, std::nullopt), OverrideEdit{kGrant, 8.0}, true, 8.0},
      {memberRow(true, 10.0, kGrant, 5.0), OverrideEdit{std::nullopt, std::nullopt}, true, 10.0},
  };
  for (const Case& c : cases) {
    // The pending edit goes in by pointer, and null makes effectiveOf fall back to the saved
    // exception and then to the role.
    const EffectivePermission e = effectiveOf(c.row, c.pending ? &*c.pending : nullptr);
    EXPECT_EQ(e.granted, c.granted);
    EXPECT_EQ(e.limit, c.limit);
  }
}

// MemberEdits compares each new value with the saved one and drops the entry when they match, so
// count() is the number of real differences and not the number of calls.
TEST_F(StaffRules, MemberEditsExistOnlyWhileTheyDifferAndKeepTheirOrder) {
  StaffMember m;
  m.memberId = QStringLiteral("m1");
  m.roleId = QStringLiteral("cashier");
  m.branchId = QStringLiteral("b1");
  m.isActive = true;
  MemberEdits edits(m);
  const MemberPermission saved5 = memberRow(true, 10.0, kGrant, 5.0);
  MemberPermission credit = memberRow(false, std::nullopt, std::nullopt, std::nullopt);
  credit.permissionKey = QStringLiteral("customers.credit");
  MemberPermission denied = memberRow(true, std::nullopt, kDeny, std::nullopt);
  denied.permissionKey = QStringLiteral("pos.offline");

  edits.setOverride(saved5, kGrant, 5.0);  // the saved exception again: nothing pending
  EXPECT_EQ(edits.count(), 0);
  edits.setOverride(saved5, kGrant, 8.0);
  edits.setOverride(credit, kGrant, std::nullopt);
  edits.setOverride(denied, std::nullopt, std::nullopt);  // As role over a saved "deny": a deletion
  edits.setOverride(saved5, kGrant, std::nullopt);        // changed again, keeps its place
  // Four calls after the first left three entries on three keys: the second edit of pos.edit_price
  // replaced its value in place, so it still comes first.
  ASSERT_EQ(edits.overrides().size(), 3);
  EXPECT_EQ(edits.overrides().entries()[0].first, "pos.edit_price");
  EXPECT_EQ(edits.overrides().entries()[0].second, (OverrideEdit{kGrant, std::nullopt}));
  EXPECT_EQ(edits.overrides().entries()[2].second, (OverrideEdit{std::nullopt, std::nullopt}));
  // A deny carries no limit.
  edits.setOverride(credit, kDeny, 20.0);
  EXPECT_EQ(*edits.pending(QStringLiteral("customers.credit")), (OverrideEdit{kDeny, std::nullopt}));

  edits.setInfo(QStringLiteral("role_id"), "manager");
  edits.setInfo(QStringLiteral("is_active"), false);
  // Null is a value to be sent, not the absence of a change: it appears in memberChanges() as
  // branch_id null, and branchId() then reads as empty.
  edits.setInfo(QStringLiteral("branch_id"), nullptr);
  EXPECT_EQ(edits.memberChanges(), Json::parse(R"({"role_id":"manager","is_active":false,"branch_id":null})"));
  EXPECT_EQ(edits.roleId(), "manager");
  EXPECT_EQ(edits.branchId(), std::nullopt);
  edits.setInfo(QStringLiteral("role_id"), "cashier");  // the saved role picked again
  edits.setInfo(QStringLiteral("branch_id"), "b1");
  EXPECT_EQ(edits.memberChanges(), Json::parse(R"({"is_active":false})"));
  // Three exceptions and is_active. The role and the branch no longer count since they are back at
  // their saved values.
  EXPECT_EQ(edits.count(), 4);
  // Undo drops exceptions and member fields together, so active() reads the saved true again.
  edits.undo();
  EXPECT_EQ(edits.count(), 0);
  EXPECT_TRUE(edits.active());
}

// The same rule for a role: an edit is kept only while grant and limit, taken together, differ
// from the saved pair. The limit is cleared before that comparison when the grant is off.
TEST_F(StaffRules, RoleEditsFollowTheSavedGrant) {
  RolePermission r;
  r.permissionKey = QStringLiteral("pos.edit_price");
  r.granted = true;
  r.limitValue = 10.0;
  RoleEdits edits;
  edits.set(r, true, 12.0);
  EXPECT_EQ(*edits.pending(r.permissionKey), (GrantEdit{true, 12.0}));
  edits.set(r, true, 10.0);  // back to saved
  EXPECT_EQ(edits.count(), 0);
  edits.set(r, false, 10.0);  // off: no limit kept
  EXPECT_EQ(*edits.pending(r.permissionKey), (GrantEdit{false, std::nullopt}));
  EXPECT_EQ(edits.shown(r), (GrantEdit{false, std::nullopt}));
  // Edits are kept by permission key, so the copy needs its own key to stand beside the first
  // row's pending edit.
  RolePermission off = r;
  off.permissionKey = QStringLiteral("customers.credit");
  off.granted = false;
  off.limitValue.reset();
  edits.set(off, true, std::nullopt);
  edits.set(off, false, 7.0);  // switched off again: nothing pending, whatever limit came along
  // The one left is pos.edit_price switched off. The 7.0 was dropped with the grant, which made
  // the second row equal to its saved state.
  EXPECT_EQ(edits.count(), 1);
}

TEST_F(StaffRules, WhatAViewerMayGiveAndChange) {
  StoreContext supervisor;
  supervisor.roleId = QStringLiteral("sup");
  supervisor.permissions.insert(QStringLiteral("pos.edit_price"), 15.0);
  supervisor.permissions.insert(QStringLiteral("staff.manage"), std::nullopt);
  // A copy, so the role id and the permissions stay the same and the owner flag alone accounts for
  // every difference between the two viewers below.
  StoreContext owner = supervisor;
  owner.isOwner = true;
  EXPECT_EQ(viewerCeiling(supervisor, QStringLiteral("pos.edit_price")), 15.0);
  // An empty ceiling means no upper bound. The supervisor gets it from a permission held without a
  // limit, the owner gets it even where the stored limit is 15.
  EXPECT_EQ(viewerCeiling(supervisor, QStringLiteral("staff.manage")), std::nullopt);
  EXPECT_EQ(viewerCeiling(owner, QStringLiteral("pos.edit_price")), std::nullopt);
  // A new grant carries the saved or the role's limit, held to the viewer's; none gives theirs.
  EXPECT_EQ(grantLimit(50.0, 15.0), 15.0);
  EXPECT_EQ(grantLimit(10.0, 15.0), 10.0);
  EXPECT_EQ(grantLimit(std::nullopt, 15.0), 15.0);
  EXPECT_EQ(grantLimit(std::nullopt, std::nullopt), std::nullopt);
  // What the limit field commits: a supervisor at 15 sets neither 20 nor "no limit".
  struct Case {
    const char* typed;
    std::optional<double> ceiling;
    // Two levels: the outer optional is empty when the text is refused, the inner one is empty
    // when the text is accepted as "no limit". An empty field gives the second without a ceiling
    // and the first under a ceiling of 15.
    std::optional<std::optional<double>> result;
  };
  // Both ends of 0 to 100 are accepted, surrounding spaces are ignored and Arabic digits with
  // their decimal sign read like Latin ones. "1e2" is refused although it would equal 100.
  const Case cases[] = {{"12.5", std::nullopt, std::optional<double>(12.5)},
                        {"١٢٫٥", std::nullopt, std::optional<double>(12.5)},
                        {" 0 ", std::nullopt, std::optional<double>(0)},
                        {"100", std::nullopt, std::optional<double>(100)},
                        {"", std::nullopt, std::optional<double>()},
                        {"101", std::nullopt, std::nullopt},
                        {"-1", std::nullopt, std::nullopt},
                        {"abc", std::nullopt, std::nullopt},
                        {"1e2", std::nullopt, std::nullopt},
                        {"15", 15.0, std::optional<double>(15)},
                        {"20", 15.0, std::nullopt},
                        {"", 15.0, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(readLimit(QString::fromUtf8(c.typed), c.ceiling), c.result) << c.typed;

  // Its id equals the viewers' roleId, which makes it the role they hold themselves. Only an owner
  // may edit that one, and the owner role is closed even to an owner.
  RoleInfo own{QStringLiteral("sup"), std::nullopt, QStringLiteral("المشرف"), false};
  RoleInfo ownerRole{QStringLiteral("o"), QStringLiteral("owner"), QStringLiteral("المالك"), true};
  EXPECT_FALSE(roleEditable(own, supervisor));
  EXPECT_TRUE(roleEditable(own, owner));
  EXPECT_FALSE(roleEditable(ownerRole, owner));

  // The first four fields are inputs, the last two the expected access. A running save disables
  // the choices but leaves the member editable, as the first two rows show.
  struct MemberCase {
    bool canManage, isOwner, isSelf, saving;
    bool editable, choices;
  };
  const MemberCase members[] = {{true, false, false, false, true, true},
                                {true, false, false, true, true, false},
                                {true, true, false, false, false, true},  // an owner member: role and branch only
                                {false, false, true, false, false, false},
                                {false, false, false, false, false, false}};
  for (const MemberCase& c : members) {
    StaffMember m;
    m.canManage = c.canManage;
    m.isOwner = c.isOwner;
    m.isSelf = c.isSelf;
    const MemberAccess a = MemberAccess::of(m, c.saving);
    EXPECT_EQ(a.editable, c.editable);
    EXPECT_EQ(a.choicesEnabled, c.choices);
  }
}

TEST_F(StaffRules, AddStaffChoicesAndLines) {
  const std::vector<RoleInfo> roles{{QStringLiteral("o"), QStringLiteral("owner"), QStringLiteral("o"), true},
                                    {QStringLiteral("m"), QStringLiteral("manager"), QStringLiteral("m"), false},
                                    {QStringLiteral("c"), QStringLiteral("cashier"), QStringLiteral("c"), false},
                                    {QStringLiteral("x"), std::nullopt, QStringLiteral("x"), false}};
  EXPECT_EQ(offeredRoles(roles, false).size(), 3u);
  EXPECT_EQ(offeredRoles(roles, true).size(), 4u);
  // The cashier role is found by its key, not by its position: it is second of the three offered.
  // Without one the first role in the list is taken, even one that has no key.
  EXPECT_EQ(defaultRole(offeredRoles(roles, false)), QStringLiteral("c"));
  EXPECT_EQ(defaultRole({roles[3], roles[1]}), QStringLiteral("x"));
  EXPECT_EQ(defaultRole({}), std::nullopt);
  // The owner role is normally left out for this viewer, but a member who already holds it must
  // still find the current role among the choices.
  EXPECT_EQ(memberRoleChoices(roles, false, QStringLiteral("o")).size(), 4u);  // the member's own owner role
  EXPECT_EQ(memberRoleChoices(roles, false, QStringLiteral("c")).size(), 3u);

  applyLanguage(QStringLiteral("en"));
  StaffMember m;
  m.isActive = true;
  EXPECT_EQ(memberLine(m), t(QStringLiteral("all_branches")));
  m.email = QStringLiteral("a@b.co");
  m.branchName = QStringLiteral("فرع العليا");
  // The Unicode isolates keep each part's direction to itself: left-to-right for the address,
  // taken from the first strong letter for the branch. Without them an Arabic name could reorder
  // the separator and its neighbours on screen.
  EXPECT_EQ(memberLine(m), QChar(0x2066) + QStringLiteral("a@b.co") + QChar(0x2069) + QStringLiteral(" · ") +
                               QChar(0x2068) + QStringLiteral("فرع العليا") + QChar(0x2069));
  StaffMember off = m;
  off.isActive = false;
  EXPECT_EQ(activeCount({m, m, off, m}), 3);
  // The length counts after trimming: " a " has three characters but only one letter, and two are
  // the least accepted.
  EXPECT_EQ(staffNameProblem(QStringLiteral(" a ")), QStringLiteral("required"));
  EXPECT_EQ(staffNameProblem(QStringLiteral("ab")), std::nullopt);
}

TEST_F(StaffRules, TemporaryPasswordsAreUniformOverTheAlphabet) {
  const QString alphabet = QString::fromLatin1(kPasswordAlphabet);
  // chiSquare below divides by the same 55, and its bounds assume 54 degrees of freedom, so a
  // change to the alphabet must change those as well.
  ASSERT_EQ(alphabet.size(), 55);
  for (const char c : {'0', '1', 'I', 'O', 'i', 'l', 'o'}) EXPECT_FALSE(alphabet.contains(QLatin1Char(c)));
  constexpr int kPasswords = 10000;
  std::map<QChar, int> seen;
  // Counts per position, because a bias at one place could be evened out by the others in the
  // overall count.
  std::map<int, std::map<QChar, int>> byPlace;
  QSet<QString> distinct;
  for (int n = 0; n < kPasswords; ++n) {
    const QString pw = generatePassword();
    ASSERT_EQ(pw.size(), 10);
    distinct.insert(pw);
    for (int i = 0; i < pw.size(); ++i) {
      ASSERT_TRUE(alphabet.contains(pw[i])) << pw.toStdString();
      ++seen[pw[i]];
      ++byPlace[i][pw[i]];
    }
  }
  // With 55^10, about 2.5e17, possible passwords, two equal ones among 10,000 have a chance of
  // roughly 2 in 10 billion, so a repeat points to the generator and not to bad luck.
  EXPECT_EQ(distinct.size(), kPasswords);
  // Every character about as often as every other: a chi-square test over all 100,000 draws
  // (54 degrees of freedom; 99.9 % of fair samples stay below 93), and each place on its own.
  const auto chiSquare = [&](const std::map<QChar, int>& counts, int draws) {
    // About 1818 per character over all draws, and about 182 at a single place.
    const double expected = double(draws) / 55;
    double chi = 0;
    // Walks the alphabet and not the counts, so that a character never drawn still adds its full
    // expected value. At a single place that is about 182, enough to break the bound of 110 alone.
    for (const QChar c : alphabet) {
      const auto it = counts.find(c);
      const double o = it == counts.end() ? 0 : it->second;
      chi += (o - expected) * (o - expected) / expected;
    }
    return chi;
  };
  EXPECT_LT(chiSquare(seen, kPasswords * 10), 93.0);
  // The bound is looser than 93 because ten places are tested: at 93 each, up to about one fair
  // run in a hundred would fail.
  for (const auto& [place, counts] : byPlace) EXPECT_LT(chiSquare(counts, kPasswords), 110.0) << place;
}

// groupedRows takes the group key of each row and returns each group with the indexes of its rows,
// in ascending order. Sales comes before store although store appears first in the input, and the
// unknown "zzz" is left out.
TEST_F(StaffRules, PermissionGroupsComeInTheirOwnOrder) {
  const std::vector<QString> rows{QStringLiteral("store"), QStringLiteral("sales"), QStringLiteral("zzz"),
                                  QStringLiteral("store"), QStringLiteral("sales")};
  const auto groups = groupedRows(rows);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].first, "sales");
  EXPECT_EQ(groups[0].second, (std::vector<int>{1, 4}));
  EXPECT_EQ(groups[1].first, "store");
  EXPECT_EQ(groups[1].second, (std::vector<int>{0, 3}));
  // Seven groups are known but only two came back above: a group without rows is not returned.
  EXPECT_EQ(permissionGroupKeys().size(), 7u);
}

}  // namespace
}  // namespace dm
