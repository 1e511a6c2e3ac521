/*
 * Turns the current brand palette and the fixed ink colours into the application's look: a
 * generated style sheet, a QPalette, fonts, and Qt's own translations and layout direction.
 * buildTheme ties these together: it first brings Qt's side in line with the current language,
 * then sets style, font, palette and sheet on the application. setPalette stores the new palette
 * in AppColors before rebuilding, because the sheet, the QPalette and the shade colours are all
 * read from there. Widgets choose their look through dynamic properties such as role, which the
 * sheet's selectors match. The state is kept in plain globals without locks, so calls belong on
 * the GUI thread.
 */
#include "core/theme.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QTranslator>
#include <QWidget>

#include <memory>

#include "core/brand_palette.h"
#include "core/l10n.h"

namespace dm {
namespace {

// Counts calls of buildTheme, including those made before an application exists, which build
// nothing.
int g_builds = 0;

// Drops the alpha channel, so it suits opaque colours only; a translucent one has to go through
// cssColor.
QString hexOf(QRgb c) { return QColor::fromRgba(c).name(QColor::HexRgb); }

// The amber of debit notes and the ground of a main action that cannot be pressed.
constexpr QRgb kAmber = 0xFFB45309;
constexpr QRgb kDisabledGround = 0xFFEFEAE0;

// Qt's style sheets draw borders in whole pixels, so the 1.6-px focus ring of the design is
// drawn 2 px wide; the padding gives back the extra pixel so a field does not move on focus.
constexpr int kFocusBorder = 2;

// Role rules state only what differs from the plain widget's rule: a filled button still gets its
// 44px height and 12px radius from QPushButton. An attribute and a pseudo-state weigh the same in
// a selector, and of two equal selectors the later wins, so the order of the rules is part of the
// result.
QString buildSheet(const BrandPalette& p) {
  const QString text = hexOf(ink::text), secondary = hexOf(ink::secondary), muted = hexOf(ink::muted),
                line = hexOf(ink::line), page = hexOf(ink::page), surface = hexOf(ink::surface),
                error = hexOf(ink::error), brand = hexOf(p.brand), brandDark = hexOf(p.brandDark),
                brandSoft = hexOf(p.brandSoft), accent = hexOf(p.accent), accentDark = hexOf(p.accentDark),
                accentSoft = hexOf(p.accentSoft), onPrimary = hexOf(0xFFF6F2E8);
  // The same translucent selection as in themePalette: alpha 84 of 255, about a third. It is
  // written with cssColor because hexOf would make it opaque.
  QColor selection = QColor::fromRgba(p.accentLight);
  selection.setAlpha(84);
  const QString sel = cssColor(selection);
  const QString filledHover = hexOf(BrandPalette::blend(p.brand, p.brandDark, 0.35));
  // The quotes keep a family name with spaces together as one name in the sheet.
  const QString heading = QStringLiteral("\"%1\"").arg(QLatin1String(kHeadingFontFamily));
  const QString body = QStringLiteral("\"%1\"").arg(QLatin1String(kTextFontFamily));

  QString s;
  auto rule = [&s](const QString& selector, const QString& decl) { s += selector + QStringLiteral(" { ") + decl + QStringLiteral(" }\n"); };

  // Text roles. Plain text takes its colour from the application palette, so a widget may
  // still be coloured through its own palette.
  rule("QLabel[role=\"display\"]",
       QStringLiteral("font-family: %1; font-size: 28px; font-weight: 800; color: %2;").arg(heading, text));
  rule("QLabel[role=\"heading\"]",
       QStringLiteral("font-family: %1; font-size: 24px; font-weight: 700; color: %2;").arg(heading, text));
  // Changes the size alone; family, weight and colour still come from the heading rule. The
  // property is compared as text when the widget is polished, so changing it later needs a
  // repolish.
  rule("QLabel[role=\"heading\"][narrow=\"true\"]", "font-size: 21px;");
  rule("QLabel[role=\"titleLarge\"]",
       QStringLiteral("font-family: %1; font-size: 19px; font-weight: 700; color: %2;").arg(heading, text));
  rule("QLabel[role=\"title\"]",
       QStringLiteral("font-family: %1; font-size: 16px; font-weight: 600; color: %2;").arg(body, text));
  rule("QLabel[role=\"secondary\"]", QStringLiteral("color: %1;").arg(secondary));
  rule("QLabel[role=\"caption\"]", QStringLiteral("color: %1; font-size: 12px;").arg(secondary));
  rule("QLabel[role=\"muted\"]", QStringLiteral("color: %1; font-size: 12.5px;").arg(muted));
  rule("QLabel[role=\"error\"]", QStringLiteral("color: %1;").arg(error));
  rule("QLabel[role=\"onBrand\"]", QStringLiteral("color: %1;").arg(hexOf(p.onDark)));

  // Page, cards, dialogs, dividers.
  rule("QWidget[role=\"page\"], QMainWindow", QStringLiteral("background: %1;").arg(page));
  rule("QDialog", QStringLiteral("background: %1;").arg(surface));
  rule("QFrame[role=\"card\"]",
       QStringLiteral("background: %1; border: 1px solid %2; border-radius: 18px;").arg(surface, line));
  rule("QFrame[role=\"dialog\"]",
       QStringLiteral("background: %1; border: 1px solid %2; border-radius: 22px;").arg(surface, line));
  rule("QFrame[role=\"divider\"]",
       QStringLiteral("background: %1; border: none; min-height: 1px; max-height: 1px;").arg(line));
  // Matches labels at any depth inside the frame. It sets neither font nor text colour, so the
  // labels' own roles still show.
  rule("QFrame[role=\"card\"] QLabel, QFrame[role=\"dialog\"] QLabel", "background: transparent; border: none;");
  rule("QScrollArea", "background: transparent; border: none;");
  // The first child is the viewport and the second the scrolled widget; the child selectors leave
  // deeper widgets alone. A scrolled widget with the page role keeps its ground, since an
  // attribute outweighs three type names.
  rule("QScrollArea > QWidget > QWidget", "background: transparent;");

  // Buttons. A plain QPushButton is the outlined button.
  rule("QPushButton",
       QStringLiteral("min-height: 44px; padding: 0px 16px; border: 1px solid %1; border-radius: 12px; "
                      "background: %2; color: %3; font-weight: 600;")
           .arg(line, surface, text));
  // The plain state rules must stay above the role rules. QPushButton:hover weighs the same as a
  // role selector, so the later role rule wins and a danger button keeps its red under the mouse;
  // moved below, this rule would turn it to the page colour.
  rule("QPushButton:hover", QStringLiteral("background: %1;").arg(page));
  rule("QPushButton:pressed", QStringLiteral("background: %1;").arg(hexOf(ink::neutralSoft)));
  rule("QPushButton:disabled", QStringLiteral("color: %1; border-color: %2; background: %3;").arg(muted, line, surface));
  // The border has the colour of the ground instead of being left out, so a filled button has the
  // same box as an outlined one.
  rule("QPushButton[role=\"filled\"]",
       QStringLiteral("padding: 0px 18px; border: 1px solid %1; background: %1; color: %2;").arg(brand, onPrimary));
  rule("QPushButton[role=\"filled\"]:hover",
       QStringLiteral("background: %1; border-color: %1;").arg(filledHover));
  rule("QPushButton[role=\"filled\"]:pressed", QStringLiteral("background: %1; border-color: %1;").arg(brandDark));
  rule("QPushButton[role=\"danger\"]",
       QStringLiteral("padding: 0px 18px; border: 1px solid %1; background: %1; color: #FFFFFF;").arg(error));
  rule("QPushButton[role=\"warning\"]",
       QStringLiteral("padding: 0px 18px; border: 1px solid %1; background: %1; color: #FFFFFF;").arg(hexOf(kAmber)));
  rule("QPushButton[role=\"tonal\"]",
       QStringLiteral("padding: 0px 18px; border: 1px solid %1; background: %1; color: %2;").arg(brandSoft, brand));
  // A main action that cannot be pressed yet keeps none of its colour: a pale ground and grey
  // text, whatever colour it has when it can.
  rule("QPushButton[role=\"filled\"]:disabled, QPushButton[role=\"danger\"]:disabled, "
       "QPushButton[role=\"warning\"]:disabled, QPushButton[role=\"tonal\"]:disabled",
       QStringLiteral("background: %1; border: 1px solid %2; color: %3;").arg(hexOf(kDisabledGround), line, muted));
  rule("QPushButton[role=\"text\"]",
       QStringLiteral("min-height: 38px; padding: 0px 10px; border: none; background: transparent; color: %1;")
           .arg(accentDark));
  rule("QPushButton[role=\"text\"]:hover", QStringLiteral("background: %1;").arg(accentSoft));
  rule("QPushButton[role=\"text\"]:disabled", QStringLiteral("background: transparent; color: %1;").arg(muted));
  rule("QPushButton[role=\"chip\"]",
       QStringLiteral("min-height: 32px; padding: 0px 12px; border-radius: 10px; font-weight: 500; "
                      "background: %1; border: 1px solid %2; color: %3;")
           .arg(surface, line, text));
  // Applies only to buttons made checkable. Role and state together outweigh the plain chip rule,
  // so this one would win wherever it stood.
  rule("QPushButton[role=\"chip\"]:checked",
       QStringLiteral("background: %1; border-color: %1; color: %2;").arg(brandSoft, brand));
  rule("QToolButton",
       "border: none; border-radius: 10px; padding: 6px; background: transparent;");
  rule("QToolButton:hover", "background: rgba(16, 37, 29, 15);");
  rule("QToolButton:pressed", "background: rgba(16, 37, 29, 30);");

  // Fields.
  rule("QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QDoubleSpinBox, QDateEdit, QComboBox",
       QStringLiteral("background: %1; border: 1px solid %2; border-radius: 12px; padding: 13px 14px; color: %3; "
                      "selection-background-color: %4; selection-color: %3;")
           .arg(surface, line, text, sel));
  // The numbers 14 and 15 are border plus padding of the resting field: 1 + 13 down and 1 + 14
  // across. With a 2px border the padding becomes 12 and 13, and the sums stay 14 and 15. A change
  // to the resting padding must be carried over here.
  rule("QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus, "
       "QDateEdit:focus, QComboBox:focus",
       QStringLiteral("border: %1px solid %2; padding: %3px %4px;").arg(kFocusBorder).arg(accent).arg(14 - kFocusBorder).arg(15 - kFocusBorder));
  // Must follow the focus rule, which weighs the same: a focused field with an error then keeps
  // the error colour while the wider border and smaller padding of focus still apply.
  rule("QLineEdit[error=\"true\"], QTextEdit[error=\"true\"], QPlainTextEdit[error=\"true\"], QComboBox[error=\"true\"]",
       QStringLiteral("border-color: %1;").arg(error));
  rule("QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled, QComboBox:disabled",
       QStringLiteral("background: %1; color: %2;").arg(page, muted));
  // A drop-down's list opens under it as a list (not as a menu laid over the box), one entry a
  // row.
  rule("QComboBox", "combobox-popup: 0;");
  rule("QComboBox::drop-down", "border: none; width: 30px;");
  rule("QComboBox QAbstractItemView",
       QStringLiteral("background: %1; border: 1px solid %2; selection-background-color: %3; selection-color: %4; "
                      "outline: none; padding: 4px;")
           .arg(surface, line, brandSoft, text));
  rule("QComboBox QAbstractItemView::item", "min-height: 34px; padding: 0px 10px; border-radius: 8px;");
  rule("QComboBox QAbstractItemView::item:selected, QComboBox QAbstractItemView::item:hover",
       QStringLiteral("background: %1; color: %2;").arg(brandSoft, text));
  rule("QLabel[role=\"fieldLabel\"]", QStringLiteral("color: %1; font-size: 13px;").arg(secondary));
  rule("QLabel[role=\"fieldError\"]", QStringLiteral("color: %1; font-size: 12px;").arg(error));

  // Lists, tables, menus, tool tips.
  rule("QListView, QTreeView, QTableView",
       QStringLiteral("background: %1; border: 1px solid %2; border-radius: 12px; alternate-background-color: %3; "
                      "selection-background-color: %4; selection-color: %5; gridline-color: %2; outline: none;")
           .arg(surface, line, page, brandSoft, text));
  rule("QHeaderView::section",
       QStringLiteral("background: %1; color: %2; border: none; border-bottom: 1px solid %3; padding: 8px; "
                      "font-weight: 600;")
           .arg(page, secondary, line));
  rule("QMenu", QStringLiteral("background: %1; border: 1px solid %2; padding: 6px;").arg(surface, line));
  rule("QMenu::item", "padding: 10px 18px; border-radius: 8px;");
  rule("QMenu::item:selected", QStringLiteral("background: %1; color: %2;").arg(brandSoft, text));
  rule("QMenu::item:disabled", QStringLiteral("color: %1;").arg(secondary));
  rule("QMenu::separator", QStringLiteral("height: 1px; background: %1; margin: 4px 6px;").arg(line));
  // Inverted on purpose: the text colour is the ground and the page colour the letters, as in
  // themePalette's tool tip roles.
  rule("QToolTip", QStringLiteral("background: %1; color: %2; border: none; padding: 6px 8px;").arg(text, page));

  // Tabs, progress.
  rule("QTabWidget::pane", "border: none;");
  // The transparent 3px border holds the place of the selected tab's underline, so the text does
  // not jump when the selection moves.
  rule("QTabBar::tab",
       QStringLiteral("background: transparent; color: %1; padding: 10px 16px; border: none; "
                      "border-bottom: 3px solid transparent; font-weight: 600;")
           .arg(secondary));
  rule("QTabBar::tab:selected", QStringLiteral("color: %1; border-bottom: 3px solid %2;").arg(brand, accent));
  // The transparent text colour hides the percentage, which would not fit a bar 6px high; a radius
  // of 3px rounds its ends fully.
  rule("QProgressBar",
       QStringLiteral("background: %1; border: none; border-radius: 3px; max-height: 6px; color: transparent;")
           .arg(brandSoft));
  rule("QProgressBar::chunk", QStringLiteral("background: %1; border-radius: 3px;").arg(brand));

  // Scroll bars: thin and quiet.
  rule("QScrollBar:vertical", "background: transparent; width: 10px; margin: 2px;");
  rule("QScrollBar:horizontal", "background: transparent; height: 10px; margin: 2px;");
  // Both minimums stand in one rule for the two directions: the length along the bar is what
  // matters, so that the handle of a very long list can still be grabbed.
  rule("QScrollBar::handle:vertical, QScrollBar::handle:horizontal",
       "background: rgba(92, 108, 100, 90); border-radius: 3px; min-height: 28px; min-width: 28px;");
  // Takes away the arrow buttons and leaves the track unpainted, so only the handle shows.
  rule("QScrollBar::add-line, QScrollBar::sub-line, QScrollBar::add-page, QScrollBar::sub-page",
       "background: none; border: none; width: 0px; height: 0px;");
  return s;
}

// Qt's own translations, kept for the life of the process.
QTranslator* g_qtTranslator = nullptr;
// The language the translators were last set up for. It lets applyQtSide skip loading files when
// buildTheme runs again only because the palette changed.
QString g_qtLanguage;

// Texts Qt 6 moved to a context of their own that its translation files do not know yet (the
// file dialog's "Folder", "File", "Drive"): answered from the context they had before, where
// the files still translate them.
class MovedQtTexts : public QTranslator {
public:
  // A null string means "no translation here", and Qt then asks the next translator; returning the
  // source text instead would stop the search for every other context.
  QString translate(const char* context, const char* source, const char* disambiguation, int n) const override {
    Q_UNUSED(disambiguation);
    if (!g_qtTranslator || qstrcmp(context, "QAbstractFileIconProvider") != 0) return {};
    return g_qtTranslator->translate("QFileDialog", source, nullptr, n);
  }
  // This translator loads no file, so the base class would call it empty and installTranslator
  // would report failure.
  bool isEmpty() const override { return false; }
};
// Created with the first translation file that loads, then reused: each language change takes it
// out and puts it back, and it is never deleted.
QTranslator* g_movedTexts = nullptr;

// Brings only Qt's own part in line with the code; it does not touch Language. Arabic runs right
// to left, every other code left to right.
void applyQtSide(const QString& code) {
  if (!qApp) return;
  const Qt::LayoutDirection dir = code == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight;
  if (g_qtLanguage != code) {
    g_qtLanguage = code;
    // Leaves before g_qtTranslator is deleted, because it forwards its questions there.
    if (g_movedTexts) QCoreApplication::removeTranslator(g_movedTexts);
    if (g_qtTranslator) {
      QCoreApplication::removeTranslator(g_qtTranslator);
      delete g_qtTranslator;
      g_qtTranslator = nullptr;
    }
    // Qt's source texts are English already, so English needs no translator.
    if (code != QLatin1String("en")) {
      // Owned here until the load succeeds, so a failed one is freed and g_qtTranslator stays
      // null. The code is already noted by then, so a missing file is not tried again until the
      // language changes. For "ar" the search covers names such as qtbase_ar.
      auto tr = std::make_unique<QTranslator>();
      // Without the package of Qt's translations Qt's dialogs simply stay in English.
      if (tr->load(QLocale(code), QStringLiteral("qtbase"), QStringLiteral("_"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        g_qtTranslator = tr.release();
        QCoreApplication::installTranslator(g_qtTranslator);
        if (!g_movedTexts) g_movedTexts = new MovedQtTexts;
        // Installed last because Qt asks the newest translator first.
        QCoreApplication::installTranslator(g_movedTexts);
      }
    }
  }
  // Stands outside the language check, so the direction is put right even when the code has not
  // changed.
  if (QGuiApplication::layoutDirection() != dir) QGuiApplication::setLayoutDirection(dir);
}

// Follows every change of the language, also those made through Language::set directly.
void ensureLanguageFollower() {
  // Set only once an application exists, so an early call does not use up the single connection.
  // With qApp as context, the connection ends together with the application.
  static bool connected = false;
  if (connected || !qApp) return;
  connected = true;
  QObject::connect(&Language::instance(), &Language::changed, qApp, [](const QString& code) { applyQtSide(code); });
}

}  // namespace

ThemeEvents& ThemeEvents::instance() {
  static ThemeEvents e;
  return e;
}

// Reads the palette at each call, so the same shade gives another colour after setPalette; a
// caller that keeps the result keeps the old colour.
QColor shadeColor(Shade s) {
  switch (s) {
    case Shade::Brand: return QColor::fromRgba(AppColors::brand());
    case Shade::BrandDark: return QColor::fromRgba(AppColors::brandDark());
    case Shade::BrandSoft: return QColor::fromRgba(AppColors::brandSoft());
    case Shade::OnDark: return QColor::fromRgba(AppColors::onDark());
    case Shade::Accent: return QColor::fromRgba(AppColors::copper());
    case Shade::AccentLight: return QColor::fromRgba(AppColors::copperLight());
    case Shade::AccentDark: return QColor::fromRgba(AppColors::copperDark());
    case Shade::AccentSoft: return QColor::fromRgba(AppColors::copperSoft());
  }
  // Reached only by a value outside the enumerators, and gives an invalid colour. Without a
  // default case the compiler can warn when a new shade is left out.
  return {};
}

// A shade is looked up at the moment of the call, while a fixed colour never follows the palette.
// A negative alpha_ means the colour keeps its own alpha; 0 is a real value and makes it fully
// transparent.
QColor Ink::color() const {
  QColor c = hasShade_ ? shadeColor(shade_) : fixed_;
  if (alpha_ >= 0) c.setAlpha(alpha_);
  return c;
}

// Alpha is written on the scale of 0 to 255: white at alpha 84 gives "rgba(255, 255, 255, 84)",
// opaque white "#ffffff".
QString cssColor(const QColor& c) {
  if (c.alpha() == 255) return c.name(QColor::HexRgb);
  return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Returns the number of font files Qt accepted, not of families. Subfolders are not searched; a
// missing or empty folder gives 0, and the substitutions are still registered.
int loadAppFonts(const QString& folder) {
  const QDir dir(folder);
  int loaded = 0;
  for (const QString& f : dir.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files))
    if (QFontDatabase::addApplicationFont(dir.absoluteFilePath(f)) >= 0) ++loaded;
  // Substitutes are tried in the order they were added, so the text family must be entered before
  // the emoji family. Since buildTheme also adds the emoji family, fonts are to be loaded before
  // the first build.
  QFont::insertSubstitution(QString::fromLatin1(kTextFont), QString::fromLatin1(kTextFontFamily));
  useFontFallbacks();
  return loaded;
}

// Also called from buildTheme, so the emoji fallback is there even when no font folder was loaded.
void useFontFallbacks() {
  const QString emoji = QString::fromLatin1(kEmojiFontFamily);
  // Qt keeps the names in lower case and adds each one once.
  for (const char* family : {kTextFontFamily, kHeadingFontFamily, kTextFont})
    QFont::insertSubstitution(QString::fromLatin1(family), emoji);
}

// Qt takes whole pixels only, so 12.5 becomes 13. The size must round to at least 1, and the
// weight is on Qt's scale of 1 to 1000.
QFont textFont(qreal pixelSize, int weight) {
  QFont f(QString::fromLatin1(kTextFontFamily));
  f.setPixelSize(qRound(pixelSize));
  f.setWeight(QFont::Weight(weight));
  return f;
}

// Uses the family of the sheet's display, heading and titleLarge roles, so text painted by hand
// can match those labels.
QFont headingFont(qreal pixelSize, int weight) {
  QFont f(QString::fromLatin1(kHeadingFontFamily));
  f.setPixelSize(qRound(pixelSize));
  f.setWeight(QFont::Weight(weight));
  return f;
}

QString themeStyleSheet() { return buildSheet(AppColors::palette()); }

// Serves what the sheet leaves open, such as the text colour of a label without a role, and code
// that paints from the widget's palette.
QPalette themePalette() {
  const BrandPalette& p = AppColors::palette();
  auto c = [](QRgb v) { return QColor::fromRgba(v); };
  QPalette pal;
  pal.setColor(QPalette::Window, c(ink::page));
  pal.setColor(QPalette::WindowText, c(ink::text));
  pal.setColor(QPalette::Base, c(ink::surface));
  pal.setColor(QPalette::AlternateBase, c(ink::page));
  pal.setColor(QPalette::ToolTipBase, c(ink::text));
  pal.setColor(QPalette::ToolTipText, c(ink::page));
  pal.setColor(QPalette::PlaceholderText, c(ink::muted));
  pal.setColor(QPalette::Text, c(ink::text));
  pal.setColor(QPalette::Button, c(ink::surface));
  pal.setColor(QPalette::ButtonText, c(ink::text));
  pal.setColor(QPalette::BrightText, c(0xFFFFFFFF));
  pal.setColor(QPalette::Light, c(0xFFFFFFFF));
  pal.setColor(QPalette::Midlight, c(ink::page));
  pal.setColor(QPalette::Mid, c(ink::line));
  pal.setColor(QPalette::Dark, c(ink::muted));
  pal.setColor(QPalette::Shadow, c(ink::secondary));
  QColor selection = c(p.accentLight);
  selection.setAlpha(84);
  pal.setColor(QPalette::Highlight, selection);
  pal.setColor(QPalette::HighlightedText, c(ink::text));
  pal.setColor(QPalette::Link, c(p.accentDark));
  pal.setColor(QPalette::LinkVisited, c(p.accentDark));
  // Must come after the calls above: setColor without a group writes all groups, the disabled one
  // included, and would overwrite these greys.
  for (auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
    pal.setColor(QPalette::Disabled, role, c(ink::muted));
  return pal;
}

void buildTheme() {
  ++g_builds;
  if (!qApp) return;
  ensureLanguageFollower();
  applyQtSide(Language::instance().code());
  // One style everywhere, so the sheet looks the same on every platform.
  if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
  useFontFallbacks();
  QFont font(QString::fromLatin1(kTextFontFamily));
  font.setPixelSize(14);
  QApplication::setFont(font);
  QApplication::setPalette(themePalette());
  // Setting the application's sheet restyles every widget, which makes this the costly step. It
  // comes last, with font and palette already in place.
  qApp->setStyleSheet(themeStyleSheet());
}

int themeBuildCount() { return g_builds; }

// An equal palette returns false without a rebuild or a signal. Otherwise the signal goes out
// last, when AppColors, sheet and QPalette all hold the new colours, so a listener can read any of
// them.
bool setPalette(const BrandPalette& palette) {
  if (palette == AppColors::palette()) return false;
  AppColors::setPalette(palette);
  buildTheme();
  // Elements that paint with the palette read it at paint time: repainting is enough.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    // Only windows are listed here, so their children are gathered at every depth. update merely
    // schedules a repaint, and repeated requests are merged.
    top->update();
    for (QWidget* w : top->findChildren<QWidget*>()) w->update();
  }
  emit ThemeEvents::instance().paletteChanged();
  return true;
}

// Qt's side goes first, so that listeners to Language find the direction and Qt's texts already
// switched. When the follower then calls applyQtSide with the same code, no file is loaded again.
void applyLanguage(const QString& code) {
  ensureLanguageFollower();
  applyQtSide(code);
  Language::instance().set(code);
}

// The role must be spelled as in buildSheet; an unknown one leaves the widget with the plain rules
// of its type.
void setRole(QWidget* w, const char* role) {
  w->setProperty("role", QString::fromLatin1(role));
  repolish(w);
}

// Needed after a change of any property a selector names, such as role, narrow or error, since Qt
// does not match the rules again by itself. It acts on this widget alone, not on its children.
void repolish(QWidget* w) {
  QStyle* st = w->style();
  st->unpolish(w);
  st->polish(w);
  w->update();
}

}  // namespace dm
