/*
 * Two working colours, brand_ and accent_, drive the whole card. A preset tile, the reset button
 * or a typed hex value writes them and then calls sync(), which derives the swatches, the
 * messages, the marked tile, the miniature and the button states from them. The saved pair comes
 * from store_, which setStore() replaces, and it decides whether there is anything to save. save()
 * turns the pair into texts with brandColorsToSave() and hands the request to saveStoreSetting().
 * The constructor runs retranslate() last, because that and the sync() inside it touch nearly
 * every widget.
 */
#include "ui/settings/brand_colors_card.h"

#include "core/l10n.h"
#include "data/management_api.h"
#include "state/providers.h"
#include "ui/settings/settings_form.h"
#include "ui/settings/store_setting.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/snack.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>

namespace dm {

namespace r = reactive;

// Built on the first call and kept until the program ends, so the reference stays valid. Each
// value carries a full alpha byte (0xFF......), which matters because sync() compares these
// numbers whole with the working pair.
const std::vector<BrandPreset>& brandPresets() {
  static const std::vector<BrandPreset> presets{
      {"emerald", 0xFF0D3A2D, 0xFFC98B4A},  {"navy", 0xFF1E3A5F, 0xFFD4A24C},   {"royal", 0xFF1D4ED8, 0xFFF59E0B},
      {"burgundy", 0xFF6B1E2E, 0xFFD9A066}, {"violet", 0xFF4C1D95, 0xFFE0A44A}, {"rose", 0xFF9D174D, 0xFFF2B8C6},
      {"coffee", 0xFF4A2C1D, 0xFFD8A25E},   {"petrol", 0xFF0F5257, 0xFFF2A65A}, {"charcoal", 0xFF1F2937, 0xFF2DD4BF},
  };
  return presets;
}

// qRgb() puts the alpha back to 0xFF, so a colour matches the built-in one on its red, green and
// blue alone: 0x001E3A5F is compared as 0xFF1E3A5F. Both colours have to match. With one built-in
// colour and one changed, both are written out as text, so the result is never half null.
std::pair<std::optional<QString>, std::optional<QString>> brandColorsToSave(QRgb brand, QRgb accent) {
  if (qRgb(qRed(brand), qGreen(brand), qBlue(brand)) == BrandPalette::kDefaultBrand &&
      qRgb(qRed(accent), qGreen(accent), qBlue(accent)) == BrandPalette::kDefaultAccent)
    return {std::nullopt, std::nullopt};
  return {BrandPalette::hex(brand), BrandPalette::hex(accent)};
}

// The accent is judged against the brand, so that check waits until the brand passes. An empty
// accentError beside a brandError therefore means "not judged yet", not "good"; valid() is false
// in that case anyway.
BrandCheck checkBrandColors(QRgb brand, QRgb accent) {
  BrandCheck c;
  c.brandError = BrandPalette::brandProblem(brand);
  if (!c.brandError) c.accentError = BrandPalette::accentProblem(accent, brand);
  return c;
}

namespace detail {

namespace {

// Ground of the miniature's page, and also the text colour on its brand-coloured parts. It stays
// the same whatever palette is shown.
constexpr QRgb kPage = 0xFFF6F2E8;

// A tile of a preset: a circle half in the brand colour and half in the accent, and its name.
class PresetTile : public QPushButton {
 public:
  // The object name is more than a label: presetTile() finds a tile by it, and retranslate() cuts
  // the key for the tile's text out of it. A changed prefix has to change in all three places.
  PresetTile(const BrandPreset& preset, QWidget* parent = nullptr) : QPushButton(parent), preset_(preset) {
    setObjectName(QStringLiteral("preset_") + QString::fromLatin1(preset.key));
    setCheckable(true);
    setFixedSize(86, 76);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
  }
  const BrandPreset& preset() const { return preset_; }
  QSize sizeHint() const override { return {86, 76}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
    const bool on = isChecked();
    p.setPen(QPen(on ? QColor::fromRgba(ink::text) : QColor::fromRgba(ink::line), on ? 2.2 : 1));
    p.setBrush(QColor::fromRgba(ink::surface));
    p.drawRoundedRect(frame, 12, 12);
    // A circle 30 wide, centred: in the 86 wide tile it runs from x = 28 to 58, and from y = 9 to
    // 39, which leaves 5 px above the name's box at 44.
    const QRectF circle(width() / 2.0 - 15, 9, 30, 30);
    QPainterPath left, right;
    left.moveTo(circle.center());
    // Qt counts arc angles anticlockwise from three o'clock. Starting at 90 and sweeping 180 goes
    // from the top over the left side to the bottom; the other half starts at -90 and climbs the
    // right side. The brand half is thus on the left in both reading directions.
    left.arcTo(circle, 90, 180);
    right.moveTo(circle.center());
    right.arcTo(circle, -90, 180);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgb(preset_.brand));
    p.drawPath(left);
    p.setBrush(QColor::fromRgb(preset_.accent));
    p.drawPath(right);
    // The tick is placed by offsets from the circle's centre, so it follows the circle if that
    // moves, and it is drawn after both halves so that it lies on top.
    if (on) {
      p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      const QPointF c = circle.center();
      p.drawPolyline(QPolygonF({c + QPointF(-6, 0), c + QPointF(-2, 4), c + QPointF(6, -5)}));
    }
    p.setPen(QColor::fromRgba(on ? ink::text : ink::secondary));
    p.setFont(textFont(12, on ? 700 : 500));
    const QRectF textBox(4, 44, width() - 8, 26);
    p.drawText(textBox, Qt::AlignHCenter | Qt::AlignVCenter,
               fontMetrics().elidedText(text(), Qt::ElideRight, int(textBox.width())));
  }

