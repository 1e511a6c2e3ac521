#include "document.h"

#include "einv_fixture.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace dm::einv;
namespace t = dm::einv::testing;

namespace {

ZatcaDocument docWith(std::vector<ZLine> lines, std::optional<int64_t> payable = std::nullopt) {
  DocumentFields f = t::simplifiedInvoice();
  f.lines = std::move(lines);
  f.payableHalalas = payable;
  return ZatcaDocument(f);
}

}  // namespace

TEST(DocumentTotals, ComputesNetsAndGroupVatInHalalas) {
  struct Case {
    const char* label;
    std::vector<ZLine> lines;
    std::optional<int64_t> payable;
    int64_t lineExtension, tax, totalPayable, rounding;
  };
  const Case cases[] = {
      {"one line 115.00", {t::line(1, "a", 1000, 11500)}, {}, 10000, 1500, 11500, 0},
      {"onboarding sample", {t::line(1, "a", 1000, 11500), t::line(2, "b", 2000, 4600)}, {}, 14000, 2100, 16100, 0},
      {"one halala", {t::line(1, "a", 1000, 1)}, {}, 1, 0, 1, 0},
      // Line VATs are 1 each, but the document's VAT is taken per group: 12 * 15 % rounds to 2.
      {"three 0.05", {t::line(1, "a", 1000, 5), t::line(2, "b", 1000, 5), t::line(3, "c", 1000, 5)}, {}, 12, 2, 15, 1},
      {"stored payable", {t::line(1, "a", 1000, 11500)}, 11501, 10000, 1500, 11501, 1},
      // The products (total x 10000, taxable x rate) exceed 64 bits; the results do not.
      {"huge amount", {t::line(1, "a", 1000, 900'000'000'000'000'000)}, {}, 782608695652173913, 117391304347826087,
       900'000'000'000'000'000, 0},
  };
  for (const auto& c : cases) {
    const ZatcaDocument d = docWith(c.lines, c.payable);
    EXPECT_EQ(d.totals().lineExtension(), c.lineExtension) << c.label;
    EXPECT_EQ(d.totals().tax(), c.tax) << c.label;
    EXPECT_EQ(d.totals().payable(), c.totalPayable) << c.label;
    EXPECT_EQ(d.totals().rounding(), c.rounding) << c.label;
    EXPECT_EQ(d.totals().taxInclusive(), c.lineExtension + c.tax) << c.label;
  }
  const ZatcaDocument three = docWith(cases[3].lines);
  for (const auto& a : three.totals().amounts) {
    EXPECT_EQ(a.net, 4);
    EXPECT_EQ(a.vat, 1);
  }
}

TEST(DocumentTotals, GroupsByCategoryRateAndCodeInFirstSeenOrder) {
  ZLine z1 = t::line(2, "z", 1000, 5000, 0);
  z1.vatCategory = "Z";
  z1.exemptionCode = "VATEX-SA-35";
  z1.exemptionReason = "Medicines and medical equipment";
  ZLine z2 = z1;
  z2.lineNo = 4;
  z2.lineTotal = 700;
  const ZatcaDocument d = docWith({t::line(1, "s", 1000, 11500), z1, t::line(3, "s", 1000, 2300), z2});
  const auto& c = d.totals().categories;
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].first, "S|1500|");
  EXPECT_EQ(c[0].second.taxable, 12000);
  EXPECT_EQ(c[1].first, "Z|0|VATEX-SA-35");
  EXPECT_EQ(c[1].second.taxable, 5700);
  EXPECT_EQ(c[1].second.exemptionReason, "Medicines and medical equipment");
  EXPECT_EQ(d.totals().tax(), 1800);
}

TEST(DocumentTotals, EachTotalIsSetOnce) {
  Totals tot;
  tot.setTax(1);
  try {
    tot.setTax(2);
    FAIL() << "second set accepted";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "tax");
  }
  EXPECT_EQ(tot.tax(), 1);
}

