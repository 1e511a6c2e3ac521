/*
 * Implements the small widgets the shell is put together from: store mark, navigation tiles,
 * account button, store chooser and the painted bar grounds. The tiles take their selected state
 * in the constructor and do not change it here, so a new selection means new tiles. Colours read
 * in a paint event follow the palette at the next repaint, while those written into a style sheet
 * stay as they were when the widget was built. The store mark alone does work over time: it shows
 * initials until a logo has arrived and been decoded.
 */
#include "ui/shell/shell_parts.h"

#include "core/theme.h"
#include "ui/widgets/common.h"
#include "ui/widgets/icons.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QAbstractItemView>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

namespace dm::shell {

QLabel* panelLabel(const QString& text, const QColor& color, const QFont& font) {
  auto* l = makeLabel(text);
  l->setFont(font);
  // The colour is fixed in the style sheet at this point, and name() gives it without its alpha.
  l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
  return l;
}

// ---- StoreMark ----------------------------------------------------------------------------

StoreMark::StoreMark(const QString& name, int size, QWidget* parent)
    : QWidget(parent), initials_(Initials::initialsOf(name)), size_(size) {
  setFixedSize(size, size);
  setObjectName(QStringLiteral("storeMark"));
}

// Returns at once; the picture arrives later through the finished signal. Any failure leaves the
// initials in place and is not reported.
void StoreMark::loadLogo(const QUrl& url) {
  // As a child of the mark, the manager goes when the mark is destroyed and takes its reply along,
  // so a late answer cannot reach a dead widget.
  auto* net = new QNetworkAccessManager(this);
  QNetworkRequest request(url);
  request.setTransferTimeout(kLogoTimeoutMs);
  // A redirect is not followed: its 3xx status reaches the finished handler, which accepts only
  // 200 to 299.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  // One picture, fetched once: no connection is kept open for later.
  request.setRawHeader("Connection", "close");
  QNetworkReply* reply = net->get(request);
  connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
    // The total is -1 when the server does not state a length, so the bytes received are checked
    // as well. abort() makes the reply finish with an error, and the handler below then drops it.
    if (received > kMaxLogoBytes || total > kMaxLogoBytes) reply->abort();
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply] {
    reply->deleteLater();
    // Without an HTTP status this is 0, which the range check refuses.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) return;
    // Reading one byte past the limit is enough to tell a body that is too large from one that
    // just fits, without taking in the rest.
    const QByteArray bytes = reply->read(kMaxLogoBytes + 1);
    QImage image;
    if (bytes.size() <= kMaxLogoBytes && image.loadFromData(bytes)) {
      logo_ = image;
      update();
    }
  });
}

void StoreMark::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setPen(Qt::NoPen);
  const double radius = 0.32 * size_;
  if (!logo_.isNull()) {
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()), radius, radius);
    const QRectF inner = QRectF(rect()).adjusted(4, 4, -4, -4);
    // The logo is scaled to fit, up or down, and centred. In a mark of size 40 the inner box is 32
    // x 32 at (4, 4); a 200 x 100 logo becomes 32 x 16 and is drawn at (4, 12).
    const QSizeF fitted = QSizeF(logo_.size()).scaled(inner.size(), Qt::KeepAspectRatio);
    const QRectF target(inner.center().x() - fitted.width() / 2, inner.center().y() - fitted.height() / 2,
                        fitted.width(), fitted.height());
    p.drawImage(target, logo_);
    return;
  }
  p.setBrush(shadeColor(Shade::AccentLight));
  p.drawRoundedRect(QRectF(rect()), radius, radius);
  p.setPen(shadeColor(Shade::Brand));
  p.setFont(textFont(0.36 * size_, 700));
  p.drawText(rect(), Qt::AlignCenter, initials_);
}

// ---- NavTile ------------------------------------------------------------------------------