 private:
  BrandPreset preset_;
};

// The colour of a field, beside it.
class ColourSwatch : public QWidget {
 public:
  explicit ColourSwatch(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(22, 22); }
  void setColor(QRgb c) {
    color_ = c;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgba(ink::line), 1));
    // fromRgb() ignores the alpha byte, so the starting value 0 would paint as solid black; sync()
    // gives the swatch its real colour before the constructor of the card ends.
    p.setBrush(QColor::fromRgb(color_));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  }

 private:
  QRgb color_ = 0;
};

}  // namespace

// ---- BrandPreview -----------------------------------------------------------------------------

BrandPreview::BrandPreview(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("brandPreview"));
  // paintEvent() places its parts at fixed distances from the top and bottom edges, so the height
  // is pinned and only the width may grow.
  setFixedHeight(170);
  setMinimumWidth(280);
}

void BrandPreview::setPalette(const BrandPalette& palette) {
  palette_ = palette;
  update();
}

// Everything is placed by hand for both reading directions, since a painter does not mirror its
// coordinates for a right-to-left widget. Each rectangle that belongs to the start edge has an rtl
// form measured from the right. The bar takes 130 px and the page gets the remaining width.
void BrandPreview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const BrandPalette& pal = palette_;
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const QRectF all = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath clip;
  clip.addRoundedRect(all, 14, 14);
  // Rounds the corners of the plain fills below. It stays on until the outline is drawn.
  p.setClipPath(clip);
  p.fillRect(all, QColor::fromRgba(kPage));
  // The side bar stands at the start edge.
  const QRectF bar =
      rtl ? QRectF(all.right() - 130, all.top(), 130, all.height()) : QRectF(all.left(), all.top(), 130, all.height());
  const QRectF page = rtl ? QRectF(all.left(), all.top(), all.width() - 130, all.height())
                          : QRectF(bar.right(), all.top(), all.width() - 130, all.height());
  p.fillRect(bar, QColor::fromRgb(pal.brand));
  const Qt::Alignment start = Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft);
  // Narrows a box to its text room: "inset" px off at the start edge, 8 px at the other. The store
  // name uses 46 in the 130 px bar: the badge ends 38 px in, 8 px of gap follow, and 130 - 46 - 8
  // = 76 px are left for the text.
  const auto lineIn = [&](const QRectF& r, double inset) {
    return rtl ? r.adjusted(8, 0, -inset, 0) : r.adjusted(inset, 0, -8, 0);
  };
  // Store badge.
  const QRectF badge =
      rtl ? QRectF(bar.right() - 38, bar.top() + 14, 26, 26) : QRectF(bar.left() + 12, bar.top() + 14, 26, 26);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgb(pal.accent));
  p.drawEllipse(badge);
  p.setPen(QColor::fromRgb(pal.brandDark));
  p.setFont(textFont(13, 700));
  p.drawText(badge, Qt::AlignCenter, QStringLiteral("م"));
  p.setPen(QColor::fromRgb(pal.onDark));
  p.setFont(textFont(12, 600));
  const QRectF storeRoom = lineIn(QRectF(bar.left(), badge.top(), bar.width(), badge.height()), 46);
  p.drawText(
      storeRoom, start,
      p.fontMetrics().elidedText(t(QStringLiteral("brand_preview_store")), Qt::ElideRight, int(storeRoom.width())));
  // Menu entries: the active one on the accent at 18 %, the other plain.
  const QRectF active(bar.left() + 8, bar.top() + 56, bar.width() - 16, 30);
  QColor tint = QColor::fromRgb(pal.accent);
  tint.setAlphaF(0.18);
  p.setPen(Qt::NoPen);
  p.setBrush(tint);
  p.drawRoundedRect(active, 8, 8);
  // One menu line. The icon sits 10 px in and is 16 wide, so a text inset of 34 leaves 8 px
  // between them. The lines are 30 high and start at 56 and 92, which makes a gap of 6.
  const auto entry = [&](const QRectF& r, Icon glyph, const QString& text, const QColor& color) {
    const QRectF icon =
        rtl ? QRectF(r.right() - 26, r.center().y() - 8, 16, 16) : QRectF(r.left() + 10, r.center().y() - 8, 16, 16);
    paintIcon(p, icon, glyph, color);
    p.setPen(color);
    p.setFont(textFont(12, 600));
    const QRectF room = lineIn(r, 34);
    p.drawText(room, start, p.fontMetrics().elidedText(text, Qt::ElideRight, int(room.width())));
  };
  entry(active, Icon::Till, t(QStringLiteral("brand_preview_pos")), QColor::fromRgb(pal.accentLight));
  entry(QRectF(bar.left() + 8, bar.top() + 92, bar.width() - 16, 30), Icon::Box,
        t(QStringLiteral("brand_preview_products")), QColor::fromRgba(kPage));
  // The page.
  const QRectF inner = page.adjusted(16, 14, -16, -14);
  p.setPen(QColor::fromRgba(ink::text));
  p.setFont(textFont(15, 700));
  p.drawText(QRectF(inner.left(), inner.top(), inner.width(), 24), start, t(QStringLiteral("brand_preview_title")));
  const QString chip = t(QStringLiteral("brand_preview_chip"));
  p.setFont(textFont(12, 600));
  // The font has to be set before this, because fontMetrics() measures with the painter's current
  // font. The extra 22 px give 11 on each side of the text; the button below does the same with
  // 28, so 14 on each side.
  const double chipW = p.fontMetrics().horizontalAdvance(chip) + 22;
  const QRectF chipBox = rtl ? QRectF(inner.right() - chipW, inner.top() + 32, chipW, 24)
                             : QRectF(inner.left(), inner.top() + 32, chipW, 24);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgb(pal.brandSoft));
  p.drawRoundedRect(chipBox, 12, 12);
  p.setPen(QColor::fromRgb(pal.brand));
  p.drawText(chipBox, Qt::AlignCenter, chip);
  const QString pay = t(QStringLiteral("brand_preview_pay"));
  p.setFont(textFont(13, 700));
  const double payW = p.fontMetrics().horizontalAdvance(pay) + 28;
  const QRectF payBox = rtl ? QRectF(inner.right() - payW, inner.bottom() - 34, payW, 34)
                            : QRectF(inner.left(), inner.bottom() - 34, payW, 34);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgb(pal.brand));
  p.drawRoundedRect(payBox, 10, 10);
  p.setPen(QColor::fromRgba(kPage));
  p.drawText(payBox, Qt::AlignCenter, pay);
  p.setPen(QColor::fromRgb(pal.accentDark));
  p.setFont(textFont(13, 600));
  // The link gets what the button leaves of the row, after a gap of 12 px, so a longer button text
  // in another language makes this room narrower.
  const QRectF link = rtl ? QRectF(inner.left(), payBox.top(), payBox.left() - inner.left() - 12, 34)
                          : QRectF(payBox.right() + 12, payBox.top(), inner.right() - payBox.right() - 12, 34);
  p.drawText(link, start, t(QStringLiteral("brand_preview_link")));
  // The outline runs along the clip's own edge, so with the clip still on, the outer half of the
  // line would be cut away.
  p.setClipping(false);
  p.setPen(QPen(QColor::fromRgba(ink::line), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(all, 14, 14);
}

}  // namespace detail