TEST(DocumentFormats, RoundingAmountsQuantitiesAndRiyadhTime) {
  EXPECT_EQ(roundDiv(15, 10), 2);
  EXPECT_EQ(roundDiv(-15, 10), -2);
  EXPECT_EQ(roundDiv(14, 10), 1);
  EXPECT_EQ(roundDiv(-14, 10), -1);
  EXPECT_EQ(money(0), "0.00");
  EXPECT_EQ(money(123456), "1234.56");
  EXPECT_EQ(money(-5), "-0.05");
  EXPECT_EQ(money(-123456), "-1234.56");
  EXPECT_EQ(quantity(1000), "1");
  EXPECT_EQ(quantity(1500), "1.5");
  EXPECT_EQ(quantity(1250), "1.25");
  EXPECT_EQ(quantity(2), "0.002");
  EXPECT_EQ(percent(1500), "15.00");
  EXPECT_EQ(percent(0), "0.00");
  EXPECT_EQ(percent(1250), "12.50");
  for (const auto& [method, code] : std::vector<std::pair<QString, QString>>{
           {"cash", "10"}, {"mada", "48"}, {"credit_card", "48"}, {"applepay", "48"}, {"transfer", "42"},
           {"cheque", "1"}, {"card", "1"}, {"", "1"}}) {
    EXPECT_EQ(paymentMeansCode(method), code) << method.toStdString();
  }

  // Riyadh has no daylight saving: UTC+3 all year, whatever the machine's zone.
  const QByteArray oldTz = qgetenv("TZ");
  qputenv("TZ", "America/New_York");
  DocumentFields f = t::simplifiedInvoice();
  f.issuedAt = QDateTime(QDate(2024, 3, 1), QTime(21, 30, 0), Qt::UTC);
  const ZatcaDocument d(f);
  EXPECT_EQ(d.issueDate(), "2024-03-02");
  EXPECT_EQ(d.issueTime(), "00:30:00");
  EXPECT_EQ(d.timestamp(), "2024-03-02T00:30:00");
  f.issuedAt = QDateTime(QDate(2024, 7, 1), QTime(3, 4, 5), QTimeZone(5 * 3600));
  EXPECT_EQ(ZatcaDocument(f).timestamp(), "2024-07-01T01:04:05");
  if (oldTz.isNull()) qunsetenv("TZ");
  else qputenv("TZ", oldTz);
}

TEST(DocumentProblems, ACompleteDocumentHasNone) {
  EXPECT_EQ(ZatcaDocument(t::simplifiedInvoice()).problems(), QStringList());
  EXPECT_EQ(ZatcaDocument(t::standardInvoice()).problems(), QStringList());
}

