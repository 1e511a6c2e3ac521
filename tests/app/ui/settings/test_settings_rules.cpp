// The settings cards' rules without a window: field checks, the branch code, the colour pairs
// and their readability, the payment methods' notes, the clock example, the activity change's
// selection, and the picked logo's fitting.

#include "../widgets/theme_fixture.h"

#include "ui/settings/activity_card.h"
#include "ui/settings/brand_colors_card.h"
#include "ui/settings/branches_card.h"
#include "ui/settings/business_card.h"
#include "ui/settings/logo_card.h"
#include "ui/settings/switch_cards.h"
#include "ui/settings/terms_card.h"

#include <QBuffer>
#include <QImage>

namespace dm {
namespace {

using SettingsRules = test::ThemeTest;

TEST_F(SettingsRules, FieldChecks) {
  // Each input is paired with the message key it must give, and nullopt means it passes. A blank
  // number passes, and spaces around the text are ignored. What remains must be exactly ten
  // digits: "101012345" has nine, "10101234567" has eleven, and "10101234a6" has ten characters
  // but one is a letter.
  const std::pair<const char*, std::optional<const char*>> cr[] = {
      {"", std::nullopt},           {"  ", std::nullopt},
      {"1010123456", std::nullopt}, {" 1010123456 ", std::nullopt},
      {"101012345", "s_cr_bad"},    {"10101234567", "s_cr_bad"},
      {"10101234a6", "s_cr_bad"}};
  for (const auto& [text, key] : cr)
    EXPECT_EQ(crNumberProblem(QString::fromUtf8(text)),
              key ? std::optional<QString>(QString::fromLatin1(*key)) : std::nullopt)
        << text;
  // The first argument is whether the store is registered for VAT. Only then is an address
  // demanded, and spaces alone count as none, while a single letter is enough.
  EXPECT_EQ(settingsAddressProblem(true, QStringLiteral("   ")), QStringLiteral("s_addr_needed"));
  EXPECT_EQ(settingsAddressProblem(true, QStringLiteral("ح")), std::nullopt);
  EXPECT_EQ(settingsAddressProblem(false, QString()), std::nullopt);
  // The line under the VAT number: nothing while off or empty, then the verdict at once.
  EXPECT_EQ(vatNumberVerdict(false, QStringLiteral("123")), std::nullopt);
  EXPECT_EQ(vatNumberVerdict(true, QStringLiteral(" ")), std::nullopt);
  EXPECT_EQ(vatNumberVerdict(true, QStringLiteral("310123456700003")), QStringLiteral("s_vat_ok"));
  // This number differs from the accepted one above only in its last digit, 4 instead of 3, so the
  // verdict looks at more than the length.
  EXPECT_EQ(vatNumberVerdict(true, QStringLiteral("310123456700004")), QStringLiteral("s_vat_bad"));
}

TEST_F(SettingsRules, BranchCodeKeepsLatinLettersAndDigitsInCapitals) {
  // Characters outside Latin letters and digits are dropped, the rest is capitalised and the
  // result is cut to eight. So "b-3 x" loses its hyphen and space, "qds2026xyz" loses its last two
  // letters, and an Arabic-Indic digit is dropped just like the Arabic letters around it, which
  // leaves nothing.
  const std::pair<const char*, const char*> typed[] = {
      {"b-3 x", "B3X"}, {"tbk", "TBK"}, {"qds2026xyz", "QDS2026X"}, {"ر١ب", ""}, {"a_b.c", "ABC"}};
  for (const auto& [in, out] : typed)
    EXPECT_EQ(filterBranchCode(QString::fromUtf8(in)), QString::fromLatin1(out)) << in;
  // The check takes the code as it stands and does not repeat the filter's work: "b1" is refused
  // here although the filter would have made it "B1". Together with the accepted codes below, this
  // pins the length to two to eight characters, counted after the outer spaces are trimmed.
  for (const char* bad : {"", "B", "B-1", "b1", "ABCDEFGHI"})
    EXPECT_TRUE(branchCodeProblem(QString::fromLatin1(bad))) << bad;
  for (const char* good : {"B1", "TBK", " QDS ", "ABCDEFGH"})
    EXPECT_FALSE(branchCodeProblem(QString::fromLatin1(good))) << good;
  EXPECT_EQ(invoicePattern(QStringLiteral("B3X")), "INV-B3X-######");
}

TEST_F(SettingsRules, TermsCardIsMadeAnewOnlyForOtherTexts) {
  const QStringList a{QStringLiteral("x"), QStringLiteral("y")};
  // The key depends on the texts alone, so two separate lists with equal texts give the same key.
  // The inequalities below need it to keep the order and the borders between texts, which plain
  // joining would lose: "x", "y" and "xy" would look alike.
  EXPECT_EQ(termsKey(a), termsKey(QStringList{QStringLiteral("x"), QStringLiteral("y")}));
  EXPECT_NE(termsKey(a), termsKey(QStringList{QStringLiteral("y"), QStringLiteral("x")}));
  EXPECT_NE(termsKey(a), termsKey(QStringList{QStringLiteral("xy")}));
  // No terms at all and one empty term are different states, because the second still has a field
  // to show.
  EXPECT_NE(termsKey({}), termsKey(QStringList{QString()}));
}

TEST_F(SettingsRules, ColourPairsTheirChecksAndWhatIsSaved) {
  // An empty error means that the colour passes.
  struct Case {
    QRgb brand, accent;
    std::optional<QString> brandError, accentError;
  };
  // The brand is judged first and the accent only once the brand has passed. In the last two rows
  // the same brand meets an accent on each side of the accepted range: the brand's own colour is
  // too dark and white is too light.
  const Case cases[] = {
      {0xFF0D3A2D, 0xFFC98B4A, std::nullopt, std::nullopt},
      {0xFFF2A65A, 0xFFFFFFFF, QStringLiteral("brand_too_light"), std::nullopt},  // the accent is not judged then
      {0xFF1E3A5F, 0xFF1E3A5F, std::nullopt, QStringLiteral("accent_too_dark")},
      {0xFF1E3A5F, 0xFFFFFFFF, std::nullopt, QStringLiteral("accent_too_light")},
  };
  for (const Case& c : cases) {
    const BrandCheck check = checkBrandColors(c.brand, c.accent);
    EXPECT_EQ(check.brandError, c.brandError) << std::hex << c.brand;
    EXPECT_EQ(check.accentError, c.accentError) << std::hex << c.accent;
  }
  // Every ready-made pair reads well, and the first is the built-in one, saved as nothing.
  ASSERT_EQ(brandPresets().size(), 9u);
  for (const BrandPreset& p : brandPresets()) EXPECT_TRUE(checkBrandColors(p.brand, p.accent).valid()) << p.key;
  // Two empty values stand for the built-in pair, so choosing the first preset stores no colours
  // of its own.
  EXPECT_EQ(brandColorsToSave(brandPresets()[0].brand, brandPresets()[0].accent),
            std::make_pair(std::optional<QString>(), std::optional<QString>()));
  // The stored form is "#RRGGBB" in capitals, without the alpha byte: 0xFF1E3A5F becomes
  // "#1E3A5F".
  EXPECT_EQ(brandColorsToSave(0xFF1E3A5F, 0xFFD4A24C),
            std::make_pair(std::optional<QString>(QStringLiteral("#1E3A5F")),
                           std::optional<QString>(QStringLiteral("#D4A24C"))));
  // The built-in brand with another accent is not the built-in pair.
  EXPECT_EQ(brandColorsToSave(0xFF0D3A2D, 0xFF2DD4BF).first, QStringLiteral("#0D3A2D"));
}

TEST_F(SettingsRules, PaymentMethodsAndTheClockExample) {
  // Cash is switched off here on purpose, to show further down that a stored "off" has no effect
  // on it.
  const QMap<QString, bool> madaOff{{QStringLiteral("mada"), false}, {QStringLiteral("cash"), false}};
  // The hint for split payment depends on Mada's state, while the one for credit shows even with
  // no settings stored.
  EXPECT_EQ(paymentMethodNote(QStringLiteral("split"), madaOff), QStringLiteral("pay_methods_split_hint"));
  EXPECT_EQ(paymentMethodNote(QStringLiteral("split"), {}), std::nullopt);  // Mada missing counts as on
  EXPECT_EQ(paymentMethodNote(QStringLiteral("credit"), {}), QStringLiteral("pay_methods_credit_hint"));
  EXPECT_EQ(paymentMethodNote(QStringLiteral("mada"), madaOff), std::nullopt);
  // Cash stays on despite the stored false, Mada follows its stored value, and Tabby, which the
  // map does not mention, counts as on.
  EXPECT_TRUE(paymentMethodOn(QStringLiteral("cash"), madaOff));
  EXPECT_FALSE(paymentMethodOn(QStringLiteral("mada"), madaOff));
  EXPECT_TRUE(paymentMethodOn(QStringLiteral("tabby"), madaOff));
  EXPECT_EQ(paymentMethodKeys().size(), 10);
  // The first argument chooses the 24-hour form and the second the Arabic day-half marker. All
  // three lines show the same time, and the marker appears in the 12-hour form only.
  EXPECT_EQ(clockExample(true, true), "18:30");
  EXPECT_EQ(clockExample(false, false), "6:30 PM");
  EXPECT_EQ(clockExample(false, true), QStringLiteral("6:30 م"));
}

TEST_F(SettingsRules, ActivityChangeSelectionAndPreviewLines) {
  // The names and preview lines below come out in the current language, so it is fixed before
  // anything is compared.
  applyLanguage(QStringLiteral("en"));
  // The keys come back as "auto", "fashion" although they were given the other way round. In the
  // next check the primary activity is among the chosen ones and is left out of the others.
  EXPECT_EQ(othersToSend({QStringLiteral("fashion"), QStringLiteral("auto")}, QStringLiteral("grocery")),
            (QStringList{QStringLiteral("auto"), QStringLiteral("fashion")}));
  EXPECT_EQ(othersToSend({QStringLiteral("grocery"), QStringLiteral("auto")}, QStringLiteral("grocery")),
            QStringList{QStringLiteral("auto")});
  BusinessActivity grocery;
  grocery.key = QStringLiteral("grocery");
  grocery.nameAr = QStringLiteral("بقالة");
  grocery.nameEn = QStringLiteral("Grocery");
  EXPECT_EQ(activityName({grocery}, QStringLiteral("grocery")), "Grocery");
  // A key that is not in the list and a missing key both fall back to the general name, so the
  // caller gets something to show either way.
  EXPECT_EQ(activityName({grocery}, QStringLiteral("other")), t(QStringLiteral("activity_other")));
  EXPECT_EQ(activityName({}, std::nullopt), t(QStringLiteral("activity_other")));
  EXPECT_EQ(previewValue(QStringLiteral("On"), QStringLiteral("On")), QStringLiteral("On · unchanged"));
  // U+2068 and U+2069 isolate each value's text direction, so that an Arabic or mixed value cannot
  // reorder the arrow or the value on its other side. Equal values, as in the line before, are
  // shown once without an arrow.
  EXPECT_EQ(previewValue(QStringLiteral("Retail"), QStringLiteral("Food")),
            QChar(0x2068) + QStringLiteral("Retail") + QChar(0x2069) + QStringLiteral(" → ") + QChar(0x2068) +
                QStringLiteral("Food") + QChar(0x2069));
  // Nothing in "modules_before" or "modules_after": both sides read on.
  const ActivityChangePreview empty = ActivityChangePreview::fromJson(Json{{"primary", "grocery"}});
  EXPECT_TRUE(empty.before(QStringLiteral("variants")) && empty.after(QStringLiteral("variants")));
}

// Makes a picture file in memory: one solid colour, encoded by Qt in the named format. The tests
// can then pick the exact pixel size without keeping image files.
QByteArray encoded(QSize size, const char* format) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(QColor(0x0D, 0x3A, 0x2D));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, 90);
  return bytes;
}

