#include "archive.h"

#include "einv_fixture.h"

#include <gtest/gtest.h>

using namespace dm::einv;
namespace t = dm::einv::testing;

TEST(ArchiveNames, NameFromItsParts) {
  EXPECT_EQ(archiveFileName("399999999900003", "2024-03-02", "00:30:00", "INV-7/2"),
            "399999999900003_20240302T003000_INV-7-2.xml");
  EXPECT_EQ(archiveFileName("399999999900003", "2024-03-02", "00:30:00", QStringLiteral("فاتورة-1")),
            "399999999900003_20240302T003000_-------1.xml");
}

// Each part comes from XML text that may not be ours, and becomes part of a file name: none of
// them may carry a separator, a drive colon or "..".
TEST(ArchiveNames, NoPartCanLeaveTheArchiveFolder) {
  struct Case {
    QString vat, date, time, number;
  };
  const Case cases[] = {
      {"../../etc", "2024-03-02", "00:30:00", "1"},
      {"3999", "2024/../..", "00:30:00", "1"},
      {"3999", "2024-03-02", "..\\..\\x", "1"},
      {"3999", "2024-03-02", "00:30:00", "../../../home/x"},
      {"C:", "2024-03-02", "00:30:00", "a/b\\c"},
      {"3999", "2024-03-02", "00:30:00", QString("a") + QChar(0) + "b"},
  };
  for (const auto& c : cases) {
    const QString name = archiveFileName(c.vat, c.date, c.time, c.number);
    const QString stem = name.chopped(4);
    EXPECT_TRUE(name.endsWith(".xml"));
    EXPECT_FALSE(stem.contains('/') || stem.contains('\\') || stem.contains(':') || stem.contains('.') ||
                 stem.contains(QChar(0)))
        << name.toStdString();
  }
}

TEST(ArchiveNames, ReadsThePartsFromASignedDocument) {
  DocumentFields f = t::standardInvoice();
  f.number = "INV-7/2";
  const QString xml = ZatcaDocument(f).render({.forHash = false, .qr = "QR", .ublExtensions = "<ext:UBLExtensions></ext:UBLExtensions>"});
  // The buyer's CompanyID (399999999800003) comes first in no way: only the supplier block is read.
  EXPECT_EQ(archiveNameFromXml(xml), "399999999900003_20240302T003000_INV-7-2.xml");

  f.seller.vatNumber.reset();  // the buyer's VAT number must not stand in
  EXPECT_EQ(archiveNameFromXml(ZatcaDocument(f).render()), std::nullopt);

  EXPECT_EQ(archiveNameFromXml("not an invoice"), std::nullopt);
  EXPECT_EQ(archiveNameFromXml(""), std::nullopt);

  // Someone else's XML, spaced out and hostile.
  const QString foreign =
      "<Invoice>\n  <cbc:ProfileID>reporting:1.0</cbc:ProfileID>\n  <cbc:ID> ../../x </cbc:ID>\n"
      "  <cbc:IssueDate>2024-03-02</cbc:IssueDate><cbc:IssueTime>10:11:12</cbc:IssueTime>\n"
      "  <cac:AccountingSupplierParty><cac:PartyTaxScheme>\n <cbc:CompanyID>..\\evil</cbc:CompanyID>"
      "</cac:PartyTaxScheme></cac:AccountingSupplierParty></Invoice>";
  EXPECT_EQ(archiveNameFromXml(foreign), "---evil_20240302T101112_------x.xml");
  // Escaped text is taken as it stands.
  QString amp = foreign;
  amp.replace(" ../../x ", "A&amp;B");
  EXPECT_EQ(archiveNameFromXml(amp), "---evil_20240302T101112_A-amp-B.xml");
}
