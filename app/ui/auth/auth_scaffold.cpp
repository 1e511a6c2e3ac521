/*
 * Lays out the signed-out pages and switches them between a narrow and a wide arrangement. A page
 * calls startAuthColumn() for a column that already has its header, fills the returned layout,
 * then passes the column to fillWithScaffold(), which wraps it in an AuthScaffold covering the
 * page. The scaffold sets the column in a scroll area beside the panel built by makeHero(). Resize
 * and show events both lead to adapt(), which picks the margins and shows or hides that panel.
 */
#include "ui/auth/auth_scaffold.h"

#include "core/theme.h"
#include "ui/auth/auth_form.h"
#include "ui/auth/auth_header.h"
#include "ui/widgets/brand_mark.h"
#include "ui/widgets/common.h"
#include "ui/widgets/emerald_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dm {
namespace {

// The short accent rule under the hero's title.
class AccentBar : public QWidget {
public:
  explicit AccentBar(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(56, 3); }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(shadeColor(Shade::Accent));
    // The radius is half the height of 3, so both ends come out fully round.
    p.drawRoundedRect(QRectF(rect()), 1.5, 1.5);
  }
};

// The decorative brand panel: the mark, the promise and three lines about the product.
QWidget* makeHero(QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("auth_hero"));
  auto* outer = new QVBoxLayout(box);
  outer->setContentsMargins(16, 16, 16, 16);
  auto* panel = new EmeraldPanel(box);
  panel->setRadius(28);
  panel->setPadding(QMargins(48, 40, 48, 40));
  outer->addWidget(panel);

  auto* texts = new LiveTexts(box);
  auto* col = panel->contentLayout();
  col->setSpacing(0);
  // This stretch and the equal one after the rows centre the block vertically in the panel.
  col->addStretch(1);
  col->addWidget(new BrandMark(56), 0, Qt::AlignLeading);
  col->addSpacing(28);
  auto* title = makeLabel(QString(), "onBrand");
  title->setObjectName(QStringLiteral("hero_title"));
  title->setWordWrap(true);
  // Own declarations: a style-sheet role would otherwise reset a font given with setFont.
  title->setStyleSheet(QStringLiteral("font-family: \"%1\"; font-size: 30px; font-weight: 700;")
                           .arg(QLatin1String(kHeadingFontFamily)));
  texts->text(title, QStringLiteral("hero_title"));
  col->addWidget(title);
  col->addSpacing(18);
  col->addWidget(new AccentBar, 0, Qt::AlignLeading);
  col->addSpacing(28);
  const std::pair<Icon, const char*> lines[] = {
      {Icon::WifiOff, "hero_1"}, {Icon::Verified, "hero_2"}, {Icon::Devices, "hero_3"}};
  for (const auto& [icon, key] : lines) {
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    row->addWidget(new IconBadge(icon, Ink(Shade::AccentLight), Ink(0x1FFFFFFFu), 38));
    auto* label = makeLabel(QString(), "onBrand");
    label->setObjectName(QString::fromLatin1(key));
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 500;"));
    texts->text(label, QString::fromLatin1(key));
    row->addWidget(label, 1);
    col->addLayout(row);
    col->addSpacing(16);
  }
  col->addStretch(1);
  return box;
}

}  // namespace

AuthScaffold::AuthScaffold(QWidget* child, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("AuthScaffold"));
  setProperty("role", QStringLiteral("page"));
  setAttribute(Qt::WA_StyledBackground);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("auth_scroll"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Ignored leaves the width hint out of the split, so the equal stretch of 1 here and on the hero
  // box gives both the same width, whatever their content asks for.
  scroll_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
  auto* canvas = new QWidget;
  canvas_ = new QVBoxLayout(canvas);
  canvas_->setSpacing(0);
  canvas_->addStretch(1);
  columnRow_ = new QHBoxLayout;
  columnRow_->setSpacing(0);
  // setChild() inserts the column at index 1, between these two stretches, so both must be in the
  // row before it runs.
  columnRow_->addStretch(1);
  columnRow_->addStretch(1);
  canvas_->addLayout(columnRow_);
  canvas_->addStretch(1);
  scroll_->setWidget(canvas);
  row->addWidget(scroll_, 1);

  heroBox_ = makeHero(this);
  heroBox_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
  row->addWidget(heroBox_, 1);

  setChild(child);
  adapt();
}

void AuthScaffold::setChild(QWidget* child) {
  if (child_) {
    columnRow_->removeWidget(child_);
    // Deletion waits for the event loop, so the old column is also hidden to leave the view at
    // once.
    child_->deleteLater();
    child_->hide();
  }
  child_ = child;
  if (!child_) return;
  // In a window 1200 wide, half is 600; two margins of 32 leave 536, so without a scroll bar the
  // column stops at 400 and the stretches share 136. In a window 400 wide, 360 is left and nearly
  // all of it goes to the column.
  child_->setMaximumWidth(kColumnWidth);
  child_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Between the two stretches: as wide as it may be, centred in what is left.
  columnRow_->insertWidget(1, child_, 1000);
  child_->show();
}

void AuthScaffold::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  adapt();
}

void AuthScaffold::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  adapt();
}

void AuthScaffold::adapt() {
  const QWidget* win = window();
  const int w = win && win != this ? win->width() : width();
  const bool wide = w >= kWideWidth;
  // On the first pass in a narrow window wide equals the initial wide_, so without adapted_ the
  // margins would stay unset and the hero visible. Later calls do work only when the width crosses
  // the limit: 899 is narrow, 900 is wide.
  if (adapted_ && wide == wide_) return;
  adapted_ = true;
  wide_ = wide;
  const int margin = wide ? 32 : 20;
  canvas_->setContentsMargins(margin, margin, margin, margin);
  heroBox_->setVisible(wide);
}

QVBoxLayout* startAuthColumn(reactive::Container& container, QWidget*& column) {
  // The column starts without a parent; the scaffold's layout adopts it in fillWithScaffold().
  column = new QWidget;
  auto* col = new QVBoxLayout(column);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(new AuthHeader(container, column));
  col->addSpacing(32);
  return col;
}

AuthScaffold* fillWithScaffold(QWidget* page, QWidget* column) {
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scaffold = new AuthScaffold(column, page);
  outer->addWidget(scaffold);
  return scaffold;
}

}  // namespace dm
