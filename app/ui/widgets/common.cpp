/*
 * Lays out and paints the recurring parts of a page, from the scrolling column down to single
 * labels and buttons. PageBody and PageHeader derive margins and limits from isNarrow() when shown
 * or resized and, through event filters, when the viewport or window changes size. toneInk() turns
 * a tone into two inks; painted widgets store inks and ask them for a colour inside paintEvent.
 * Pill measures and paints through pillSize() and paintPill(), which need no widget, so the two
 * must agree on padding and font. Setters that change a size must also tell the layout.
 */
#include "ui/widgets/common.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QTimerEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "core/l10n.h"
#include "dm/url_launcher.h"
#include "dunmora_engine.h"
#include "ui/widgets/flow_layout.h"

namespace dm {
namespace {

// Shared by the lock badge of NoAccess and forwardChevron().
constexpr QRgb kMutedIcon = 0xFF8E9A93;

// The title block of a page header: as wide as its longest line, at most its maximum width.
class TitleBlock : public QWidget {
public:
  TitleBlock(QLabel* title, QLabel* subtitle) : title_(title), subtitle_(subtitle) {}
  // Kept in step with PageHeader::leading_ by setLeading(); used here only to add the button's
  // width to the hint.
  QWidget* leading = nullptr;
  // The width comes from the unwrapped texts, because a word-wrapping QLabel hints at a narrower,
  // taller block. With a 300 px title, a 200 px subtitle and a visible 40 px leading button it is
  // 304 + 40 + 8 = 352, and the height is what the layout needs at that width.
  QSize sizeHint() const override {
    const_cast<TitleBlock*>(this)->ensurePolished();
    // Style sheet fonts take effect when a widget is polished; measuring earlier could use the
    // default font and give the wrong width.
    title_->ensurePolished();
    subtitle_->ensurePolished();
    int w = title_->fontMetrics().horizontalAdvance(title_->text()) + 4;
    if (!subtitle_->isHidden())
      w = std::max(w, subtitle_->fontMetrics().horizontalAdvance(subtitle_->text()) + 4);
    // The 8 is the spacing of blockRow_ and has to change together with it.
    if (leading && !leading->isHidden()) w += leading->sizeHint().width() + 8;
    // The maximum is the one PageHeader::adapt() sets; text beyond it wraps, and the height below
    // grows accordingly.
    w = std::min(w, maximumWidth());
    return {w, heightForWidth(w)};
  }
  // Lets a layout squeeze the block below its hint, where the labels wrap instead of forcing the
  // page wider.
  QSize minimumSizeHint() const override { return {0, 0}; }

private:
  QLabel* title_;
  QLabel* subtitle_;
};

void setBoolProperty(QWidget* w, const char* name, bool value) {
  // An unset property also reads as false, so isValid() makes sure that a first value of false is
  // still stored. Skipping equal values spares a repolish on every resize step.
  if (w->property(name).toBool() == value && w->property(name).isValid()) return;
  w->setProperty(name, value);
  // Qt does not re-evaluate style sheet selectors by itself when a dynamic property changes.
  repolish(w);
}

void paintRoundedSquare(QPainter& p, const QRectF& r, const QColor& fill) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  // Taken from the shorter side: a 40 px square gets corners of 12.8 px.
  const double radius = 0.32 * std::min(r.width(), r.height());
  p.drawRoundedRect(r, radius, radius);
}

}  // namespace

// Judges the top-level window, not the widget, so all parts of one window agree. A width equal to
// kNarrowWidth is not narrow, and neither is a null widget.
bool isNarrow(const QWidget* w) { return w && w->window()->width() < kNarrowWidth; }

