// Display frames as written and read back: the fixed key order, what reading forgives and what
// makes a frame unreadable, the round trip, and the preview's sample frame.

#include "display/display_frame.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <functional>

using namespace dm;

namespace {

// Lists the keys in the order the object yields them, so comparing two lists checks order as well
// as presence. The argument must be an object, since the elements of an array have no keys.
QStringList keysOf(const Json& j) {
  QStringList out;
  for (auto it = j.begin(); it != j.end(); ++it) out << qstr(it.key());
  return out;
}

// What a frame writes when no optional field is set. Logo, cashier, last, photo, paid, change, qr
// and invoice_no are left out rather than written as null.
const QStringList kBareKeys{"phase", "settings", "store",    "lines", "subtotal",
                            "vat",   "rounding", "discount", "total", "vat_registered"};

}  // namespace

TEST(DisplayFrames, WrittenWithOnlyThePresentKeysInTheirOrder) {
  DisplayFrame bare;
  bare.lines = {DisplayLine{QStringLiteral("n"), 1, 2, 2, std::nullopt}};
  const Json j = bare.toJson();
  EXPECT_EQ(keysOf(j), kBareKeys);
  EXPECT_EQ(keysOf(j["lines"][0]), (QStringList{"n", "q", "u", "t"}));
  // Amounts stay floating-point even when whole, so a zero is written as 0.0, while the quantity q
  // stays an integer.
  for (const char* amount : {"subtotal", "vat", "rounding", "discount", "total"})
    EXPECT_TRUE(j[amount].is_number_float()) << amount;
  EXPECT_TRUE(j["lines"][0]["u"].is_number_float());
  EXPECT_TRUE(j["lines"][0]["q"].is_number_integer());
  EXPECT_EQ(j["settings"], DisplaySettings{}.toJson());

  const DisplayFrame done = DisplayFrame::sample(DisplaySettings{}, QStringLiteral("https://x/logo.png"),
                                                 DisplayPhase::done, QStringLiteral("S"));
  // The done sample fills the optional fields except photo, so this list fixes where each of them
  // stands among the required keys.
  EXPECT_EQ(keysOf(done.toJson()),
            (QStringList{"phase", "settings", "store", "logo", "cashier", "lines", "subtotal", "vat", "rounding",
                         "discount", "total", "vat_registered", "last", "paid", "change", "qr", "invoice_no"}));
  // The first sample line is sold below its list price, so it also has "l", after the four keys
  // that a line always writes.
  EXPECT_EQ(keysOf(done.toJson()["lines"][0]), (QStringList{"n", "q", "u", "t", "l"}));
  EXPECT_EQ(phaseLogText(DisplayPhase::paying), "DisplayPhase.paying");
}