TEST(DocumentProblems, ReportsEachGapAsItsCode) {
  const auto zero = [](int64_t no, const char* cat, std::optional<QString> code) {
    ZLine l = t::line(no, "x", 1000, 1000, 0);
    l.vatCategory = cat;
    l.exemptionCode = code;
    return l;
  };
  struct Case {
    const char* label;
    std::function<void(DocumentFields&)> change;
    QStringList expected;
  };
  const std::vector<Case> cases = {
      {"no lines", [](DocumentFields& f) { f.lines.clear(); }, {"no_lines"}},
      {"seller vat", [](DocumentFields& f) { f.seller.vatNumber = "300000000000004"; }, {"seller_vat"}},
      {"seller vat missing", [](DocumentFields& f) { f.seller.vatNumber.reset(); }, {"seller_vat"}},
      {"name 255 bytes ok", [](DocumentFields& f) { f.seller.name = QString(255, 'a'); }, {}},
      {"name 256 bytes",
       [](DocumentFields& f) { f.seller.name = QString(128, QChar(0x0628)); },
       {"seller_name_too_long"}},
      {"mixed Z reasons",
       [&](DocumentFields& f) {
         f.lines = {zero(1, "Z", "VATEX-SA-32"), zero(2, "Z", "VATEX-SA-33")};
       },
       {"export_flag", "vat_reasons_mixed"}},
      {"mixed only on a later line",
       [&](DocumentFields& f) {
         f.lines = {zero(1, "Z", "VATEX-SA-35"), zero(2, "E", "VATEX-SA-29"), zero(3, "Z", "VATEX-SA-35"),
                    zero(4, "E", "VATEX-SA-29"), zero(5, "Z", "VATEX-SA-36")};
       },
       {"vat_reasons_mixed"}},
      {"Z and E differ freely",
       [&](DocumentFields& f) {
         f.lines = {zero(1, "Z", "VATEX-SA-35"), zero(2, "E", "VATEX-SA-29")};
       },
       {}},
      {"seller address missing", [](DocumentFields& f) { f.seller.address.reset(); }, {"seller_address"}},
      {"seller building with a letter",
       [](DocumentFields& f) { f.seller.address->buildingNo = "23a2"; },
       {"seller_building_no"}},
      {"seller address fields",
       [](DocumentFields& f) {
         f.seller.address->street = "  ";
         f.seller.address->additionalNo = "12";
         f.seller.address->district = "";
         f.seller.address->city = " ";
         f.seller.address->postalCode = " 12345";
       },
       {"seller_street", "seller_additional_no", "seller_district", "seller_city", "seller_postal_code"}},
      {"foreign seller address",
       [](DocumentFields& f) { f.seller.address = ZAddress{"Main St", "", {}, "", "Dubai", "", "AE"}; },
       {}},
      {"foreign address bad country",
       [](DocumentFields& f) { f.seller.address = ZAddress{"", "", {}, "", "", "", "ae"}; },
       {"seller_street", "seller_city", "seller_country"}},
      {"seller id", [](DocumentFields& f) { f.seller.idValue = ""; }, {"seller_id"}},
      {"education without buyer",
       [&](DocumentFields& f) { f.lines = {zero(1, "Z", "VATEX-SA-EDU")}; },
       {"buyer_name", "buyer_national_id"}},
      {"education with resident id",
       [&](DocumentFields& f) {
         f.lines = {zero(1, "Z", "VATEX-SA-EDU")};
         f.buyer = ZParty{"Student", {}, "NAT", "2000000006", {}};
       },
       {"buyer_national_id"}},
      {"education with citizen",
       [&](DocumentFields& f) {
         f.lines = {zero(1, "Z", "VATEX-SA-HEA")};
         f.buyer = ZParty{"Patient", {}, "NAT", "1000000008", {}};
       },
       {}},
      {"standard without buyer",
       [](DocumentFields& f) {
         f.standard = true;
         f.buyer.reset();
       },
       {"buyer"}},
      {"standard buyer gaps",
       [](DocumentFields& f) {
         f.standard = true;
         f.buyer = t::businessBuyer();
         f.buyer->vatNumber.reset();
         f.buyer->address->postalCode = "1234";
       },
       {"buyer_postal_code", "buyer_id"}},
      {"credit note without reference or reason",
       [](DocumentFields& f) {
         f.kind = DocKind::creditNote;
         f.reason = " ";
       },
       {"billing_reference", "reason"}},
      {"line amounts and exemption",
       [&](DocumentFields& f) {
         f.lines = {t::line(1, "a", 0, 100), t::line(2, "b", 1000, 0), zero(3, "E", std::nullopt), zero(4, "O", "")};
       },
       {"line_1_amount", "line_2_amount", "line_3_exemption", "line_4_exemption"}},
  };
  for (const auto& c : cases) {
    DocumentFields f = t::simplifiedInvoice();
    c.change(f);
    EXPECT_EQ(ZatcaDocument(f).problems(), c.expected) << c.label << ": "
                                                        << ZatcaDocument(f).problems().join(", ").toStdString();
  }
}

