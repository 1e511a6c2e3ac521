/*
 * Checks the field readers that turn loose JSON into typed values, then the sales records built
 * from such JSON. The readers come in lenient and strict forms: the lenient ones turn unreadable
 * input into zero or no value, the strict ones throw TypeError. The record tests show which form
 * applies where, since a wrong type in one field can be dropped while in another it fails the
 * whole record. They also cover amounts and texts derived after reading, such as discounts and the
 * printed reason.
 */
#include "data/sales_models.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <limits>

using namespace dm;
using dm::Json;

TEST(FieldReaders, NumbersAreReadLeniently) {
  using field::d;
  using field::dn;
  using field::integer;
  using field::num;
  EXPECT_DOUBLE_EQ(d(Json("12.50")), 12.5);
  EXPECT_DOUBLE_EQ(d(Json(" -3e2 ")), -300);
  for (const Json& bad : {Json("abc"), Json(true), Json::object(), Json::array(), Json()}) EXPECT_EQ(d(bad), 0.0);
  // Null and unreadable text differ here: null gives no value, "abc" gives 0. For num, by
  // contrast, a boolean gives no value.
  EXPECT_EQ(dn(Json()), std::nullopt);
  EXPECT_EQ(dn(Json("abc")), 0.0);
  EXPECT_EQ(num(Json("7")), 7.0);
  EXPECT_EQ(num(Json(false)), std::nullopt);
  EXPECT_EQ(integer(Json(7.9)), 7);
  // The fraction is cut toward zero, so -7.9 gives -7 and not -8.
  EXPECT_EQ(integer(Json(-7.9)), -7);
  EXPECT_EQ(integer(Json("12")), 12);
}

// Numbers beyond the range of a long long have no integer value: none for the lenient reader, a
// type error for the strict one, never a wrapped or undefined result.
TEST(FieldReaders, IntegersOutsideTheRangeAreRefused) {
  using field::integer;
  // The last value is 2^63, one above the largest long long. That maximum has no exact double and
  // rounds up to 2^63, so a check made in doubles must refuse 2^63 itself. The unsigned value
  // would turn into -1 if it were simply cast.
  for (const Json& huge : {Json(1e19), Json(-1e300), Json(1e300), Json("1e19"), Json(18446744073709551615ull),
                           Json(9223372036854775808.0)})
    EXPECT_EQ(integer(huge), std::nullopt) << huge.dump();
  // The largest value must be read as an integer: a detour through double would turn it into 2^63
  // and have it refused.
  EXPECT_EQ(integer(Json(9223372036854775807LL)), 9223372036854775807LL);
  // The lower bound is -2^63, which a double holds exactly, so it is still accepted.
  EXPECT_EQ(integer(Json(-9223372036854775808.0)), std::numeric_limits<long long>::min());
  EXPECT_EQ(integer(Json(9.2e18)), 9200000000000000000LL);

  const Json obj = {{"neg", -1e300}, {"big", 1e19}, {"u", 18446744073709551615ull}, {"ok", -7.9}};
  // The fallback 0 does not cover values out of range; they throw.
  for (const char* key : {"neg", "big", "u"}) EXPECT_THROW(field::strictInt(obj, key, 0), TypeError) << key;
  EXPECT_EQ(field::strictInt(obj, "ok", 0), -7);
}

TEST(FieldReaders, TermsListsAndTexts) {
  // Terms are trimmed, and blank or non-text entries are dropped without an error.
  EXPECT_EQ(field::termsFrom(Json::array({"  a ", "", 5, "b"})), QStringList({"a", "b"}));
  EXPECT_TRUE(field::termsFrom(Json("a")).isEmpty());
  EXPECT_TRUE(field::list(Json()).empty());
  EXPECT_THROW(field::list(Json::object()), TypeError);
  // The elements are checked as well as the container: a list holding a plain number is refused.
  EXPECT_THROW(field::list(Json::array({1})), TypeError);
  const Json obj = {{"n", 5}, {"t", "x"}, {"f", false}, {"z", nullptr}};
  EXPECT_THROW(field::reqText(obj, "n"), TypeError);
  EXPECT_THROW(field::reqText(obj, "missing"), TypeError);
  EXPECT_THROW(field::optText(obj, "n"), TypeError);
  // Optional text accepts null as absent, but a number in its place throws, as the line above
  // shows.
  EXPECT_EQ(field::optText(obj, "z"), std::nullopt);
  EXPECT_FALSE(field::boolean(obj, "t"));
  EXPECT_FALSE(field::booleanUnlessFalse(obj, "f"));
  // For this reader a missing flag means true, so a setting stays on until it is explicitly false.
  EXPECT_TRUE(field::booleanUnlessFalse(obj, "missing"));
  // The fallback is for a missing key, not for a wrong type.
  EXPECT_THROW(field::strictInt(obj, "t", 30), TypeError);
  EXPECT_EQ(field::strictInt(obj, "missing", 30), 30);
}

