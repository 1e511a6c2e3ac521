/*
 * Checks how documentFromJson turns the backend's invoice JSON into a ZatcaDocument, and which
 * error it raises when it cannot. Each test starts from the valid cash sale built by sale(),
 * changes a few keys, then reads the mapped document or the error. The helpers build fresh JSON on
 * every call, so the tests share no state. MappingError stands for input that breaks a document
 * rule and carries a code and a message, while FormatError and JsonTypeError stand for values that
 * cannot be read.
 */
#include "mapping.h"

#include "der.h"
#include "einv_fixture.h"

#include <gtest/gtest.h>

using namespace dm::einv;
using dm::Json;

namespace {

Json sellerJson() {
  return Json{{"name", "متجر الاختبار | Test Store"},
              {"vat_number", "399999999900003"},
              {"cr_number", "1010010000"},
              {"national_address",
               {{"street", "Prince Sultan"}, {"building_no", "2322"}, {"district", "Al-Murabba"}, {"city", "Riyadh"},
                {"postal_code", "23333"}}}};
}

// The total, rate and quantity are Json rather than numbers so that a test can pass either form,
// such as 100 or "115.00", and reach both ways of reading a value.
Json saleLine(int no, Json total, Json rate = 15, Json qty = 1) {
  return Json{{"line_no", no}, {"name", "Item " + std::to_string(no)}, {"quantity", qty}, {"line_total", total},
              {"vat_rate", rate}};
}

// A simplified cash sale of one 115.00 line, as the backend returns it.
Json sale() {
  Json inv = {{"kind", "invoice"},
              {"id", "6d9b4c1e-0a4b-4b8e-9c84-4f3f2f0d8a11"},
              {"invoice_no", "INV-B1-T1-000042"},
              {"issued_at", "2024-03-01T21:30:00Z"},
              {"lines", Json::array({saleLine(1, "115.00")})},
              {"payments", Json::array({{{"method", "cash"}, {"amount", 115}}})},
              {"subtotal", "100.00"},
              {"vat_total", 15},
              {"total", 115},
              {"seller", sellerJson()}};
  // The standard flag, the counter and the previous hash sit beside the invoice object, not in it,
  // so tests that alter them must use the outer object.
  return Json{{"invoice", inv}, {"standard", false}, {"icv", 42}, {"previous_hash", "PIH=="}};
}

// Only MappingError is caught. Another exception type leaves the helper and fails the test under
// its own name. When nothing is thrown the failure is recorded without stopping, and the empty
// error returned lets the caller's comparisons run and fail too.
MappingError mappingError(const Json& input) {
  try {
    documentFromJson(input);
  } catch (const MappingError& e) {
    return e;
  }
  ADD_FAILURE() << "no MappingError";
  return MappingError("", "");
}

// A null reason leaves the key out altogether, which is a different input from a blank string;
// both are tested below.
Json zeroLine(const char* category, const char* code, Json reason = nullptr) {
  Json l = saleLine(1, "1.00", 0);
  l["vat_category"] = category;
  l["vat_exemption_code"] = code;
  if (!reason.is_null()) l["vat_exemption_reason"] = reason;
  return l;
}

// Works on its own copy, so the caller's JSON stays as it was. Subtotal and VAT have to be
// replaced together with the lines, because a document whose stored sums disagree with its lines
// is refused.
Json withLines(Json in, Json lines, const char* subtotal, const char* vat, Json total) {
  in["invoice"]["lines"] = std::move(lines);
  in["invoice"]["subtotal"] = subtotal;
  in["invoice"]["vat_total"] = vat;
  in["invoice"]["total"] = std::move(total);
  return in;
}

}  // namespace