ToneInk toneInk(Tone tone) {
  switch (tone) {
    case Tone::Good: return {Ink(0xFF15803Du), Ink(0xFFDCFCE7u)};
    case Tone::Warning: return {Ink(0xFFB45309u), Ink(0xFFFEF3C7u)};
    case Tone::Bad: return {Ink(0xFFC0392Bu), Ink(0xFFFBE4E0u)};
    case Tone::Neutral: return {Ink(0xFF5C6C64u), Ink(0xFFEFEAE0u)};
    case Tone::Brand: return {Ink(Shade::BrandDark), Ink(Shade::BrandSoft)};
  }
  // Reached only by a value outside the enumerators, so that the function returns something
  // defined for it too.
  return {Ink(ink::text), Ink(ink::surface)};
}

// ---- PageBody ------------------------------------------------------------------------------

PageBody::PageBody(int maxWidth, QWidget* parent) : QScrollArea(parent), maxWidth_(maxWidth) {
  // Makes the canvas follow the viewport's width; the centring in relayout() depends on it.
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  canvas_ = new QWidget;
  canvas_->setObjectName(QStringLiteral("pageBodyCanvas"));
  column_ = new QVBoxLayout(canvas_);
  column_->setSpacing(0);
  column_->addStretch(1);  // keeps the children at the top of a short page
  setWidget(canvas_);
  // The viewport can change width while the page keeps its own, for example when the vertical
  // scroll bar appears.
  viewport()->installEventFilter(this);
  relayout();
}

void PageBody::addWidget(QWidget* w, int stretch, Qt::Alignment alignment) {
  // The last item is the stretch added in the constructor. Everything is inserted before it, so it
  // stays last and the order of calls is the order on the page.
  column_->insertWidget(column_->count() - 1, w, stretch, alignment);
}

void PageBody::addSpacing(int px) { column_->insertSpacing(column_->count() - 1, px); }

void PageBody::addStretch(int stretch) { column_->insertStretch(column_->count() - 1, stretch); }

QMargins PageBody::outerSpace() const {
  return isNarrow(this) ? QMargins(16, 16, 16, 40) : QMargins(28, 26, 28, 40);
}

// Turns the width beyond the maximum into side margins. With a 1257 px viewport, padding of 28 and
// a maximum of 1100, avail is 1201 and extra 101, so the margins are 78 and 79 and the column is
// exactly 1100 wide.
void PageBody::relayout() {
  const QMargins pad = outerSpace();
  const int avail = std::max(0, viewport()->width() - pad.left() - pad.right());
  const int extra = std::max(0, avail - maxWidth_);
  // The right side takes extra - extra / 2, so the odd pixel of an uneven remainder is not lost.
  column_->setContentsMargins(pad.left() + extra / 2, pad.top(), pad.right() + extra - extra / 2, pad.bottom());
}

void PageBody::resizeEvent(QResizeEvent* e) {
  QScrollArea::resizeEvent(e);
  relayout();
}

void PageBody::showEvent(QShowEvent* e) {
  QScrollArea::showEvent(e);
  // Before it is shown, the page may not yet be in its final window, and isNarrow() would then
  // have judged another width.
  relayout();
}

bool PageBody::eventFilter(QObject* watched, QEvent* event) {
  if (watched == viewport() && event->type() == QEvent::Resize) relayout();
  // The event is only observed; the base class still has to handle it.
  return QScrollArea::eventFilter(watched, event);
}

// ---- PageHeader ----------------------------------------------------------------------------

PageHeader::PageHeader(const QString& title, const QString& subtitle, QWidget* parent) : QWidget(parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 18);
  outer->setSpacing(0);
  auto* row = new QWidget(this);
  auto* flow = new FlowLayout(row, 12, 12);
  // Puts the actions at the far end of the row while they fit beside the title block.
  flow->setSpaceBetween(true);
  outer->addWidget(row);

  title_ = makeLabel(title, "heading");
  title_->setWordWrap(true);
  subtitle_ = makeLabel(subtitle, "secondary");
  subtitle_->setWordWrap(true);
  // Hidden only: showing a label before it has a parent would open it as a window of its own.
  if (subtitle.isEmpty()) subtitle_->hide();
  auto* block = new TitleBlock(title_, subtitle_);
  block_ = block;
  blockRow_ = new QHBoxLayout(block_);
  blockRow_->setContentsMargins(0, 0, 0, 0);
  blockRow_->setSpacing(8);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  texts->addWidget(title_);
  texts->addWidget(subtitle_);
  // The texts take all the spare width; a leading button is inserted in front of them at its own
  // size.
  blockRow_->addLayout(texts, 1);
  block_->setMaximumWidth(640);

  actions_ = new QWidget(row);
  actionsFlow_ = new FlowLayout(actions_, 8, 8);
  // Hidden until addAction() is called, so that an empty box does not take up a place in the flow.
  actions_->hide();
  flow->addWidget(block_);
  flow->addWidget(actions_);
  adapt();
}