// The shown text of a value never fails: screens and papers print whatever the server sent.
TEST(FieldReaders, ShownTextOfAnyValue) {
  // Text is shown without quotes, null and missing as empty, and other types as their JSON form.
  const Json row = {{"t", "نص"}, {"z", nullptr}, {"i", 12}, {"d", 2.5}, {"b", true}, {"l", Json::array({1, "a"})}};
  const std::pair<const char*, QString> cases[] = {{"t", QStringLiteral("نص")}, {"z", {}}, {"missing", {}},
                                                   {"i", "12"}, {"d", "2.5"}, {"b", "true"}, {"l", R"([1,"a"])"}};
  for (const auto& [key, shown] : cases) EXPECT_EQ(field::textOf(row, key), shown) << key;
  EXPECT_EQ(field::textOf(Json("x"), "t"), QString());
  // A discarded value is what a failed parse leaves when exceptions are off; it must give empty
  // text too.
  EXPECT_EQ(field::textOf(Json(Json::value_t::discarded)), QString());
}

TEST(FieldReaders, DatesBecomeLocalTime) {
  const auto utc = field::date(Json("2025-03-07T09:00:00Z"));
  ASSERT_TRUE(utc);
  // The moment is compared in UTC, so the result does not depend on the time zone of the machine
  // running the test.
  EXPECT_EQ(utc->toUTC(), QDateTime(QDate(2025, 3, 7), QTime(9, 0), Qt::UTC));
  EXPECT_EQ(utc->timeSpec(), Qt::LocalTime);
  // Riyadh is UTC+3: 09:00 UTC is noon there.
  EXPECT_EQ(utc->toTimeZone(QTimeZone("Asia/Riyadh")).time(), QTime(12, 0));
  // The form used by PostgreSQL: a space instead of T, six fraction digits and an offset in hours
  // alone. 12:00 at +03 is 09:00 UTC, and .123456 is cut to 123 milliseconds.
  const auto pg = field::date(Json("2025-03-07 12:00:00.123456+03"));
  ASSERT_TRUE(pg);
  EXPECT_EQ(pg->toUTC(), QDateTime(QDate(2025, 3, 7), QTime(9, 0, 0, 123), Qt::UTC));
  // A time without an offset is taken as local, so the hour stays as written.
  const auto local = field::date(Json("2025-03-07T10:30:00"));
  ASSERT_TRUE(local);
  EXPECT_EQ(local->time(), QTime(10, 30));
  EXPECT_EQ(field::date(Json("2025-03-07"))->date(), QDate(2025, 3, 7));
  // An impossible month or day gives no date, and a plain number is not taken for a timestamp.
  for (const Json& bad : {Json("yesterday"), Json("2025-13-40"), Json(1700000000), Json()})
    EXPECT_EQ(field::date(bad), std::nullopt) << bad.dump();
}