// ---- BrandColorsCard --------------------------------------------------------------------------

BrandColorsCard::BrandColorsCard(r::Container& container, StoreContext store, QWidget* parent)
    : SectionCard(QString(), parent), container_(container), store_(std::move(store)) {
  setObjectName(QStringLiteral("brandColorsCard"));
  body()->setSpacing(8);
  setTrailing(new PaintedBadge([](QPainter& p, const QRectF& box, const QColor& ink) {
    paintIcon(p, box, Icon::Palette, ink);
  }));
  // Starting from the saved pair makes dirty() false, so a card just opened has nothing to save.
  brand_ = savedBrand();
  accent_ = savedAccent();

  hint_ = makeLabel(QString(), "secondary");
  hint_->setWordWrap(true);
  body()->addWidget(hint_);
  body()->addSpacing(8);
  tiles_ = new QWidget;
  tiles_->setObjectName(QStringLiteral("presetTiles"));
  auto* flow = new FlowLayout(tiles_, 8, 8);
  for (const BrandPreset& preset : brandPresets()) {
    auto* tile = new detail::PresetTile(preset);
    flow->addWidget(tile);
    presets_.push_back(tile);
    // A checkable button flips itself before this runs, so a click on the tile already chosen
    // would take its mark away. sync() sets the mark from the working pair again, also when busy_
    // keeps pick() from being called.
    connect(tile, &QPushButton::clicked, this, [this, preset] {
      if (!busy_) pick(preset.brand, preset.accent);
      sync();
    });
  }
  body()->addWidget(tiles_);
  body()->addSpacing(10);
  custom_ = makeLabel(QString(), "title");
  body()->addWidget(custom_);

  // Builds one labelled hex field and hands its parts back through the reference parameters, which
  // are the card's members. The swatch goes out as a plain QWidget, and sync() casts it back.
  const auto hexField = [this](const QString& name, QLabel*& label, QLineEdit*& edit, QWidget*& swatch,
                               QLabel*& error) {
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    label = makeLabel(QString(), "fieldLabel");
    col->addWidget(label);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->setDirection(QBoxLayout::LeftToRight);
    auto* sw = new detail::ColourSwatch;
    swatch = sw;
    edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setLayoutDirection(Qt::LeftToRight);
    // Seven characters hold exactly "#RRGGBB".
    edit->setMaxLength(7);
    edit->setPlaceholderText(QStringLiteral("#0D3A2D"));
    row->addWidget(sw);
    row->addWidget(edit, 1);
    col->addLayout(row);
    error = makeLabel(QString(), "fieldError");
    error->setObjectName(name + QStringLiteral("Error"));
    error->setWordWrap(true);
    // Keeps a long message from stretching the card: three lines plus 4 px, so a line spacing of
    // 16 allows 52.
    error->setMaximumHeight(3 * error->fontMetrics().lineSpacing() + 4);
    col->addWidget(error);
    return box;
  };
  QWidget* brandBox = hexField(QStringLiteral("brandHex"), brandLabel_, brandHex_, brandSwatch_, brandErr_);
  QWidget* accentBox = hexField(QStringLiteral("accentHex"), accentLabel_, accentHex_, accentSwatch_, accentErr_);
  fieldsRow_ = new QWidget;
  auto* fields = new QBoxLayout(QBoxLayout::LeftToRight, fieldsRow_);
  fields->setContentsMargins(0, 0, 0, 0);
  fields->setSpacing(12);
  // Aligned to the top, so that a message under one field does not push the other one down when
  // they stand side by side.
  fields->addWidget(brandBox, 1, Qt::AlignTop);
  fields->addWidget(accentBox, 1, Qt::AlignTop);
  body()->addWidget(fieldsRow_);
  // A text that reads as a colour takes it; any other text leaves the last good colour.
  connect(brandHex_, &QLineEdit::textEdited, this, [this](const QString& text) {
    // textEdited is sent for the user's typing but not for setText(), so pick() can fill both
    // fields without coming back here with one colour new and the other old. The text is left as
    // typed, which keeps the cursor where it is.
    if (const auto c = BrandPalette::parse(text)) brand_ = *c;
    sync();
  });
  connect(accentHex_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (const auto c = BrandPalette::parse(text)) accent_ = *c;
    sync();
  });

  body()->addSpacing(6);
  previewLabel_ = makeLabel(QString(), "title");
  body()->addWidget(previewLabel_);
  preview_ = new detail::BrandPreview;
  body()->addWidget(preview_);
  note_ = makeLabel(QString(), "muted");
  note_->setWordWrap(true);
  body()->addWidget(note_);
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  reset_ = makeButton(QString(), "text", Icon::Refresh);
  reset_->setObjectName(QStringLiteral("brandReset"));
  save_ = makeButton(QString(), "filled");
  save_->setObjectName(QStringLiteral("brandSave"));
  actions->addWidget(reset_);
  actions->addWidget(save_);
  body()->addLayout(actions);
  // Reset only changes the working pair. It takes a save to reach the store, and
  // brandColorsToSave() then sends null for both.
  connect(reset_, &QPushButton::clicked, this,
          [this] { pick(BrandPalette::kDefaultBrand, BrandPalette::kDefaultAccent); });
  connect(save_, &QPushButton::clicked, this, [this] { save(); });
  brandHex_->setText(BrandPalette::hex(brand_));
  accentHex_->setText(BrandPalette::hex(accent_));
  connect(&Language::instance(), &Language::changed, this, [this] { retranslate(); });
  retranslate();
}