void PageHeader::setTitle(const QString& title) {
  title_->setText(title);
  updateGeometry();
}

void PageHeader::setSubtitle(const QString& subtitle) {
  subtitle_->setText(subtitle);
  subtitle_->setHidden(subtitle.isEmpty());
  updateGeometry();
}

void PageHeader::setLeading(QWidget* button) {
  // Deletion is deferred, so the header can replace a button from within that button's own click
  // handler. The new button must be a different object from the current one.
  if (leading_) leading_->deleteLater();
  leading_ = button;
  // The cast holds because the constructor always makes block_ a TitleBlock.
  static_cast<TitleBlock*>(block_)->leading = button;
  if (button) blockRow_->insertWidget(0, button, 0, Qt::AlignTop);
}

void PageHeader::addAction(QWidget* action) {
  actionsFlow_->addWidget(action);
  actions_->show();
  updateGeometry();
}

// Applies the narrow or wide form. In a 500 px window the title block may be at most 410 px wide;
// in a wide window the limit is 640. Runs from the constructor too, where the header may still be
// its own window, so showEvent() repeats it.
void PageHeader::adapt() {
  const bool narrow = isNarrow(this);
  setBoolProperty(title_, "narrow", narrow);
  block_->setMaximumWidth(narrow ? std::max(0, window()->width() - 90) : 640);
  // Drops cached sizes, which were computed with the former font and maximum width.
  if (layout()) layout()->invalidate();
}

void PageHeader::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  adapt();
}

void PageHeader::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The window is known for certain only once the header is shown, and may differ at the next
  // showing if the header was moved. A header that is itself the window needs no filter, as
  // resizeEvent() covers it.
  if (window() != this && watchedWindow_ != window()) {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = window();
    watchedWindow_->installEventFilter(this);
  }
  adapt();
}

bool PageHeader::eventFilter(QObject* watched, QEvent* event) {
  // The window can cross the narrow limit without the header's own size changing.
  if (watched == watchedWindow_ && event->type() == QEvent::Resize) adapt();
  return QWidget::eventFilter(watched, event);
}

// ---- IconBadge, Initials -------------------------------------------------------------------

IconBadge::IconBadge(Icon icon, const Ink& color, const Ink& background, int size, QWidget* parent)
    : QWidget(parent), icon_(icon), color_(color), background_(background), size_(size) {
  setFixedSize(size, size);
}

void IconBadge::setIcon(Icon icon) {
  icon_ = icon;
  update();
}

void IconBadge::setColors(const Ink& color, const Ink& background) {
  color_ = color;
  background_ = background;
  update();
}

void IconBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRectF r = rect();
  const QColor ground = background_.color();
  // Without a ground the icon fills the square, as a bare picture of the same size.
  if (ground.alpha() == 0) return paintIcon(p, r, icon_, color_.color(), layoutDirection());
  paintRoundedSquare(p, r, ground);
  // A badge of 40 has a 20 px icon, from 10 to 30 in both directions.
  const double s = 0.5 * size_;
  paintIcon(p, QRectF(r.center().x() - s / 2, r.center().y() - s / 2, s, s), icon_, color_.color(), layoutDirection());
}

Initials::Initials(const QString& name, const Ink& color, const Ink& background, int size, QWidget* parent)
    : QWidget(parent), text_(initialsOf(name)), color_(color), background_(background), size_(size) {
  setFixedSize(size, size);
}

