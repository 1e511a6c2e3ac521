// The offline sale: its checks in order, the number on the till's series, the document and the
// parameters sent later, the stamp, the sale's file, and what a failed write leaves behind.

#include "offline_fixture.h"

#include "core/failure.h"
#include "dm/clock.h"
#include "offline/till_clock.h"

#include <QTimeZone>

using namespace dm;
using test::OfflineFixture;

namespace {

// Every sale here runs under a frozen clock, so the times in the document and the parameters can
// be compared as exact text.
struct OfflineSaleTest : OfflineFixture {
  ScopedFakeClock fake;
  void SetUp() override {
    OfflineFixture::SetUp();
    // The 750 ms are there on purpose: they let a test tell a time cut to the whole second from
    // one that keeps its milliseconds.
    fake.clock.setNow(QDateTime(QDate(2026, 1, 2), QTime(9, 0, 0, 750), QTimeZone::utc()));
  }
  // Gives the failure's text, or "sold" when nothing was thrown, so a check that wrongly lets a
  // sale through shows up in the comparison.
  QString failureOf(OfflineSale s) {
    try {
      test::run(loadedOutbox().sellOffline(std::move(s)));
      return QStringLiteral("sold");
    } catch (const std::exception& e) {
      return QString::fromUtf8(e.what());
    }
  }
  InvoiceDoc sell(OfflineSale s) { return test::run(loadedOutbox().sellOffline(std::move(s))); }
  // at() throws for a sale that was never queued, which fails the test instead of reading past the
  // end.
  const PendingSale& queued(int i = 0) { return outboxState().items.at(size_t(i)); }
};

Customer customer(bool business) {
  Customer c;
  c.id = QStringLiteral("c5000001-0000-4000-8000-000000000003");
  c.name = QStringLiteral("مؤسسة الريادة");
  if (business) {
    c.vatNumber = QStringLiteral("300987654300003");
    c.address = QStringLiteral("  العليا، الرياض ");
  }
  return c;
}

}  // namespace

// Each case spoils one copy of the same good sale. The first three run before any till exists and
// still give their own codes, which shows that those checks come before the search for a till.
TEST_F(OfflineSaleTest, TheChecksRunInOrderAndTheFirstThatFailsStoresNothing) {
  const Product water = product("p1", 1.25);
  const auto with = [&](auto change) {
    OfflineSale s = sale("3f2b8c1e-5a47-4d0b-9c2e-7a1d6e4f8b01", {line(water, 2)});
    change(s);
    return s;
  };
  EXPECT_EQ(failureOf(with([](OfflineSale& s) { s.store.permissions.remove("pos.offline"); })), "offline_forbidden");
  EXPECT_EQ(failureOf(with([](OfflineSale& s) { s.store.address.reset(); })), "store_tax_details_required");
  EXPECT_EQ(failureOf(with([](OfflineSale& s) {
              s.store = store(false);
              s.invoiceType = "standard";
            })),
            "store_not_vat_registered");
  // The unchanged sale gets past the store's checks and stops at the missing till. From putTill(3)
  // on, the later checks can be reached.
  EXPECT_EQ(failureOf(with([](OfflineSale&) {})), "offline_no_till");
  putTill(3);
  EXPECT_EQ(failureOf(with([](OfflineSale& s) { s.invoiceType = "standard"; })), "b2b_vat_required");
  EXPECT_EQ(failureOf(with([](OfflineSale& s) { s.payments = Json::array({{{"method", "credit"}, {"amount", 2.5}}}); })),
            "customer_required");
  // This customer has a VAT number and an address, so the sale is not stopped by b2b_vat_required
  // and reaches the rule about stamped business invoices.
  EXPECT_EQ(failureOf(with([](OfflineSale& s) {
              s.store.zatcaEnv = "simulation";
              s.invoiceType = "standard";
              s.customer = customer(true);
            })),
            "zatca_b2b_offline");
  EXPECT_EQ(failureOf(with([](OfflineSale& s) { s.invoiceType = "export"; })), "export_online_only");
  // 130 letters of two UTF-8 bytes each make 260 bytes, more than the 255 that one length byte of
  // the QR code can tell.
  EXPECT_EQ(failureOf(with([](OfflineSale& s) { s.store.name = QString(130, QChar(0x0645)); })), "seller_name_too_long");
  // No unit has been put on this till, so a store that must stamp cannot sell offline.
  EXPECT_EQ(failureOf(with([](OfflineSale& s) { s.store.zatcaEnv = "simulation"; })), "zatca_offline_unregistered");
  EXPECT_EQ(failureOf(with([](OfflineSale& s) {
              Product edu = product("p2", 50, 0, "Z");
              edu.vatExemptionCode = "VATEX-SA-EDU";
              s.lines = {line(edu, 1)};
              s.customer = customer(false);  // no national id
            })),
            "buyer_national_id_required");
  // The sale itself is unchanged here, so it is the stored clock reading that refuses it.
  test::run(LocalStore::putJson("till_clock", ClockReading{700000, fake.clock.now(), fake.clock.now()}.toJson()));
  EXPECT_EQ(failureOf(with([](OfflineSale&) {})), "clock_skew");
  // Looked at once after all the refusals: the queue, the till's last number and the outbox folder
  // must be as they were before the first one.
  EXPECT_TRUE(outboxState().items.empty());
  EXPECT_EQ(TillStore::read(store().tenantId, branch().id)->lastNumber, 3);  // no number spent
  EXPECT_TRUE(QDir(support() + "/outbox").entryList(QDir::Files).isEmpty());
}