TEST(Mapping, MapsASimplifiedSale) {
  const ZatcaDocument d = documentFromJson(sale());
  EXPECT_EQ(d.kind(), DocKind::invoice);
  EXPECT_FALSE(d.standard());
  EXPECT_EQ(d.number(), "INV-B1-T1-000042");
  EXPECT_EQ(d.uuid(), "6d9b4c1e-0a4b-4b8e-9c84-4f3f2f0d8a11");
  EXPECT_EQ(d.icv(), 42);
  EXPECT_EQ(d.previousHash(), "PIH==");
  // 21:30 UTC is 00:30 in Riyadh, three hours ahead, so the date moves on to 2 March as well.
  EXPECT_EQ(d.timestamp(), "2024-03-02T00:30:00");
  EXPECT_FALSE(d.buyer().has_value());
  EXPECT_EQ(d.paymentCodes(), QStringList({"10"}));
  EXPECT_EQ(d.seller().idScheme, "CRN");
  EXPECT_EQ(d.seller().idValue, "1010010000");
  ASSERT_EQ(d.lines().size(), 1u);
  // Values are scaled integers: quantity 1 becomes 1000 thousandths, 115.00 becomes 11500 halalas
  // and 15 % becomes 1500 hundredths of a percent.
  EXPECT_EQ(d.lines()[0].quantity, 1000);
  EXPECT_EQ(d.lines()[0].lineTotal, 11500);
  EXPECT_EQ(d.lines()[0].vatRate, 1500);
  EXPECT_EQ(d.lines()[0].vatCategory, "S");
  EXPECT_EQ(d.totals().payable(), 11500);
  EXPECT_FALSE(d.billingReference().has_value());
  EXPECT_FALSE(d.reason().has_value());
}

