#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include "core/brand_palette.h"
#include "core/l10n.h"
#include "core/theme.h"
#include "theme_fixture.h"
#include "dm/test/async.h"
#include "ui/widgets/common.h"
#include "ui/widgets/file_saving.h"

#include <QCalendarWidget>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QTemporaryDir>
#include <QTextCharFormat>

namespace dm {
namespace {

using ThemeSheet = test::ThemeTest;

const BrandPalette kCustom = BrandPalette::of(0xFF1E3A8Au, 0xFFF59E0Bu);

TEST_F(ThemeSheet, FontsResolveToTheShippedFamilies) {
  ASSERT_FALSE(qEnvironmentVariable("DUNMORA_FONTS").isEmpty());
  QLabel body(QStringLiteral("نص"));
  body.ensurePolished();
  EXPECT_EQ(QFontInfo(body.font()).family(), QLatin1String(kTextFontFamily));
  // The name the screens use maps onto the shipped file.
  EXPECT_EQ(QFontInfo(QFont(QString::fromLatin1(kTextFont))).family(), QLatin1String(kTextFontFamily));

  QLabel heading(QStringLiteral("عنوان"));
  setRole(&heading, "heading");
  heading.ensurePolished();
  EXPECT_EQ(QFontInfo(heading.font()).family(), QLatin1String(kHeadingFontFamily));
  EXPECT_EQ(heading.font().pixelSize(), 24);
}

// Emoji that customers write come out in colour in the theme's text, from the emoji font shipped
// with the others: a till without a system emoji font still has it to fall back to.
TEST_F(ThemeSheet, EmojiFallBackToTheShippedColourFont) {
  EXPECT_TRUE(QFile::exists(QDir(qEnvironmentVariable("DUNMORA_FONTS")).filePath(QStringLiteral("NotoColorEmoji.ttf"))));
  for (const char* family : {kTextFontFamily, kHeadingFontFamily})
    EXPECT_TRUE(QFont::substitutes(QString::fromLatin1(family)).contains(QLatin1String(kEmojiFontFamily), Qt::CaseInsensitive))
        << family;

  QImage image(120, 60, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setFont(textFont(32));
  p.setPen(Qt::black);
  p.drawText(image.rect(), Qt::AlignCenter, QString::fromUtf8("\xF0\x9F\x98\x80"));  // grinning face
  p.end();
  int coloured = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) coloured += image.pixelColor(x, y).hsvSaturation() > 100;
  EXPECT_GT(coloured, 50);  // a box or a black outline has none
}

TEST_F(ThemeSheet, SheetCarriesThePaletteInForce) {
  setPalette(kCustom);
  const QString sheet = themeStyleSheet();
  const auto hex = [](QRgb c) { return QColor::fromRgba(c).name(QColor::HexRgb); };
  // Filled buttons on the brand, focus ring and tab indicator in the accent, text buttons in
  // the dark accent, selected chips on the soft brand.
  EXPECT_TRUE(sheet.contains(QStringLiteral("background: %1; color: #f6f2e8").arg(hex(kCustom.brand)))) << qPrintable(sheet);
  EXPECT_TRUE(sheet.contains(QStringLiteral("solid %1; padding: 12px 13px").arg(hex(kCustom.accent))));
  EXPECT_TRUE(sheet.contains(QStringLiteral("border-bottom: 3px solid %1").arg(hex(kCustom.accent))));
  EXPECT_TRUE(sheet.contains(QStringLiteral("color: %1;").arg(hex(kCustom.accentDark))));
  EXPECT_FALSE(sheet.contains(hex(BrandPalette::kDefaultBrand)));
  EXPECT_EQ(qApp->styleSheet(), sheet);
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor::fromRgba(ink::page));
  EXPECT_EQ(QApplication::palette().color(QPalette::Link), QColor::fromRgba(kCustom.accentDark));
}

TEST_F(ThemeSheet, ButtonsAndFieldsTakeTheirSizes) {
  QWidget w;
  auto* filled = makeButton(QStringLiteral("حفظ"), "filled", std::nullopt, &w);
  auto* outlined = makeButton(QStringLiteral("إلغاء"), "outlined", Icon::Close, &w);
  auto* field = new QLineEdit(&w);
  w.ensurePolished();
  for (QWidget* c : {static_cast<QWidget*>(filled), static_cast<QWidget*>(outlined), static_cast<QWidget*>(field)})
    c->ensurePolished();
  EXPECT_EQ(filled->sizeHint().height(), 46);
  EXPECT_EQ(outlined->sizeHint().height(), 46);
  // A focused field keeps its size: the thicker ring takes the place of padding.
  const int before = field->sizeHint().height();
  field->setProperty("error", true);
  repolish(field);
  EXPECT_EQ(field->sizeHint().height(), before);
  EXPECT_GE(before, 44);
  // Texts of the tables keep their "&" instead of turning it into a mnemonic.
  std::unique_ptr<QPushButton> amp(makeButton(QStringLiteral("Products & stock")));
  EXPECT_EQ(amp->text(), QStringLiteral("Products && stock"));
}

TEST_F(ThemeSheet, AMainActionThatCannotBePressedLosesItsColour) {
  // The ground of a button, away from its text and edges.
  const auto ground = [](QPushButton* b) {
    b->ensurePolished();
    b->resize(160, 46);
    return b->grab().toImage().pixelColor(6, 23);
  };
  const QColor pale = QColor::fromRgba(0xFFEFEAE0u);
  for (const char* role : {"filled", "danger", "warning", "tonal"}) {
    SCOPED_TRACE(role);
    std::unique_ptr<QPushButton> b(makeButton(QString(), role));
    const QColor enabled = ground(b.get());
    b->setEnabled(false);
    EXPECT_EQ(ground(b.get()), pale);
    EXPECT_NE(enabled, pale);
    EXPECT_EQ(b->palette().color(QPalette::Disabled, QPalette::ButtonText), QColor::fromRgba(ink::muted));
  }
}

TEST_F(ThemeSheet, ThemeIsRebuiltOnlyWhenThePaletteDiffers) {
  const int start = themeBuildCount();
  QLabel top(QStringLiteral("x"));
  int notices = 0;
  QObject::connect(&ThemeEvents::instance(), &ThemeEvents::paletteChanged, &top, [&] { ++notices; });

  EXPECT_FALSE(setPalette(BrandPalette::builtIn()));
  EXPECT_FALSE(setPalette(BrandPalette::of(std::nullopt, std::nullopt)));
  EXPECT_EQ(themeBuildCount(), start);
  EXPECT_EQ(notices, 0);

  EXPECT_TRUE(setPalette(kCustom));
  EXPECT_EQ(themeBuildCount(), start + 1);
  EXPECT_EQ(AppColors::brand(), kCustom.brand);
  // The same two colours made again are the same palette.
  EXPECT_FALSE(setPalette(BrandPalette::of(0xFF1E3A8Au, 0xFFF59E0Bu)));
  EXPECT_EQ(themeBuildCount(), start + 1);
  EXPECT_EQ(notices, 1);
}

TEST_F(ThemeSheet, LanguageSwitchFlipsDirectionAndQtTexts) {
  applyLanguage(QStringLiteral("en"));
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
  EXPECT_EQ(Language::instance().code(), QLatin1String("en"));
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QLatin1String("Cancel"));