// Sales take 42 and 43 after the till's 41. Later the till is set back and a foreign number joins
// the queue, to show that both sources count for the next number.
TEST_F(OfflineSaleTest, TheNumberFollowsTheTillAndItsQueuedSalesAndTheDocumentIsWhatTheTillPrints) {
  putTill(41);
  Product water = product("p1", 1.25), coffee = product("p2", 32), zero = product("p3", 4, 0, "S");
  zero.isService = true;
  OfflineSale first = sale("c1", {line(water, 2)});
  sell(first);
  // A queued sale of this till numbered 45 (an earlier series kept in the file of another sale).
  OfflineSale second = sale("c2", {line(coffee, 1, 30.0), line(zero, 1)});
  // 50 is handed over for a total of 34, so the document must work out 16 as change.
  second.payments = Json::array({{{"method", "cash"}, {"amount", 34}, {"received", 50}}});
  second.cashSessionId = "cs-1";
  const InvoiceDoc doc = sell(second);
  EXPECT_EQ(doc.invoiceNo, "INV-B1-T1-000043");
  EXPECT_TRUE(doc.pendingSync);
  const Json& d = queued(1).doc;
  EXPECT_EQ(d["issued_at"], "2026-01-02T09:00:00.000Z");  // the start of the second
  EXPECT_EQ(d["number"], 43);
  EXPECT_DOUBLE_EQ(d["total"].get<double>(), 34.0);
  // The coffee at 30.00 with 15 % inside has a net of 26.09 and a VAT of 3.91. The zero-rated 4.00
  // joins the net whole: 26.09 + 4.00 = 30.09.
  EXPECT_DOUBLE_EQ(d["subtotal"].get<double>(), 30.09);
  EXPECT_DOUBLE_EQ(d["vat_total"].get<double>(), 3.91);
  EXPECT_DOUBLE_EQ(d["payments"][0]["change"].get<double>(), 16.0);
  // A line's id is the sale's client id and the line's index from 0, so the same sale gives the
  // same line ids.
  EXPECT_EQ(d["lines"][0]["id"], "c2-0");
  // The list price stays the product's 32 although the line was sold at 30.
  EXPECT_DOUBLE_EQ(d["lines"][0]["list_price"].get<double>(), 32.0);
  EXPECT_DOUBLE_EQ(d["lines"][0]["line_vat"].get<double>(), 3.91);
  EXPECT_TRUE(d["lines"][1]["vat_category"].is_null());  // 0 % of category "S": no category, no code
  EXPECT_TRUE(d["lines"][1]["vat_exemption_code"].is_null());
  EXPECT_FALSE(d.contains("zatca"));
  const Json& p = queued(1).params;
  EXPECT_EQ(p["p_number"], 43);
  EXPECT_EQ(p["p_device"], "9d000001-0000-4000-8000-000000000001");
  EXPECT_EQ(p["p_cash_session"], "cs-1");
  EXPECT_EQ(p["p_clock"]["offset_ms"], nullptr);  // never measured
  EXPECT_EQ(p["p_clock"]["device_time"], "2026-01-02T09:00:00.750Z");
  // The keys are compared in order, not only as a set, so the parameters must be built in this
  // order.
  std::vector<std::string> keys;
  for (auto it = p.begin(); it != p.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"p_tenant", "p_branch", "p_lines", "p_payments", "p_customer", "p_client_id",
                                            "p_type", "p_device", "p_number", "p_issued_at", "p_cash_session", "p_buyer",
                                            "p_clock"}));
  EXPECT_EQ(TillStore::read(store().tenantId, branch().id)->lastNumber, 43);
  // After an offline sale the outbox's own state and the shared flag must agree.
  EXPECT_FALSE(outboxState().online);
  EXPECT_FALSE(LocalStore::online().value());

  // The till's own last number 41 and a queued sale numbered 45: the next is 46.
  test::run(TillStore::write(store().tenantId, branch().id, Till{"9d000001-0000-4000-8000-000000000001", "T1", branch().id, 41}));
  // With the till's record back at 41, counting from it alone would give 42 again, a number
  // already queued.
  OfflineSale third = sale("c3", {line(water, 1)});
  const InvoiceDoc next = [&] {
    // The queue already holds 42 and 43; a file numbered 45 joins it at the next start.
    PendingSale far = queued(0);
    // Both places that hold the client id change, or the copy would still pass for the first sale.
    far.clientId = "c45";
    far.params["p_client_id"] = "c45";
    // Only the parameter says 45; the copied document still carries 42. The 46 below therefore
    // shows that the series is read from p_number.
    far.params["p_number"] = 45;
    // Written straight to the folder, so the running outbox does not know of it.
    test::run(createSaleFiles(support())->put(far.clientId, bytes(far.toJson())));
    // A new container builds the outbox again, which reads the files as a start of the app would.
    // The references d and p point into the old one's queue and must not be used after this.
    container = std::make_unique<reactive::Container>(std::vector<reactive::Override>{
        backendClientProvider.overrideWithValue(nullptr), supportFolderProvider.overrideWithValue(support())});
    return sell(third);
  }();
  // The highest of the till's 41 and the queued 42, 43 and 45 is 45, so the next is 46.
  EXPECT_EQ(next.invoiceNo, "INV-B1-T1-000046");
  EXPECT_EQ(TillStore::read(store().tenantId, branch().id)->lastNumber, 46);
  // The same cart again: the same invoice, nothing new queued.
  EXPECT_EQ(sell(third).invoiceNo, "INV-B1-T1-000046");
  // c1, c2, c45 and c3: the repeated c3 was recognised by its client id and spent no number.
  EXPECT_EQ(outboxState().items.size(), 4u);
}

