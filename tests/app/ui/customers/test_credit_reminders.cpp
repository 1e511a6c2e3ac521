// Credit reminders: the panel's state line and controls, "Remind now" sent from the store's
// number or handed to a chat link on this device (decoded by Python's urllib), and the question
// after a credit sale asked once.

#include "../invoices/invoices_fixture.h"
#include "../widgets/theme_fixture.h"

#include "core/format.h"
#include "data/sales_api.h"
#include "dm/url_launcher.h"
#include "dunmora_engine.h"
#include "ui/customers/credit_reminders.h"
#include "ui/customers/customer_sheet.h"
#include "ui/customers/customers_page.h"
#include "ui/invoices/tile_list.h"
#include "ui/widgets/icons.h"
#include "ui/onboarding/create_store_page.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/common.h"

#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QToolButton>

namespace dm {
namespace {

namespace r = reactive;
using test::InvoicesFixture;
using test::kOwner;

// The URL plug-in's own launcher with a stand-in opener, published once for the process.
struct Opener {
  // Filled before the answer is returned, so an open that is refused counts here too.
  QList<QUrl> opened;
  bool answer = true;
  // The one opener lives as long as the process, so its recorded links and its answer carry over
  // from test to test; a test that uses it clears both first.
  static Opener& instance() {
    static Opener o;
    static DesktopUrlLauncher launcher([](const QUrl& url) {
      instance().opened << url;
      return instance().answer;
    });
    // The initializer of a static runs once, so later calls publish nothing again. The launcher is
    // static as well, which keeps the published pointer valid after this call returns.
    static bool published = [] {
      static int tag = 0;
      DunmoraPluginRegistrarPublish(reinterpret_cast<DunmoraPluginRegistrarRef>(&tag), kUrlLauncherService, &launcher);
      return true;
    }();
    (void)published;
    return o;
  }
};

// The link's path and its "text" as Python's urllib reads them.
std::pair<QString, QString> pythonDecoded(const QUrl& url) {
  QProcess p;
  // The encoded form goes to Python, so the percent escapes are judged by a second, independent
  // decoder. A NUL parts path from text because the text itself may hold line breaks.
  p.start(QStringLiteral("python3"),
          {QStringLiteral("-c"),
           QStringLiteral("import sys, urllib.parse as u; s = u.urlsplit(sys.argv[1]); q = u.parse_qs(s.query);"
                          "sys.stdout.buffer.write((u.unquote(s.path) + '\\0' + q['text'][0]).encode())"),
           QString::fromLatin1(url.toEncoded())});
  // If Python is missing, too slow or finds no "text" in the query, the output is empty and
  // value() gives empty strings, so the caller's comparison fails instead of an index going out of
  // range.
  p.waitForFinished(10000);
  const QStringList parts = QString::fromUtf8(p.readAllStandardOutput()).split(QChar(0));
  return {parts.value(0), parts.value(1)};
}

Json settings(const char* text) { return Json::parse(text); }

TEST(ReminderTexts, AgoStateAndTerms) {
  // Calendar days count, not hours: 21:00 on the 9th is only 11 hours back yet reads as yesterday.
  // Times ahead, later the same day or two days on, read as today, and the 6th to the 10th gives
  // 4.
  const QDateTime morning(QDate(2026, 3, 10), QTime(8, 0), Qt::LocalTime);
  EXPECT_EQ(agoText(QDateTime(QDate(2026, 3, 9), QTime(21, 0), Qt::LocalTime), morning), t("rm_yesterday"));
  EXPECT_EQ(agoText(QDateTime(QDate(2026, 3, 10), QTime(20, 0), Qt::LocalTime), morning), t("rm_today"));
  EXPECT_EQ(agoText(QDateTime(QDate(2026, 3, 12), QTime(8, 0), Qt::LocalTime), morning), t("rm_today"));
  EXPECT_EQ(agoText(QDateTime(QDate(2026, 3, 6), QTime(8, 0), Qt::LocalTime), morning), t("rm_days_ago", {{"n", "4"}}));

  struct Case {
    const char* json;
    double balance;
    QString starts;
    bool late;
  };
  // An unlinked WhatsApp takes the text over an overdue date, while the late flag still follows
  // overdue_days. Part days are cut, so 3.7 shows as 3. A zero balance empties the text but leaves
  // the flag set. The string "true" does not pass for a linked WhatsApp, and an unreadable last_at
  // adds nothing.
  for (const Case& c : std::vector<Case>{
           {R"({"wa_open": false, "due_on": "2026-03-01", "overdue_days": 9})", 50, t("rm_link_wa"), true},
           {R"({"wa_open": true, "due_on": "2026-03-20", "overdue_days": 0})", 50,
            t("rm_due_on", {{"d", ltrRun("2026-03-20")}}), false},
           {R"({"wa_open": true, "due_on": "2026-03-07", "overdue_days": 3.7})", 50, t("rm_overdue", {{"n", "3"}}),
            true},
           {R"({"wa_open": true, "due_on": "2026-03-07", "overdue_days": 3})", 0, QString(), true},
           {R"({"wa_open": "true", "last_at": "nonsense"})", 5, t("rm_link_wa"), false}}) {
    const ReminderState s = reminderState(settings(c.json), c.balance, QDateTime(QDate(2026, 3, 10), QTime(9, 0)));
    EXPECT_EQ(s.text, c.starts) << c.json;
    EXPECT_EQ(s.late, c.late) << c.json;
  }
  // With a zero balance the link notice still shows, joined to the last reminder. 10:00 UTC falls
  // on 9 March from UTC-10 to UTC+13, the day before the given now.
  const ReminderState withLast = reminderState(settings(R"({"wa_open": false, "last_at": "2026-03-09T10:00:00Z"})"), 0,
                                               QDateTime(QDate(2026, 3, 10), QTime(12, 0)));
  EXPECT_EQ(withLast.text, t("rm_link_wa") + QStringLiteral(" · ") + t("rm_last", {{"a", t("rm_yesterday")}}));
  Customer c;
  // The order is the settings' terms, then the customer's own, then 30 days. The last check still
  // has 45 on the customer, yet 15.9 from the settings wins and is cut to 15.
  EXPECT_EQ(reminderTerms(settings(R"({"terms": null})"), c), 30);
  c.paymentTermsDays = 45;
  EXPECT_EQ(reminderTerms(settings(R"({})"), c), 45);
  EXPECT_EQ(reminderTerms(settings(R"({"terms": 15.9})"), c), 15);
}

using ReminderPanel = test::ThemeTest;

TEST_F(ReminderPanel, ShowsWhatTheSettingsAllow) {
  // The provider below captures this by reference and copies it on each run, so assigning a new
  // value and invalidating the provider plays a changed answer from the server. It has to outlive
  // the container.
  Json reply = settings(R"({"auto_remind": true, "wa_open": true, "terms": null, "phone": null})");
  r::Container c({customerRemindersProvider.overrideWith(
      [&](r::Ref&, const QString&) -> QCoro::Task<Json> { co_return Json(reply); })});
  StoreContext store;
  store.tenantId = QStringLiteral("t1");
  store.permissions.insert(QStringLiteral("customers.credit"), std::nullopt);
  Customer customer;
  customer.id = QStringLiteral("c1");
  customer.name = QStringLiteral("Noura");
  customer.balance = 80;
  CustomerRemindersPanel panel(c, store, customer);
  panel.resize(500, 160);
  panel.show();
  ASSERT_TRUE(test::waitUntil([&] { return panel.card()->isVisible(); }));
  // Without a phone: no switch and no "Remind now", but the terms can change.
  EXPECT_FALSE(panel.autoSwitch()->isEnabled());
  EXPECT_FALSE(panel.remindButton()->isVisible());
  EXPECT_TRUE(panel.termsButton()->isEnabled());
  EXPECT_EQ(panel.termsButton()->text(), t("rm_terms", {{"n", "30"}}));
  EXPECT_EQ(panel.bell()->color(), toneInk(Tone::Good).color.color());

  // The customer owes 80 and is 5 days late, but the state line must still name the missing link
  // first. The phone is what brings the switch and the button back.
  reply = settings(
      R"({"auto_remind": true, "wa_open": false, "terms": 15, "phone": "966500000000", "due_on": "2026-01-01", "overdue_days": 5})");
  c.invalidate(customerRemindersProvider);
  // The switch was disabled under the first reply, so its turning enabled shows that the panel has
  // taken the second one; the checks below would otherwise race the reload.
  ASSERT_TRUE(test::waitUntil([&] { return panel.autoSwitch()->isEnabled(); }));
  EXPECT_EQ(panel.bell()->color(), QColor::fromRgba(ink::muted));
  EXPECT_EQ(panel.stateLine()->text(), t("rm_link_wa"));
  EXPECT_TRUE(panel.remindButton()->isVisible());
  EXPECT_EQ(panel.termsButton()->text(), t("rm_terms", {{"n", "15"}}));
  QList<QAction*> choices = panel.termsButton()->menu()->actions();
  ASSERT_EQ(choices.size(), 7);
  // The entry at index 2 is the one for 15 days, so a change in the order or number of the choices
  // has to be followed here.
  EXPECT_TRUE(choices[2]->isChecked());

  // The module off, or a member who may neither give credit nor manage customers: no panel.
  StoreContext off = store;
  // The credit permission is copied from the first store, so it is the switched-off module alone
  // that hides the card.
  off.hasActivity = true;
  off.modules.insert(QStringLiteral("reminders"), false);
  CustomerRemindersPanel none(c, off, customer);
  none.show();
  QApplication::processEvents();
  EXPECT_FALSE(none.card()->isVisible());
}

TEST_F(InvoicesFixture, RemindNowSendsOrHandsTheStatementToAChatLink) {
  Opener& opener = Opener::instance();
  opener.opened.clear();
  opener.answer = true;
  auto& c = at(kOwner, QStringLiteral("/customers"));
  CustomersPage* page = nullptr;
  ASSERT_TRUE(test::waitUntil([&] {
    page = dynamic_cast<CustomersPage*>(c.read(routerProvider)->currentPage());
    // The page is looked up afresh on each poll, since the route may not have built it yet, and
    // the rows arrive later still.
    return page && page->model() && page->model()->rowCount() >= 5;
  }));
  int fahad = -1;
  for (int i = 0; i < page->model()->rowCount(); ++i)
    if (page->model()->at(i).name == QStringLiteral("فهد القحطاني")) fahad = i;
  tapRow(within<TileList>(page, QStringLiteral("customerList"))->view(), fahad);
  auto* sheet = await<CustomerSheet>(QStringLiteral("customerSheet"));
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(test::waitUntil([&] { return sheet->reminders()->remindButton()->isVisible(); }));
  EXPECT_TRUE(sheet->reminders()->autoSwitch()->isChecked());
  EXPECT_FALSE(sheet->reminders()->stateLine()->text().isEmpty());  // late since the seeded sale
  shot(sheet->window(), QStringLiteral("customer_sheet_reminders"));

  QTest::mouseClick(sheet->reminders()->remindButton(), Qt::LeftButton);
  EXPECT_TRUE(snackShows(t("rm_sent", {{"n", QStringLiteral("فهد القحطاني")}})));
  // Nothing reached the opener, so the reminder went out from the store's own number.
  EXPECT_TRUE(opener.opened.isEmpty());

  // The store's WhatsApp is not linked: the statement goes out through this device's WhatsApp.
  server->waControl(Json{{"action", "logged_out"}});
  QTest::mouseClick(sheet->reminders()->remindButton(), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return opener.opened.size() == 1; }));
  const auto [path, text] = pythonDecoded(opener.opened.front());
  EXPECT_EQ(path, QStringLiteral("/966555550123"));
  EXPECT_TRUE(text.contains(QStringLiteral("225.00"))) << text.toStdString();
  EXPECT_TRUE(text.contains(u'\n'));

