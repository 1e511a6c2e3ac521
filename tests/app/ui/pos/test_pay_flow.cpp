// Closing a sale on the fake clock against the development backend: the retry after a time-out
// under one client id, a lost network with and without offline selling or an exchange credit,
// the wait for the e-invoicing stamp, and what the receipt, the printer and the cart see.

#include "pos_fixture.h"

#include "core/format.h"
#include "offline/till_store.h"
#include "print/print_settings.h"

#include <QFrame>

namespace dm::test::till {
namespace {

const char kCompany[] = "c5000001-0000-4000-8000-000000000003";

struct PayFlow : PosFixture {
  int invoicesWith(const std::string& clientId) {
    int n = 0;
    for (const Json& inv : server->rows("invoices")) n += inv.value("client_id", "") == clientId;
    return n;
  }

  // Moves the fake clock a step at a time, letting the event loop run in between, until `done`
  // holds; gives the fake time that took, or none when `limit` passed first.
  std::optional<std::chrono::milliseconds> fakeUntil(FakeClock& clock, const std::function<bool()>& done,
                                                     std::chrono::milliseconds step, std::chrono::milliseconds limit) {
    std::chrono::milliseconds spent(0);
    while (!done()) {
      if (spent > limit) return std::nullopt;
      waitUntil(done, std::chrono::milliseconds(150));
      if (done()) break;
      clock.advance(step);
      spent += step;
    }
    return spent;
  }
};

TEST_F(PayFlow, ASaleHeldPastItsLimitIsRetriedOnceAndMadeOnce) {
  FakeClock& clock = useFakeClock();
  reactive::Container& c = ready(kCashier2);
  addWater(2);
  server->delayReply("create_sale", 30000);
  till().pay();
  ASSERT_TRUE(waitUntil([&] {
    return requests("create_sale") == 1 && !server->rows("invoices").empty() &&
           invoicesWith(bodies("create_sale")[0]["p_client_id"]) == 1;
  }));
  clock.advance(std::chrono::seconds(16));  // the first attempt gives up after 15 s
  ASSERT_TRUE(waitUntil([&] { return rec->receipts.size() == 1; }));
  const std::vector<Json> sent = bodies("create_sale");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["p_client_id"], sent[1]["p_client_id"]);
  EXPECT_EQ(invoicesWith(sent[0]["p_client_id"]), 1);
  std::vector<Json> calls;
  for (const Json& r : server->requestLog())
    if (r.value("path", "").find("/rpc/create_sale") != std::string::npos) calls.push_back(r);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].value("replayed", false), true);  // the server answered the kept sale again
  EXPECT_EQ(rec->markedOnline, 1);
  EXPECT_TRUE(cart().isEmpty());
  EXPECT_FALSE(LocalStore::getJson(cartStorageKey(till().cartKey())));
  (void)c;
}

TEST_F(PayFlow, ALostNetworkKeepsTheCartAndItsIdWithoutOfflineSelling) {
  useFakeClock();
  // A cashier who may not sell offline.
  server->withState([](devbackend::State& s) {
    s.remove("role_permissions", [](const Json& rp) {
      return rp.value("permission_key", "") == "pos.offline" &&
             rp.value("role_id", "") == "e0000001-0000-4000-8000-000000000003";
    });
  });
  ready(kCashier2);
  addWater();
  server->dropBeforeRunning("create_sale", 2);
  till().pay();
  ASSERT_TRUE(waitUntil([&] { return snack() && snack()->showing() && snack()->isError(); }));
  EXPECT_EQ(requests("create_sale"), 2);
  EXPECT_FALSE(cart().isEmpty());
  ASSERT_TRUE(cart().clientId());
  const QString id = *cart().clientId();
  EXPECT_EQ(bodies("create_sale")[1]["p_client_id"], id.toStdString());
  EXPECT_TRUE(rec->offline.empty());
  // Pay again on the unchanged cart: the same sale, now made.
  till().pay();
  ASSERT_TRUE(waitUntil([&] { return rec->receipts.size() == 1; }));
  EXPECT_EQ(bodies("create_sale")[2]["p_client_id"], id.toStdString());
}