void Initials::setName(const QString& name) {
  text_ = initialsOf(name);
  update();
}

QString Initials::initialsOf(const QString& name) {
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  // Trimming and skipping empty parts means that surrounding or repeated blanks never produce an
  // empty word.
  const QStringList words = name.trimmed().split(blanks, Qt::SkipEmptyParts);
  QString out;
  for (qsizetype i = 0; i < std::min<qsizetype>(2, words.size()); ++i) {
    const QString& w = words[i];
    // A letter with its combining marks, or an emoji of several code units, is one grapheme;
    // taking a single QChar could cut it in half.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, w);
    const qsizetype end = finder.toNextBoundary();
    // toNextBoundary() gives -1 when it finds no boundary; one code unit is taken then.
    out += w.left(end > 0 ? end : 1);
  }
  return out.isEmpty() ? QStringLiteral("?") : out;
}

void Initials::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintRoundedSquare(p, rect(), background_.color());
  p.setPen(color_.color());
  // The font size follows the square: 14.4 for a size of 40.
  p.setFont(textFont(0.36 * size_, 700));
  p.drawText(rect(), Qt::AlignCenter, text_);
}

// ---- Pill ----------------------------------------------------------------------------------

namespace {
// Used for both measuring and painting; a different font in either place would clip or misplace
// the text.
QFont pillFont() { return textFont(12, 600); }
constexpr int kPillPadX = 9, kPillPadY = 4, kPillIcon = 13, kPillGap = 4;
}  // namespace

Pill::Pill(const QString& text, Tone tone, std::optional<Icon> icon, QWidget* parent)
    : Pill(text, toneInk(tone).color, toneInk(tone).background, icon, parent) {}

Pill::Pill(const QString& text, const Ink& color, const Ink& background, std::optional<Icon> icon, QWidget* parent)
    : QWidget(parent), text_(text), color_(color), background_(background), icon_(icon) {
  // A layout neither stretches nor squeezes the pill, so its size is always to come from
  // sizeHint().
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

Pill* Pill::good(const QString& text, std::optional<Icon> icon) { return new Pill(text, Tone::Good, icon); }
Pill* Pill::warn(const QString& text, std::optional<Icon> icon) { return new Pill(text, Tone::Warning, icon); }
Pill* Pill::bad(const QString& text, std::optional<Icon> icon) { return new Pill(text, Tone::Bad, icon); }
Pill* Pill::brand(const QString& text, std::optional<Icon> icon) { return new Pill(text, Tone::Brand, icon); }

void Pill::setText(const QString& text) {
  text_ = text;
  // A new text needs a new width, not only a repaint.
  updateGeometry();
  update();
}

QSize Pill::sizeHint() const { return pillSize(text_, icon_.has_value()); }

void Pill::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintPill(p, rect(), text_, color_.color(), background_.color(), icon_, layoutDirection());
}

// For a text 40 px wide with an icon the width is 40 + 18 + 13 + 4 = 75. The height is that of the
// font or the icon, whichever is taller, plus 8.
QSize pillSize(const QString& text, bool withIcon) {
  const QFontMetrics fm(pillFont());
  int w = fm.horizontalAdvance(text) + 2 * kPillPadX;
  if (withIcon) w += kPillIcon + kPillGap;
  const int h = std::max(fm.height(), kPillIcon) + 2 * kPillPadY;
  return {w, h};
}