TEST(SalesRecords, InvoiceDocument) {
  const Json j = Json::parse(R"({
    "id":"d1","kind":"credit_note","invoice_no":"CN-1","branch_id":"b1","total":"27.00",
    "lines":[{"id":"l1","name":"عباية","list_price":10,"unit_price":9,"quantity":3,"line_total":27},
             {"id":"l2","name":"طرحة","list_price":10,"unit_price":9.997,"quantity":3,"line_total":29.99}],
    "payments":[{"method":"cash","amount":"27","received":null}],
    "seller":{"name":"متجر","terms":["  no returns ", 4],"vat_registered":null},
    "zatca":{"status":"signed","standard":true}, "buyer": "nope", "debit_notes": []})");
  const InvoiceDoc doc = InvoiceDoc::fromJson(j);
  EXPECT_TRUE(doc.isCreditNote());
  // The sample has no issue time, so a valid one is filled in.
  EXPECT_TRUE(doc.issuedAt.isValid());
  EXPECT_EQ(doc.lines.size(), 2u);
  // (10 - 9) × 3 = 3.
  EXPECT_DOUBLE_EQ(doc.lines[0].discount(), 3.0);
  EXPECT_DOUBLE_EQ(doc.lines[1].discount(), 0.0);  // a difference of 0.003 is none
  EXPECT_DOUBLE_EQ(doc.discountTotal(), 3.0);
  // This is the document's own total plus the discounts, 27 + 3 = 30. The lines add up to 56.99
  // and play no part in it.
  EXPECT_DOUBLE_EQ(doc.totalBeforeDiscount(), 30.0);
  EXPECT_EQ(doc.payments[0].received, std::nullopt);
  // Null counts as registered.
  EXPECT_TRUE(doc.seller.vatRegistered);
  EXPECT_TRUE(doc.printedTerms().isEmpty());  // notes print no terms
  EXPECT_EQ(doc.printedReason(), QStringLiteral("إرجاع بضاعة | Goods returned"));
  // A buyer that is not an object is dropped, while lines of the wrong shape throw further down.
  EXPECT_FALSE(doc.buyer);
  ASSERT_TRUE(doc.zatca);
  EXPECT_FALSE(doc.zatca->ready());

  Json withReason = j;
  // An empty reason is still a reason: it is kept, and the standard text does not replace it.
  withReason["reason"] = "";
  EXPECT_EQ(InvoiceDoc::fromJson(withReason).printedReason(), QString(""));
  Json debit = j;
  debit["kind"] = "debit_note";
  // The standard reason belongs to credit notes; a debit note without a reason has none.
  EXPECT_EQ(InvoiceDoc::fromJson(debit).printedReason(), std::nullopt);
  Json bad = j;
  bad["lines"] = Json::object();
  EXPECT_THROW(InvoiceDoc::fromJson(bad), TypeError);
  // Starting again from the good sample leaves one fault at a time, so a throw can be tied to it.
  bad = j;
  bad.erase("lines");
  EXPECT_TRUE(InvoiceDoc::fromJson(bad).lines.empty());
  bad = j;
  bad["invoice_no"] = 12;
  EXPECT_THROW(InvoiceDoc::fromJson(bad), TypeError);
}

TEST(SalesRecords, ZatcaStateReadiness) {
  struct Case {
    const char* json;
    bool ready, problem;
    const char* status;
  };
  // Signed alone is not ready, while cleared is, whatever the standard flag says. A missing status
  // reads as pending, which is neither ready nor a problem.
  for (const auto& c : {Case{R"({"status":"signed","standard":true})", false, false, "signed"},
                        Case{R"({"status":"cleared","standard":false})", true, false, "cleared"},
                        Case{R"({"status":"cleared","standard":true})", true, false, "cleared"},
                        Case{R"({"status":"reported"})", true, false, "reported"},
                        Case{R"({})", false, false, "pending"},
                        Case{R"({"status":"rejected"})", false, true, "rejected"}}) {
    const auto z = ZatcaState::fromJson(Json::parse(c.json));
    EXPECT_EQ(z.ready(), c.ready) << c.json;
    EXPECT_EQ(z.problem(), c.problem) << c.json;
    EXPECT_EQ(z.status, c.status);
  }
}

TEST(SalesRecords, CustomersAndProducts) {
  Json foreign = {{"id", "c1"}, {"name", "Acme"}, {"country", "AE"}, {"other_id", "X1"},
                  {"street", "   "}, {"city", "Dubai"}};
  Customer c = Customer::fromJson(foreign);
  EXPECT_TRUE(c.isForeign());
  // The foreign buyer has an identifier and a city, but the blank street counts as missing;
  // filling it in completes the details.
  EXPECT_FALSE(c.hasBusinessDetails());  // the street is blank
  foreign["street"] = "Main";
  EXPECT_TRUE(Customer::fromJson(foreign).hasBusinessDetails());
  EXPECT_EQ(c.paymentTermsDays, 30);
  // The address holds all its parts even though only the street and the city were sent.
  EXPECT_EQ(c.nationalAddress.size(), 6);
  EXPECT_THROW(Customer::fromJson({{"id", "c"}, {"name", "n"}, {"payment_terms_days", "30"}}), TypeError);
  // With no country given, a VAT number and the one-line address are enough, without a street or a
  // city.
  const Customer saudi = Customer::fromJson({{"id", "c"}, {"name", "n"}, {"vat_number", "300000000000003"},
                                            {"address", " Riyadh "}});
  EXPECT_TRUE(saudi.hasBusinessDetails());

  const Product p = Product::fromJson({{"id", "p"}, {"name", "n"}, {"branch_stock", Json::array()}});
  EXPECT_EQ(p.quantity, 0.0);
  EXPECT_EQ(p.vatCategory, "S");
  const Product q = Product::fromJson(
      {{"id", "p"}, {"name", "n"}, {"branch_stock", Json::array({{{"quantity", "4.5"}}})}, {"options", {"M", "Red"}}});
  // The quantity comes from the branch row, here as text; the empty list above gave 0.
  EXPECT_EQ(q.quantity, 4.5);
  EXPECT_EQ(q.options, QStringList({"M", "Red"}));
}
