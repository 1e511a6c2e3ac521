/*
 * Paints the server status and platform usage cards from the one reading they both watch. Each
 * build throws the old card away, has the figures worked out by the window-free functions of
 * server_status, keeps that result for the accessors and lays out a new card from it. Without a
 * usable reading the widget clears its stored result and hides itself, and the next good reading
 * shows it again. Texts are fixed when a card is built, so a language change also forces a
 * rebuild.
 */
#include "ui/platform/server_cards.h"

#include "core/l10n.h"
#include "dm/clock.h"
#include "ui/platform/platform_providers.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/common.h"
#include "ui/widgets/flow_layout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace dm {
namespace {

// The disk bar: 8 high, filled to the ratio from the start side.
class DiskBar : public QWidget {
public:
  // The ratio is painted as given, without a check here, so the caller must pass 0 to 1;
  // serverView clamps it to that range.
  DiskBar(double ratio, const QColor& color, QWidget* parent = nullptr)
      : QWidget(parent), ratio_(ratio), color_(color) {
    setObjectName(QStringLiteral("diskBar"));
    setFixedHeight(8);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(ink::neutralSoft));
    p.drawRoundedRect(QRectF(rect()), 4, 4);
    const double w = width() * ratio_;
    // At ratio 0 just the grey track painted above remains.
    if (w <= 0) return;
    QRectF fill(0, 0, w, height());
    // The fill starts at the left edge; in a right-to-left layout it is moved so that its right
    // edge meets the widget's. At width 200 and ratio 0.25 it then covers 150 to 200 instead of 0
    // to 50.
    if (layoutDirection() == Qt::RightToLeft) fill.moveRight(width());
    p.setBrush(color_);
    p.drawRoundedRect(fill, 4, 4);
  }

private:
  double ratio_;
  QColor color_;
};

// Returns the card without a parent. The caller hands it over by adding it to its column layout,
// which makes it a child of the widget that owns the layout. The badge's background is the glyph's
// colour at 12 % opacity.
SectionCard* newCard(const QString& title, Icon glyph, const QColor& color) {
  auto* card = new SectionCard(title);
  QColor soft = color;
  soft.setAlphaF(0.12);
  card->setTrailing(new IconBadge(glyph, Ink(color), Ink(soft), 40));
  return card;
}

QLabel* smallGrey(const QString& text, QWidget* parent) {
  QLabel* l = makeLabel(text, "secondary", parent);
  l->setWordWrap(true);
  l->setFont(textFont(12.5));
  return l;
}

}  // namespace

// ---- GlyphNotice ------------------------------------------------------------------------------

GlyphNotice::GlyphNotice(const QString& text, Icon glyph, const Ink& color, const Ink& background, QWidget* parent)
    : QFrame(parent), background_(background) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(8);
  // Aligned to the top so that the glyph stays beside the first line when the text wraps.
  row->addWidget(new IconView(glyph, color, 18, this), 0, Qt::AlignTop);
  label_ = new QLabel(text, this);
  // Plain text keeps QLabel from reading markup-like characters in the message as rich text.
  label_->setTextFormat(Qt::PlainText);
  label_->setWordWrap(true);
  QPalette pal = label_->palette();
  pal.setColor(QPalette::WindowText, color.color());
  label_->setPalette(pal);
  label_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(color.color())));
  row->addWidget(label_, 1);
}

QString GlyphNotice::text() const { return label_->text(); }

void GlyphNotice::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(background_.color());
  p.drawRoundedRect(QRectF(rect()), 12, 12);
}

// ---- ServerCard -------------------------------------------------------------------------------