void paintPill(QPainter& p, const QRect& rect, const QString& text, const QColor& color, const QColor& background,
               std::optional<Icon> icon, Qt::LayoutDirection dir) {
  // A delegate passes in the view's painter, whose pen, brush, font and hints must come back
  // unchanged.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(rect);
  p.setPen(Qt::NoPen);
  p.setBrush(background);
  p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  // Offsets are counted from the left edge as for left-to-right text; visualRect() then mirrors
  // each box within the pill for right-to-left.
  int x = kPillPadX;
  if (icon) {
    const QRect box(rect.x() + x, rect.y() + (rect.height() - kPillIcon) / 2, kPillIcon, kPillIcon);
    paintIcon(p, QStyle::visualRect(dir, rect, box), *icon, color, dir);
    x += kPillIcon + kPillGap;
  }
  p.setPen(color);
  p.setFont(pillFont());
  // In the 75 px pill with an icon, x is now 26 and 75 - 26 - 9 leaves 40, just the measured text
  // width.
  const QRect textBox =
      QStyle::visualRect(dir, rect, QRect(rect.x() + x, rect.y(), rect.width() - x - kPillPadX, rect.height()));
  p.drawText(textBox, Qt::AlignCenter, text);
  p.restore();
}

void paintPill(QPainter& p, const QRect& rect, const QString& text, Tone tone, std::optional<Icon> icon,
               Qt::LayoutDirection dir) {
  const ToneInk ink = toneInk(tone);
  paintPill(p, rect, text, ink.color.color(), ink.background.color(), icon, dir);
}

// ---- Notice --------------------------------------------------------------------------------

Notice::Notice(const QString& text, Icon icon, const Ink& color, const Ink& background, QWidget* parent)
    : QFrame(parent), color_(color), background_(background) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(8);
  icon_ = new IconView(icon, color, 18, this);
  label_ = new QLabel(text, this);
  // Markup in the text is shown as typed and not interpreted.
  label_->setTextFormat(Qt::PlainText);
  label_->setWordWrap(true);
  label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  row->addWidget(icon_, 0, Qt::AlignTop);
  row->addWidget(label_, 1);
  restyle();
  // The style sheet holds the colour as fixed text, so it has to be written again when the palette
  // changes. With this as context, the connection ends together with the notice.
  connect(&ThemeEvents::instance(), &ThemeEvents::paletteChanged, this, [this] { restyle(); });
}

Notice* Notice::warn(const QString& text, QWidget* parent) {
  const ToneInk t = toneInk(Tone::Warning);
  return new Notice(text, Icon::Warning, t.color, t.background, parent);
}

void Notice::setText(const QString& text) { label_->setText(text); }
QString Notice::text() const { return label_->text(); }

void Notice::restyle() {
  // The transparent background lets the rounded box from paintEvent() show through behind the
  // text.
  label_->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; background: transparent;").arg(cssColor(color_.color())));
}

void Notice::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(background_.color());
  p.drawRoundedRect(QRectF(rect()), 12, 12);
}

// ---- SectionCard ---------------------------------------------------------------------------

SectionCard::SectionCard(const QString& title, QWidget* parent) : QFrame(parent) {
  setRole(this, "card");
  outer_ = new QVBoxLayout(this);
  outer_->setContentsMargins(18, 18, 18, 18);
  outer_->setSpacing(0);

  header_ = new QWidget(this);
  headerRow_ = new QHBoxLayout(header_);
  headerRow_->setContentsMargins(0, 0, 0, 0);
  headerRow_->setSpacing(8);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  title_ = makeLabel(title, "title", header_);
  title_->setWordWrap(true);
  subtitle_ = makeLabel(QString(), "muted", header_);
  subtitle_->setWordWrap(true);
  subtitle_->hide();
  texts->addWidget(title_);
  texts->addWidget(subtitle_);
  headerRow_->addLayout(texts, 1);
  outer_->addWidget(header_);
  // A widget and not layout spacing, because updateHeader() must be able to hide the gap along
  // with the header.
  gap_ = new QWidget(this);
  gap_->setFixedHeight(14);
  outer_->addWidget(gap_);
  body_ = new QVBoxLayout;
  body_->setSpacing(0);
  outer_->addLayout(body_, 1);
  updateHeader();
}

void SectionCard::setTitle(const QString& title) {
  title_->setText(title);
  updateHeader();
}

