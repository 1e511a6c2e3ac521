// The shell's rules without a window: which destinations a member gets, which one a location
// marks, the account menu's entries and the short labels.

#include <gtest/gtest.h>

#include "core/l10n.h"
#include "core/theme.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/shell_nav.h"
#include "ui/widgets/bidi.h"

#include <QTextLayout>

namespace dm {
namespace {

using detail::accountMenuEntries;
using detail::itemsFor;
using detail::selectedIndex;

StoreContext member(std::initializer_list<const char*> permissions, bool owner = false) {
  StoreContext c;
  c.tenantId = QStringLiteral("t1");
  c.name = QStringLiteral("متجر الاختبار");
  c.memberName = QStringLiteral("نورة");
  c.roleName = QStringLiteral("دور خاص");
  c.isOwner = owner;
  for (const char* p : permissions) c.permissions.insert(QString::fromLatin1(p), std::nullopt);
  return c;
}

QStringList routes(const std::vector<NavItem>& items) {
  QStringList out;
  for (const NavItem& i : items) out << i.route;
  return out;
}

TEST(ShellNav, DestinationsFollowPermissionsInTableOrder) {
  struct Case {
    const char* name;
    std::optional<StoreContext> context;
    bool platformOperator;
    QStringList expected;
  };
  StoreContext denied = member({"pos.sell", "staff.manage"});
  denied.permissions.remove(QStringLiteral("staff.manage"));
  denied.deniedPermissions.insert(QStringLiteral("staff.manage"));
  const Case cases[] = {
      {"no store, no operator", std::nullopt, false, {}},
      {"operator without a store", std::nullopt, true, {"/platform"}},
      {"seller only", member({"pos.sell"}), false, {"/home", "/pos"}},
      {"adjusting stock opens products", member({"inventory.adjust"}), false, {"/home", "/products"}},
      {"counting is stock work", member({"inventory.count"}), false, {"/home", "/inventory"}},
      {"transfers are stock work", member({"inventory.transfer"}), false, {"/home", "/inventory"}},
      {"linking WhatsApp", member({"whatsapp.link"}), false, {"/home", "/whatsapp"}},
      {"branches open settings", member({"branches.manage"}), false, {"/home", "/settings"}},
      {"reports and review", member({"invoices.review", "reports.dashboard"}), false, {"/home", "/reports", "/review"}},
      {"owner flag alone gives the activity log", member({}, true), false, {"/home", "/activity"}},
      {"a right whose value is false is not held", denied, false, {"/home", "/pos"}},
      {"everything, operator last",
       member({"pos.sell", "invoices.view", "products.manage", "purchases.manage", "customers.view", "whatsapp.chat",
               "staff.manage", "reports.dashboard", "invoices.review", "settings.manage"},
              true),
       true,
       {"/home", "/pos", "/invoices", "/products", "/inventory", "/customers", "/whatsapp", "/staff", "/reports",
        "/review", "/activity", "/settings", "/platform"}},
  };
  for (const Case& k : cases) EXPECT_EQ(routes(itemsFor(k.context, k.platformOperator)), k.expected) << k.name;
}

TEST(ShellNav, LocationMarksItsDestinationOrItsParent) {
  const auto items = itemsFor(member({"pos.sell", "products.manage", "staff.manage"}), false);
  EXPECT_EQ(selectedIndex(items, QStringLiteral("/home")), 0);
  EXPECT_EQ(selectedIndex(items, QStringLiteral("/products")), 2);
  EXPECT_EQ(selectedIndex(items, QStringLiteral("/products/42")), 2);
  EXPECT_EQ(selectedIndex(items, QStringLiteral("/productsx")), -1);
  EXPECT_EQ(selectedIndex(items, QStringLiteral("/staff/member/7")), 3);
  EXPECT_EQ(selectedIndex(items, QStringLiteral("/zatca")), -1);
}

TEST(ShellNav, ShortLabelsAndCutNames) {
  const L10n ar(true), en(false);
  EXPECT_EQ(detail::shortLabel(QStringLiteral("nav_staff"), ar.t(QStringLiteral("nav_staff"))), QStringLiteral("الموظفون"));
  EXPECT_EQ(detail::shortLabel(QStringLiteral("nav_staff"), en.t(QStringLiteral("nav_staff"))),
            QStringLiteral("Staff & permissions"));
  // Only the staff label is shortened, and only at a " و" after the first character.
  EXPECT_EQ(detail::shortLabel(QStringLiteral("nav_products"), ar.t(QStringLiteral("nav_products"))),
            ar.t(QStringLiteral("nav_products")));
  EXPECT_EQ(detail::shortLabel(QStringLiteral("nav_staff"), QStringLiteral(" وحدة")), QStringLiteral(" وحدة"));

  EXPECT_EQ(detail::firstGraphemes(QStringLiteral("Abdulrahman1"), 10), QStringLiteral("Abdulrahma…"));
  EXPECT_EQ(detail::firstGraphemes(QStringLiteral("Abdulrahma"), 10), QStringLiteral("Abdulrahma"));
  // A letter with its mark counts once.
  const QString marked = QStringLiteral("مُحَمَّد عبدالله");
  EXPECT_TRUE(detail::firstGraphemes(marked, 4).startsWith(QStringLiteral("مُحَمَّد")));
}

TEST(ShellNav, StoreHeaderNames) {
  const L10n ar(true), en(false);
  StoreContext c = member({});
  c.nameEn = QStringLiteral("   ");
  EXPECT_EQ(detail::storeTitle(c, false), c.name);
  c.nameEn = QStringLiteral("Test Store");
  EXPECT_EQ(detail::storeTitle(c, false), QStringLiteral("Test Store"));
  EXPECT_EQ(detail::storeTitle(c, true), c.name);

  // Name and role isolated, so neither reorders the line around it.
  EXPECT_EQ(detail::memberLine(c, ar), isolated(QStringLiteral("نورة")) + QStringLiteral(" · ") +
                                           isolated(QStringLiteral("دور خاص")));
  c.memberName = QStringLiteral("  ");
  EXPECT_EQ(detail::memberLine(c, ar), isolated(QStringLiteral("دور خاص")));
  c.memberName = QStringLiteral("دور خاص");
  EXPECT_EQ(detail::memberLine(c, ar), isolated(QStringLiteral("دور خاص")));
  c.memberName = QStringLiteral("Sara");
  c.roleKey = QStringLiteral("cashier");
  EXPECT_EQ(detail::memberLine(c, en),
            isolated(QStringLiteral("Sara")) + QStringLiteral(" · ") + isolated(en.t(QStringLiteral("role_cashier"))));
}

// Where `part` starts on a line of `text` laid out as QLabel lays it out: in the direction of
// the text's first strong letter.
qreal xOf(const QString& text, const QString& part) {
  QTextLayout layout(text, textFont(14));
  QTextOption option(Qt::AlignLeft);
  option.setTextDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLineWidth(1000);
  layout.endLayout();
  // Just inside the part: the place where a run starts is shared with whatever stands before it.
  return line.cursorToX(int(text.indexOf(part)) + 1);
}

TEST(ShellNav, MixedLinesReadInTheScreensDirection) {
  // An Arabic name before an English role, and the reverse: the name comes first in the
  // reading direction of the screen, and the line starts on the screen's side.
  const QString arabic = QStringLiteral("محمد العتيبي"), latin = QStringLiteral("Store owner");
  const QString line = isolated(arabic) + QStringLiteral(" · ") + isolated(latin);
  for (bool rtl : {false, true}) {
    SCOPED_TRACE(rtl);
    const QString shown = inDirection(line, rtl ? Qt::RightToLeft : Qt::LeftToRight);
    EXPECT_EQ(shown.isRightToLeft(), rtl);  // what QLabel aligns by
    // A run starts at its left edge left to right, at its right edge right to left.
    const qreal name = xOf(shown, arabic), role = xOf(shown, latin);
    EXPECT_EQ(name < role, !rtl) << name << " " << role;
  }
  // Without the isolates and the mark an Arabic first word turns an English line around.
  EXPECT_TRUE(QString(arabic + QStringLiteral(" · ") + latin).isRightToLeft());
}

TEST(ShellNav, AccountMenuEntries) {
  const L10n en(false);
  auto values = [](const std::vector<detail::MenuEntry>& entries) {
    QStringList out;
    for (const auto& e : entries)
      out << (e.kind == detail::MenuEntry::Divider ? QStringLiteral("--")
              : e.kind == detail::MenuEntry::Heading ? QStringLiteral("# ") + e.text
                                                     : e.value);
    return out;
  };
  AppSession one;
  one.user = backend::User{};
  one.user->email = QStringLiteral("sara@example.test");
  one.tenants = {{QStringLiteral("t1"), QStringLiteral("A")}};
  one.tenantId = QStringLiteral("t1");
  StoreContext reviewer = member({"reports.dashboard", "invoices.review"});
  reviewer.memberName = QStringLiteral("Sara");
  EXPECT_EQ(values(accountMenuEntries(&one, reviewer, en)),
            (QStringList{"# " + isolated("Sara") + " · " + isolated("دور خاص"), "--", "/reports", "/review", "--", "lang",
                         "out"}));

  AppSession two = one;
  two.tenants.push_back({QStringLiteral("t2"), QStringLiteral("B")});
  two.tenantId = QStringLiteral("t2");
  const auto entries = accountMenuEntries(&two, member({"purchases.manage"}, true), en);
  EXPECT_EQ(values(entries),
            (QStringList{"# " + isolated("نورة") + " · " + isolated("دور خاص"), "--", "t:t1", "t:t2", "--", "/inventory",
                         "/activity", "--", "lang", "out"}));
  EXPECT_FALSE(entries[2].checked);
  EXPECT_TRUE(entries[3].checked && entries[3].checkable);

  // Without a store context: the e-mail as heading.
  EXPECT_EQ(values(accountMenuEntries(&one, std::nullopt, en)),
            (QStringList{"# " + ltrRun("sara@example.test"), "--", "lang", "out"}));
}

TEST(ShellNav, ModeByWidth) {
  EXPECT_EQ(AppShell::modeFor(899), AppShell::Mode::Narrow);
  EXPECT_EQ(AppShell::modeFor(900), AppShell::Mode::Rail);
  EXPECT_EQ(AppShell::modeFor(1279), AppShell::Mode::Rail);
  EXPECT_EQ(AppShell::modeFor(1280), AppShell::Mode::Full);
  EXPECT_EQ(AppShell::modeFor(0), AppShell::Mode::Narrow);
}

}  // namespace
}  // namespace dm
