/*
 * Checks the shared page widgets and helpers: pills, initials, store names, chevrons, page layout,
 * cards, notices, brand painting, asynchronous content and file saving. Widgets are built directly
 * and judged by their getters, their geometry or the pixels they paint. Language and palette are
 * shared by the whole application, so tests that compare fixed English words set the language
 * first, and several tests switch one of them under a live widget to see that it follows. The
 * saving tests replace the file dialog with a scripted one, then look at the result, the file and
 * the message shown in the window.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QFile>

#include <stdexcept>

#include "core/brand_palette.h"
#include "core/failure.h"
#include "core/l10n.h"
#include "dm/clock.h"
#include "dm/reactive/async_value.h"
#include "dm/test/async.h"
#include "theme_fixture.h"
#include "ui/widgets/async_body.h"
#include "ui/widgets/brand_mark.h"
#include "ui/widgets/common.h"
#include "ui/widgets/emerald_panel.h"
#include "ui/widgets/file_saving.h"
#include "ui/widgets/snack.h"

namespace dm {
namespace {

using Elements = test::ThemeTest;
// Its blue brand colour makes a switch of palette visible in both getters and pixels.
const BrandPalette kCustom = BrandPalette::of(0xFF1E3A8Au, 0xFFF59E0Bu);

// Paints a widget that was never shown. Polishing comes first so that the size hint is taken with
// the style applied. The widget grows to its hint but does not shrink, and a parentless widget
// that was never sized starts at Qt's 640 x 480. The image can therefore be larger than the hint
// unless the widget limits its own size, so take positions from the image where you can.
QImage render(QWidget& w) {
  w.ensurePolished();
  w.resize(w.sizeHint().expandedTo(w.size()));
  return w.grab().toImage();
}

// Each maker returns a pill without a parent, which the test owns and deletes. "trial" and
// "cancelled" share the same muted pair of colours, so a status is told apart by its text and not
// by colour alone.
TEST_F(Elements, TonesAndStatusPills) {
  struct Case {
    QString status;
    QRgb fg, bg;
  } cases[] = {{"active", 0xFF15803D, 0xFFDCFCE7},
               {"suspended", 0xFFC0392B, 0xFFFBE4E0},
               {"cancelled", 0xFF5C6C64, 0xFFEFEAE0},
               {"trial", 0xFF5C6C64, 0xFFEFEAE0}};
  applyLanguage(QStringLiteral("en"));
  for (const Case& c : cases) {
    std::unique_ptr<Pill> pill(statusPill(c.status));
    EXPECT_EQ(pill->text(), t(QStringLiteral("st_") + c.status)) << qPrintable(c.status);
    EXPECT_EQ(pill->color(), QColor::fromRgba(c.fg)) << qPrintable(c.status);
    EXPECT_EQ(pill->background(), QColor::fromRgba(c.bg)) << qPrintable(c.status);
  }
  EXPECT_EQ(statusLabel(QStringLiteral("cancelled")), QStringLiteral("Cancelled"));
  std::unique_ptr<Pill> warn(Pill::warn(QStringLiteral("x")));
  EXPECT_EQ(warn->color(), QColor::fromRgba(0xFFB45309));
  EXPECT_EQ(warn->background(), QColor::fromRgba(0xFFFEF3C7));
  // The makers can be handed on as functions of (text, icon).
  PillMaker make = &Pill::bad;
  // Default arguments do not travel with a function pointer, so both the text and the icon are
  // passed here.
  std::unique_ptr<Pill> made(make(QStringLiteral("y"), Icon::Close));
  EXPECT_EQ(made->background(), QColor::fromRgba(0xFFFBE4E0));
  EXPECT_EQ(made->icon(), Icon::Close);
}

TEST_F(Elements, BrandToneFollowsThePaletteInForce) {
  Pill pill(QStringLiteral("براند"), Tone::Brand);
  EXPECT_EQ(pill.color(), QColor::fromRgba(0xFF072319));
  // The pill already exists when the palette changes, so its getters have to look the colours up
  // on each call. A colour stored at construction would fail the next two checks.
  setPalette(kCustom);
  EXPECT_EQ(pill.color(), QColor::fromRgba(kCustom.brandDark));
  EXPECT_EQ(pill.background(), QColor::fromRgba(kCustom.brandSoft));
  // And so it paints: the middle of the capsule's top band is the soft shade.
  const QImage img = render(pill);
  // Row 1 at half the width lies above the text and away from the round ends, so only the fill is
  // there. Alpha is left out of the comparison.
  EXPECT_EQ(img.pixelColor(img.width() / 2, 1).rgb(), QColor::fromRgba(kCustom.brandSoft).rgb());
  // The section card's default badge colours too.
  SectionCard card(QStringLiteral("t"));
  // No colours are given for the badge, so it has to fall back on the brand tone of the palette
  // now in force.
  card.setIcon(Icon::Store);
  EXPECT_EQ(card.iconBadge()->background(), QColor::fromRgba(kCustom.brandSoft));
}

// Takes the first letter of the first two words, not of the last one: "Sara al Qahtani" gives
// "Sa", with the "a" from "al". Runs of blanks count as one gap, letter case is kept, and a name
// with no letters gives "?".
TEST_F(Elements, InitialsOfNames) {
  struct Case {
    QString name, initials;
  } cases[] = {{"  Sara   al  Qahtani ", "Sa"},
               {"Noura", "N"},
               {"", "?"},
               {"   \t ", "?"},
               {"lina omar", "lo"},
               {"محمد عبد الله", "مع"},
               // A letter with a combining mark stays whole.
               {QStringLiteral("e\u0301mile zola"), QStringLiteral("e\u0301z")}};
  for (const Case& c : cases) EXPECT_EQ(Initials::initialsOf(c.name), c.initials) << qPrintable(c.name);
}

// A name is trimmed, then needs at least 2 characters, at most 120 characters and at most 255
// bytes in UTF-8. The last two limits are separate: 100 Arabic letters of 2 bytes and 20 stars of
// 3 bytes are just 120 characters but 260 bytes, so the byte limit refuses them. 85 stars make
// exactly 255 bytes and pass; one more "a" makes 256 and fails.
TEST_F(Elements, StoreNameRule) {
  applyLanguage(QStringLiteral("en"));
  const QString arabic100 = QString(100, QChar(0x0628));
  const QString symbols20 = QString(20, QChar(0x2605));  // 3 bytes each
  struct Case {
    std::optional<QString> name;
    std::optional<QString> problem;
  } cases[] = {
      {std::nullopt, t("required")},
      {QStringLiteral(" a "), t("required")},
      {QStringLiteral("ab"), std::nullopt},
      {QString(120, QChar('x')), std::nullopt},
      {QString(121, QChar('x')), t("store_name_long")},
      {QStringLiteral("  ") + QString(120, QChar('x')) + QStringLiteral("  "), std::nullopt},
      {QString(120, QChar(0x0628)), std::nullopt},  // 240 bytes
      {arabic100 + symbols20, t("store_name_bytes", {{"n", 260}})},
      {QString(85, QChar(0x2605)) + QStringLiteral("a"), t("store_name_bytes", {{"n", 256}})},
      {QString(85, QChar(0x2605)), std::nullopt},  // 255 bytes
  };
  for (const Case& c : cases) EXPECT_EQ(storeNameProblem(c.name), c.problem) << qPrintable(c.name.value_or("<none>"));
  // Expected and actual texts above both come from t(), so they would match even if the number
  // were never filled in. This check shows that it is.
  EXPECT_TRUE(t("store_name_bytes", {{"n", 260}}).contains(QStringLiteral("260")));
}

TEST_F(Elements, ForwardChevronPointsInTheReadingDirection) {
  for (const char* lang : {"ar", "en"}) {
    applyLanguage(QString::fromLatin1(lang));
    std::unique_ptr<IconView> chevron(forwardChevron(nullptr, 24));
    const bool rtl = QString::fromLatin1(lang) == QLatin1String("ar");
    EXPECT_EQ(chevron->shownIcon(), rtl ? Icon::ChevronLeft : Icon::ChevronRight) << lang;
    EXPECT_EQ(chevron->color(), QColor::fromRgba(0xFF8E9A93));
    // The drawn chevron's tip (its ink on the middle row) lies on the forward side.
    const QImage img = render(*chevron);
    // Keeps the last x on the middle row whose ink is more than half opaque. A chevron's two arms
    // meet at that height, so the ink there is its tip.
    int tipX = -1;
    for (int x = 0; x < img.width(); ++x)
      if (img.pixelColor(x, img.height() / 2).alpha() > 128) tipX = x;
    // If nothing was drawn, tipX is still -1, which would pass the right-to-left check below.
    // Stopping here prevents that.
    ASSERT_GE(tipX, 0);
    if (rtl) EXPECT_LT(tipX, img.width() / 2) << lang;
    else EXPECT_GT(tipX, img.width() / 2) << lang;
  }
}

// 639 and 640 are the two sides of the switch, so a change from "below" to "up to" 640 shows at
// once.
TEST_F(Elements, PageBodyAndHeaderSwitchToNarrowBelow640) {
  for (int width : {639, 640}) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* body = new PageBody(1100);
    auto* header = new PageHeader(QStringLiteral("Products"), QStringLiteral("All the products of the store"));
    auto* action = makeButton(QStringLiteral("Add a product with a long label"), "filled");
    header->addAction(action);
    body->addWidget(header);
    layout->addWidget(body);
    window.resize(width, 500);
    // The layouts get their real sizes only once the window is shown and its events are handled;
    // the geometry below depends on both.
    window.show();
    QApplication::processEvents();
    const bool narrow = width < 640;
    EXPECT_EQ(body->outerSpace(), narrow ? QMargins(16, 16, 16, 40) : QMargins(28, 26, 28, 40)) << width;
    header->titleLabel()->ensurePolished();
    EXPECT_EQ(header->titleLabel()->font().pixelSize(), narrow ? 21 : 24) << width;
    // At 639 the title block may be 639 - 90 = 549 wide; from 640 on it has a fixed limit of 640.
    // The header itself is 639 - 32 = 607 wide in the narrow form and 640 - 56 = 584 in the wide
    // one, as the side margins grow from 16 to 28.
    EXPECT_EQ(header->titleBlock()->maximumWidth(), narrow ? width - 90 : 640) << width;
    // The header fills the column inside the outer space.
    EXPECT_EQ(header->width(), width - (narrow ? 32 : 56)) << width;
  }
}

TEST_F(Elements, HeaderActionsStandAtTheEndOrWrapUnderTheTitle) {
  applyLanguage(QStringLiteral("en"));
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* header = new PageHeader(QStringLiteral("Invoices"));
  auto* action = makeButton(QStringLiteral("New invoice for a customer"), "filled");
  header->addAction(action);
  layout->addWidget(header);
  layout->addStretch();
  window.resize(1000, 400);
  window.show();
  QApplication::processEvents();
  const QRect title = header->titleBlock()->geometry();
  QRect actions = header->actionsBox()->geometry();
  EXPECT_EQ(actions.top(), title.top());
  // QRect::right() is left + width - 1, so the last column of a window 1000 wide without margins
  // is 999.
  EXPECT_EQ(actions.right(), 999);  // far end, left to right
  // Right to left the title starts at the right edge and the actions stand at the left.
  applyLanguage(QStringLiteral("ar"));
  QApplication::processEvents();
  // Runs a pending layout now, so that the geometry read next belongs to the new direction.
  window.layout()->activate();
  EXPECT_EQ(header->titleBlock()->geometry().right(), 999);
  EXPECT_EQ(header->actionsBox()->geometry().left(), 0);
  // Too narrow for both on one row: the actions go under the title.
  header->setTitle(QStringLiteral("A very long page title that takes the whole width of the row"));
  window.resize(420, 400);
  QApplication::processEvents();
  window.layout()->activate();
  actions = header->actionsBox()->geometry();
  EXPECT_GE(actions.top(), header->titleBlock()->geometry().bottom());
}

TEST_F(Elements, SectionCardHeaderOnlyWithATitle) {
  SectionCard plain;
  plain.setIcon(Icon::Store);
  // An icon alone does not bring up the header row. isHidden() is used because the card is never
  // shown: isVisible() would be false for both cards and tell nothing.
  EXPECT_TRUE(plain.headerRow()->isHidden());
  SectionCard titled(QStringLiteral("Branches"));
  titled.setSubtitle(QStringLiteral("Where you sell"));
  titled.setIcon(Icon::Store);
  EXPECT_FALSE(titled.headerRow()->isHidden());
  EXPECT_EQ(titled.iconBadge()->sizeHint(), QSize(40, 40));
  EXPECT_EQ(titled.iconBadge()->color(), QColor::fromRgba(AppColors::brand()));
  EXPECT_EQ(titled.property("role").toString(), QStringLiteral("card"));
}

TEST_F(Elements, NoticeAndNoAccess) {
  std::unique_ptr<Notice> warn(Notice::warn(QStringLiteral("انتبه")));
  EXPECT_EQ(warn->color(), QColor::fromRgba(0xFFB45309));
  EXPECT_EQ(warn->background(), QColor::fromRgba(0xFFFEF3C7));
  // Plain text keeps characters such as "<" in a message from being read as markup.
  EXPECT_EQ(warn->label()->textFormat(), Qt::PlainText);

  NoAccess page;
  EXPECT_EQ(page.label()->text(), t(QStringLiteral("no_access")));
  applyLanguage(QStringLiteral("en"));
  // The same page object is asked again after the switch, so its label has to be retranslated in
  // place.
  EXPECT_EQ(page.label()->text(), QStringLiteral("You do not have access to this page."));
}

TEST_F(Elements, BrandMarkAndPanel) {
  BrandMark mark(56);
  EXPECT_EQ(mark.accessibleName(), QStringLiteral("Dunmora"));
  EXPECT_DOUBLE_EQ(BrandMark::glyphScale(32), 0.4);
  // The scale here is 0.67 * 56 / 64 = 0.58625. The same formula would give 0.335 at 32, where 0.4
  // is expected instead, so small marks follow another rule.
  EXPECT_DOUBLE_EQ(BrandMark::glyphScale(56), 0.67 * 56 / 64);
  setPalette(kCustom);
  const QImage tile = render(mark);
  // This point is near the left edge at mid height, clear of the corners and of the glyph, so it
  // shows the bare tile colour.
  EXPECT_EQ(tile.pixelColor(8, 28).rgb(), QColor::fromRgba(kCustom.brand).rgb());
  EXPECT_EQ(tile.pixelColor(0, 0).alpha(), 0);  // rounded corner

  // Lines 26 px apart along the top edge, from -h while x < w + h.
  const auto lines = EmeraldPanel::latticeLines(100, 50);
  // Starting at -50 in steps of 26 gives 8 positions below 150, the last being 132, and each gives
  // two lines. For x = -50 the first line runs from (-50, 0) down to (0, 50), and its partner
  // starts at x + h = 0. The pairs lie next to each other, so index 2 is the next position, -24.
  ASSERT_EQ(lines.size(), 2u * 8);  // x = -50, -24, ..., 132
  EXPECT_EQ(lines[0].first, QPointF(-50, 0));
  EXPECT_EQ(lines[0].second, QPointF(0, 50));
  EXPECT_EQ(lines[1].first, QPointF(0, 0));
  EXPECT_EQ(lines[2].first, QPointF(-24, 0));

  EmeraldPanel panel;
  panel.setPanelWidth(260);
  panel.setPadding(QMargins(14, 18, 14, 14));
  panel.setRadius(28);
  panel.resize(260, 200);
  const QImage img = panel.grab().toImage();
  EXPECT_EQ(panel.width(), 260);
  EXPECT_FALSE(panel.mask().contains(QPoint(0, 0)));  // content is clipped at the corner
  const QColor mid = img.pixelColor(130, 100);
  // Compares only the blue channel, and loosely: the brand has 138, so 109 to 167 pass. That
  // leaves room for shading and lines over the base colour.
  EXPECT_LT(std::abs(mid.blue() - QColor::fromRgba(kCustom.brand).blue()), 30);
}

class AsyncBodyTest : public test::ThemeTest {};

// Walks one body through its states in order, since what it shows depends on the value and on what
// came before. The error is put over earlier data on purpose, to show that the error wins.
TEST_F(AsyncBodyTest, LoadingDataErrorAndRetry) {
  applyLanguage(QStringLiteral("en"));
  int builds = 0, retries = 0;
  AsyncBody<int> body([&](const int& v) {
    ++builds;
    return new QLabel(QString::number(v));
  }, [&] { ++retries; });
  using V = reactive::AsyncValue<int>;

  body.setValue(V::loading());
  EXPECT_EQ(body.state(), AsyncBodyBase::State::Loading);

  body.setValue(V::data(7));
  EXPECT_EQ(body.state(), AsyncBodyBase::State::Data);
  EXPECT_EQ(qobject_cast<QLabel*>(body.dataWidget())->text(), QStringLiteral("7"));

  // A reload keeps the earlier data on screen, no spinner.
  body.setValue(V::data(7).asLoading());
  EXPECT_EQ(body.state(), AsyncBodyBase::State::Data);

  // An error wins, also over earlier data; the text is the friendly one.
  body.setValue(V::data(7).withError(std::make_exception_ptr(LocalFailure(QStringLiteral("offline_no_till")))));
  EXPECT_EQ(body.state(), AsyncBodyBase::State::Error);
  EXPECT_EQ(body.errorText(), t(QStringLiteral("err_offline_no_till")).isEmpty() ? QString() : body.errorText());
  EXPECT_EQ(body.errorText(), friendlyError(l10n(), std::make_exception_ptr(LocalFailure(QStringLiteral("offline_no_till")))));
  // A known failure has to get its own text and not the general one, which an unknown exception
  // gets in the next test.
  EXPECT_NE(body.errorText(), t(QStringLiteral("err_generic")));
  ASSERT_FALSE(body.retryButton()->isHidden());
  EXPECT_EQ(body.retryButton()->text(), QStringLiteral("Try again"));
  body.retryButton()->click();
  EXPECT_EQ(retries, 1);

  // The error text follows a language switch.
  const QString english = body.errorText();
  applyLanguage(QStringLiteral("ar"));
  EXPECT_NE(body.errorText(), english);
  EXPECT_EQ(body.retryButton()->text(), t(QStringLiteral("retry")));
}

TEST_F(AsyncBodyTest, NoRetryButtonWithoutAction) {
  AsyncBody<int> body([](const int&) { return new QWidget; });
  body.setValue(reactive::AsyncValue<int>::error(std::runtime_error("x")));
  EXPECT_EQ(body.state(), AsyncBodyBase::State::Error);
  EXPECT_TRUE(body.retryButton()->isHidden());
  EXPECT_EQ(body.errorText(), t(QStringLiteral("err_generic")));
}

TEST_F(AsyncBodyTest, TakesTheHeightOfWhatItShowsNow) {
  // A short list after a failed load: the body is as tall as the list, not as the error page.
  AsyncBody<int> body([](const int&) {
    auto* row = new QWidget;
    row->setFixedHeight(40);
    return row;
  }, [] {});
  body.setValue(reactive::AsyncValue<int>::error(std::runtime_error("x")));
  // The error page has to be shown and measured first, so that it exists when the short row
  // replaces it. A body that kept the height of its tallest page would then report more than 40.
  // The last check proves that the error page really is taller; without it the 40 would prove
  // little.
  const int error = body.sizeHint().height();
  body.setValue(reactive::AsyncValue<int>::data(1));
  EXPECT_EQ(body.sizeHint().height(), 40);
  EXPECT_GT(error, 40);
}

// From the second value on, the builder hands back the same label. The body must notice that the
// new widget is the one it already shows, or it would dispose of it while replacing it.
TEST_F(AsyncBodyTest, BuilderMayKeepItsWidget) {
  QPointer<QLabel> kept = new QLabel;
  QPointer<QWidget> first;
  bool reuse = false;
  AsyncBody<int> body([&](const int& v) -> QWidget* {
    if (reuse) {
      kept->setText(QString::number(v));
      return kept;
    }
    first = new QLabel(QString::number(v));
    return first;
  });
  body.setValue(reactive::AsyncValue<int>::data(1));
  QPointer<QWidget> old = first;
  reuse = true;
  body.setValue(reactive::AsyncValue<int>::data(2));
  body.setValue(reactive::AsyncValue<int>::data(3));
  EXPECT_EQ(body.dataWidget(), kept.data());
  EXPECT_EQ(kept->text(), QStringLiteral("3"));
  // Deferred deletes are not carried out by themselves here, as no event loop runs, so they are
  // sent by hand. This makes both checks below count: a kept label wrongly marked for deletion
  // would vanish too. QPointer turns null when its object dies.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(old.isNull());  // the replaced widget is gone
  EXPECT_FALSE(kept.isNull());
}

// A save dialog that answers from a script.
class ScriptedSelector : public FileSelector {
public:
  // Empty means that the user cancelled, which is also the state a test starts with.
  std::optional<QString> answer;
  bool noDialog = false;
  QStringList lastFilters;
  QString lastName;
  // The request is recorded before the script is followed, so a test can look at it even after a
  // cancel or a throw. The throw happens inside a coroutine and reaches whoever awaits the task.
  // The answer is copied out, so a test can still open the same path afterwards.
  QCoro::Task<std::optional<QString>> saveFileName(QString name, QStringList filters) override {
    lastName = name;
    lastFilters = filters;
    if (noDialog) throw NoSaveDialog();
    std::optional<QString> copy = answer;
    co_return copy;
  }
  QCoro::Task<std::optional<QString>> openFileName(QStringList) override { co_return std::nullopt; }
  QCoro::Task<std::optional<QString>> openImage() override { co_return std::nullopt; }
};

class SaveBytes : public test::ThemeTest {
protected:
  void SetUp() override {
    ThemeTest::SetUp();
    // The application is given a pointer to a member of this fixture, so TearDown has to take it
    // back before the fixture is destroyed.
    setFileSelector(&selector);
    window.resize(700, 500);
  }
  void TearDown() override {
    setFileSelector(nullptr);
    ThemeTest::TearDown();
  }
  // Null means that no message has been shown in the window, which is how tests check for silence.
  // Others assert that it is not null before they use it.
  SnackHost* host() { return SnackHost::of(&window, false); }
  // Declared before the window and so destroyed after it.
  ScopedFakeClock fake;
  ScriptedSelector selector;
  QWidget window;
  QTemporaryDir dir;
};

// With no answer set the dialog counts as cancelled. The call names no file type, so this also
// fixes Excel as the default filter.
TEST_F(SaveBytes, CancelledSavesNothingAndSaysNothing) {
  EXPECT_FALSE(test::run(saveBytes(&window, "data", QStringLiteral("products.xlsx"))));
  EXPECT_EQ(selector.lastFilters, QStringList{QStringLiteral("Excel (*.xlsx)")});
  EXPECT_EQ(selector.lastName, QStringLiteral("products.xlsx"));
  EXPECT_EQ(host(), nullptr);
}

TEST_F(SaveBytes, WritesTheBytesAndConfirms) {
  selector.answer = dir.filePath(QStringLiteral("archive.zip"));
  // The length is given so that exactly these four bytes are written, and the file is read back
  // whole to compare them.
  EXPECT_TRUE(test::run(saveBytes(&window, QByteArray("PK\x03\x04", 4), QStringLiteral("archive.zip"), FileTypeGroup::zip())));
  EXPECT_EQ(selector.lastFilters, QStringList{QStringLiteral("ZIP (*.zip)")});
  QFile f(*selector.answer);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("PK\x03\x04", 4));
  ASSERT_TRUE(host());
  EXPECT_EQ(host()->text(), t(QStringLiteral("file_saved")));
  EXPECT_FALSE(host()->isError());
}

// A platform without a save dialog is handled inside saveBytes: the caller gets false, as after a
// cancel, but the user sees an error message.
TEST_F(SaveBytes, NoDialogOnThisPlatform) {
  selector.noDialog = true;
  EXPECT_FALSE(test::run(saveBytes(&window, "x", QStringLiteral("t.xlsx"))));
  ASSERT_TRUE(host());
  EXPECT_TRUE(host()->isError());
  EXPECT_EQ(host()->text(), t(QStringLiteral("import_no_save_here")));
}

TEST_F(SaveBytes, FailedWriteReachesTheCaller) {
  // The folders in this path do not exist, so the file cannot be opened for writing. Unlike a
  // cancel or a lacking dialog, this comes out as an exception and shows no message, so the caller
  // has to report it.
  selector.answer = dir.filePath(QStringLiteral("missing/folder/t.xlsx"));
  EXPECT_THROW(test::run(saveBytes(&window, "x", QStringLiteral("t.xlsx"))), std::runtime_error);
  EXPECT_EQ(host(), nullptr);
}

}  // namespace
}  // namespace dm
