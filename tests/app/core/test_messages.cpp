// The message catalogue: both tables hold the same keys, exactly the listed ones, with the same
// placeholders, and the texts whose wording callers rely on read as agreed.
#include "core/l10n.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <string>

using namespace dm;

namespace {

// Sorted lists can be compared with ==, so a difference means the key sets differ and not merely
// the order in which a table hands out its keys. Both key tests depend on this.
QStringList sortedKeys(const MessageTable& table) {
  QStringList keys = table.keys();
  keys.sort();
  return keys;
}

// The keys in `a` that `b` lacks, one per line, for a readable failure message.
std::string missingFrom(const QStringList& a, const QStringList& b) {
  // The check runs one way only, so callers wanting the whole difference call it twice with the
  // arguments swapped. The result keeps the order of `a` and is empty when `b` holds every key of
  // `a`.
  const QSet<QString> other(b.begin(), b.end());
  QStringList out;
  for (const QString& k : a)
    if (!other.contains(k)) out << k;
  return out.join(u'\n').toStdString();
}

// Reads one key per line from the folder named by APP_TEST_DATA, skipping blank lines and trimming
// the rest. A file that cannot be opened gives an empty list, which the catalogue test must reject
// itself. Repeated keys are kept on purpose, as the caller looks for them.
QStringList fixtureKeys() {
  QFile f(qEnvironmentVariable("APP_TEST_DATA") + "/core/message_keys.txt");
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  QTextStream in(&f);
  in.setEncoding(QStringConverter::Utf8);
  QStringList keys;
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (!line.isEmpty()) keys << line;
  }
  keys.sort();
  return keys;
}

QStringList placeholders(const QString& text) {
  // Only letters and underscores count inside the braces: "{n}" is a placeholder, while "{}" and
  // "{n1}" are not and would go unchecked.
  static const QRegularExpression re(QStringLiteral("\\{[A-Za-z_]+\\}"));
  QStringList names;
  for (auto it = re.globalMatch(text); it.hasNext();) names << it.next().captured();
  // Sorting and dropping repeats leaves just the set of names, since a translation may reorder or
  // repeat them: "{done} of {all}" gives {all}, {done} whichever comes first in the text.
  names.sort();
  names.removeDuplicates();
  return names;
}

}  // namespace

TEST(Messages, BothTablesHoldTheSameKeys) {
  const QStringList ar = sortedKeys(arabicMessages()), en = sortedKeys(englishMessages());
  EXPECT_EQ(ar, en) << "only in Arabic:\n" << missingFrom(ar, en) << "\nonly in English:\n" << missingFrom(en, ar);
}

TEST(Messages, KeySetIsExactlyTheCatalogueList) {
  const QStringList expected = fixtureKeys();
  // An assertion, to stop here: with an empty list, every key of both tables would be reported
  // below as not listed.
  ASSERT_FALSE(expected.isEmpty()) << "message_keys.txt is missing or empty";
  // The list keeps repeats and the set drops them, so three lines with one repeat compare 3 with
  // 2. Left to the comparison below, a repeat would fail with both difference lists empty.
  ASSERT_EQ(expected.size(), QSet<QString>(expected.begin(), expected.end()).size()) << "duplicate key in the list";
  for (const auto* table : {&arabicMessages(), &englishMessages()}) {
    const QStringList actual = sortedKeys(*table);
    // The address tells which table is being checked, so this needs arabicMessages() to return a
    // reference to the same object on every call.
    EXPECT_EQ(actual, expected) << (table == &arabicMessages() ? "Arabic" : "English")
                                << " table\nmissing from the table:\n" << missingFrom(expected, actual)
                                << "\nnot in the list:\n" << missingFrom(actual, expected);
  }
}