TEST_F(SettingsRules, APickedLogoIsFittedWithin800WhenLarger) {
  const QByteArray small = encoded({640, 480}, "PNG");
  EXPECT_EQ(fitLogo(small), small);  // fits: the file as it is
  // The longer side is brought down to 800 and the other follows in proportion: 1600 by 1200 is
  // halved to 800 by 600. The upright picture below is limited by its height instead, so 900 by
  // 1800 becomes 400 by 800.
  const QImage png = QImage::fromData(fitLogo(encoded({1600, 1200}, "PNG")));
  EXPECT_EQ(png.size(), QSize(800, 600));
  const QByteArray jpeg = fitLogo(encoded({900, 1800}, "JPEG"));
  // These three bytes open a JPEG file, so a fitted photo stays a JPEG and does not turn into a
  // PNG.
  EXPECT_TRUE(jpeg.startsWith(QByteArray("\xFF\xD8\xFF", 3)));
  EXPECT_EQ(QImage::fromData(jpeg).size(), QSize(400, 800));
  // Another format is left for the upload's own check to refuse.
  const QByteArray gif = QByteArray("GIF89a") + QByteArray(100, 'x');
  // Only the header is a GIF's and the rest is filler, yet the bytes come back unchanged.
  EXPECT_EQ(fitLogo(gif), gif);
}

}  // namespace
}  // namespace dm