void SectionCard::setSubtitle(const QString& subtitle) {
  subtitle_->setText(subtitle);
  // Affects only the subtitle: while the title is empty the whole header is hidden, and the
  // subtitle with it.
  subtitle_->setHidden(subtitle.isEmpty());
}

void SectionCard::setTrailing(QWidget* trailing) {
  if (trailing_) trailing_->deleteLater();
  trailing_ = trailing;
  // Index 1 is right after the texts. Since setIcon() appends the badge, the order is texts,
  // trailing part, badge, whichever setter is called first.
  if (trailing) headerRow_->insertWidget(1, trailing, 0, Qt::AlignVCenter);
}

void SectionCard::setIcon(Icon icon, const Ink& color, const Ink& background) {
  // The badge is created on first use; later calls recolour the same one, so pointers from
  // iconBadge() stay valid.
  if (!badge_) {
    badge_ = new IconBadge(icon, color, background, 40, header_);
    headerRow_->addWidget(badge_, 0, Qt::AlignTop);
  } else {
    badge_->setIcon(icon);
    badge_->setColors(color, background);
  }
}

void SectionCard::setPadding(const QMargins& padding) { outer_->setContentsMargins(padding); }

// Replaces only the widget set here before; anything added through body() stays. Null just removes
// the current child. The new child must not be the one already set, which is scheduled for
// deletion.
void SectionCard::setChild(QWidget* child) {
  if (child_) {
    // Leaves the layout at once, because the deferred deletion happens only later in the event
    // loop.
    body_->removeWidget(child_);
    child_->deleteLater();
  }
  child_ = child;
  if (child) body_->addWidget(child);
}

void SectionCard::updateHeader() {
  const bool has = !title_->text().isEmpty();
  header_->setVisible(has);
  gap_->setVisible(has);
}

// ---- Spinner, NoAccess ---------------------------------------------------------------------

Spinner::Spinner(int size, QWidget* parent, const Ink& ink) : QWidget(parent), size_(size), ink_(ink) {
  setFixedSize(size, size);
}

void Spinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double stroke = std::max(2.0, size_ / 9.0);
  // A pen is centred on its path, so half the stroke lies outside it. At size 36 the stroke is 4
  // and the inset 3, which leaves a circle of 30 with a pixel to spare around it.
  const QRectF r = QRectF(rect()).adjusted(stroke / 2 + 1, stroke / 2 + 1, -stroke / 2 - 1, -stroke / 2 - 1);
  QColor track = ink_.color();
  track.setAlpha(40);
  p.setPen(QPen(track, stroke));
  p.drawEllipse(r);
  p.setPen(QPen(ink_.color(), stroke, Qt::SolidLine, Qt::RoundCap));
  // The arc grows and shrinks while it turns.
  const int turn = (phase_ * 6) % 360;
  // The span swings between 60 and 260 degrees and starts at 160, since the sine is 0 at phase 0.
  const int span = 60 + int(200 * (0.5 + 0.5 * std::sin(phase_ * 0.05)));
  // Qt counts arc angles in sixteenths of a degree, counter-clockwise; the negative start makes
  // the mark turn clockwise.
  p.drawArc(r, -turn * 16, span * 16);
}

void Spinner::timerEvent(QTimerEvent* e) {
  if (e->timerId() != timer_) return;
  ++phase_;
  update();
}

void Spinner::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The timer runs only while the spinner is shown, so a hidden one costs nothing. The check
  // prevents a second timer.
  if (!timer_) timer_ = startTimer(16);
}

void Spinner::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  if (timer_) killTimer(timer_);
  // Zero stands for no timer and lets showEvent() start one again; phase_ is kept, so the motion
  // resumes where it stopped.
  timer_ = 0;
}

