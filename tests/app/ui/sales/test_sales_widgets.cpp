// The elements every screen uses for money, quantities, methods, categories and tones, and the
// receipt's terms; a sheet of them in both languages when artifacts are asked for.

#include "dm/test/paths.h"
#include "../widgets/theme_fixture.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/flow_layout.h"

#include <QApplication>
#include <QLabel>

#include <memory>

namespace dm {
namespace {

using SalesWidgets = test::ThemeTest;

// Checks the small helpers and widgets that put sales data on screen: number, icon and label
// lookups, tone colours, the money element and the receipt's terms. Texts that depend on the
// language are compared after applyLanguage has chosen one, so that call has to come before the
// expectations resting on it. The last test asserts no look: it paints money and icons on one
// sheet and saves a picture per language.
TEST_F(SalesWidgets, QuantitiesAndMethodPictures) {
  // Whole numbers lose their decimals and others get two. 0.125 is exact in binary, a true tie:
  // rounding half to even would give 0.12, so this row fixes rounding away from zero.
  const std::pair<double, const char*> quantities[] = {{3.0, "3"}, {2.5, "2.50"}, {-1.0, "-1"}, {0.125, "0.13"}};
  for (const auto& [q, text] : quantities) EXPECT_EQ(fmtQty(q), QString::fromLatin1(text)) << q;

  // "credit" and "credit_card" must not share an icon, and the unknown "voucher" falls back to the
  // one cash has.
  const std::pair<const char*, Icon> methods[] = {
      {"cash", Icon::Payments}, {"mada", Icon::Card},       {"credit_card", Icon::Card},
      {"stcpay", Icon::Mobile},   {"tamara", Icon::Calendar}, {"transfer", Icon::Bank},
      {"credit", Icon::Clock},   {"balance", Icon::Wallet},  {"exchange", Icon::Swap},
      {"split", Icon::Split},    {"voucher", Icon::Payments}};
  for (const auto& [m, g] : methods) EXPECT_EQ(methodIcon(QString::fromLatin1(m)), g) << m;
  EXPECT_EQ(categoryIcon(QStringLiteral("abaya")), Icon::Hanger);
  EXPECT_EQ(categoryIcon(QStringLiteral("Abaya")), Icon::Label);
  EXPECT_EQ(categoryIcon(std::nullopt), Icon::Label);

  applyLanguage(QStringLiteral("en"));
  EXPECT_EQ(methodLabel(QStringLiteral("split")), "Cash + Mada");
  EXPECT_EQ(methodLabel(QStringLiteral("voucher")), "voucher");  // unknown: its own name, not a key
}

TEST_F(SalesWidgets, TonesMatchExactlyElseTheBrand) {
  EXPECT_EQ(toneColors(QStringLiteral("teal")).first.color(), QColor(0x1E, 0x6A, 0x53));
  EXPECT_EQ(toneColors(QStringLiteral("teal")).second.color(), QColor(0xDD, 0xED, 0xE6));
  const auto fallback = toneColors(QStringLiteral("Teal"));
  // fromRgba keeps the alpha byte, which QColor's constructor from a QRgb would ignore.
  EXPECT_EQ(fallback.first.color(), QColor::fromRgba(AppColors::brand()));
  EXPECT_EQ(fallback.second.color(), QColor::fromRgba(AppColors::brandSoft()));
}

TEST_F(SalesWidgets, MoneyRunsAndDirection) {
  Money refund(12.5, std::nullopt, true);
  // The refund flag puts U+2212 before a positive amount, while a negative amount below keeps the
  // ASCII hyphen; the two look alike but do not compare equal.
  EXPECT_EQ(refund.amountText(), QString(QChar(0x2212)) + QStringLiteral("12.50"));
  EXPECT_EQ(refund.currencyText(), QStringLiteral("ر.س"));
  Money negative(-12.5);
  EXPECT_EQ(negative.amountText(), "-12.50");
  // The widget already exists when the language changes, so its currency text must follow without
  // a rebuild.
  applyLanguage(QStringLiteral("en"));
  EXPECT_EQ(negative.currencyText(), "SAR");
  EXPECT_GT(negative.sizeHint().width(), 0);
}

TEST_F(SalesWidgets, ReceiptShowsTheTermsOfAnInvoiceOnly) {
  InvoiceDoc invoice;
  invoice.kind = QStringLiteral("invoice");
  invoice.seller.terms = {QStringLiteral("لا استرجاع بعد 7 أيام"), QStringLiteral("Keep the receipt")};
  EXPECT_EQ(ReceiptView(invoice).termLines(),
            (QStringList{QStringLiteral("1. لا استرجاع بعد 7 أيام"), QStringLiteral("2. Keep the receipt")}));
  invoice.kind = QStringLiteral("credit_note");
  EXPECT_TRUE(ReceiptView(invoice).termLines().isEmpty());
}

TEST_F(SalesWidgets, Sheet) {
  const QString out = test::artifactsDir();
  if (out.isEmpty()) GTEST_SKIP() << "DUNMORA_TEST_ARTIFACTS is not set";
  for (const char* lang : {"ar", "en"}) {
    applyLanguage(QString::fromLatin1(lang));
    // Built anew in each round, after the language is set, and destroyed with its children at the
    // end of it.
    QWidget sheet;
    sheet.setProperty("role", "page");
    sheet.setAttribute(Qt::WA_StyledBackground);
    auto* flow = new FlowLayout(&sheet, 14, 14);
    flow->setContentsMargins(16, 16, 16, 16);
    flow->addWidget(new Money(1234.5));
    flow->addWidget(new Money(12.5, textFont(22, 800), true));
    // Relies on the icon values running from 0 to Add without gaps; an icon declared after Add
    // would be left off the sheet.
    for (int g = 0; g <= int(Icon::Add); ++g) flow->addWidget(new IconView(Icon(g), Ink(ink::text), 32));
    sheet.resize(520, 260);
    sheet.show();
    QApplication::processEvents();
    ASSERT_TRUE(sheet.grab().save(out + QStringLiteral("/sales-widgets-%1.png").arg(QLatin1String(lang))));
  }
}

}  // namespace
}  // namespace dm
