// Small readers and writers of the area calls: quote payloads, cart keys, customer columns,
// days, lenient row numbers and stock moves, and the chat link.

#include "core/format.h"
#include "data/inventory_api.h"
#include "data/management_api.h"
#include "data/quote_api.h"
#include "data/report_api.h"
#include "data/sales_api.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dm;

// The id is recognised whatever the letter case of the prefix, the spaces around the payload or a
// space after the colon, and it comes back in lower case. Anything that is not the prefix plus a
// complete id yields no value, which is how a caller tells a quote from an ordinary barcode.
TEST(QuoteScan, ReadsOnlyTheQuotePayload) {
  const struct {
    const char* scanned;
    std::optional<QString> id;
  } cases[] = {
      {"  dmq:3F2504E0-4F89-11D3-9A0C-0305E82C3301  ", QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301")},
      {"DMQ: 3f2504e0-4f89-11d3-9a0c-0305e82c3301", QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301")},
      {"DMQ:3f2504e0-4f89-11d3-9a0c-0305e82c330", std::nullopt},   // 35 characters
      {"DMQ:3f2504e0-4f89-11d3-9a0c-0305e82c330g", std::nullopt},  // a letter beyond f
      {"6281034120015", std::nullopt},                             // a barcode
      {"DMQ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(quoteIdFromScan(QString::fromUtf8(c.scanned)), c.id) << c.scanned;
}

TEST(SalesShapes, CartKeyAndCustomerColumns) {
  // The values go in as B, T, U but the key lists them as U, T, B. Changing that order would give
  // the same three values a different key.
  EXPECT_EQ(cartStorageKey({QStringLiteral("B"), QStringLiteral("T"), QStringLiteral("U")}), "pos.cart.U.T.B");

  CustomerInput in;
  in.name = QStringLiteral("  سارة  ");
  in.phone = QStringLiteral("   ");
  in.otherIdScheme = QStringLiteral("TIN");  // without an identifier: both go as null
  in.nationalAddress[QStringLiteral("city")] = QStringLiteral(" الرياض ");
  // The row is const, and reading a const Json by key requires the key to exist, so the checks
  // below also rely on unset columns being written as null rather than left out.
  const Json row = customerColumns(in);
  EXPECT_EQ(row["name"], "سارة");
  EXPECT_TRUE(row["phone"].is_null());
  // The input never sets a country, so this value is the default.
  EXPECT_EQ(row["country"], "SA");
  EXPECT_TRUE(row["other_id_scheme"].is_null());
  EXPECT_TRUE(row["other_id"].is_null());
  EXPECT_EQ(row["city"], "الرياض");
  EXPECT_TRUE(row["street"].is_null());
  // With an identifier present the pair is written together: the scheme now appears, and " 12 " is
  // trimmed to "12".
  in.otherId = QStringLiteral(" 12 ");
  EXPECT_EQ(customerColumns(in)["other_id_scheme"], "TIN");
  EXPECT_EQ(customerColumns(in)["other_id"], "12");

  // Json compares integers and floating numbers by value, so the 2 in the expected text also
  // matches a quantity held as 2.0.
  EXPECT_EQ(saleLinesJson({{QStringLiteral("p"), 2, 9.5}}), Json::parse(R"([{"product_id":"p","quantity":2,"unit_price":9.5}])"));
}

TEST(SharedReaders, DaysAndLenientNumbers) {
  EXPECT_EQ(day(QDate(2025, 3, 5)), "2025-03-05");
  EXPECT_EQ(detail::n(Json("12.5")), 12.5);
  EXPECT_EQ(detail::n(Json("x")), 0);
  EXPECT_EQ(detail::n(Json()), 0);

  EXPECT_EQ(num0(Json(3)), 3.0);
  EXPECT_EQ(num0(Json("12.5")), 12.5);
  EXPECT_EQ(num0(Json(" 7 ")), 7.0);
  // Null, empty text, words and booleans all read as 0, so true does not become 1.
  for (const Json& v : {Json(), Json(""), Json("seven"), Json(true)}) EXPECT_EQ(num0(v), 0.0) << v.dump();
  // These texts do parse as numbers and are passed on, not replaced by 0. NaN never equals itself,
  // hence the isnan check.
  EXPECT_TRUE(std::isnan(num0(Json("NaN"))));
  EXPECT_TRUE(std::isinf(num0(Json("Infinity"))));

  // Absent and whitespace-only texts both become null; any other text is trimmed.
  EXPECT_TRUE(detail::blank(std::optional<QString>(QStringLiteral("  "))).is_null());
  EXPECT_TRUE(detail::blank(std::nullopt).is_null());
  EXPECT_EQ(detail::blank(QStringLiteral(" a ")), "a");
  // Null stands for an empty list, while an object where a list belongs is a type error.
  EXPECT_THROW(detail::rows(Json::object()), TypeError);
  EXPECT_TRUE(detail::rows(Json()).empty());
}

TEST(SharedReaders, StockMoves) {
  // The fraction of the id is cut, the delta is read from text, and the missing kind becomes
  // "other".
  const StockMove m = StockMove::fromJson(Json::parse(R"({"id": 7.9, "delta": "-2", "balance": 5, "doc_type": "credit_note"})"));
  EXPECT_EQ(m.id, 7);
  EXPECT_EQ(m.kind, "other");
  EXPECT_EQ(m.delta, -2);
  EXPECT_TRUE(m.isInvoice());
  // The row carries no time, so the current time is filled in; five seconds leave room for a slow
  // run.
  EXPECT_LE(std::abs(m.at.secsTo(QDateTime::currentDateTime())), 5);
  EXPECT_FALSE(StockMove::fromJson(Json::parse(R"({"id": 1, "doc_type": "purchase"})")).isInvoice());
  EXPECT_FALSE(StockMove::fromJson(Json::parse(R"({"id": 1})")).isInvoice());
  // The id is stricter than the delta: text is refused even when it spells a number. A note that
  // is not text fails the record too.
  EXPECT_THROW(StockMove::fromJson(Json::parse(R"({"id": "1"})")), TypeError);
  EXPECT_THROW(StockMove::fromJson(Json::parse(R"({"id": 1, "note": 5})")), TypeError);
}

TEST(ChatLink, PathAndEncodedText) {
  const QString text = QStringLiteral("فاتورة 12 & more");
  const QUrl withPhone = chatLink(QStringLiteral("https://wa.me/"), QStringLiteral("966551234567"), text);
  EXPECT_EQ(withPhone.toString(QUrl::FullyEncoded).section(u'?', 0, 0), "https://wa.me/966551234567");
  EXPECT_EQ(withPhone.query(QUrl::FullyDecoded), QStringLiteral("text=") + text);
  // A bare & would end the text parameter and start another, cutting the message off after "12 ".
  EXPECT_TRUE(withPhone.toString(QUrl::FullyEncoded).contains("%26"));
  // The base is given without its closing slash here and with it above; both must end in exactly
  // one slash, even when no phone follows.
  const QUrl bare = chatLink(QStringLiteral("https://wa.me"), std::nullopt, QStringLiteral("x"));
  EXPECT_EQ(bare.toString(QUrl::FullyEncoded), "https://wa.me/?text=x");
}