// Each colour falls back by itself: a store that has only a brand colour gets the built-in accent
// beside it.
QRgb BrandColorsCard::savedBrand() const { return store_.brandColorValue().value_or(BrandPalette::kDefaultBrand); }
QRgb BrandColorsCard::savedAccent() const { return store_.accentColorValue().value_or(BrandPalette::kDefaultAccent); }
// Compares with the fallbacks already applied, so a store without colours of its own is not dirty
// while the built-in pair is chosen.
bool BrandColorsCard::dirty() const { return brand_ != savedBrand() || accent_ != savedAccent(); }
bool BrandColorsCard::isDefault() const {
  return brand_ == BrandPalette::kDefaultBrand && accent_ == BrandPalette::kDefaultAccent;
}
// isHidden() tells whether the label itself was hidden. isVisible() would also be false while the
// card or its window is not on screen, and a message would then read as none.
QString BrandColorsCard::brandError() const { return brandErr_->isHidden() ? QString() : brandErr_->text(); }
QString BrandColorsCard::accentError() const { return accentErr_->isHidden() ? QString() : accentErr_->text(); }

QPushButton* BrandColorsCard::presetTile(const QString& key) const {
  for (QPushButton* b : presets_)
    if (b->objectName() == QStringLiteral("preset_") + key) return b;
  return nullptr;
}