TEST(Messages, EveryTextIsFilledAndPlaceholdersAgree) {
  const MessageTable& ar = arabicMessages();
  const MessageTable& en = englishMessages();
  QStringList empty, mismatched;
  for (auto it = en.constBegin(); it != en.constEnd(); ++it) {
    // A key the Arabic table lacks yields an empty text here and so is reported as empty. The loop
    // walks the English keys only; a key found only in Arabic is left to the test that compares
    // the key sets.
    const QString arText = ar.value(it.key());
    if (it.value().trimmed().isEmpty() || arText.trimmed().isEmpty()) empty << it.key();
    // Compares the names used, not their positions, so word order is free to differ between the
    // languages.
    if (placeholders(it.value()) != placeholders(arText))
      mismatched << it.key() + ": " + placeholders(it.value()).join(',') + " / " + placeholders(arText).join(',');
  }
  EXPECT_TRUE(empty.isEmpty()) << empty.join(u'\n').toStdString();
  EXPECT_TRUE(mismatched.isEmpty()) << mismatched.join(u'\n').toStdString();
}

// A counted text has every plural form of its language, and no form names a placeholder that
// its general form lacks (a form may leave the number out: "منتج واحد").
TEST(Messages, CountedTextsHaveEveryFormOfTheirLanguage) {
  const QStringList arForms{"zero", "one", "two", "few", "many", "other"}, enForms{"one", "other"};
  QStringList bad;
  // Pointers keep the tables from being copied into the pairs. Each language is checked against
  // its own list of forms.
  for (const auto& [plurals, forms] : {std::pair{&arabicPlurals(), arForms}, std::pair{&englishPlurals(), enForms}}) {
    for (auto it = plurals->constBegin(); it != plurals->constEnd(); ++it) {
      QStringList have = it.value().keys();
      have.sort();
      QStringList want = forms;
      want.sort();
      // The match is exact: a form the language does not use fails just as a missing one does.
      // Both sides are sorted first, because the lists above are in reading order.
      if (have != want) bad << it.key() + ": " + have.join(',');
      // Without an "other" form this is empty, so each placeholder in the remaining forms is
      // reported as well as the missing form.
      const QStringList general = placeholders(it.value().value("other"));
      for (const QString& text : it.value())
        for (const QString& p : placeholders(text))
          if (!general.contains(p)) bad << it.key() + ": " + p;
    }
  }
  EXPECT_TRUE(bad.isEmpty()) << bad.join(u'\n').toStdString();
  // The screens count in both languages: the English table counts whatever the Arabic one does.
  for (auto it = arabicPlurals().constBegin(); it != arabicPlurals().constEnd(); ++it)
    EXPECT_TRUE(englishPlurals().contains(it.key())) << it.key().toStdString();
}

// Arabic texts use the Arabic comma, never a Latin comma between Arabic words.
TEST(Messages, ArabicTextsUseArabicPunctuation) {
  // Matches a Latin comma directly after a character from U+0600 to U+06FF. That range includes
  // Arabic-Indic digits, but a comma after a Latin digit, a closing brace or a space passes.
  static const QRegularExpression latinComma(QStringLiteral("[\\x{0600}-\\x{06FF}],"));
  QStringList bad;
  const MessageTable& ar = arabicMessages();
  for (auto it = ar.constBegin(); it != ar.constEnd(); ++it)
    if (latinComma.match(it.value()).hasMatch()) bad << it.key();
  EXPECT_TRUE(bad.isEmpty()) << bad.join(u'\n').toStdString();
}

TEST(Messages, LookupEdgeCases) {
  // The flag picks the language: false reads the English table, true the Arabic one.
  const L10n en(false), ar(true);
  EXPECT_EQ(en.t("store_name_bytes", {{"n", 300}}),
            "The name takes 300 bytes; the QR holds 255 to print it whole. An Arabic letter takes 2, some symbols 3 "
            "or 4. Shorten it.");
  // The Arabic side checks only that the number replaced its placeholder, so the wording can
  // change without touching this test.
  EXPECT_FALSE(ar.t("store_name_bytes", {{"n", 300}}).contains("{n}"));
  EXPECT_TRUE(ar.t("store_name_bytes", {{"n", 300}}).contains("300"));
  // With no arguments the placeholder stays in the text as it is, rather than being blanked.
  EXPECT_EQ(en.t("cd_served_by"), "Served by {n}");
  EXPECT_TRUE(ar.t("cd_served_by").contains("{n}"));
  // For a built-in role the translated name wins over the name passed as second argument.
  EXPECT_EQ(en.roleName("manager", "Night shift"), "Branch manager");
  EXPECT_EQ(ar.roleName("manager", "Night shift"), QStringLiteral("مدير فرع"));
  EXPECT_EQ(en.roleName("owner", ""), "Store owner");
  EXPECT_EQ(ar.roleName("cashier", ""), QStringLiteral("كاشير"));
}

