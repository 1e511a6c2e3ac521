// A credit note and a debit note made through the application's calls, then mapped by the
// e-invoicing core as the stamping worker maps a document: the totals the backend stored agree
// with the core's halala arithmetic, and xmllint reads the note's type code, the invoice it refers
// to and its reason in the UBL.

#include "app_fixture.h"

#include "data/sales_api.h"
#include "document.h"
#include "mapping.h"

#include <QProcess>
#include <QTemporaryDir>

using namespace dm;
using dm::test::AppFixture;

namespace {

const QString kNouraInvoice = QStringLiteral("1a000010-0000-4000-8000-000000000002");  // INV-B1-000102

// The document as the worker hands it to the core: numbered lines, the seller's national address,
// its counter and the previous hash.
Json workerInput(const Json& doc, const Json& tenant, int icv) {
  Json invoice = doc;
  int n = 0;
  for (Json& line : invoice["lines"]) line["line_no"] = ++n;
  Json address = Json::object();
  for (const char* k : {"street", "building_no", "additional_no", "district", "city", "postal_code"})
    address[k] = tenant[k];
  invoice["seller"]["national_address"] = address;
  return Json{
      {"invoice", invoice},
      {"standard", false},
      {"icv", icv},
      {"previous_hash", "NWZlY2ViNjZmZmM4NmYzOGQ5NTI3ODZjNmQ2OTZjNzljMmRiYzIzOWRkNGU5MWI0NjcyOWQ3M2EyN2ZiNTdlOQ=="}};
}

QString xpath(const QString& file, const QString& expression) {
  QProcess p;
  p.start(QStringLiteral("xmllint"), {QStringLiteral("--xpath"), expression, file});
  p.waitForFinished(10000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

struct NotesEinvoice : AppFixture {};

TEST_F(NotesEinvoice, NotesMapToUblWithTheirTypeReferenceAndReason) {
  reactive::Container& c = startApp();
  signIn(c, QStringLiteral("owner@demo.dunmora.test"), QStringLiteral("Demo-Owner-2026"));
  ASSERT_TRUE(landsOn(c, QStringLiteral("/home")));
  const Api api = c.read(apiProvider);
  const SalesApi sales(api);
  const InvoiceDoc invoice = test::run(sales.invoice(kNouraInvoice));
  ASSERT_EQ(invoice.lines.size(), 3u);

  // Three lines returned in part (VAT splits on awkward amounts), refunded to the balance.
  const OrderedAmounts quantities{{invoice.lines[0].id, 3}, {invoice.lines[1].id, 1}, {invoice.lines[2].id, 1}};
  const InvoiceDoc credit = test::run(sales.createReturn(
      QStringLiteral("9b7a0c1e-0000-4000-8000-000000000001"), kNouraInvoice, QStringLiteral("balance"), quantities,
      QStringLiteral("other"), QStringLiteral("  Customer changed the order  ")));
  const OrderedAmounts amounts{{invoice.lines[0].id, 12.34}, {invoice.lines[2].id, 0.07}};
  const InvoiceDoc debit = test::run(
      sales.createDebitNote(amounts, QStringLiteral("9b7a0c1e-0000-4000-8000-000000000002"), kNouraInvoice,
                            QStringLiteral("mada"), QStringLiteral("price"), QString(), QStringLiteral("RRN-88")));
  Json tenant;
  for (const Json& t : server->rows("tenants"))
    if (t["id"] == "d0000001-0000-4000-8000-000000000001") tenant = t;

  QTemporaryDir dir;
  struct Expect {
    QString id, typeCode, reason;
  };
  int icv = 40;
  for (const Expect& e :
       std::vector<Expect>{{credit.id, QStringLiteral("381"), QStringLiteral("Customer changed the order")},
                           {debit.id, QStringLiteral("383"), QStringLiteral("Agreed value amended")}}) {
    SCOPED_TRACE(e.typeCode.toStdString());
    const Json params = procParams({{"invoice", str(e.id)}});
    const Json raw = test::run(api.rpc("get_invoice", params));
    // The core recomputes net and VAT from the lines; it refuses a document whose stored totals differ.
    einv::ZatcaDocument doc = einv::documentFromJson(workerInput(raw, tenant, ++icv));
    const QString file = dir.filePath(e.typeCode + QStringLiteral(".xml"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(doc.render().toUtf8());
    out.close();
    EXPECT_EQ(xpath(file, QStringLiteral("string(/*[local-name()='Invoice']/*[local-name()='InvoiceTypeCode'])")),
              e.typeCode);
    EXPECT_EQ(xpath(file, QStringLiteral("string(//*[local-name()='BillingReference']//*[local-name()='ID'])")),
              QStringLiteral("INV-B1-000102"));
    EXPECT_TRUE(xpath(file, QStringLiteral("string(//*[local-name()='InstructionNote'])")).contains(e.reason));
    EXPECT_EQ(xpath(file, QStringLiteral("string(/*[local-name()='Invoice']/*[local-name()='ID'])")),
              qstr(raw["invoice_no"].get<std::string>()));
  }
  EXPECT_EQ(credit.total, 128.0 / 4 * 3 + 9.75 + 3.0);
  EXPECT_DOUBLE_EQ(debit.total, 12.41);
}

}  // namespace