NoAccess::NoAccess(QWidget* parent) : QWidget(parent) {
  auto* col = new QVBoxLayout(this);
  col->addStretch(1);
  col->addWidget(new IconBadge(Icon::Lock, Ink(kMutedIcon), Ink(ink::neutralSoft), 56, this), 0, Qt::AlignHCenter);
  col->addSpacing(12);
  label_ = makeLabel(t(QStringLiteral("no_access")), "secondary", this);
  label_->setAlignment(Qt::AlignCenter);
  label_->setWordWrap(true);
  col->addWidget(label_);
  col->addStretch(1);
  // The text is fetched once at construction, so it must be fetched again when the language
  // changes.
  connect(&Language::instance(), &Language::changed, this, [this] { label_->setText(t(QStringLiteral("no_access"))); });
}

// ---- Helpers -------------------------------------------------------------------------------

QString statusLabel(const QString& status) { return t(QStringLiteral("st_") + status); }

Pill* statusPill(const QString& status, QWidget* parent) {
  // The comparison is exact and case-sensitive; an unknown or empty status gets the neutral tone.
  const Tone tone = status == QLatin1String("active")      ? Tone::Good
                    : status == QLatin1String("suspended") ? Tone::Bad
                                                           : Tone::Neutral;
  return new Pill(statusLabel(status), tone, std::nullopt, parent);
}

IconView* forwardChevron(QWidget* parent, int size) {
  return new IconView(Icon::ChevronForward, Ink(kMutedIcon), size, parent);
}

// Checks a trimmed copy and leaves the caller's value as it is. The first failing rule wins, and a
// missing name counts as empty, giving "required".
std::optional<QString> storeNameProblem(const std::optional<QString>& name) {
  const QString n = name.value_or(QString()).trimmed();
  if (n.size() < 2) return t(QStringLiteral("required"));
  if (n.size() > 120) return t(QStringLiteral("store_name_long"));
  // The byte limit can fail where the length passes: 86 characters of three bytes each are 258
  // bytes, while 85 are 255 and pass.
  const qsizetype bytes = n.toUtf8().size();
  if (bytes >= 256) return t(QStringLiteral("store_name_bytes"), {{QStringLiteral("n"), qlonglong(bytes)}});
  return std::nullopt;
}

QLabel* makeLabel(const QString& text, const char* role, QWidget* parent) {
  auto* l = new QLabel(parent);
  // Set before the text, so that QLabel never gets to guess whether the text is rich.
  l->setTextFormat(Qt::PlainText);
  l->setText(text);
  if (role) setRole(l, role);
  return l;
}

// Works on a copy, since replace() changes its string in place. Apply it once only: "A & B"
// becomes "A && B" and is drawn as "A & B", but a second pass would show two signs.
QString literalAmpersands(const QString& text) { return QString(text).replace(QLatin1Char('&'), QLatin1String("&&")); }

QPushButton* makeButton(const QString& text, const char* role, std::optional<Icon> icon, QWidget* parent) {
  auto* b = new QPushButton(literalAmpersands(text), parent);
  setRole(b, role);
  b->setCursor(Qt::PointingHandCursor);
  if (icon) {
    // As a QByteArray the role is compared by content; comparing two char pointers would compare
    // addresses.
    const QByteArray r(role);
    const Ink ink = r == "filled"   ? Ink(0xFFF6F2E8u)
                    : r == "danger" ? Ink(0xFFFFFFFFu)
                    : r == "text"   ? Ink(Shade::AccentDark)
                    : r == "tonal"  ? Ink(Shade::Brand)
                                    : Ink(ink::text);
    b->setIcon(makeIcon(*icon, ink));
    b->setIconSize(QSize(18, 18));
  }
  return b;
}

QToolButton* makeIconButton(Icon icon, const QString& tip, const Ink& ink, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setIcon(makeIcon(icon, ink));
  b->setToolTip(tip);
  // Draws the button flat until the pointer is over it.
  b->setAutoRaise(true);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

bool openExternalLink(const QUrl& url) {
  // The cast is not checked at run time: whatever is registered under this key must be a
  // UrlLauncher.
  auto* launcher = static_cast<UrlLauncher*>(DunmoraServiceLookup(kUrlLauncherService));
  return launcher && launcher->openUrl(url);
}

}  // namespace dm