// Texts whose wording the screens and documents depend on, in both languages where both are agreed.
TEST(Messages, AgreedTextsReadAsWritten) {
  struct Row {
    const char* key;
    const char* en;
    const char* ar;  // nullptr: only the English wording is fixed
  };
  const Row rows[] = {
      {"err_generic", "Something went wrong. Please try again.", "حدث خطأ، حاول مرة أخرى."},
      {"err_offline", "Cannot reach the server. Check the internet connection.", "تعذّر الاتصال بالخادم. تأكد من الإنترنت."},
      {"err_forbidden", "You do not have permission to do this.", "لا تملك صلاحية هذا الإجراء."},
      {"required", "Required", "مطلوب"},
      {"retry", "Try again", "إعادة المحاولة"},
      {"no_access", "You do not have access to this page.", "لا تملك صلاحية فتح هذه الصفحة."},
      {"file_saved", "File saved.", "تم حفظ الملف."},
      {"save", "Save", "حفظ"},
      {"cancel", "Cancel", "إلغاء"},
      {"sign_out", "Sign out", "تسجيل الخروج"},
      {"m_cash", "Cash", "نقدًا"},
      {"m_split", "Cash + Mada", "نقدًا + مدى"},
      {"m_balance", "Customer balance", "رصيد العميل"},
      {"an_until", "Until {d}", "حتى {d}"},
      {"exp_cat_electricity", "Power and water", "كهرباء وماء"},
      {"setup_progress_now", "Before your first sale: {done} of {all}", "قبل أول بيع: {done} من {all}"},
      {"wa_err_not_on_whatsapp", "This number is not on WhatsApp", "هذا الرقم ليس عليه واتساب"},
      {"wa_connected_sub", "Invoices now go out from {phone}.", "الفواتير تُرسل الآن من الرقم {phone}."},
      {"ov_grant", "Allow", "سماح"},
      {"brand_preset_royal", "Blue", "أزرق"},
      {"act_store_created", "Store created", "أُنشئ المتجر"},
      {"role_owner", "Store owner", "مالك المتجر"},
      {"invalid_period", "The period ends before it starts, or is longer than 400 days.",
       "نهاية الفترة قبل بدايتها، أو الفترة أطول من 400 يوم."},
      {"qt_msg_head", "Hello, quotation from {s}, number {n}:", "السلام عليكم، عرض سعر من {s} رقم {n}:"},
      {"prt_reason_wrong", "Wrong order", nullptr},
      {"f_debit", "Debit notes", nullptr},
      {"po_made", "Order {n} made. Send it from \"Waiting for goods\".", nullptr},
      {"agree_prefix", "By creating an account you agree to the ", nullptr},
      {"check_email_resend_in", "Resend in {s}s", nullptr},
      {"rp_counts", "Invoices {i} · credit notes {c} · debit notes {d}", nullptr},
  };
  const L10n en(false), ar(true);
  for (const Row& r : rows) {
    // The lookup passes no arguments, so rows are compared with their placeholders unfilled, as in
    // "Until {d}". The literals hold UTF-8, hence the explicit conversion.
    EXPECT_EQ(en.t(r.key), QString::fromUtf8(r.en)) << r.key;
    // A null pointer would convert to an empty string and fail against any real text, so the
    // Arabic check is skipped.
    if (r.ar) {
      EXPECT_EQ(ar.t(r.key), QString::fromUtf8(r.ar)) << r.key;
    }
  }
  // Several placeholders are filled in one call, and a zero is printed as "0" instead of being
  // left out.
  EXPECT_EQ(en.t("rp_counts", {{"i", 12}, {"c", 1}, {"d", 0}}), "Invoices 12 · credit notes 1 · debit notes 0");
}