TEST_F(PayFlow, OfflineSellingTakesTheSameIdAndAnExchangeNeverGoesOffline) {
  reactive::Container& c = ready(kCashier2);
  addWater();
  // With an exchange credit: no offline sale.
  c.read(exchangeCreditProvider.notifier())
      .setState(ExchangeCredit{1.0, QStringLiteral("1a000001-0000-4000-8000-000000000001"), QStringLiteral("CN-1")});
  server->dropBeforeRunning("create_sale", 2);
  till().pay();
  says(t(QStringLiteral("err_exchange_online")));
  EXPECT_TRUE(rec->offline.empty());
  EXPECT_TRUE(c.read(exchangeCreditProvider));
  const std::vector<Json> first = bodies("create_sale");
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0]["p_payments"][0],
            Json::parse(R"({"method":"exchange","amount":1.0,"reference":"1a000001-0000-4000-8000-000000000001"})"));

  // Without it, the outbox takes the sale under the same client id.
  c.read(exchangeCreditProvider.notifier()).setState(std::nullopt);
  cart().setQuantity(0, 2);  // a changed cart is a new sale
  server->dropBeforeRunning("create_sale", 2);
  till().pay();
  ASSERT_TRUE(waitUntil([&] { return rec->receipts.size() == 1; }));
  ASSERT_EQ(rec->offline.size(), 1u);
  const std::vector<Json> sent = bodies("create_sale");
  EXPECT_EQ(rec->offline[0].clientId.toStdString(), sent.back()["p_client_id"]);
  EXPECT_NE(sent.back()["p_client_id"], first.back()["p_client_id"]);
  EXPECT_EQ(rec->offline[0].branch.id, kB2);
  EXPECT_EQ(rec->offline[0].lines.size(), 1u);
  EXPECT_TRUE(rec->receipts[0].pendingSync);
  EXPECT_TRUE(cart().isEmpty());
}

TEST_F(PayFlow, OnceASaleWentOfflineTheNextDoNotWaitUntilACheckFindsTheBackend) {
  FakeClock& clock = useFakeClock();
  clock.setNow(QDateTime::currentDateTimeUtc());  // the backend's time: an offline sale checks the till's clock
  reactive::Container& c = ready(kCashier2);
  ASSERT_TRUE(waitUntil([&] { return TillStore::readOrNone(kDemoTenant, kB2).has_value(); }));
  // The real outbox behind the recording payment and receipt.
  auto hooks = std::make_shared<PayHooks>(*c.read(payHooksProvider));
  const PayHooks real = defaultPayHooks(c);
  hooks->markOnline = real.markOnline;
  hooks->sellOffline = real.sellOffline;
  hooks->knownOffline = real.knownOffline;
  c.read(payHooksProvider.notifier()).setState(std::shared_ptr<const PayHooks>(hooks));
  auto* banner = screen()->findChild<QFrame*>(QStringLiteral("offlineBanner"));
  ASSERT_TRUE(banner);
  EXPECT_FALSE(banner->isVisible());

  // The network goes: the first sale tries twice, then goes offline, and the till says so.
  server->dropBeforeRunning("create_sale", 2);
  addWater();
  till().pay();
  ASSERT_TRUE(waitUntil([&] { return rec->receipts.size() == 1; })) << message().toStdString();
  EXPECT_TRUE(rec->receipts[0].pendingSync);
  EXPECT_EQ(requests("create_sale"), 2);
  EXPECT_TRUE(waitUntil([&] { return banner->isVisible(); }));

  // The next sale goes offline at once: no call waits for the backend.
  addWater();
  till().pay();
  ASSERT_TRUE(waitUntil([&] { return rec->receipts.size() == 2; }));
  EXPECT_TRUE(rec->receipts[1].pendingSync);
  EXPECT_EQ(requests("create_sale"), 2);

  // A check that finds nothing leaves the till offline; the next one finds the backend, the
  // queue goes out and the sales after it are online again.
  server->dropBeforeRunning("server_time", 1);
  server->dropBeforeRunning("create_sale", 1);
  const int looks = requests("server_time");
  clock.advance(std::chrono::seconds(20));
  ASSERT_TRUE(waitUntil([&] { return requests("server_time") == looks + 1 && requests("create_sale") == 3; }));
  settle();
  EXPECT_TRUE(banner->isVisible());
  clock.advance(std::chrono::seconds(20));
  ASSERT_TRUE(waitUntil([&] { return !banner->isVisible(); }));
  EXPECT_TRUE(waitUntil([&] { return c.read(outboxProvider.notifier()).current().items.empty(); }));
  addWater();
  till().pay();
  ASSERT_TRUE(waitUntil([&] { return rec->receipts.size() == 3; }));
  EXPECT_FALSE(rec->receipts[2].pendingSync);
}

TEST_F(PayFlow, APendingStampIsAwaitedThenTheSaleIsReloadedAndPrinted) {
  FakeClock& clock = useFakeClock();
  server->withState(
      [](devbackend::State& s) { (*s.findById("tenants", kDemoTenant.toStdString()))["zatca_env"] = "simulation"; });
  reactive::Container& c = ready(kCashier2);
  run(c.read(printSettingsProvider.notifier()).save(PrintSettings{}.copyWith({.autoPrint = true})));
  addWater();
  till().pay();
  ASSERT_TRUE(waitUntil([&] { return requests("invoice_zatca") == 1; }));
  server->advanceClock(2);  // the backend's worker reports it
  const auto took = fakeUntil(
      clock, [&] { return rec->receipts.size() == 1; }, std::chrono::milliseconds(700), std::chrono::seconds(12));
  ASSERT_TRUE(took);
  EXPECT_LE(took->count(), 1400);
  EXPECT_EQ(requests("get_invoice"), 1);
  ASSERT_TRUE(rec->receipts[0].zatca);
  EXPECT_EQ(rec->receipts[0].zatca->status, QStringLiteral("reported"));
  ASSERT_EQ(rec->printed.size(), 1u);
}

