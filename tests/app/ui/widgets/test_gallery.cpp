// A gallery of every shared element in both languages and with two palettes: every control in it
// has a name a screen reader can say; grabbed as PNGs for a person to look at when
// DUNMORA_TEST_ARTIFACTS is set.

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <stdexcept>

#include "core/brand_palette.h"
#include "core/failure.h"
#include "core/l10n.h"
#include "dm/clock.h"
#include "dm/reactive/async_value.h"
#include "dm/test/paths.h"
#include "named_controls.h"
#include "theme_fixture.h"
#include "ui/widgets/async_body.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/brand_mark.h"
#include "ui/widgets/common.h"
#include "ui/widgets/emerald_panel.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/snack.h"

namespace dm {
namespace {

// The flow layout installs itself on w, and adding an item makes it a child of w, so the items are
// deleted with the row. The row itself has no parent yet: the caller has to put it in a layout.
QWidget* row(std::initializer_list<QWidget*> items, int gap = 8) {
  auto* w = new QWidget;
  auto* flow = new FlowLayout(w, gap, gap);
  for (QWidget* i : items) flow->addWidget(i);
  return w;
}

// Returned without a parent, like the rows; gallery() hands it to its outer layout, which takes it
// over. Its labels read t() while it is built, so they keep the language in force at that moment.
QWidget* sidePanel() {
  auto* panel = new EmeraldPanel;
  panel->setPanelWidth(260);
  panel->setPadding(QMargins(14, 18, 14, 14));
  auto* col = panel->contentLayout();
  auto* head = new QHBoxLayout;
  head->setSpacing(10);
  head->addWidget(new BrandMark(42));
  auto* names = new QVBoxLayout;
  names->setSpacing(0);
  auto* app = makeLabel(t("app_name"), "titleLarge");
  // A literal colour, so this title keeps it whichever palette the variant sets.
  app->setStyleSheet(QStringLiteral("color: #F6F2E8;"));
  names->addWidget(app);
  auto* latin = makeLabel(QStringLiteral("DUNMORA"), "onBrand");
  names->addWidget(latin);
  head->addLayout(names, 1);
  col->addLayout(head);
  col->addSpacing(24);
  // The first entry spells out std::pair because the list's element type is deduced from it alone;
  // the bare braces after it are then converted to that type.
  for (auto [icon, key] : {std::pair{Icon::Store, "nav_products"}, {Icon::Receipt, "nav_invoices"}, {Icon::Settings, "nav_settings"}}) {
    auto* item = new QHBoxLayout;
    item->setSpacing(10);
    item->addWidget(new IconBadge(icon, Ink(Shade::OnDark), Ink(0x12FFFFFFu), 34));
    auto* label = makeLabel(t(key), "onBrand");
    item->addWidget(label, 1);
    col->addLayout(item);
    col->addSpacing(8);
  }
  // The stretch takes the spare height, which keeps the user's row at the bottom of the panel.
  col->addStretch(1);
  auto* user = new QHBoxLayout;
  user->addWidget(new Initials(QStringLiteral("نورة القحطاني"), Ink(Shade::Brand), Ink(Shade::AccentLight), 38));
  // A name in either script starts on the screen's side.
  auto* name = new DirectedLabel(isolated(QStringLiteral("نورة القحطاني")));
  setRole(name, "onBrand");
  user->addWidget(name, 1);
  col->addLayout(user);
  return panel;
}

// Builds a fresh window for each variant, and the caller owns it. Every text is looked up during
// the build, so the language has to be applied before the call.
QWidget* gallery(int width) {
  auto* window = new QWidget;
  // Set before the window is first shown, so a style sheet rule matching the property applies
  // without a repolish.
  window->setProperty("role", "page");
  window->setAttribute(Qt::WA_StyledBackground);
  auto* outer = new QHBoxLayout(window);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  // At 1200 the panel stands beside the body; at 420 it is left out and the body has the whole
  // width.
  if (width >= 900) outer->addWidget(sidePanel());

  auto* body = new PageBody(900);
  auto* header = new PageHeader(t("nav_products"), t("hero_1"));
  auto* back = makeIconButton(Icon::ArrowBack, t("back"), Ink(ink::text));
  back->setIconSize(QSize(22, 22));
  header->setLeading(back);
  header->addAction(makeButton(t("save"), "filled", Icon::Add));
  header->addAction(makeButton(t("cancel"), "outlined", Icon::Download));
  body->addWidget(header);

  auto* card = new SectionCard(t("nav_settings"));
  card->setSubtitle(t("hero_2"));
  card->setIcon(Icon::Settings);
  card->setTrailing(statusPill(QStringLiteral("active")));
  auto* content = new QWidget;
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(12);
  col->addWidget(Notice::warn(t("check_email_spam")));
  col->addWidget(new Notice(t("hero_2"), Icon::Info, Ink(Shade::BrandDark), Ink(Shade::BrandSoft)));
  col->addWidget(row({statusPill("active"), statusPill("suspended"), statusPill("cancelled"), Pill::warn(t("offline_chip"), Icon::WifiOff),
                      Pill::brand(QStringLiteral("VAT 15%"), Icon::Verified), Pill::good(QStringLiteral("1,234.50"), Icon::Check)}));
  col->addWidget(row({new IconBadge(Icon::Lock, Ink(0xFF8E9A93u), Ink(ink::neutralSoft), 56),
                      new IconBadge(Icon::Mail, Ink(Shade::Brand), Ink(Shade::BrandSoft), 40),
                      new IconBadge(Icon::WifiOff, Ink(Shade::AccentDark), Ink(Shade::AccentSoft), 38),
                      new Initials(QStringLiteral("Sara al Qahtani"), Ink(Shade::BrandDark), Ink(Shade::BrandSoft), 46),
                      new Initials(QStringLiteral("محمد عبد الله"), Ink(0xFFFFFFFFu), Ink(Shade::Brand), 38),
                      new BrandMark(56), new BrandMark(32), new Spinner(36)}));
  auto* listRow = new QWidget;
  auto* lr = new QHBoxLayout(listRow);
  lr->setContentsMargins(0, 0, 0, 0);
  lr->addWidget(new IconBadge(Icon::People, Ink(Shade::Brand), Ink(Shade::BrandSoft), 38));
  lr->addWidget(makeLabel(t("choose_store"), "title"), 1);
  lr->addWidget(forwardChevron());
  col->addWidget(listRow);
  auto* field = new QLineEdit;
  // The test finds the field by this name to give it the focus before the grab.
  field->setObjectName(QStringLiteral("focused"));
  field->setPlaceholderText(t("email"));
  auto* bad = new QLineEdit(QStringLiteral("متجر"));
  bad->setProperty("error", true);
  col->addWidget(row({field, bad}));
  auto* chip = makeButton(t("nav_invoices"), "chip");
  // Checkable has to come first, since a button that is not checkable ignores setChecked. The
  // second chip stays unchecked, so both looks are shown.
  chip->setCheckable(true);
  chip->setChecked(true);
  col->addWidget(row({makeButton(t("save"), "filled"), makeButton(t("cancel")), makeButton(t("sign_out"), "text", Icon::Logout),
                      makeButton(t("retry"), "tonal", Icon::Refresh), makeButton(t("cancel"), "danger", Icon::Delete), chip,
                      makeButton(t("nav_products"), "chip")}));
  auto* tabs = new QTabBar;
  // A tab bar reads a single & as the mark of a shortcut letter, so "A & B" has to be passed as "A
  // && B" to show its ampersand.
  tabs->addTab(t("nav_products").replace(QLatin1Char('&'), QLatin1String("&&")));
  tabs->addTab(t("nav_invoices"));
  tabs->addTab(t("nav_settings"));
  col->addWidget(tabs);
  auto* progress = new QProgressBar;
  // The default range is 0 to 100, so this fills 62% of the bar.
  progress->setValue(62);
  col->addWidget(progress);
  card->setChild(content);
  body->addWidget(card);
  body->addSpacing(16);

  auto* failed = new AsyncBody<int>([](const int&) { return new QWidget; }, [] {});
  // The failure is set directly, wrapped without being thrown, so the card shows its error state
  // with no real work behind it. The builder above is there for a value, and none is given.
  failed->setValue(reactive::AsyncValue<int>::error(std::make_exception_ptr(LocalFailure(QStringLiteral("SocketException")))));
  auto* errCard = new SectionCard;
  errCard->setChild(failed);
  auto* noAccess = new SectionCard;
  noAccess->setChild(new NoAccess);
  auto* pair = new QWidget;
  auto* pl = new QHBoxLayout(pair);
  pl->setContentsMargins(0, 0, 0, 0);
  pl->setSpacing(16);
  pl->addWidget(errCard);
  pl->addWidget(noAccess);
  body->addWidget(pair);

  outer->addWidget(body, 1);
  window->resize(width, 1180);
  return window;
}

class Gallery : public test::ThemeTest {};

TEST_F(Gallery, Screenshots) {
  const QString out = test::artifactsDir();
  // Declared before any widget, so it covers all variants and the icon sheet and is destroyed
  // after them.
  ScopedFakeClock fake;
  // Both languages with the built-in and a custom palette, then one width below the 900 at which
  // the side panel appears. The name ends up in the file name, so two variants sharing one would
  // overwrite each other's picture.
  struct Variant {
    const char* name;
    const char* lang;
    BrandPalette palette;
    int width;
  } variants[] = {{"ar-builtin", "ar", BrandPalette::builtIn(), 1200},
                  {"en-builtin", "en", BrandPalette::builtIn(), 1200},
                  {"ar-custom", "ar", BrandPalette::of(0xFF1E3A8Au, 0xFFF59E0Bu), 1200},
                  {"en-custom", "en", BrandPalette::of(0xFF5B2A86u, 0xFF2EC4B6u), 1200},
                  {"ar-narrow", "ar", BrandPalette::builtIn(), 420}};
  for (const Variant& v : variants) {
    applyLanguage(QString::fromLatin1(v.lang));
    setPalette(v.palette);
    // Deleted with its whole tree at the end of each pass, also when the pass ends early by
    // continue or a failed assertion.
    std::unique_ptr<QWidget> w(gallery(v.width));
    w->show();
    // A widget gets the keyboard focus only in the active window, so this comes before setFocus;
    // otherwise the field could be grabbed without its focused look.
    QApplication::setActiveWindow(w.get());
    if (auto* f = w->findChild<QLineEdit*>(QStringLiteral("focused"))) f->setFocus();
    // Lets the window be laid out and shown before the snack goes on it; the second call does the
    // same for the snack before the checks and the grab.
    QApplication::processEvents();
    showSnack(w.get(), t("file_saved"));
    QApplication::processEvents();
    // Stands before the artifacts check, so the names are tested on runs that save no pictures
    // too.
    test::expectEveryControlNamed(w.get(), QString::fromLatin1(v.name));
    if (out.isEmpty()) continue;
    const QString path = out + QStringLiteral("/widgets-gallery-%1.png").arg(QLatin1String(v.name));
    ASSERT_TRUE(w->grab().save(path)) << qPrintable(path);
  }
  if (out.isEmpty()) return;

  // The icon set and the logo tile, large.
  applyLanguage(QStringLiteral("en"));
  // The loop ends on an Arabic variant, so language and palette are both set again rather than
  // inherited from it.
  setPalette(BrandPalette::builtIn());
  QWidget sheet;
  sheet.setProperty("role", "page");
  sheet.setAttribute(Qt::WA_StyledBackground);
  auto* flow = new FlowLayout(&sheet, 12, 12);
  flow->setContentsMargins(16, 16, 16, 16);
  flow->addWidget(new BrandMark(128));
  flow->addWidget(new BrandMark(32));
  // The cast relies on the icons being numbered from 0 to kIconCount - 1 without gaps; an icon
  // added within that range joins the sheet by itself.
  for (int i = 0; i < kIconCount; ++i) flow->addWidget(new IconView(Icon(i), Ink(ink::text), 40));
  // The grab covers just this rectangle. With margins of 16, 968 of the width is left, so icons 40
  // wide with gaps of 12 fit 18 to a row (18 × 52 - 12 = 924); a much larger set needs a taller
  // sheet.
  sheet.resize(1000, 640);
  sheet.show();
  QApplication::processEvents();
  ASSERT_TRUE(sheet.grab().save(out + QStringLiteral("/widgets-icons.png")));
}

}  // namespace
}  // namespace dm