  applyLanguage(QStringLiteral("ar"));
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(t(QStringLiteral("retry")), QStringLiteral("إعادة المحاولة"));
  if (QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_ar.qm"))) {
    EXPECT_NE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QLatin1String("Cancel"));
  }

  // A switch made through the message tables alone flips the direction too.
  Language::instance().set(QStringLiteral("en"));
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
  QWidget w;
  EXPECT_EQ(w.layoutDirection(), Qt::LeftToRight);
}

TEST_F(ThemeSheet, QtsOwnDialogsSpeakTheScreensLanguage) {
  if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_ar.qm")))
    GTEST_SKIP() << "Qt's Arabic translations are not installed";
  QTemporaryDir dir;
  QWidget window;
  window.show();
  QApplication::setActiveWindow(&window);
  for (const bool arabic : {true, false}) {
    SCOPED_TRACE(arabic);
    applyLanguage(arabic ? QStringLiteral("ar") : QStringLiteral("en"));
    // The file dialog's kind of a folder: Qt 6 asks for it in a context its files lack.
    const QString folder = QFileIconProvider().type(QFileInfo(dir.path()));
    EXPECT_EQ(folder, arabic ? QStringLiteral("مجلّد") : QStringLiteral("Folder"));
    // The picture dialog names its files in the screen's language.
    QtFileSelector selector;
    auto choosing = selector.openImage();
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
      return dialog != nullptr;
    }));
    EXPECT_TRUE(dialog->nameFilters().value(0).startsWith(arabic ? QStringLiteral("الصور (") : QStringLiteral("Images (")))
        << dialog->nameFilters().value(0).toStdString();
    dialog->reject();
    EXPECT_FALSE(test::run(std::move(choosing)).has_value());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(ThemeSheet, ACalendarKeepsTheSaudiWeek) {
  for (const bool arabic : {true, false}) {
    SCOPED_TRACE(arabic);
    applyLanguage(arabic ? QStringLiteral("ar") : QStringLiteral("en"));
    QCalendarWidget calendar;
    calendar.ensurePolished();
    EXPECT_EQ(calendar.firstDayOfWeek(), Qt::Sunday);
    const QColor red = QColor::fromRgba(ink::error);
    for (int d = Qt::Monday; d <= Qt::Sunday; ++d) {
      const bool weekend = d == Qt::Friday || d == Qt::Saturday;
      EXPECT_EQ(calendar.weekdayTextFormat(Qt::DayOfWeek(d)).foreground().color() == red, weekend) << d;
    }
  }
}

}  // namespace
}  // namespace dm