// The document and the parameters differ on purpose: what is printed shows a rate of 0, while the
// parameters keep the product's 15.
TEST_F(OfflineSaleTest, AStoreNotRegisteredForVatSellsWithoutVatButSendsTheProductsRates) {
  putTill();
  OfflineSale s = sale("c1", {line(product("p1", 11.5), 1)}, store(false));
  sell(s);
  const Json& d = queued().doc;
  EXPECT_EQ(d["lines"][0]["vat_rate"], 0.0);
  EXPECT_EQ(d["lines"][0]["line_vat"], 0.0);
  EXPECT_TRUE(d["lines"][0]["vat_category"].is_null());
  EXPECT_EQ(queued().params["p_lines"][0]["vat_rate"], 15.0);
  const QByteArray tlv = QByteArray::fromBase64(QByteArray::fromStdString(d["qr"].get<std::string>()));
  // The length is read as unsigned, since a plain char may turn a length over 127 into a negative
  // one.
  const int nameLen = quint8(tlv[1]);
  // Each record is a tag byte, a length byte and the value. The first ends at 2 + nameLen, where
  // tag 2 stands, and the byte after it is that record's length.
  EXPECT_EQ(tlv[2 + nameLen + 1], 0);  // tag 2, the VAT number, is empty
  EXPECT_TRUE(tlv.endsWith("0.00"));
}