// Keys built at run time from data: every value the data can carry has its own text, so none
// falls back to showing the bare key.
TEST(Messages, RunTimeFamiliesCoverEveryDataValue) {
  // A key is prefix, value and suffix joined; the empty default lets most rows leave the suffix
  // out.
  struct Family {
    const char* prefix;
    QStringList values;
    const char* suffix = "";
  };
  // These values are written out by hand, so a value newly added to the data is checked only once
  // it is listed here. A prefix appears twice where each value needs a second text, such as
  // "ze_off" and "ze_off_help".
  const Family families[] = {
      {"m_", {"cash", "mada", "card", "credit_card", "applepay", "stcpay", "tabby", "tamara", "transfer", "split",
              "credit", "balance", "exchange"}},
      {"role_", {"owner", "manager", "cashier"}},
      {"st_", {"active", "suspended", "cancelled", "paid", "credit", "returned", "partial", "review", "b2b", "cn", "dn"}},
      {"inv_st_", {"open", "posted", "cancelled", "in_transit", "received"}},
      {"exp_cat_", {"rent", "electricity", "salaries", "supplies", "maintenance", "transport", "marketing",
                    "government", "other"}},
      {"prt_reason_", {"damaged", "wrong", "other"}},
      {"stock_reason_", {"received", "damaged", "other", "count"}},
      {"hist_", {"sale", "return", "purchase", "purchase_cancel", "purchase_return", "count", "transfer_cancel",
                 "transfer_in", "transfer_out", "adjust", "import", "opening", "other"}},
      {"hist_adjust_", {"received", "damaged", "count"}},
      {"wa_err_", {"not_on_whatsapp", "not_connected", "expired", "interrupted", "logged_out", "send"}},
      {"wa_kind_", {"audio", "video", "image", "sticker", "document", "other"}},
      {"wa_st_", {"queued", "sending", "sent", "delivered", "read", "failed"}},
      {"ze_", {"off", "sandbox", "simulation", "production"}},
      {"ze_", {"off", "sandbox", "simulation", "production"}, "_help"},
      {"zi_cause_", {"internet", "device", "power", "system", "zatca", "other"}},
      {"zr_step_", {"request", "wait"}},
      {"zatca_step_", {"seller", "zatca", "server"}},
      {"paper_", {"roll80", "roll58", "a4"}},
      {"paper_", {"roll80", "roll58", "a4"}, "_sub"},
      {"vat_cat_", {"S", "Z", "E", "O"}},
      {"id_scheme_", {"OTH", "PAS", "GCC", "TIN"}},
      {"brand_preset_", {"emerald", "navy", "royal", "violet", "burgundy", "rose", "coffee", "petrol", "charcoal"}},
      {"module_", {"quotes", "recurring", "reminders", "variants"}},
      {"module_", {"quotes", "recurring", "reminders", "variants"}, "_hint"},
      {"rc_", {"week", "month", "year"}},
      {"mv_", {"invoice", "payment", "credit_note"}},
      {"f_", {"all", "paid", "credit", "returns", "debit", "b2b", "review", "low", "owing"}},
  };
  QStringList missing;
  for (const Family& f : families)
    for (const QString& v : f.values) {
      // For example "paper_", "a4" and "_sub" give "paper_a4_sub".
      const QString key = f.prefix + v + f.suffix;
      // A key absent from either table is listed, without saying which one lacks it. Collecting
      // them all first lets one run show every gap.
      if (!arabicMessages().contains(key) || !englishMessages().contains(key)) missing << key;
    }
  EXPECT_TRUE(missing.isEmpty()) << missing.join(u'\n').toStdString();
}