TEST_F(PayFlow, AStandardInvoiceStillPendingAfter25SecondsIsNotPrinted) {
  FakeClock& clock = useFakeClock();
  server->withState(
      [](devbackend::State& s) { (*s.findById("tenants", kDemoTenant.toStdString()))["zatca_env"] = "simulation"; });
  server->script(
      {{"procedure", "invoice_zatca"}, {"reply", {{"status", "pending"}, {"standard", true}}}, {"times", 100}});
  reactive::Container& c = ready(kManager, kB2);
  run(c.read(printSettingsProvider.notifier()).save(PrintSettings{}.copyWith({.autoPrint = true})));
  const auto customers = run(c.future(customersProvider(kDemoTenant)));
  for (const Customer& cu : *customers)
    if (cu.id == QString::fromLatin1(kCompany)) cart().setCustomer(cu);
  cart().setBusiness(true);
  addWater();
  till().pay();
  ASSERT_TRUE(waitUntil([&] { return requests("invoice_zatca") == 1; }));
  const auto took = fakeUntil(
      clock, [&] { return rec->receipts.size() == 1; }, std::chrono::seconds(2), std::chrono::seconds(40));
  ASSERT_TRUE(took);
  EXPECT_GE(took->count(), 24000);  // the whole 25 s were waited
  EXPECT_LE(took->count(), 28000);
  EXPECT_EQ(bodies("create_sale")[0]["p_type"], "standard");
  EXPECT_TRUE(rec->printed.empty());
  says(t(QStringLiteral("zatca_still_waiting")));
}

TEST_F(PayFlow, GuardsCancelAndThePaymentsOfACredit) {
  reactive::Container& c = ready(kCashier2);
  // Cancelled payment: nothing is sent.
  addWater(4);
  rec->answer = std::nullopt;
  till().pay();
  ASSERT_TRUE(waitUntil([&] { return !till().paying(); }));
  EXPECT_EQ(requests("create_sale"), 0);
  // A credit above the cart is refused; equal to it, no dialog and one exchange payment.
  c.read(exchangeCreditProvider.notifier())
      .setState(ExchangeCredit{5.01, QStringLiteral("cn-x"), QStringLiteral("CN-9")});
  till().pay();
  says(t(QStringLiteral("exchange_short"), {{QStringLiteral("a"), n2(5.01)}}));
  c.read(exchangeCreditProvider.notifier())
      .setState(ExchangeCredit{5.0, QStringLiteral("cn-x"), QStringLiteral("CN-9")});
  server->script(
      {{"procedure", "create_sale"}, {"error", {{"status", 400}, {"code", "P0001"}, {"message", "invalid_exchange"}}}});
  till().pay();
  says(t(QStringLiteral("err_invalid_exchange")));
  EXPECT_EQ(bodies("create_sale")[0]["p_payments"],
            Json::parse(R"([{"method":"exchange","amount":5.0,"reference":"cn-x"}])"));
  EXPECT_FALSE(cart().isEmpty());  // a refusal keeps the cart, and the credit
  EXPECT_TRUE(c.read(exchangeCreditProvider));
}

TEST_F(PayFlow, WhatIsTypedOverTheReceiptGoesToTheSearch) {
  ready(kCashier2);
  rec->typed = QStringLiteral("123");
  addWater();
  till().pay();
  ASSERT_TRUE(waitUntil([&] { return rec->receipts.size() == 1 && search()->text() == QStringLiteral("123"); }));
  EXPECT_TRUE(cart().isEmpty());  // only filled, not submitted
  rec->typed = QString::fromLatin1(kJuiceBarcode) + u'\n';
  addWater();
  till().pay();
  ASSERT_TRUE(waitUntil([&] { return rec->receipts.size() == 2 && cart().lines().size() == 1; }));
  EXPECT_EQ(cart().lines()[0].product.barcode, QString::fromLatin1(kJuiceBarcode));

  // Without a window manager no window is active once the receipt has gone; the till takes its
  // window back, so F9 in the search field pays.
  rec->typed = QString::fromLatin1(kWaterBarcode) + u'\n';
  rec->leavesNoActiveWindow = true;
  till().pay();
  ASSERT_TRUE(waitUntil([&] { return rec->receipts.size() == 3 && cart().lines().size() == 1; }));
  settle();
  EXPECT_TRUE(search()->hasFocus());
  QTest::keyClick(search(), Qt::Key_F9);
  EXPECT_TRUE(waitUntil([&] { return rec->receipts.size() == 4; }));
}

}  // namespace
}  // namespace dm::test::till
