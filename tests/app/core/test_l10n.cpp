/*
 * Checks the texts shown to the user and the way errors are turned into them. The first tests
 * cover lookup by key, placeholders and plural forms, on L10n objects made for one language each.
 * The Failure tests follow an error from its type to the text that is searched, from there through
 * an ordered table of substrings to a key, and on to the English sentence. The table test needs
 * the APP_TEST_DATA environment variable to point to the test data folder.
 */
#include "core/failure.h"
#include "core/l10n.h"

#include "dm/backend/errors.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTextStream>

using namespace dm;

TEST(L10n, LookupFallsBackToArabicThenToTheKey) {
  const L10n en(false), ar(true);
  EXPECT_EQ(en.t("err_generic"), "Something went wrong. Please try again.");
  EXPECT_EQ(ar.t("err_generic"), QStringLiteral("حدث خطأ، حاول مرة أخرى."));
  // An unknown key comes back as itself, so a missing text shows up on the screen instead of
  // leaving it empty.
  EXPECT_EQ(en.t("no_such_key_anywhere"), "no_such_key_anywhere");
  // A language without texts of its own, such as French, is served in English.
  EXPECT_FALSE(L10n::forLanguage("fr").ar());
  EXPECT_TRUE(L10n::forLanguage("ar").ar());
}

TEST(L10n, PlaceholdersFillInOrderOnTheTextSoFar) {
  EXPECT_EQ(fillPlaceholders("{n} of {m}", {{"n", 3}, {"m", "7"}}), "3 of 7");
  // A placeholder without a value stays in the text as it is.
  EXPECT_EQ(fillPlaceholders("served by {n}", {}), "served by {n}");
  // A value that itself holds a later placeholder is replaced again.
  EXPECT_EQ(fillPlaceholders("{a}", {{"a", "{b}!"}, {"b", "x"}}), "x!");
  // One value fills every occurrence of its placeholder, and an empty QVariant is written as
  // "null".
  EXPECT_EQ(fillPlaceholders("{a} {a}", {{"a", QVariant()}}), "null null");
}

TEST(L10n, PickAndRoleName) {
  const L10n en(false), ar(true);
  EXPECT_EQ(en.pick(QStringLiteral("عباية"), "Abaya"), "Abaya");
  EXPECT_EQ(ar.pick(QStringLiteral("عباية"), "Abaya"), QStringLiteral("عباية"));
  // An empty English name falls back to the Arabic one; roleName below does the reverse for an
  // empty Arabic name.
  EXPECT_EQ(en.pick(QStringLiteral("عباية"), ""), QStringLiteral("عباية"));
  EXPECT_EQ(en.roleName("", "Night shift"), "Night shift");
  EXPECT_EQ(ar.roleName("", "Night shift"), "Night shift");
}

TEST(L10n, ACountPicksThePluralFormOfItsLanguage) {
  struct Form {
    double n;
    const char* ar;
    const char* en;
  };
  // For whole numbers Arabic goes by the last two digits: 103 ends in 03 and is "few", 111 ends in
  // 11 and is "many". The forms "one" and "two" belong to the numbers 1 and 2 themselves, so 102
  // is "other". The sign is ignored, and a fraction such as 2.5 is "other".
  for (const Form f : {Form{0, "zero", "other"}, Form{1, "one", "one"}, Form{2, "two", "other"}, Form{3, "few", "other"},
                       Form{10, "few", "other"}, Form{11, "many", "other"}, Form{99, "many", "other"},
                       Form{100, "other", "other"}, Form{102, "other", "other"}, Form{103, "few", "other"},
                       Form{111, "many", "other"}, Form{-1, "one", "one"}, Form{2.5, "other", "other"}}) {
    EXPECT_EQ(pluralForm(true, f.n), QLatin1String(f.ar)) << f.n;
    EXPECT_EQ(pluralForm(false, f.n), QLatin1String(f.en)) << f.n;
  }
  const L10n en(false), ar(true);
  struct Text {
    QVariant n;
    QString ar, en;
  };
  // A count given as text is read as a number to choose the form but printed as it was passed:
  // "1,200" ends in 00, takes the general form and keeps its comma.
  for (const Text& k : {Text{1, QStringLiteral("منتج واحد"), "1 product"}, Text{2, QStringLiteral("منتجان"), "2 products"},
                        Text{3, QStringLiteral("3 منتجات"), "3 products"}, Text{18, QStringLiteral("18 منتجًا"), "18 products"},
                        Text{200, QStringLiteral("200 منتج"), "200 products"},
                        // Counts given as text, as the screens often pass them.
                        Text{"1", QStringLiteral("منتج واحد"), "1 product"},
                        Text{"1,200", QStringLiteral("1,200 منتج"), "1,200 products"}}) {
    EXPECT_EQ(ar.t("products_count", {{"n", k.n}}), k.ar) << k.n.toString().toStdString();
    EXPECT_EQ(en.t("products_count", {{"n", k.n}}), k.en) << k.n.toString().toStdString();
  }
  EXPECT_EQ(ar.t("members_n", {{"n", 1}}), QStringLiteral("موظف واحد"));
  EXPECT_EQ(ar.t("model_will_create", {{"n", 2}}), QStringLiteral("سيُنشأ منتجان."));
  EXPECT_EQ(en.t("overrides_n", {{"n", 1}}), "1 exception");
  EXPECT_EQ(en.t("tr_send", {{"n", "2.5"}}), "Send 2.5 pieces");
  // Without a count the text reads in its general form; a text that is not counted ignores "n".
  EXPECT_EQ(en.t("products_count"), "{n} products");
  // Only the first 17 characters are compared, up to the space after the number, so the wording
  // that follows is left open.
  EXPECT_EQ(en.t("store_name_bytes", {{"n", 1}}).left(17), "The name takes 1 ");
}