// How strict reading is depends on the field. A number as the store becomes text, but a number as
// the logo throws. Settings of the wrong type fall back to the defaults, but lines that are an
// object throw. A quantity of 1e300 is a number and still throws, as no integer type can hold it.
TEST(DisplayFrames, ReadingForgivesAbsenceButNotWrongTypes) {
  struct Case {
    const char* json;
    std::function<void(const DisplayFrame&)> check;
  };
  // Phase names must match exactly, including case. An unknown name or a value that is not text
  // gives idle, not an exception.
  const Case cases[] = {
      {R"({"phase": "CART"})", [](const DisplayFrame& f) { EXPECT_EQ(f.phase, DisplayPhase::idle); }},
      {R"({"phase": "refund"})", [](const DisplayFrame& f) { EXPECT_EQ(f.phase, DisplayPhase::idle); }},
      {R"({"phase": 2})", [](const DisplayFrame& f) { EXPECT_EQ(f.phase, DisplayPhase::idle); }},
      {R"({"phase": "paying"})", [](const DisplayFrame& f) { EXPECT_EQ(f.phase, DisplayPhase::paying); }},
      {R"({})",
       [](const DisplayFrame& f) {
         EXPECT_EQ(f.settings.toJson(), DisplaySettings{}.toJson());
         EXPECT_TRUE(f.vatRegistered);
         EXPECT_EQ(f.total, 0);
         EXPECT_TRUE(f.lines.empty());
       }},
      {R"({"settings": "x"})", [](const DisplayFrame& f) { EXPECT_EQ(f.settings.thanksSeconds, 6); }},
      {R"({"store": 12})", [](const DisplayFrame& f) { EXPECT_EQ(f.store, "12"); }},
      {R"({"store": null})", [](const DisplayFrame& f) { EXPECT_EQ(f.store, ""); }},
      {R"({"vat_registered": "false"})", [](const DisplayFrame& f) { EXPECT_TRUE(f.vatRegistered); }},
      {R"({"vat_registered": 0})", [](const DisplayFrame& f) { EXPECT_TRUE(f.vatRegistered); }},
      {R"({"vat_registered": false})", [](const DisplayFrame& f) { EXPECT_FALSE(f.vatRegistered); }},
      {R"({"paid": null, "logo": null})",
       [](const DisplayFrame& f) {
         // An explicit null reads the same as a missing key.
         EXPECT_FALSE(f.paid);
         EXPECT_FALSE(f.logo);
       }},
      {R"({"total": 7, "change": 0.5})",
       [](const DisplayFrame& f) {
         // The 7 is an integer in the JSON: reading accepts both number forms for an amount,
         // although writing uses only the floating-point one.
         EXPECT_EQ(f.total, 7);
         EXPECT_EQ(f.change, 0.5);
       }},
      {R"({"phase": "cart", "lines": [{"q": 2.7, "u": 10, "t": 27}, 5, "x"]})",
       [](const DisplayFrame& f) {
         // The entries 5 and "x" are not objects and are skipped, so one line of three remains.
         ASSERT_EQ(f.lines.size(), 1u);
         // The fraction is cut off, 2.7 to 2. The line total stays 27 as sent and is not worked
         // out again as 2 × 10.
         EXPECT_EQ(f.lines[0].q, 2);
         EXPECT_EQ(f.lines[0].u, 10);
         EXPECT_EQ(f.lines[0].t, 27);
         EXPECT_FALSE(f.lines[0].l);
         EXPECT_EQ(f.lines[0].n, "");
         // The frame's amounts are not summed from its lines: keys that are missing stay 0.
         EXPECT_EQ(f.subtotal + f.vat + f.rounding + f.discount + f.total, 0);
       }},
      {R"({"lines": [{"q": -2.7, "n": 5, "l": null}]})",
       [](const DisplayFrame& f) {
         // Cutting goes towards zero, so -2.7 gives -2, where rounding down would give -3.
         EXPECT_EQ(f.lines[0].q, -2);
         EXPECT_EQ(f.lines[0].n, "5");
       }},
      {R"({"lines": null})", [](const DisplayFrame& f) { EXPECT_TRUE(f.lines.empty()); }},
  };
  for (const Case& c : cases) {
    // The checks run inside lambdas, so a failure there would not show which JSON it came from
    // without this trace.
    SCOPED_TRACE(c.json);
    c.check(DisplayFrame::fromJson(Json::parse(c.json)));
  }
  // A wrong type where a text, a list or a number belongs: the whole frame is unreadable.
  for (const char* bad : {R"({"total": "5"})", R"({"lines": {}})", R"({"logo": 3})", R"({"cashier": true})",
                          R"({"paid": "1"})", R"({"invoice_no": []})", R"({"lines": [{"q": "2"}]})",
                          R"({"lines": [{"u": "2"}]})", R"({"lines": [{"l": {}}]})", R"({"lines": [{"q": 1e300}]})"})
    EXPECT_THROW(DisplayFrame::fromJson(Json::parse(bad)), TypeError) << bad;
}