// The fields and the working pair are left alone; only what depends on the saved pair changes.
// When the reload brings the very pair on display, dirty() turns false and the save button goes
// off.
void BrandColorsCard::setStore(const StoreContext& store) {
  store_ = store;
  sync();
}

// Both colours are set before the single sync(), so the accent is not judged against the old
// brand. The fields get the full hex form, which also replaces a half-typed text.
void BrandColorsCard::pick(QRgb brand, QRgb accent) {
  brand_ = brand;
  accent_ = accent;
  brandHex_->setText(BrandPalette::hex(brand));
  accentHex_->setText(BrandPalette::hex(accent));
  sync();
}

void BrandColorsCard::retranslate() {
  setTitle(t(QStringLiteral("brand_colors_card")));
  hint_->setText(t(QStringLiteral("brand_colors_hint")));
  for (QPushButton* b : presets_) {
    // mid(7) drops "preset_": "preset_navy" gives "navy", and the text looked up is
    // "brand_preset_navy".
    const QString name = t(QStringLiteral("brand_preset_") + b->objectName().mid(7));
    b->setText(name);
    b->setToolTip(name);
  }
  custom_->setText(t(QStringLiteral("brand_custom")));
  brandLabel_->setText(t(QStringLiteral("brand_main_color")));
  accentLabel_->setText(t(QStringLiteral("brand_accent_color")));
  previewLabel_->setText(t(QStringLiteral("brand_preview")));
  note_->setText(t(QStringLiteral("brand_status_fixed")));
  reset_->setText(t(QStringLiteral("brand_reset")));
  save_->setText(t(QStringLiteral("save")));
  // The miniature looks its texts up while painting, so a new language needs a repaint. The
  // messages under the fields are translated in sync(), which is why that follows.
  preview_->update();
  sync();
}