NavTile::NavTile(const NavItem& item, bool selected, bool rail, const L10n& tr, QWidget* parent)
    : QAbstractButton(parent), route_(item.route), selected_(selected), rail_(rail) {
  setObjectName(QStringLiteral("nav:") + item.route);
  setCursor(Qt::PointingHandCursor);
  // The selection is kept in `selected_`, so a click must not toggle the button's own checked
  // state.
  setCheckable(false);
  const QString label = tr.t(item.label);
  setAccessibleName(label);
  auto* row = new QHBoxLayout(this);
  const int iconSize = rail ? 38 : 34;
  auto* badge = new IconBadge(item.icon, selected ? Ink(Shade::Brand) : Ink(Shade::OnDark),
                             selected ? Ink(Shade::Accent) : Ink(QColor(255, 255, 255, 18)), iconSize);
  // Lets the mouse pass through to the button, so the whole tile acts as one target.
  badge->setAttribute(Qt::WA_TransparentForMouseEvents);
  if (rail) {
    // The rail shows no text, so the tooltip carries the label.
    setToolTip(label);
    row->setContentsMargins(6, 6, 6, 6);
    row->addWidget(badge, 0, Qt::AlignCenter);
    setFixedSize(56, 52);
  } else {
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(12);
    row->addWidget(badge);
    auto* text = panelLabel(label, selected ? QColor::fromRgba(kOnPrimary) : shadeColor(Shade::OnDark),
                            textFont(14, selected ? 700 : 500));
    text->setObjectName(QStringLiteral("label"));
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(text, 1);
    setFixedHeight(48);
  }
}

// The base class is not called, so these grounds are all the button draws of itself; the badge and
// label are child widgets on top. A selected tile shows no hover ground.
void NavTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  if (selected_) {
    QColor fill = shadeColor(Shade::Accent);
    fill.setAlpha(46);  // 18 %
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 14, 14);
  } else if (underMouse()) {
    p.setBrush(QColor(255, 255, 255, 10));
    p.drawRoundedRect(QRectF(rect()), 14, 14);
  }
}

void NavTile::enterEvent(QEnterEvent* e) {
  QAbstractButton::enterEvent(e);
  // The hover ground depends on underMouse() at paint time, so entering and leaving must each ask
  // for a repaint.
  update();
}

void NavTile::leaveEvent(QEvent* e) {
  QAbstractButton::leaveEvent(e);
  update();
}

// ---- BottomTile ---------------------------------------------------------------------------

namespace {

constexpr int kTextTop = 38;  // under the glyph's pill
constexpr int kSidePad = 3;

// `text` broken into at most two lines of `width`, the second cut with an ellipsis when needed.
QStringList twoLines(const QString& text, const QFont& font, int width) {
  QTextLayout layout(text, font);
  QTextOption option;
  // Breaks fall between words only, so a single word wider than `width` stays whole on the first
  // line and is shortened at the end of the function.
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  QStringList out;
  QTextLine first = layout.createLine();
  if (first.isValid()) {
    first.setLineWidth(width);
    out << text.mid(first.textStart(), first.textLength()).trimmed();
    // Everything after the first break goes into the second line, where eliding cuts it; no third
    // line is made.
    const QString rest = text.mid(first.textStart() + first.textLength()).trimmed();
    if (!rest.isEmpty()) out << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
  }
  layout.endLayout();
  if (!out.isEmpty()) out.front() = QFontMetrics(font).elidedText(out.front(), Qt::ElideRight, width);
  return out;
}

}  // namespace

BottomTile::BottomTile(const NavItem& item, const QString& label, bool selected, QWidget* parent)
    : QAbstractButton(parent), glyph_(item.icon), selected_(selected) {
  setObjectName(QStringLiteral("bottom:") + item.route);
  setText(label);
  setAccessibleName(label);
  setToolTip(label);
  setCursor(Qt::PointingHandCursor);
  setMinimumWidth(0);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QFont BottomTile::labelFont(bool twoLines) const { return textFont(twoLines ? 11 : 12, selected_ ? 700 : 500); }

QStringList BottomTile::shownLines() const {
  // The lower bound of 1 keeps the width positive while the tile is narrower than its two
  // paddings. A tile 76 wide leaves 70 for the text.
  const int w = std::max(1, width() - 2 * kSidePad);
  // The full label on one line in the larger font is preferred; only when it is too wide is it
  // wrapped in the smaller one.
  if (QFontMetrics(labelFont(false)).horizontalAdvance(text()) <= w) return {text()};
  return twoLines(text(), labelFont(true), w);
}

void BottomTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink = selected_ ? shadeColor(Shade::Brand) : QColor::fromRgba(ink::secondary);
  // The pill is 56 x 28 and spans y 6 to 34, just above kTextTop. The 22-unit glyph shares its
  // centre at y 20.
  const QRectF pill(width() / 2.0 - 28, 6, 56, 28);
  if (selected_) {
    p.setPen(Qt::NoPen);
    p.setBrush(shadeColor(Shade::BrandSoft));
    p.drawRoundedRect(pill, 14, 14);
  }
  paintIcon(p, QRectF(pill.center().x() - 11, pill.center().y() - 11, 22, 22), glyph_, ink);
  p.setPen(ink);
  const QStringList lines = shownLines();
  const bool two = lines.size() > 1;
  p.setFont(labelFont(two));
  // Two lines sit closer than the font's own spacing, so both fit under the glyph.
  const int step = two ? 13 : 0;
  // Two lines start at y 34 and 47, a single one at 40.
  const int top = two ? kTextTop - 4 : kTextTop + 2;
  for (int i = 0; i < lines.size(); ++i)
    p.drawText(QRect(kSidePad, top + i * step, width() - 2 * kSidePad, 18), Qt::AlignHCenter | Qt::AlignTop,
               lines[i]);
}