TEST(DisplayFrames, ReadBackEqualsWhatWasWritten) {
  // These settings stay out of the round trip below, because reading changes them and the
  // comparison would fail.
  DisplaySettings s;
  s.welcome = QStringLiteral("  أهلًا ");
  s.thanksSeconds = 90;
  DisplayFrame odd = DisplayFrame::sample(DisplaySettings{}, std::nullopt, DisplayPhase::paying, QStringLiteral("S"));
  // The next three values differ from both the defaults and the sample: a false flag, a negative
  // amount and a photo path. A field lost on the way would show.
  odd.vatRegistered = false;
  odd.rounding = -0.01;
  odd.photo = QStringLiteral("t/p-1.jpg");
  const DisplayFrame frames[] = {
      DisplayFrame{},
      DisplayFrame::sample(DisplaySettings{}, QStringLiteral("https://x/l.png"), DisplayPhase::done,
                           QStringLiteral("S")),
      DisplayFrame::sample(DisplaySettings{}, std::nullopt, DisplayPhase::cart, QString()),
      odd,
  };
  for (const DisplayFrame& f : frames) {
    // Going through dumped text, not just the JSON object, also covers how numbers and Arabic text
    // survive being written and parsed.
    const DisplayFrame back = DisplayFrame::fromJson(Json::parse(f.toJson().dump()));
    EXPECT_EQ(back.toJson(), f.toJson()) << f.toJson().dump();
  }
  // Only the settings' own reading changes anything: texts trimmed, seconds clamped.
  odd.settings = s;
  const DisplayFrame back = DisplayFrame::fromJson(odd.toJson());
  EXPECT_EQ(back.settings.welcome, QStringLiteral("أهلًا"));
  // The 90 set above is brought down to the upper limit of 60.
  EXPECT_EQ(back.settings.thanksSeconds, 60);
  EXPECT_FALSE(back.vatRegistered);
  EXPECT_EQ(back.photo, "t/p-1.jpg");
}

TEST(DisplayFrames, SampleFiguresAndPieces) {
  const DisplayFrame cart =
      DisplayFrame::sample(DisplaySettings{}, std::nullopt, DisplayPhase::cart, QStringLiteral("S"));
  // Pieces add up the quantities, 1 + 2 + 1 = 4, and not the three lines.
  EXPECT_EQ(cart.pieces(), 4);
  EXPECT_EQ(DisplayFrame{}.pieces(), 0);
  ASSERT_EQ(cart.lines.size(), 3u);
  EXPECT_EQ(cart.lines[0], (DisplayLine{QStringLiteral("عباية كريب سوداء · 54"), 1, 320, 320, 350}));
  EXPECT_EQ(cart.lines[1], (DisplayLine{QStringLiteral("طرحة شيفون"), 2, 45, 90, std::nullopt}));
  EXPECT_EQ(cart.lines[2], (DisplayLine{QStringLiteral("عطر عود 50 مل"), 1, 115, 115, std::nullopt}));
  // The sample's figures agree with each other: the lines give 320 + 90 + 115 = 525, which equals
  // 456.52 + 68.48, and the discount is 350 - 320 = 30.
  EXPECT_DOUBLE_EQ(cart.subtotal, 456.52);
  EXPECT_DOUBLE_EQ(cart.vat, 68.48);
  EXPECT_EQ(cart.rounding, 0);
  EXPECT_EQ(cart.discount, 30);
  EXPECT_EQ(cart.total, 525);
  EXPECT_EQ(cart.last, QStringLiteral("عطر عود 50 مل"));
  EXPECT_EQ(cart.cashier, QStringLiteral("الكاشير"));
  EXPECT_TRUE(cart.vatRegistered);
  EXPECT_FALSE(cart.photo);
  EXPECT_FALSE(cart.paid || cart.change || cart.qr || cart.invoiceNo);

  const DisplayFrame done =
      DisplayFrame::sample(DisplaySettings{}, std::nullopt, DisplayPhase::done, QStringLiteral("S"));
  EXPECT_EQ(done.paid, 600);
  // The change is 600 - 525 = 75.
  EXPECT_EQ(done.change, 75);
  EXPECT_EQ(done.invoiceNo, "INV-MAIN-000123");
  // One TLV field of tag 1: the product's name and the word "Sample".
  const QByteArray tlv = QByteArray::fromBase64(done.qr->toLatin1());
  // The tag and length bytes are read by index below, so a shorter array has to end the test here.
  ASSERT_GE(tlv.size(), 2);
  EXPECT_EQ(tlv[0], 1);
  EXPECT_EQ(tlv.mid(2), "Dunmora Sample");
  // The length byte counts the value alone, without the two bytes before it: 16 bytes in all give
  // 14.
  EXPECT_EQ(int(tlv[1]), tlv.size() - 2);
}