TEST(DocumentProblems, ExportRules) {
  const auto exportLine = [](const char* code) {
    ZLine l = t::line(1, "x", 1000, 1000, 0);
    l.vatCategory = "Z";
    l.exemptionCode = code;
    return l;
  };
  DocumentFields f = t::simplifiedInvoice();
  f.exportInvoice = true;
  f.lines = {t::line(1, "a", 1000, 11500)};
  f.buyer = ZParty{"Foreign Co", "300000000000003", "PAS", "bad id!", {}};
  // A simplified export without an export line to a buyer who has a VAT number and a bad id.
  EXPECT_EQ(ZatcaDocument(f).problems(), QStringList({"export_simplified", "export_line", "export_buyer_vat", "buyer_id"}));

  f.standard = true;
  f.lines = {exportLine("VATEX-SA-32")};
  f.buyer = ZParty{"Foreign Co", {}, "PAS", "P1234567", ZAddress{"Main St", "", {}, "", "Dubai", "", "AE"}};
  EXPECT_EQ(ZatcaDocument(f).problems(), QStringList());

  f.buyer->idScheme = "XYZ";  // not a known scheme; reported once even though the standard rule agrees
  f.buyer->idValue.reset();
  EXPECT_EQ(ZatcaDocument(f).problems(), QStringList({"buyer_id"}));

  // The export-line rule is for invoices only.
  f.buyer->idScheme = "PAS";
  f.buyer->idValue = QString(50, 'A');
  f.kind = DocKind::creditNote;
  f.billingReference = "INV-1";
  f.reason = "Returned";
  f.lines = {t::line(1, "a", 1000, 11500)};
  EXPECT_EQ(ZatcaDocument(f).problems(), QStringList());
}

// ---- rendering ------------------------------------------------------------------------------

