// The WhatsApp records as read from the backend's answers, and the small routines shared by the
// page and the invoice sender: file names, types, kinds and the invoice's chat message.

#include "core/format.h"
#include "core/l10n.h"
#include "data/wa_api.h"
#include "ui/sales/whatsapp_share.h"
#include "ui/whatsapp/wa_rules.h"

#include <gtest/gtest.h>

using namespace dm;
using dm::Json;

namespace {

// The names and messages below hold Arabic text, which must be decoded as UTF-8 to compare equal.
QString u8(const char* s) { return QString::fromUtf8(s); }

}  // namespace

TEST(WaFileNames, SafeNamesAndTypes) {
  // The last dot separates the extension, which is lowered and cut to eight characters; earlier
  // dots become dashes. A run of other characters becomes one dash and outer dashes are trimmed,
  // so "Invoice 2024 (final)" gives "Invoice-2024-final". A base with nothing usable left, such as
  // an Arabic name, becomes "file".
  const std::vector<std::pair<const char*, const char*>> safe{
      {"Invoice 2024 (final).PDF", "Invoice-2024-final.pdf"},
      {"archive.tar.gz", "archive-tar.gz"},
      {"فاتورة.pdf", "file.pdf"},
      {".env", "file.env"},
      {"README", "README"},
      {"scan.JPEG!!", "scan.jpeg"},
      {"--a__b--.txt", "a__b.txt"},
      {"x.abcdefghij", "x.abcdefgh"},
      {"", "file"},
  };
  for (const auto& [in, out] : safe) EXPECT_EQ(wa::safeFileName(u8(in)), u8(out)) << in;
  // The base is cut to 60 characters and the extension is added after the cut, so a long name
  // keeps its type.
  const QString longBase(100, u'a');
  EXPECT_EQ(wa::safeFileName(longBase + QStringLiteral(".png")), QString(60, u'a') + QStringLiteral(".png"));
  // A cut may leave a dash at the end: the cut comes after the dashes are trimmed.
  EXPECT_EQ(wa::safeFileName(QString(59, u'b') + QStringLiteral(" c")), QString(59, u'b') + QStringLiteral("-"));

  // The type comes from the extension alone, in any letter case. No extension or an unknown one
  // gives the general binary type.
  const std::vector<std::pair<const char*, const char*>> types{
      {"photo.JPG", "image/jpeg"},   {"a.jpeg", "image/jpeg"},       {"a.png", "image/png"},
      {"a.webp", "image/webp"},      {"a.gif", "image/gif"},         {"a.pdf", "application/pdf"},
      {"a.mp4", "video/mp4"},        {"a.mp3", "audio/mpeg"},        {"a.m4a", "audio/mp4"},
      {"a.ogg", "audio/ogg"},        {"a.doc", "application/msword"}, {"a.xls", "application/vnd.ms-excel"},
      {"a.txt", "text/plain"},       {"a.csv", "text/csv"},          {"a.zip", "application/zip"},
      {"README", "application/octet-stream"}, {"x.heic", "application/octet-stream"},
      {"a.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"a.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
  };
  for (const auto& [in, out] : types) EXPECT_EQ(mimeForName(u8(in)), u8(out)) << in;

  // Images and videos outside the accepted types, such as GIF and QuickTime, go as documents,
  // while anything under audio/ counts as audio.
  const std::vector<std::pair<const char*, const char*>> kinds{
      {"image/jpeg", "image"}, {"image/png", "image"},    {"image/webp", "image"},
      {"image/gif", "document"}, {"video/mp4", "video"},  {"video/quicktime", "document"},
      {"audio/ogg", "audio"},  {"audio/anything", "audio"}, {"application/pdf", "document"},
  };
  // The file is given no content and the name "f", so the kind can only follow from the type.
  for (const auto& [mime, kind] : kinds) EXPECT_EQ((WaFile{{}, QStringLiteral("f"), u8(mime)}.kind()), u8(kind)) << mime;
}

TEST(WaRecords, StatusReading) {
  const WaStatus empty = WaStatus::fromJson(Json::object());
  EXPECT_EQ(empty.status, u"off");
  EXPECT_FALSE(empty.phone || empty.qr || empty.error || empty.gatewaySeenAt);
  EXPECT_FALSE(empty.canLink || empty.canChat || empty.hasSession || empty.resetting);
  // Without a time of last contact the gateway counts as down.
  EXPECT_FALSE(empty.gatewayUp());
  EXPECT_FALSE(empty.isOpen());

  // Flags need the literal true; a phone means a session.
  const WaStatus s = WaStatus::fromJson(
      {{"status", "open"}, {"phone", "966551112233"}, {"has_session", false}, {"can_link", "true"}, {"can_chat", 1},
       {"resetting", true}, {"gateway_seen_at", nullptr}});
  EXPECT_TRUE(s.isOpen());
  EXPECT_TRUE(s.hasSession);
  EXPECT_FALSE(s.canLink);
  EXPECT_FALSE(s.canChat);
  EXPECT_TRUE(s.resetting);

  // One moment is used both to build the times and to judge them, so the limits below do not shift
  // while the test runs.
  const QDateTime now = QDateTime::currentDateTime();
  auto seen = [&](qint64 agoS) {
    // This date form drops the milliseconds, which can make the time up to a second older. An age
    // of 59 then stays under 60 even with the lost fraction.
    return WaStatus::fromJson({{"gateway_seen_at", now.addSecs(-agoS).toUTC().toString(Qt::ISODate).toStdString()}});
  };
  EXPECT_TRUE(seen(59).gatewayUp(now));
  // The limit is exclusive: 60 whole seconds is already too old.
  EXPECT_FALSE(seen(60).gatewayUp(now));
  EXPECT_TRUE(seen(-30).gatewayUp(now));  // a time ahead counts as up

  // An unparsable date fails the whole call; a number is no date at all.
  EXPECT_ANY_THROW(WaStatus::fromJson({{"gateway_seen_at", "yesterday"}}));
  EXPECT_FALSE(WaStatus::fromJson({{"gateway_seen_at", 12}}).gatewaySeenAt);
  // An answer that is not an object fails instead of giving the defaults.
  EXPECT_ANY_THROW(WaStatus::fromJson(Json::array()));
}

TEST(WaRecords, ChatsAndMessages) {
  const WaChat chat = WaChat::fromJson({{"phone", "966500000001"}, {"wa_name", "Sara"}});
  EXPECT_EQ(chat.unread, 0);
  // A chat sent without a time gets the current one.
  EXPECT_LE(std::abs(chat.lastMessageAt.secsTo(QDateTime::currentDateTime())), 5);
  EXPECT_EQ(chat.title(), u"Sara");
  // Without a name the title is the phone with a plus sign. The two marks isolate it as
  // left-to-right text, so the plus stays in front of the digits inside an Arabic line.
  EXPECT_EQ(WaChat::fromJson({{"phone", "966500000001"}}).title(),
            QChar(0x2066) + QStringLiteral("+966500000001") + QChar(0x2069));
  EXPECT_ANY_THROW(WaChat::fromJson({{"wa_name", "no phone"}}));
  EXPECT_EQ(WaChat::fromJson({{"phone", "9665"}, {"unread", 2.9}}).unread, 2);

  // Whole-number fields may arrive as floating numbers: 12.0 gives 12, and a size of 2048.7 loses
  // its fraction.
  const WaMessage m = WaMessage::fromJson({{"id", 12.0}, {"kind", "image"}, {"status", "sent"}, {"direction", "in"},
                                           {"media_path", "t/in/x.jpg"}, {"media_size", 2048.7}});
  EXPECT_EQ(m.id, 12);
  EXPECT_TRUE(m.incoming);
  EXPECT_TRUE(m.isPicture());
  EXPECT_EQ(m.mediaSize, 2048);
  // Only the exact lower-case "in" makes a message incoming; anything else counts as outgoing.
  for (const Json& dir : {Json("out"), Json(), Json("IN"), Json(true)}) {
    Json j = {{"id", 1}, {"kind", "text"}, {"status", "read"}};
    // Null in the list stands for leaving the key out, so the missing direction is tested here,
    // not a null one.
    if (!dir.is_null()) j["direction"] = dir;
    EXPECT_FALSE(WaMessage::fromJson(j).incoming) << dir.dump();
  }
  EXPECT_FALSE(WaMessage::fromJson({{"id", 1}, {"kind", "sticker"}, {"status", "read"}}).isPicture());
  for (const char* missing : {"id", "kind", "status"}) {
    Json j = {{"id", 1}, {"kind", "text"}, {"status", "read"}};
    // Each pass starts from a complete message and removes one key, which shows that each of them
    // is required.
    j.erase(missing);
    EXPECT_ANY_THROW(WaMessage::fromJson(j)) << missing;
  }
  // An unreadable time fails the message, though the messages above are read without any time.
  EXPECT_ANY_THROW(WaMessage::fromJson({{"id", 1}, {"kind", "text"}, {"status", "read"}, {"created_at", "soon"}}));
}

TEST(WaRecords, PhonesAndErrorTexts) {
  EXPECT_EQ(showPhone(QStringLiteral("966551234567")), QChar(0x2066) + QStringLiteral("+966551234567") + QChar(0x2069));
  // No phone gives empty text, without a lone plus sign or isolation marks.
  EXPECT_EQ(showPhone(QString()), QString());
  EXPECT_EQ(showPhone(std::nullopt), QString());
  // The language is shared by the whole process and outlasts the test, so it is set again before
  // texts in another language are compared.
  Language::instance().set(QStringLiteral("en"));
  EXPECT_EQ(waErrorText(QStringLiteral("not_on_whatsapp")), u"This number is not on WhatsApp");
  // An absent, an empty and an unknown code all lead to the same general text.
  for (const std::optional<QString>& other : {std::optional<QString>(), std::optional<QString>(QString()),
                                              std::optional<QString>(QStringLiteral("boom"))})
    EXPECT_EQ(waErrorText(other), u"Could not send");
  Language::instance().set(QStringLiteral("ar"));
  EXPECT_EQ(waErrorText(QStringLiteral("logged_out")), u8("فُصل واتساب المتجر قبل الإرسال"));
}

namespace {

// The amounts are chosen so that subtotal plus VAT, 41.29 + 6.19, equals the total of 47.48 and no
// rounding row appears. The lines add up to 47.49, which shows that the rounding is not measured
// against them.
InvoiceDoc sampleDoc() {
  InvoiceDoc d;
  d.id = QStringLiteral("inv-1");
  d.kind = QStringLiteral("invoice");
  d.invoiceNo = QStringLiteral("INV-1-000007");
  d.issuedAt = QDateTime(QDate(2026, 3, 4), QTime(17, 5), Qt::LocalTime);
  d.seller.name = u8("متجر الندى");
  d.seller.vatNumber = QStringLiteral("300000000000003");
  // A footer of spaces counts as none, so the standard thanks is printed.
  d.seller.footer = QStringLiteral("  ");
  d.seller.terms = QStringList{u8("لا استرجاع بعد 7 أيام"), u8("الاستبدال بالفاتورة")};
  InvoiceLine a;
  a.name = u8("قهوة");
  // The three quantities cover the ways of printing one: 3 stays whole, 1.5 becomes 1.50 and 0.333
  // becomes 0.33.
  a.quantity = 3;
  a.lineTotal = 30;
  InvoiceLine b;
  b.name = u8("هيل");
  b.quantity = 1.5;
  b.lineTotal = 7.5;
  InvoiceLine c;
  c.name = u8("زعفران");
  c.quantity = 0.333;
  c.lineTotal = 9.99;
  d.lines = {a, b, c};
  d.subtotal = 41.29;
  d.vatTotal = 6.19;
  d.total = 47.48;
  return d;
}

}  // namespace

TEST(InvoiceMessage, FollowsItsRows) {
  // The date is formatted by the shared routine, so these cases do not depend on its exact form.
  const QString date = fmtDateTime(sampleDoc().issuedAt);
  struct Case {
    const char* what;
    std::function<void(InvoiceDoc&)> change;
    QStringList lines;
  };
  const QString head1 = u8("*متجر الندى*");
  // One entry holds two rows; its inner line break matches the one that join puts between entries.
  const QString totals = u8("الإجمالي غير شامل الضريبة: 41.29\nضريبة القيمة المضافة: 6.19");
  const std::vector<Case> cases{
      {"an invoice with terms and a blank footer",
       [](InvoiceDoc&) {},
       {head1, u8("فاتورة ضريبية مبسطة رقم INV-1-000007"), u8("التاريخ: ") + date, QString(), u8("• قهوة × 3 = 30.00"),
        u8("• هيل × 1.50 = 7.50"), u8("• زعفران × 0.33 = 9.99"), QString(), totals, u8("*الإجمالي: 47.48 ريال*"),
        u8("الرقم الضريبي للمتجر: 300000000000003"), QString(), u8("*الشروط والأحكام*"),
        u8("1. لا استرجاع بعد 7 أيام"), u8("2. الاستبدال بالفاتورة"), QString(), u8("شكرًا لزيارتكم")}},
      {"a rounding of 0.004 has no line, no VAT number, no terms, a footer",
       [](InvoiceDoc& d) {
         // 47.484 - 47.48 = 0.004, which is below a hundredth: no rounding row is printed and the
         // total still shows 47.48.
         d.total = 47.484;
         // An empty number drops its row, so no label is left standing without a value.
         d.seller.vatNumber = QString();
         d.seller.terms.clear();
         d.seller.footer = QStringLiteral(" Thanks ");
         // Without lines their block still takes up an empty row, so three blank rows stand
         // between the date and the totals.
         d.lines.clear();
       },
       {head1, u8("فاتورة ضريبية مبسطة رقم INV-1-000007"), u8("التاريخ: ") + date, QString(), QString(), QString(),
        totals, u8("*الإجمالي: 47.48 ريال*"), QString(), QStringLiteral("Thanks")}},
      {"a rounding of -0.01 and a credit note",
       [](InvoiceDoc& d) {
         // A credit note changes the title, adds a row naming the original invoice and leaves out
         // the terms, though the sample still has them.
         d.kind = QStringLiteral("credit_note");
         d.originalInvoiceNo = QStringLiteral("INV-1-000001");
         // 47.47 - 47.48 = -0.01, large enough to be printed as a rounding row.
         d.total = 47.47;
         // Dropping two lines leaves the rounding as it is, since it is taken from the totals.
         d.lines.resize(1);
       },
       {head1, u8("إشعار دائن رقم INV-1-000007"), u8("عن الفاتورة INV-1-000001"), u8("التاريخ: ") + date, QString(),
        u8("• قهوة × 3 = 30.00"), QString(), totals, u8("تقريب: -0.01"), u8("*الإجمالي: 47.47 ريال*"),
        u8("الرقم الضريبي للمتجر: 300000000000003"), QString(), u8("شكرًا لزيارتكم")}},
  };
  for (const Case& k : cases) {
    // Each case changes a fresh sample, so nothing carries over from the case before.
    InvoiceDoc d = sampleDoc();
    k.change(d);
    const QString got = invoiceMessage(d);
    EXPECT_EQ(got, k.lines.join(u'\n')) << k.what << "\n" << got.toStdString();
    EXPECT_FALSE(got.endsWith(u'\n')) << k.what;
  }
  // The caption is the short form: it keeps the heading, the total and the thanks, and leaves out
  // the lines, the tax rows and the terms.
  EXPECT_EQ(invoiceCaption(sampleDoc()), QStringList({head1, u8("فاتورة ضريبية مبسطة رقم INV-1-000007"),
                                                      u8("التاريخ: ") + date, u8("*الإجمالي: 47.48 ريال*"), QString(),
                                                      u8("شكرًا لزيارتكم")})
                                             .join(u'\n'));
}

TEST(InvoiceMessage, ChatLinkEncodesEverything) {
  // The encoded bytes are compared, because the readable form of a link may show some escapes
  // decoded.
  const QString link = QString::fromLatin1(
      chatLink(QStringLiteral("966551234567"), QString::fromUtf8("a+b&c#d\ne ف")).toEncoded());
  // Each of these characters would change the message if left bare: + may be read as a space, &
  // starts another parameter and # ends the query. The Arabic letter is two UTF-8 bytes, D9 and
  // 81.
  EXPECT_TRUE(link.endsWith(QStringLiteral("/966551234567?text=a%2Bb%26c%23d%0Ae%20%D9%81"))) << link.toStdString();
  // The base and the phone must be joined by a single slash.
  EXPECT_FALSE(link.contains(QStringLiteral("//966"))) << link.toStdString();
}

TEST(WaRules, SizesTicksAndReadMarks) {
  // Kilobytes are rounded to whole numbers, so 1536 bytes is 1.5 and shows as 2 KB. The unit is
  // chosen before rounding, which is why 1048575 shows as 1024 KB and not as 1.0 MB.
  for (const auto& [bytes, text] : std::vector<std::pair<long long, const char*>>{
           {0, "0 B"}, {1023, "1023 B"}, {1024, "1 KB"}, {1536, "2 KB"}, {1048575, "1024 KB"}, {1048576, "1.0 MB"},
           {16777216, "16.0 MB"}})
    EXPECT_EQ(fileSize(bytes), QString::fromLatin1(text)) << bytes;

  // Queued and sending share the clock, since neither has left yet.
  const std::vector<std::pair<const char*, Tick>> ticks{{"queued", Tick::Clock},   {"sending", Tick::Clock},
                                                        {"sent", Tick::Sent},      {"delivered", Tick::Delivered},
                                                        {"read", Tick::Read},      {"failed", Tick::Failed}};
  for (const auto& [status, tick] : ticks) EXPECT_EQ(tickOf(QString::fromLatin1(status)), tick) << status;

  // Only the id and the direction vary, as nothing else matters for the highest incoming id.
  const auto msg = [](long long id, bool in) {
    WaMessage m;
    m.id = id;
    m.incoming = in;
    m.kind = QStringLiteral("text");
    m.status = QStringLiteral("read");
    return m;
  };
  EXPECT_EQ(highestIncoming({}), 0);
  // The outgoing 9 is passed over although it is the highest id; with no messages at all the
  // result is 0.
  EXPECT_EQ(highestIncoming({msg(9, false), msg(7, true), msg(3, true)}), 7);

  // Text or the second flag is enough to allow sending, and the third flag blocks it even when
  // both are there.
  EXPECT_FALSE(canSend(QString(), false, false));
  EXPECT_TRUE(canSend(QString(), true, false));
  EXPECT_TRUE(canSend(QStringLiteral("hi"), false, false));
  EXPECT_FALSE(canSend(QStringLiteral("hi"), true, true));

  // A selected chat the answer lacks comes first as a placeholder.
  const QDateTime now = QDateTime::currentDateTime();
  const std::vector<WaChat> answer{WaChat::fromJson({{"phone", "966500000001"}})};
  const std::vector<WaChat> rows = chatRows(answer, QStringLiteral("966500000009"), now);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].phone, u"966500000009");
  EXPECT_EQ(rows[0].unread, 0);
  // A selected chat that is already in the answer is not added twice, and without a selection
  // nothing is added.
  EXPECT_EQ(chatRows(answer, QStringLiteral("966500000001"), now).size(), 1u);
  EXPECT_EQ(chatRows(answer, std::nullopt, now).size(), 1u);

  Language::instance().set(QStringLiteral("en"));
  // The same moment is passed for both arguments, so the label is right even if midnight passes
  // during the run.
  EXPECT_EQ(dayLabel(now, now), u"Today");
  Language::instance().set(QStringLiteral("ar"));
  EXPECT_EQ(dayLabel(now, now), QString::fromUtf8("اليوم"));

  // The plus sign, the space and the Arabic digits stay as typed, while the letter and the dash
  // are dropped. The digits are not turned into Latin ones here.
  EXPECT_EQ(phoneCharsOnly(QString::fromUtf8("+966 ٥٥a-1")), QString::fromUtf8("+966 ٥٥1"));
}