ServerCard::ServerCard(reactive::Container& container, QWidget* parent) : ConsumerWidget(container, parent) {
  setObjectName(QStringLiteral("serverCard"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  // Passing `this` as the context ends the connection together with the card.
  connect(&Language::instance(), &Language::changed, this, [this] { rebuildNow(); });
}

// Runs again for a new reading and for a language change, and replaces the whole card instead of
// updating its labels. The watch comes before the early return, so a hidden card still follows the
// provider.
void ServerCard::build(reactive::WidgetRef& ref) {
  const auto reading = ref.watch(platformUsageProvider);
  if (card_) {
    column_->removeWidget(card_);
    // deleteLater keeps the old card alive until control is back in the event loop, so a rebuild
    // started from within it does not destroy it midway. Clearing the pointer makes card() null if
    // the build stops below.
    card_->deleteLater();
    card_ = nullptr;
  }
  // The error is tested first, so a failed reading hides the card whatever value it may still
  // carry.
  const Json* value = reading.hasError() ? nullptr : reading.valueOrNull();
  if (!value) {
    // Reset so that view() does not go on reporting the figures of a card that is gone.
    view_ = {};
    hide();
    return;
  }
  const L10n l = l10n();
  view_ = detail::serverView(*value, defaultClock().now().toLocalTime(), l);
  const QColor color = toneInk(view_.tone).color.color();
  // A waiting view still has its default tone, Good, so the grey is chosen here to keep the badge
  // from signalling a healthy server.
  card_ = newCard(l.t(QStringLiteral("srv_title")), Icon::Server,
                  view_.waiting ? QColor::fromRgba(ink::secondary) : color);
  if (view_.waiting) {
    auto* wait =
        new GlyphNotice(l.t(QStringLiteral("srv_waiting")), Icon::Clock, Ink(ink::secondary), Ink(ink::neutralSoft));
    wait->setObjectName(QStringLiteral("srvWaiting"));
    card_->setChild(wait);
  } else {
    card_->setSubtitle(l.t(QStringLiteral("srv_sub")));
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    // An old report does not replace the figures: the notice sits above them and they are still
    // shown.
    if (view_.stale) {
      auto* stale = new Notice(*view_.stale, Icon::Warning, Ink(ink::secondary), Ink(ink::neutralSoft), body);
      stale->setObjectName(QStringLiteral("srvStale"));
      col->addWidget(stale);
    }
    auto* diskRow = new QHBoxLayout;
    QLabel* disk = makeLabel(view_.disk, nullptr, body);
    disk->setFont(textFont(14, 700));
    disk->setObjectName(QStringLiteral("srvDisk"));
    QLabel* percent = makeLabel(view_.percent, nullptr, body);
    percent->setObjectName(QStringLiteral("srvPercent"));
    percent->setFont(textFont(14, 700));
    percent->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(color)));
    diskRow->addWidget(disk, 1);
    diskRow->addWidget(percent);
    col->addLayout(diskRow);
    // The bar, the percentage and the card's badge share the colour of the one tone, so they
    // cannot disagree.
    col->addWidget(new DiskBar(view_.ratio, color, body));
    QLabel* free = smallGrey(view_.freeLine, body);
    free->setObjectName(QStringLiteral("srvFree"));
    col->addWidget(free);
    QLabel* growth = smallGrey(view_.growth, body);
    growth->setObjectName(QStringLiteral("srvGrowth"));
    col->addWidget(growth);
    QLabel* services = makeLabel(l.t(QStringLiteral("srv_services")), "title", body);
    services->setFont(textFont(14, 600));
    col->addSpacing(4);
    col->addWidget(services);
    auto* pills = new QWidget(body);
    pills->setObjectName(QStringLiteral("srvPills"));
    auto* flow = new FlowLayout(pills, 6, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const detail::PillSpec& spec : view_.pills)
      flow->addWidget(new Pill(spec.text, spec.tone, spec.glyph, pills));
    col->addWidget(pills);
    card_->setChild(body);
  }
  column_->addWidget(card_);
  // Undoes the hide() of an earlier build that had no reading.
  show();
}

// ---- UsageCard --------------------------------------------------------------------------------

UsageCard::UsageCard(reactive::Container& container, QWidget* parent) : ConsumerWidget(container, parent) {
  setObjectName(QStringLiteral("usageCard"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  connect(&Language::instance(), &Language::changed, this, [this] { rebuildNow(); });
}

// Follows the same steps as ServerCard::build on the same provider, so both cards appear and
// vanish on the same conditions. There is no waiting state here: without a server report the card
// still shows, just without the backups box.
void UsageCard::build(reactive::WidgetRef& ref) {
  const auto reading = ref.watch(platformUsageProvider);
  if (card_) {
    column_->removeWidget(card_);
    card_->deleteLater();
    card_ = nullptr;
  }
  const Json* value = reading.hasError() ? nullptr : reading.valueOrNull();
  if (!value) {
    boxes_.clear();
    hide();
    return;
  }
  boxes_ = detail::usageBoxes(*value);
  card_ = newCard(t(QStringLiteral("usage_title")), Icon::Storage, shadeColor(Shade::Brand));
  auto* body = new QWidget;
  auto* flow = new FlowLayout(body, 10, 10);
  flow->setContentsMargins(0, 0, 0, 0);
  for (const detail::UsageBox& box : boxes_) {
    auto* cell = new QWidget(body);
    // The label key makes the name independent of the language, for example "usage:usage_db_l".
    cell->setObjectName(QStringLiteral("usage:") + box.labelKey);
    // One fixed width for every cell lines the boxes up in columns however long their labels or
    // figures are.
    cell->setFixedWidth(150);
    auto* col = new QVBoxLayout(cell);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    QLabel* label = makeLabel(t(box.labelKey), "secondary", cell);
    label->setFont(textFont(12.5));
    // Figures and units read left to right ("1.5GB", never "GB1.5"), at the cell's start side.
    QLabel* value = makeLabel(ltrRun(box.value), nullptr, cell);
    value->setFont(textFont(17, 700));
    // An isolated run gives the label no direction of its own: place it on the start side.
    value->setAlignment((Language::instance().direction() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) |
                        Qt::AlignAbsolute | Qt::AlignVCenter);
    col->addWidget(label);
    col->addWidget(value);
    flow->addWidget(cell);
  }
  card_->setChild(body);
  column_->addWidget(card_);
  show();
}

}  // namespace dm