TEST(Mapping, AmountsAreReadAsExactDecimals) {
  struct Case {
    Json v;
    int64_t halalas;
  };
  // Halves round away from zero: 0.145 is 14.5 halalas and gives 15, and -0.005 gives -1, while
  // 1.0049 is 100.49 and gives 100. The number 0.145 has to match the string "0.145", although the
  // nearest double lies slightly off the half, so scaling in binary floating point could round it
  // the wrong way.
  const Case cases[] = {{115, 11500},      {"115.00", 11500}, {0.145, 15},   {"0.145", 15},  {-0.145, -15},
                        {"1.005", 101},    {1.005, 101},      {"1.0049", 100}, {" 2.5 ", 250}, {"1e2", 10000},
                        {19.99, 1999},     {"-0.005", -1},    {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(halalasOf(c.v), c.halalas) << c.v.dump();
  // 1e16 is refused although its 1e18 halalas would still fit in int64_t, so the accepted range
  // ends before the integer type does.
  for (const Json& bad : {Json("abc"), Json(nullptr), Json(""), Json("1,5"), Json::array(), Json("1e999"), Json("1e16"), Json(-1e16)})
    EXPECT_THROW(halalasOf(bad), FormatError) << bad.dump();
}

TEST(Mapping, ZeroRatedLinesNeedAMatchingExemption) {
  {
    const Json in = withLines(sale(), Json::array({zeroLine("Z", "VATEX-SA-35")}), "1.00", "0.00", 100);
    const ZatcaDocument d = documentFromJson(in);
    EXPECT_EQ(d.lines()[0].vatCategory, "Z");
    // The JSON gave no reason, so this text was found from the exemption code alone.
    EXPECT_EQ(d.lines()[0].exemptionReason, "Medicines and medical equipment");
  }
  {
    // This code has no text to fall back on, as the refused cases below show, so the reason must
    // come from the JSON, and it is trimmed.
    const Json in = withLines(sale(), Json::array({zeroLine("O", "VATEX-SA-OOS", "  Gift card  ")}), "1.00", "0.00", 100);
    EXPECT_EQ(documentFromJson(in).lines()[0].exemptionReason, "Gift card");
  }
  const std::vector<Json> refused = {
      zeroLine("E", "VATEX-SA-35"),          // the code is zero rate, not exempt
      zeroLine("S", "VATEX-SA-35"),
      zeroLine("", "VATEX-SA-35"),
      zeroLine("Z", "VATEX-SA-99"),          // not the authority's code
      zeroLine("O", "VATEX-SA-OOS", "   "),  // free text required
      zeroLine("O", "VATEX-SA-OOS"),
      saleLine(1, 100, "0.0"),               // no code at all
  };
  for (const Json& l : refused) {
    // The sums agree with a zero-rated 1.00 line, which leaves the category, code or reason as the
    // cause of the refusal.
    const MappingError e = mappingError(withLines(sale(), Json::array({l}), "1.00", "0.00", 100));
    EXPECT_EQ(e.code, "zero_rated_needs_reason") << l.dump();
    EXPECT_EQ(e.message, "Item 1");
  }
  // A taxed line is standard rate whatever its JSON says.
  Json taxed = saleLine(1, "115.00");
  taxed["vat_category"] = "Z";
  taxed["vat_exemption_code"] = "VATEX-SA-32";
  const ZatcaDocument d = documentFromJson(withLines(sale(), Json::array({taxed}), "100.00", "15.00", 115));
  EXPECT_EQ(d.lines()[0].vatCategory, "S");
  EXPECT_FALSE(d.lines()[0].exemptionCode.has_value());
}

TEST(Mapping, BuyerRules) {
  // Simplified education sale: a buyer with the trimmed national identity and no address.
  Json in = withLines(sale(), Json::array({zeroLine("Z", "VATEX-SA-EDU")}), "1.00", "0.00", 100);
  in["invoice"]["customer_name"] = "Student";
  in["invoice"]["customer_national_id"] = "  1000000008 ";
  // An address is supplied on purpose, to show that a simplified document drops it.
  in["invoice"]["customer_national_address"] = sellerJson()["national_address"];
  {
    const ZatcaDocument d = documentFromJson(in);
    ASSERT_TRUE(d.buyer());
    EXPECT_EQ(d.buyer()->idScheme, "NAT");
    EXPECT_EQ(d.buyer()->idValue, "1000000008");
    EXPECT_EQ(d.buyer()->name, "Student");
    EXPECT_FALSE(d.buyer()->address);
  }
  // Standard sale: a registration number becomes the CRN identity only without a VAT number.
  Json std = sale();
  std["standard"] = true;
  std["invoice"]["customer_name"] = "Buyer Co";
  std["invoice"]["customer_cr"] = "7001234567";
  std["invoice"]["customer_national_address"] = sellerJson()["national_address"];
  {
    const ZatcaDocument d = documentFromJson(std);
    EXPECT_EQ(d.buyer()->idScheme, "CRN");
    EXPECT_EQ(d.buyer()->idValue, "7001234567");
    EXPECT_FALSE(d.buyer()->vatNumber);
    EXPECT_TRUE(d.render().contains("<cac:Delivery>"));
  }
  // The buyer object takes precedence over the flat customer fields. customer_cr is still present
  // here, so the empty identity below comes from the VAT number displacing it.
  std["invoice"]["buyer"] = {{"vat_number", "399999999800003"}, {"name", "Buyer VAT Co"}};
  {
    const ZatcaDocument d = documentFromJson(std);
    EXPECT_EQ(d.buyer()->vatNumber, "399999999800003");
    EXPECT_EQ(d.buyer()->name, "Buyer VAT Co");
    EXPECT_FALSE(d.buyer()->idScheme);
    EXPECT_FALSE(d.buyer()->idValue);
  }
  // A standard document without buyer details is incomplete.
  Json bare = sale();
  bare["standard"] = true;
  const MappingError e = mappingError(bare);
  EXPECT_EQ(e.code, "incomplete_document");
  // All missing parts are reported in one message, joined by commas, not just the first one found.
  EXPECT_EQ(e.message, "buyer_address, buyer_id");
}

TEST(Mapping, NotesPaymentsAndKinds) {
  Json in = sale();
  in["invoice"]["kind"] = "credit_note";
  in["invoice"]["original_invoice_no"] = "INV-7";
  // Each entry yields one code, in order and with repeats kept. The bare 5 is not an object, has
  // no method to read, and falls back to code 1.
  in["invoice"]["payments"] = Json::array({{{"method", "cash"}}, {{"method", "mada"}}, {{"method", "cash"}}, 5});
  // A missing, blank or non-text reason gets the default wording, since a note must state one.
  for (const Json& reason : {Json(nullptr), Json("  "), Json(12)}) {
    if (reason.is_null()) in["invoice"].erase("reason");
    else in["invoice"]["reason"] = reason;
    const ZatcaDocument d = documentFromJson(in);
    EXPECT_EQ(d.kind(), DocKind::creditNote);
    EXPECT_EQ(d.reason(), QStringLiteral("إرجاع بضاعة | Goods returned")) << reason.dump();
    EXPECT_EQ(d.billingReference(), "INV-7");
    EXPECT_EQ(d.paymentCodes(), QStringList({"10", "48", "10", "1"}));
  }
  in["invoice"]["reason"] = " Damaged ";
  EXPECT_EQ(documentFromJson(in).reason(), "Damaged");

  in["invoice"]["kind"] = "quote";
  MappingError e = mappingError(in);
  EXPECT_EQ(e.code, "unknown_kind");
  EXPECT_EQ(e.message, "quote");
  EXPECT_EQ(e.toJson().dump(), R"({"code":"unknown_kind","message":"quote"})");
  EXPECT_EQ(e.toString(), "MappingError(unknown_kind: quote)");

  in["invoice"]["kind"] = "debit_note";
  // The reason " Damaged " set earlier is still there, so the billing reference is the only part
  // missing.
  in["invoice"].erase("original_invoice_no");
  e = mappingError(in);
  EXPECT_EQ(e.code, "incomplete_document");
  EXPECT_EQ(e.message, "billing_reference");
}

TEST(Mapping, RefusesTotalsThatDisagreeWithTheBackend) {
  // 115.01 at 15 % is net 100.01; the backend says 100.00.
  Json in = withLines(sale(), Json::array({saleLine(1, "115.01")}), "100.00", "15.00", "115.01");
  const MappingError e = mappingError(in);
  EXPECT_EQ(e.code, "totals_mismatch");
  EXPECT_EQ(e.message, "db 100.00/15.00 xml 100.01/15.00");
  // The stored total only decides the payable amount.
  in["invoice"]["subtotal"] = "100.01";
  // With the subtotal corrected, a payable of 115.02 against a computed 115.01 leaves one halala,
  // carried as rounding.
  in["invoice"]["total"] = "115.02";
  EXPECT_EQ(documentFromJson(in).totals().rounding(), 1);
}

TEST(Mapping, UnreadableValuesFailWithTheRightError) {
  Json in = sale();
  in["invoice"]["seller"].erase("national_address");
  EXPECT_EQ(mappingError(in).message, "seller_address");

  // FormatError is caught ahead of the general handler so that its bare text, the offending value
  // itself, can be told from other failures, which get a prefix.
  const auto formatError = [](Json input) {
    try {
      documentFromJson(input);
    } catch (const FormatError& e) {
      return std::string(e.what());
    } catch (const std::exception& e) {
      return std::string("other: ") + e.what();
    }
    return std::string("none");
  };
  in = sale();
  in["invoice"]["lines"][0]["vat_rate"] = "fifteen";
  EXPECT_EQ(formatError(in), "fifteen");
  in = sale();
  in["invoice"]["lines"][0]["quantity"] = "x2";
  EXPECT_EQ(formatError(in), "x2");
  in = sale();
  in["invoice"]["issued_at"] = "yesterday";
  EXPECT_EQ(formatError(in), "yesterday");
  in = sale();
  in["invoice"]["vat_total"] = "n/a";
  EXPECT_EQ(formatError(in), "n/a");

  in = sale();
  in.erase("icv");
  EXPECT_THROW(documentFromJson(in), JsonTypeError);
  in = sale();
  // A VAT number sent as a JSON number is refused, not converted to text.
  in["invoice"]["seller"]["vat_number"] = 399999999900003;
  EXPECT_THROW(documentFromJson(in), JsonTypeError);

  // Database-style instants map to the same time.
  for (const char* t : {"2024-03-01 21:30:00+00", "2024-03-01T21:30:00.123456+00:00", "2024-03-02T00:30:00+03:00",
                        "2024-03-01T21:30:00"}) {
    in = sale();
    in["invoice"]["issued_at"] = t;
    EXPECT_EQ(documentFromJson(in).timestamp(), "2024-03-02T00:30:00") << t;
  }
}