// Two sales on one unit form a chain: the counter goes up by one and each stamp names the hash
// before it, the first one the fixed initial hash.
TEST_F(OfflineSaleTest, AStampedSaleSignsOnTheTillAndArchivesItsXml) {
  putTill();
  putUnit(QStringLiteral("simulation"));
  const StoreContext s = store(true, QStringLiteral("simulation"));
  sell(sale("5b1e0b8e-8c6f-4e0a-9d0e-1f2a3b4c5d01", {line(product("p1", 11.5), 2)}, s));
  sell(sale("5b1e0b8e-8c6f-4e0a-9d0e-1f2a3b4c5d02", {line(product("p1", 11.5), 1)}, s));
  const Json& z1 = queued(0).params["p_zatca"];
  const Json& z2 = queued(1).params["p_zatca"];
  EXPECT_EQ(z1["icv"], 1);
  EXPECT_EQ(z1["previous_hash"], kInitialInvoiceHash);
  EXPECT_EQ(z2["icv"], 2);
  EXPECT_EQ(z2["previous_hash"], z1["invoice_hash"]);
  EXPECT_EQ(queued(1).doc["zatca"]["status"], "signed");
  EXPECT_EQ(queued(1).doc["zatca"]["environment"], "simulation");
  // The counter is kept with the unit, so the next sale goes on from 2.
  EXPECT_EQ(DeviceUnitStore::read(s.tenantId, branch().id)->lastIcv, 2);
  EXPECT_EQ(QDir(support() + "/zatca_archive/d0000001-0000-4000-8000-000000000001").entryList({"*.xml"}).size(), 2);
  // Without the unit's key the sale is refused, not sold unsigned.
  secrets.setFailReads(false);
  // Only the key goes; the unit's record stays, so the refusal below comes from the key alone.
  test::run(secrets.remove("zatca_key.2c000001-0000-4000-8000-000000000001"));
  EXPECT_EQ(failureOf(sale("5b1e0b8e-8c6f-4e0a-9d0e-1f2a3b4c5d03", {line(product("p1", 11.5), 1)}, s)),
            "zatca_offline_unregistered");
  // A zero-rated line without its reason cannot be stamped.
  test::run(DeviceUnitStore::saveKey("2c000001-0000-4000-8000-000000000001", test::sampleKey()));
  EXPECT_EQ(failureOf(sale("5b1e0b8e-8c6f-4e0a-9d0e-1f2a3b4c5d04", {line(product("p2", 5, 0, "Z"), 1)}, s)),
            "zatca_vat_reason_missing");
}

TEST_F(OfflineSaleTest, AFailedWriteLeavesNoFileToBeSentLater) {
  putTill(7);
  // The folder has a child, so it is not empty and a rename cannot replace it.
  QDir().mkpath(support() + "/outbox/c1.json/blocked");  // the sale's file cannot be put in place
  EXPECT_EQ(failureOf(sale("c1", {line(product("p1", 1.25), 1)})), "outbox_write_failed");
  EXPECT_FALSE(QFile::exists(support() + "/outbox/c1.json.tmp"));
  EXPECT_TRUE(outboxState().items.empty());
  // The number is stored before the sale's file is written. A failure in between leaves a gap, 8
  // here, but the same number is not given out twice.
  EXPECT_EQ(TillStore::read(store().tenantId, branch().id)->lastNumber, 8);  // the number is spent
}