  // This device cannot open it either: the dialog explains and offers it once more.
  opener.answer = false;
  QTest::mouseClick(sheet->reminders()->remindButton(), Qt::LeftButton);
  QDialog* fallback = dialog(QStringLiteral("remindFallback"));
  ASSERT_NE(fallback, nullptr);
  shot(fallback, QStringLiteral("remind_fallback"));
  press(fallback, QStringLiteral("rm_open_wa"));
  EXPECT_TRUE(gone(QStringLiteral("remindFallback")));
  // One link from the click after the logout, one that the device refused, and one from the
  // dialog's button, which is refused as well.
  EXPECT_EQ(opener.opened.size(), 3);
  // Later tests in this process share the opener.
  opener.answer = true;
}

TEST(ChatLinks, PhoneAndTextAreEncodedWhole) {
  // Each of these breaks a link if left raw: "+" would be read as a space, "&" would end the value
  // and "#" would start the fragment. The phone's "?" would likewise begin the query early.
  const QString text = QStringLiteral("Total: 5+5 & more #1\nسطر");
  const QUrl url = chatLink(QStringLiteral("https://wa.example/"), QStringLiteral("966 5/0?x"), text);
  const auto [path, decoded] = pythonDecoded(url);
  EXPECT_EQ(path, QStringLiteral("/966 5/0?x"));
  EXPECT_EQ(decoded, text);
  // Without a phone the path is still a single slash, whether or not the base address ends in one.
  EXPECT_EQ(pythonDecoded(chatLink(QStringLiteral("https://wa.example"), std::nullopt, QStringLiteral("x"))).first,
            QStringLiteral("/"));
}