TEST(UblRendering, HashFormLeavesOutTheSignaturePartsOnly) {
  const ZatcaDocument d(t::simplifiedInvoice());
  const QString hashForm = d.render({.forHash = true, .qr = "QRTEXT", .ublExtensions = "<ext:UBLExtensions/>"});
  EXPECT_TRUE(hashForm.startsWith("<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\" "
                                  "xmlns:cac=\"urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2\" "
                                  "xmlns:cbc=\"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2\" "
                                  "xmlns:ext=\"urn:oasis:names:specification:ubl:schema:xsd:CommonExtensionComponents-2\">"
                                  "<cbc:ProfileID>reporting:1.0</cbc:ProfileID><cbc:ID>INV-1</cbc:ID>"));
  for (const char* absent : {"cac:Signature", "QRTEXT", "UBLExtensions", "<?xml", "\n"})
    EXPECT_FALSE(hashForm.contains(absent)) << absent;
  EXPECT_TRUE(hashForm.contains("<cac:AccountingCustomerParty></cac:AccountingCustomerParty>"));
  EXPECT_FALSE(hashForm.contains("cac:Delivery"));
  EXPECT_TRUE(hashForm.contains("<cbc:InvoiceTypeCode name=\"0200000\">388</cbc:InvoiceTypeCode>"));
  EXPECT_TRUE(hashForm.contains("<cbc:IssueDate>2024-03-02</cbc:IssueDate><cbc:IssueTime>00:30:00</cbc:IssueTime>"));
  EXPECT_TRUE(hashForm.endsWith("</cac:InvoiceLine></Invoice>"));

  const QString final = d.render({.forHash = false, .qr = "QRTEXT", .ublExtensions = "<ext:UBLExtensions/>"});
  EXPECT_TRUE(final.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Invoice "));
  QString stripped = final;
  stripped.remove("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  stripped.remove("<ext:UBLExtensions/>");
  stripped.remove("<cac:AdditionalDocumentReference><cbc:ID>QR</cbc:ID><cac:Attachment>"
                  "<cbc:EmbeddedDocumentBinaryObject mimeCode=\"text/plain\">QRTEXT</cbc:EmbeddedDocumentBinaryObject>"
                  "</cac:Attachment></cac:AdditionalDocumentReference>");
  stripped.remove("<cac:Signature><cbc:ID>urn:oasis:names:specification:ubl:signature:Invoice</cbc:ID>"
                  "<cbc:SignatureMethod>urn:oasis:names:specification:ubl:dsig:enveloped:xades</cbc:SignatureMethod>"
                  "</cac:Signature>");
  EXPECT_EQ(stripped, hashForm);
}

TEST(UblRendering, StandardDocumentsAndNotes) {
  DocumentFields f = t::standardInvoice();
  f.exportInvoice = true;
  EXPECT_TRUE(ZatcaDocument(f).render().contains("<cbc:InvoiceTypeCode name=\"0100100\">388</cbc:InvoiceTypeCode>"));
  f.exportInvoice = false;
  f.kind = DocKind::creditNote;
  f.billingReference = "INV-0";
  f.reason = QStringLiteral("  إرجاع بضاعة | Goods returned ");
  f.paymentCodes = {"10", "48", "10"};
  const QString x = ZatcaDocument(f).render(RenderOptions::hashForm());
  EXPECT_TRUE(x.contains("<cbc:InvoiceTypeCode name=\"0100000\">381</cbc:InvoiceTypeCode>"));
  EXPECT_TRUE(x.contains("<cac:BillingReference><cac:InvoiceDocumentReference><cbc:ID>INV-0</cbc:ID>"));
  EXPECT_TRUE(x.contains("<cac:Delivery><cbc:ActualDeliveryDate>2024-03-02</cbc:ActualDeliveryDate></cac:Delivery>"));
  EXPECT_TRUE(x.contains(QStringLiteral("<cac:PaymentMeans><cbc:PaymentMeansCode>10</cbc:PaymentMeansCode>"
                                        "<cbc:InstructionNote>إرجاع بضاعة | Goods returned</cbc:InstructionNote>"
                                        "</cac:PaymentMeans><cac:PaymentMeans><cbc:PaymentMeansCode>48"
                                        "</cbc:PaymentMeansCode>"
                                        "<cbc:InstructionNote>إرجاع بضاعة | Goods returned</cbc:InstructionNote>"
                                        "</cac:PaymentMeans><cac:TaxTotal>")));
  EXPECT_EQ(x.count("<cbc:InstructionNote>"), 2);
  // The buyer with a VAT number and its address; the seller's identification.
  EXPECT_TRUE(x.contains(QStringLiteral(
      "<cac:AccountingCustomerParty><cac:Party><cac:PostalAddress><cbc:StreetName>شارع الاختبار</cbc:StreetName>"
      "<cbc:BuildingNumber>1111</cbc:BuildingNumber><cbc:CitySubdivisionName>حي الاختبار</cbc:CitySubdivisionName>"
      "<cbc:CityName>الرياض</cbc:CityName><cbc:PostalZone>12222</cbc:PostalZone><cac:Country>"
      "<cbc:IdentificationCode>SA</cbc:IdentificationCode></cac:Country></cac:PostalAddress><cac:PartyTaxScheme>"
      "<cbc:CompanyID>399999999800003</cbc:CompanyID><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme>"
      "</cac:PartyTaxScheme><cac:PartyLegalEntity><cbc:RegistrationName>شركة اختبار | Test Buyer"
      "</cbc:RegistrationName></cac:PartyLegalEntity></cac:Party></cac:AccountingCustomerParty>")));
  EXPECT_TRUE(x.contains("<cac:PartyIdentification><cbc:ID schemeID=\"CRN\">1010010000</cbc:ID></cac:PartyIdentification>"));

  // A buyer without VAT number still names the VAT scheme; a seller without one does not.
  f.buyer->vatNumber.reset();
  f.buyer->idScheme = "CRN";
  f.buyer->idValue = "7001234567";
  f.seller.vatNumber.reset();
  const QString y = ZatcaDocument(f).render();
  EXPECT_EQ(y.count("<cac:PartyTaxScheme>"), 1);
  EXPECT_TRUE(y.contains("<cac:PartyTaxScheme><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme>"
                         "<cac:PartyLegalEntity><cbc:RegistrationName>" +
                         QStringLiteral("شركة اختبار")));
}

TEST(UblRendering, LinesPricesAndTaxCategories) {
  ZLine z = t::line(3, "Z & co", 1000, 2000, 0);
  z.vatCategory = "Z";
  z.exemptionCode = "VATEX-SA-32";  // no reason: the code stands in
  const ZatcaDocument d = docWith({t::line(1, "three", 3000, 1150), t::line(2, "two", 2000, 4600), z}, 7751);
  const QString x = d.render();
  // 1000 halalas net over 3 pieces has no exact unit price: priced per 3.
  EXPECT_TRUE(x.contains("<cac:Price><cbc:PriceAmount currencyID=\"SAR\">10.00</cbc:PriceAmount>"
                         "<cbc:BaseQuantity unitCode=\"PCE\">3</cbc:BaseQuantity></cac:Price>"));
  EXPECT_TRUE(x.contains("<cac:Price><cbc:PriceAmount currencyID=\"SAR\">20.00</cbc:PriceAmount></cac:Price>"));
  EXPECT_TRUE(x.contains("<cac:InvoiceLine><cbc:ID>1</cbc:ID><cbc:InvoicedQuantity unitCode=\"PCE\">3"
                         "</cbc:InvoicedQuantity><cbc:LineExtensionAmount currencyID=\"SAR\">10.00"
                         "</cbc:LineExtensionAmount><cac:TaxTotal><cbc:TaxAmount currencyID=\"SAR\">1.50</cbc:TaxAmount>"
                         "<cbc:RoundingAmount currencyID=\"SAR\">11.50</cbc:RoundingAmount></cac:TaxTotal><cac:Item>"
                         "<cbc:Name>three</cbc:Name><cac:ClassifiedTaxCategory><cbc:ID>S</cbc:ID><cbc:Percent>15.00"
                         "</cbc:Percent><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:ClassifiedTaxCategory>"));
  EXPECT_TRUE(x.contains("<cbc:Name>Z &amp; co</cbc:Name><cac:ClassifiedTaxCategory><cbc:ID>Z</cbc:ID>"
                         "<cbc:Percent>0.00</cbc:Percent><cac:TaxScheme>"));
  EXPECT_TRUE(x.contains("<cac:TaxSubtotal><cbc:TaxableAmount currencyID=\"SAR\">20.00</cbc:TaxableAmount>"
                         "<cbc:TaxAmount currencyID=\"SAR\">0.00</cbc:TaxAmount><cac:TaxCategory>"
                         "<cbc:ID schemeAgencyID=\"6\" schemeID=\"UN/ECE 5305\">Z</cbc:ID><cbc:Percent>0.00</cbc:Percent>"
                         "<cbc:TaxExemptionReasonCode>VATEX-SA-32</cbc:TaxExemptionReasonCode>"
                         "<cbc:TaxExemptionReason>VATEX-SA-32</cbc:TaxExemptionReason><cac:TaxScheme>"
                         "<cbc:ID schemeAgencyID=\"6\" schemeID=\"UN/ECE 5153\">VAT</cbc:ID></cac:TaxScheme>"));
  EXPECT_EQ(x.count("TaxExemptionReasonCode"), 2);  // document level only
  // 7751 payable against 7750 net + VAT.
  EXPECT_TRUE(x.contains("<cbc:PrepaidAmount currencyID=\"SAR\">0.00</cbc:PrepaidAmount>"
                         "<cbc:PayableRoundingAmount currencyID=\"SAR\">0.01</cbc:PayableRoundingAmount>"
                         "<cbc:PayableAmount currencyID=\"SAR\">77.51</cbc:PayableAmount>"));
  EXPECT_FALSE(docWith({t::line(1, "a", 1000, 11500)}).render().contains("PayableRoundingAmount"));

  // A line of no quantity (incomplete, but renderable) must not divide by zero.
  EXPECT_TRUE(docWith({t::line(1, "a", 0, 11500)}).render().contains("<cbc:BaseQuantity unitCode=\"PCE\">0"));
}