// Brings the widgets in line with the working pair, the saved pair and busy_. It changes neither
// the pair nor the text of the hex fields, so it can be called at any moment, even between two
// keystrokes.
void BrandColorsCard::sync() {
  const BrandCheck check = checkBrandColors(brand_, accent_);
  static_cast<detail::ColourSwatch*>(brandSwatch_)->setColor(brand_);
  static_cast<detail::ColourSwatch*>(accentSwatch_)->setColor(accent_);
  brandErr_->setText(check.brandError ? t(*check.brandError) : QString());
  brandErr_->setVisible(check.brandError.has_value());
  accentErr_->setText(check.accentError ? t(*check.accentError) : QString());
  accentErr_->setVisible(check.accentError.has_value());
  // While the pair fails a check, the miniature shows the saved colours instead of the failing
  // ones.
  preview_->setPalette(check.valid() ? BrandPalette::of(brand_, accent_)
                                     : BrandPalette::of(savedBrand(), savedAccent()));
  for (QPushButton* b : presets_) {
    const auto& preset = static_cast<detail::PresetTile*>(b)->preset();
    // Both colours have to match, so a pair typed by hand marks its tile as well, and changing
    // either colour clears the mark. setChecked() does not send clicked, so this does not run the
    // tile's handler.
    b->setChecked(preset.brand == brand_ && preset.accent == accent_);
    b->setEnabled(!busy_);
  }
  brandHex_->setEnabled(!busy_);
  accentHex_->setEnabled(!busy_);
  reset_->setVisible(!isDefault());
  reset_->setEnabled(!busy_);
  // save() tests the same three conditions itself, since it can be called without the button.
  save_->setEnabled(!busy_ && check.valid() && dirty());
}

void BrandColorsCard::resizeEvent(QResizeEvent* e) {
  SectionCard::resizeEvent(e);
  // The two fields stand side by side in a card at least 520 wide.
  auto* fields = static_cast<QBoxLayout*>(fieldsRow_->layout());
  // Only the direction of the existing layout changes, so the fields keep their text and focus
  // when the width crosses the limit: 520 puts them side by side, 519 stacks them.
  fields->setDirection(width() >= 520 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

// The tenant and both texts are copied before the request starts, so a store context reloaded
// meanwhile cannot redirect it. The card itself only reads busy_; saveStoreSetting() receives its
// address, along with sync() as the way to refresh the widgets.
QCoro::Task<void> BrandColorsCard::save() {
  if (busy_ || !dirty() || !checkBrandColors(brand_, accent_).valid()) co_return;
  const QString tenant = store_.tenantId;
  const auto [brand, accent] = brandColorsToSave(brand_, accent_);
  const std::optional<QString> brandText = brand, accentText = accent;
  // setBrandColors() takes the accent before the brand, the reverse of the order used elsewhere
  // here. Both have the same type, so the compiler would not notice a swap.
  QCoro::Task<void> saving = saveStoreSetting(
      this, container_, &busy_, [this] { sync(); },
      [tenant, brandText, accentText](const ManagementApi& m) { return m.setBrandColors(tenant, accentText, brandText); });
  co_await std::move(saving);
}

}  // namespace dm
