// The activity-log row: title, who and when, the facts of an entry, and its numbers; the limit
// numbers of the permission editors.

#include "../widgets/theme_fixture.h"
#include "core/format.h"
#include "ui/settings/activity_page.h"
#include "ui/widgets/permission_groups.h"

#include <QRegularExpression>

namespace dm {
namespace {

using ActivityTile = test::ThemeTest;

// Checks how a log entry becomes text: its numbers, title, icon, actor and the list of facts drawn
// from its JSON details. eventSummary() yields the facts in an order of its own, and EventTile
// joins them with the actor and the instant into the lines of a row. Names and values come wrapped
// in invisible direction marks, so tests either compare these exactly or strip them with visible()
// first. Wording follows the current language, which each test sets before it compares.
TEST(ActivityNumbers, QuantitiesMoneyAndLimits) {
  const std::pair<double, const char*> cases[] = {{3, "3"}, {3.0, "3"}, {2.5, "2.50"}, {-4, "-4"}, {1234.5, "1234.50"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(fmtQtyOrMoney(n), QString::fromLatin1(text)) << n;
  EXPECT_EQ(fmtNum(15.0), "15");
  EXPECT_EQ(fmtNum(7.5), "7.5");
  EXPECT_EQ(fmtNum(0.25), "0.25");
  EXPECT_EQ(fmtNum(0), "0");
}

// The text as read, without the invisible marks that isolate its parts.
QString visible(QString text) {
  // U+2066 to U+2069 are the Unicode isolates and the mark that closes them; other characters are
  // left alone.
  text.remove(QRegularExpression(QStringLiteral("[\\x{2066}-\\x{2069}]")));
  return text;
}

TEST_F(ActivityTile, TitleIconAndActor) {
  applyLanguage(QStringLiteral("en"));
  EXPECT_EQ(detail::eventTitle(QStringLiteral("invoice.reprint")), t(QStringLiteral("act_invoice_reprint")));
  // An action without words of its own reads as words, not as a code.
  const std::pair<const char*, const char*> unknown[] = {{"custom.thing", "Custom thing"},
                                                         {"store.activity_changed", "Store activity changed"},
                                                         {"store", "Store"},
                                                         {"._", "._"}};
  // Dots and underscores become spaces and the first letter a capital. "._" would leave no word at
  // all, so it stays as it is.
  for (const auto& [action, title] : unknown)
    EXPECT_EQ(detail::eventTitle(QString::fromLatin1(action)), QString::fromLatin1(title)) << action;
  EXPECT_EQ(eventIcon(QStringLiteral("member.override_set")), EventIcon::Shield);
  // A code without a dot finds its icon too; an unknown one gets the history icon.
  EXPECT_EQ(eventIcon(QStringLiteral("count")), EventIcon::Checklist);
  EXPECT_EQ(eventIcon(QStringLiteral("weird")), EventIcon::History);
  EXPECT_EQ(detail::eventActor(QStringLiteral("system")), t(QStringLiteral("activity_system")));
  // A missing actor reads the same as the actor "system".
  EXPECT_EQ(detail::eventActor(std::nullopt), t(QStringLiteral("activity_system")));
  // U+2068 takes its direction from the first strong letter of the name and U+2069 closes it, so a
  // name cannot reorder the text around it.
  EXPECT_EQ(detail::eventActor(QStringLiteral("Sara")), QChar(0x2068) + QStringLiteral("Sara") + QChar(0x2069));
}

TEST_F(ActivityTile, FactsInTheirFixedOrder) {
  applyLanguage(QStringLiteral("en"));
  QMap<QString, PermissionInfo> perms;
  PermissionInfo p;
  p.key = QStringLiteral("pos.edit_price");
  p.nameAr = QStringLiteral("تعديل السعر");
  p.nameEn = QStringLiteral("Edit prices");
  perms.insert(p.key, p);
  // The keys stand in another order than the facts expected below: "reason" comes first here and
  // last there. "from" has no "to", "zz_field" is a bare number instead of a before and after, and
  // "unknown" must yield no fact.
  const Json details = Json::parse(R"({
      "reason": "r", "note": "n", "short": true, "total": 150.5, "created": 3,
      "changes": {"status": {"from": "active", "to": "suspended"}, "zz_field": 5},
      "from": 1.5, "limit": 10, "effect": "deny", "permission": "pos.edit_price",
      "role": "Cashier", "name": "Sara", "unknown": "x"})");
  QStringList facts = detail::eventSummary(details, perms);
  // A value before and after: each side isolated, the arrow in the English reading order.
  EXPECT_EQ(facts.value(5), QChar(0x2068) + QStringLiteral("1.50") + QChar(0x2069) + QStringLiteral(" → ") +
                                QChar(0x2068) + QStringLiteral("—") + QChar(0x2069));
  for (QString& f : facts) f = visible(f);
  // The permission key turns into its English name through `perms`. A missing side of a change
  // shows as a dash, so "zz_field" has two, and its label is the key itself because it has no
  // wording.
  const QStringList expected{QStringLiteral("Sara"),
                             QStringLiteral("Cashier"),
                             QStringLiteral("Edit prices"),
                             t(QStringLiteral("ov_deny")),
                             t(QStringLiteral("fld_limit")) + QStringLiteral(": 10%"),
                             QStringLiteral("1.50 → —"),
                             t(QStringLiteral("fld_status")) + QStringLiteral(": ") + t(QStringLiteral("st_active")) +
                                 QStringLiteral(" → ") + t(QStringLiteral("st_suspended")),
                             QStringLiteral("zz_field: — → —"),
                             t(QStringLiteral("fld_created")) + QStringLiteral(": 3"),
                             t(QStringLiteral("fld_total")) + QStringLiteral(": 150.5"),
                             t(QStringLiteral("tr_short")),
                             QStringLiteral("n"),
                             QStringLiteral("r")};
  EXPECT_EQ(facts, expected);
  EXPECT_EQ(detail::eventValue(Json(true)), t(QStringLiteral("yes")));

  AuditEvent e;
  e.action = QStringLiteral("store.settings_changed");
  e.createdAt = QDateTime(QDate(2025, 3, 5), QTime(9, 30));
  e.details = Json::parse(R"({"name": "x"})");
  // The event is given no actor; the name passed as the third argument opens the subtitle.
  EventTile tile(e, perms, QStringLiteral("Nakhla"));
  // Each part keeps its own direction inside the line: names isolated, the instant left to right.
  EXPECT_TRUE(
      tile.subtitle().startsWith(QChar(0x2068) + QStringLiteral("Nakhla") + QChar(0x2069) + QStringLiteral(" · ")));
  // Compared through the same formatter the screens use, so the test does not depend on the date
  // format.
  EXPECT_TRUE(tile.subtitle().endsWith(shownDateTime(e.createdAt)));
  EXPECT_EQ(tile.summary(), QChar(0x2068) + QStringLiteral("x") + QChar(0x2069));
  EXPECT_EQ(tile.icon(), EventIcon::Shop);
}

TEST_F(ActivityTile, TheLogsExamplesInBothLanguages) {
  struct Case {
    const char* details;
    const char* en;
    const char* ar;
  };
  // Numbers differ by field: "limit" and "counted" get two decimals when not whole, while "total"
  // shows 150.5 as it is. A false "short" yields no fact, hence the empty text. The permission
  // precedes its effect although the JSON has them the other way round.
  const Case cases[] = {
      {R"({"invoice_no": "INV-7"})", "INV-7", "INV-7"},
      {R"({"limit": 12.5})", "Limit: 12.50%", "الحد: 12.50%"},
      {R"({"limit": 10})", "Limit: 10%", "الحد: 10%"},
      // Before and after in reading order: the arrow points to the new value in either language.
      {R"({"from": 5})", "5 → —", "5 ← —"},
      {R"({"changes": {"price": {"from": 10, "to": 12.5}, "is_active": {"from": true, "to": false}}})",
       "Price: 10 → 12.50 · Active: Yes → No", "السعر: 10 ← 12.50 · فعّال: نعم ← لا"},
      {R"({"total": 150.5})", "Total: 150.5", "الإجمالي: 150.5"},
      {R"({"counted": 150.5})", "Counted: 150.50", "المعدود: 150.50"},
      {R"({"short": true})", "Short", "ناقص"},
      {R"({"short": false})", "", ""},
      {R"({"effect": "grant", "permission": "x.y"})", "x.y · Allow", "x.y · سماح"},
  };
  for (const char* lang : {"en", "ar"}) {
    applyLanguage(QString::fromLatin1(lang));
    for (const Case& c : cases) {
      // No permissions are passed, so "x.y" has no name to show and appears as its key.
      const QStringList facts = detail::eventSummary(Json::parse(c.details), {});
      EXPECT_EQ(visible(facts.join(QStringLiteral(" · "))),
                QString::fromUtf8(QLatin1String(lang) == QLatin1String("en") ? c.en : c.ar))
          << lang << " " << c.details;
    }
  }
  // The loop ended in Arabic, so English is set again for the titles below.
  applyLanguage(QStringLiteral("en"));
  EXPECT_EQ(detail::eventTitle(QStringLiteral("invoice.reprint")), "Invoice reprinted");
  EXPECT_EQ(eventIcon(QStringLiteral("invoice.reprint")), EventIcon::Receipt);
  EXPECT_EQ(detail::eventTitle(QStringLiteral("foo.bar")), "Foo bar");
  EXPECT_EQ(eventIcon(QStringLiteral("foo.bar")), EventIcon::History);
  // The same action must change its title with the language.
  applyLanguage(QStringLiteral("ar"));
  EXPECT_EQ(detail::eventTitle(QStringLiteral("invoice.reprint")), QStringLiteral("إعادة طباعة فاتورة"));
  // A Latin name in the Arabic screen keeps its own order, isolated.
  EXPECT_EQ(detail::eventActor(QStringLiteral("Sara Q")), QChar(0x2068) + QStringLiteral("Sara Q") + QChar(0x2069));
}

}  // namespace
}  // namespace dm
