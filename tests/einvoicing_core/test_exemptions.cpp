#include "exemptions.h"

#include <gtest/gtest.h>

using namespace dm::einv;

TEST(VatExemptions, TableKeepsTheAuthorityOrderAndCategories) {
  const auto& t = vatExemptionReasons();
  ASSERT_EQ(t.size(), 16u);
  EXPECT_EQ(t.front().code, "VATEX-SA-29");
  EXPECT_EQ(t.back().code, "VATEX-SA-OOS");
  QString cats;
  for (const auto& e : t) cats += e.category;
  EXPECT_EQ(cats, "EEEZZZZZZZZZZZZO");

  ASSERT_NE(vatExemption("VATEX-SA-32"), nullptr);
  EXPECT_EQ(vatExemption("VATEX-SA-32")->category, "Z");
  EXPECT_EQ(vatExemption("VATEX-SA-32")->textEn, "Export of goods");
  EXPECT_EQ(vatExemption("VATEX-SA-34-2")->textEn, "international transport of passengers");
  EXPECT_EQ(vatExemption("VATEX-SA-HEA")->textAr, QStringLiteral("الخدمات الصحية الخاصة للمواطنين"));
  EXPECT_EQ(vatExemption("VATEX-SA-99"), nullptr);
  EXPECT_EQ(vatExemption(""), nullptr);
}

TEST(VatExemptions, CodesThatNeedNationalIdOrMarkExports) {
  for (const auto& e : vatExemptionReasons()) {
    EXPECT_EQ(needsNationalId(e.code), e.code == "VATEX-SA-EDU" || e.code == "VATEX-SA-HEA") << e.code.toStdString();
    EXPECT_EQ(isExportCode(e.code), e.code == "VATEX-SA-32" || e.code == "VATEX-SA-33") << e.code.toStdString();
  }
}

TEST(VatExemptions, NationalIdChecksum) {
  struct Case {
    std::optional<QString> id;
    bool checksum;
    bool citizen;
  };
  const Case cases[] = {
      {"1000000008", true, true},     // 1 doubled is 2, plus 8 makes 10
      {"1000000009", false, false},
      {"2000000006", true, false},    // resident: checksum holds, not a citizen
      {"1010101010", true, true},      // five doubled 1s make 10
      {"1010101011", false, false},
      {"1234567897", true, true},     // odd places 2+6+1+5+9, even 2+4+6+8+7: 50
      {"1234567891", false, false},
      {"100000000", false, false},    // nine digits
      {"10000000080", false, false},  // eleven digits
      {"100000000a", false, false},
      {QStringLiteral("١٠٠٠٠٠٠٠٠٨"), false, false},  // Arabic-Indic digits are not ASCII digits
      {" 1000000008", false, false},
      {std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    const std::string label = c.id ? c.id->toStdString() : "<none>";
    if (c.id) {
      EXPECT_EQ(saudiIdChecksumOk(*c.id), c.checksum) << label;
    }
    EXPECT_EQ(isCitizenId(c.id), c.citizen) << label;
  }
}

TEST(VatExemptions, SchemeIdFormatsTheAuthorityChecks) {
  struct Case {
    const char* scheme;
    QString value;
    bool ok;
  };
  const Case cases[] = {
      {"TIN", "3001234567", true},
      {"TIN", "1001234567", false},   // ten digits, but a tax number begins with 3
      {"TIN", "300123456", false},    // nine digits
      {"TIN", "30012345678", false},  // eleven digits
      {"TIN", "GB123456789", false},  // a foreign tax number
      {"TIN", QStringLiteral("٣٠٠١٢٣٤٥٦٧"), false},
      {"CRN", "1010010000", true},
      {"CRN", "5213515343", true},    // any first digit
      {"CRN", "101001000A", false},
      {"700", "7001234567", true},
      {"700", "3001234567", false},
      {"NAT", "1000000008", true},
      {"NAT", "2000000006", false},
      {"IQA", "2000000006", true},
      {"IQA", "1000000008", false},
      {"PAS", "X1", true},            // no form for passports, GCC and other identities
      {"GCC", "AB12", true},
      {"OTH", "GB123456789", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(schemeIdFormatOk(QString::fromLatin1(c.scheme), c.value), c.ok) << c.scheme << " " << c.value.toStdString();
}