TEST_F(InvoicesFixture, TheQuestionAfterACreditSaleIsAskedOnce) {
  auto& c = at(kOwner, QStringLiteral("/customers"));
  const auto context = c.read(storeContextProvider);
  ASSERT_TRUE(context.valueOrNull() && *context.valueOrNull());
  const StoreContext store = **context.valueOrNull();
  const auto noura = [&]() -> Customer {
    // Dropping the cached rows first makes each call read the customer again, so the second call
    // sees the saved answer.
    c.invalidate(customersProvider);
    const CustomerRows all = test::run(c.future(customersProvider(store.tenantId)));
    for (const Customer& k : *all)
      if (k.name == QStringLiteral("نورة الحربي")) return k;
    return {};
  };
  Customer first = noura();
  ASSERT_FALSE(first.autoRemind.has_value());
  // The task is kept rather than run to its end here, because it cannot finish until the question
  // is answered; it is awaited after the button is pressed.
  QCoro::Task<void> asking = maybeAskAutoRemind(root.get(), c, store, first);
  QDialog* question = dialog(QStringLiteral("autoRemindQuestion"));
  ASSERT_NE(question, nullptr);
  shot(question, QStringLiteral("auto_remind_question"));
  press(question, QStringLiteral("rm_ask_no"));
  test::run(std::move(asking));
  const Json saved = rpc("set_customer_reminders").back();
  EXPECT_EQ(saved["p_on"], false);
  // Refusing saves the choice alone and sends null for the terms.
  EXPECT_TRUE(saved["p_terms"].is_null());

  // The answer is the customer's choice now: no question, no call.
  const Customer again = noura();
  ASSERT_EQ(again.autoRemind, std::optional<bool>(false));
  // Counted just before the second call, so an equal count afterwards shows that the stored answer
  // ends it before the settings are even read.
  const std::size_t reads = rpc("customer_reminders").size();
  test::run(maybeAskAutoRemind(root.get(), c, store, again));
  EXPECT_EQ(rpc("customer_reminders").size(), reads);
}

}  // namespace
}  // namespace dm