// The table is compared whole with an independent transcription: every row, in order.
TEST(Failure, TableMatchesTheTranscriptionRowByRow) {
  // Each line of the file holds four cells separated by tabs: the row number, the substring, the
  // key and the English text. A change to the table therefore has to be made in this file too.
  QFile f(qEnvironmentVariable("APP_TEST_DATA") + "/core/failure_table.tsv");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
  QTextStream in(&f);
  in.setEncoding(QStringConverter::Utf8);
  const auto& table = failureTable();
  int n = 0;
  const L10n en(false);
  while (!in.atEnd()) {
    const QStringList cells = in.readLine().split(u'\t');
    ASSERT_EQ(cells.size(), 4);
    // Guards the indexing below: a file with more rows than the table stops the test here.
    ASSERT_LT(n, int(table.size()));
    // Row numbers in the file start at 1 while n starts at 0.
    EXPECT_EQ(cells[0].toInt(), n + 1);
    EXPECT_EQ(table[n].substring, cells[1]) << "row " << n + 1;
    EXPECT_EQ(table[n].key, cells[2]) << "row " << n + 1;
    EXPECT_EQ(en.t(cells[2]), cells[3]) << "English text of " << cells[2].toStdString();
    ++n;
  }
  EXPECT_EQ(n, 149);
  // The loop follows the file, so rows left over at the end of the table would go unnoticed
  // without this second count.
  EXPECT_EQ(int(table.size()), 149);
}

TEST(Failure, FirstMatchingRowWins) {
  // The order of the rows decides whenever a text holds several known substrings.
  // "forbidden_branch" also contains "forbidden", so the specific row has to stand before the
  // general one. In the same way "zatca_unreachable" must be found before "SocketException", which
  // alone would report the user as offline.
  const std::vector<std::pair<QString, QString>> cases = {
      {"23503 update or delete on table \"roles\" violates foreign key", "err_role_in_use"},
      {"42501 permission denied", "err_forbidden"},
      {"P0001 new row violates row-level security policy", "err_forbidden"},
      {"P0001 credit_forbidden", "err_credit_forbidden"},
      {"P0001 price_edit_forbidden", "err_price_edit_forbidden"},
      {"P0001 offline_forbidden", "err_offline_forbidden"},
      {"P0001 b2b_forbidden", "err_b2b_forbidden"},
      {"P0001 forbidden_branch", "err_forbidden_branch"},
      {"P0001 forbidden", "err_forbidden"},
      {"P0001 documents_waiting", "err_zatca_renew_sales_waiting"},
      {"P0001 invalid_csr", "err_zatca_register_failed"},
      {"P0001 invalid_unit", "err_zatca_register_failed"},
      {"P0001 invalid_number", "err_invalid_device"},
      {"Invalid login credentials", "err_login"},
      {"Email not confirmed", "err_email_not_confirmed"},
      {"should be different from the old password", "err_same_password"},
      {"SocketException: Connection refused", "err_offline"},
      {"ClientException: Connection closed", "err_offline"},
      {"Failed host lookup: 'x'", "err_offline"},
      {"TimeoutException after 0:00:08", "err_generic"},
      // The authority's gateway, unlike our server, is named when it does not answer.
      {"zatca_unreachable: HandshakeException: the gateway's certificate was refused: x", "err_zatca_unreachable"},
      {"zatca_unreachable: SocketException: Connection refused (https://x)", "err_zatca_unreachable"},
      {"zatca_unreachable: TimeoutException: no answer within 30 s (https://x)", "err_zatca_unreachable"},
      {"Exception: outbox_write_failed", "err_offline_save_failed"},
      {"INVALID LOGIN CREDENTIALS", "err_generic"},  // the search is case-sensitive
  };
  for (const auto& [text, key] : cases) EXPECT_EQ(failureKey(text), key) << text.toStdString();
}

TEST(Failure, FriendlyErrorSearchesWhatEachKindOfErrorCarries) {
  const L10n en(false);
  // The generic parameter keeps each error's own type, since make_exception_ptr stores a copy of
  // the type it is given; passing a base class would cut off the fields that friendlyError looks
  // at.
  auto text = [&](auto error) { return friendlyError(en, std::make_exception_ptr(error)); };
  using namespace dm::backend;
  EXPECT_EQ(text(GatewayError("23503", "update or delete on table", "", "", 409)), "A role with staff cannot be deleted.");
  EXPECT_EQ(text(GatewayError("P0001", "insufficient_stock", "", "", 400)), "Not enough stock in this branch.");
  EXPECT_EQ(text(AuthError("Invalid login credentials", 400, "invalid_credentials")), "Wrong email or password.");
  // The "detail" member would match the permission text, so this case shows that it is left out of
  // the search.
  EXPECT_EQ(text(FunctionError(400, Json{{"error", "email_exists"}, {"detail", "forbidden"}})),
            "This email already has an account.");
  // A JSON body is searched by its "error" member only.
  EXPECT_EQ(text(FunctionError(400, Json{{"detail", "forbidden"}})), "Something went wrong. Please try again.");
  // A body that is a plain JSON string has no members and is searched itself.
  EXPECT_EQ(text(FunctionError(500, Json("forbidden"))), "You do not have permission to do this.");
  EXPECT_EQ(text(LocalFailure("outbox_write_failed")), en.t("err_offline_save_failed"));
  // Other exceptions end in the general message when no more specific row matches, here for a
  // timeout.
  EXPECT_EQ(text(std::runtime_error("TimeoutException after 8s")), "Something went wrong. Please try again.");
}