// ---- AccountButton ------------------------------------------------------------------------

AccountButton::AccountButton(const QString& name, int size, QWidget* parent)
    : QToolButton(parent), initials_(Initials::initialsOf(name)), size_(size) {
  setObjectName(QStringLiteral("accountMenu"));
  // The extra 4 leave a margin of 2 on each side of the initials' box, and the spinner covers the
  // whole button, margin included.
  setFixedSize(size + 4, size + 4);
  setPopupMode(QToolButton::InstantPopup);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(name);
  spinner_ = new Spinner(size + 4, this, Ink(Shade::Accent));
  spinner_->setObjectName(QStringLiteral("accountBusy"));
  spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
  spinner_->move(0, 0);
  // An explicit hide is needed because Qt would otherwise show the child together with its parent.
  spinner_->hide();
}

void AccountButton::setBusy(bool busy) { spinner_->setVisible(busy); }

// isHidden() looks at the spinner's own flag, while isVisible() would also be false whenever the
// window is not shown, even during a switch.
bool AccountButton::busy() const { return !spinner_->isHidden(); }

// Replaces the tool button's own painting entirely, so no frame or menu arrow appears.
void AccountButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const QRectF box(2, 2, size_, size_);
  p.setBrush(shadeColor(Shade::AccentLight));
  p.drawRoundedRect(box, 0.32 * size_, 0.32 * size_);
  p.setPen(shadeColor(Shade::Brand));
  p.setFont(textFont(0.36 * size_, 700));
  p.drawText(box, Qt::AlignCenter, initials_);
}

// ---- StoreChooser -------------------------------------------------------------------------

StoreChooser::StoreChooser(QWidget* parent) : ComboBox(parent) {
  // The size hint comes from the minimum length of 8 characters set below, not from the longest
  // store name, so a long name does not widen the chooser.
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMinimumContentsLength(8);
  setCursor(Qt::PointingHandCursor);
  // The chooser is built anew when the palette changes: its colours are read here.
  view()->setStyleSheet(QStringLiteral("QAbstractItemView::item { padding: 9px 10px; border-radius: 8px; }"
                                       "QAbstractItemView::item:selected, QAbstractItemView::item:hover"
                                       " { background: %1; color: %2; }")
                            .arg(cssColor(shadeColor(Shade::BrandSoft)), cssColor(QColor::fromRgba(ink::text))));
}

void StoreChooser::addStore(const QString& name, const QString& tenantId) {
  // The name is cut to 180 pixels for display and kept whole in the tooltip. The store id travels
  // as the item's user data.
  addItem(fontMetrics().elidedText(name, Qt::ElideRight, 180), tenantId);
  setItemData(count() - 1, name, Qt::ToolTipRole);
}

// ---- Grounds ------------------------------------------------------------------------------

void BrandBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), shadeColor(Shade::Brand));
}

void BottomBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor::fromRgba(ink::surface));
  // Drawn after the ground, which would otherwise cover this one-pixel line at the top edge.
  p.fillRect(QRect(0, 0, width(), 1), QColor::fromRgba(ink::line));
}

}  // namespace dm::shell
