/*
 * Shows how the customer display would look with the given settings, in a dialog that switches
 * between three sample screens. The constructor builds the chips and the view and ends by choosing
 * the sale screen; a chip click goes through the same setPhase(), which marks the chip and hands
 * the view a fresh sample frame. The dialog holds its own copies of settings, store name and logo
 * address, so later edits on the card do not reach an open preview.
 */
#include "ui/settings/customer_display_preview.h"

#include "core/l10n.h"
#include "display/customer_display_view.h"
#include "ui/widgets/common.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace dm {

namespace detail {
// For example, a window 1000 wide gives 936, one of 300 gives 280 (not 236), and one of 1200 gives
// 1000 (not 1136).
int previewWidth(int windowWidth) { return std::clamp(windowWidth - 64, 280, 1000); }
}  // namespace detail

CustomerDisplayPreview::CustomerDisplayPreview(DisplaySettings settings, QString store, std::optional<QString> logo,
                                               QWidget* parent)
    : QDialog(parent), settings_(std::move(settings)), store_(std::move(store)), logo_(std::move(logo)) {
  setObjectName(QStringLiteral("customerDisplayPreview"));
  setWindowTitle(t(QStringLiteral("cd_preview")));
  // The dialog frees itself on closing, so whoever opens it must not use the pointer after that.
  setAttribute(Qt::WA_DeleteOnClose);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(16, 14, 16, 16);
  col->setSpacing(12);

  // The three screens to choose from, scrolling sideways when the window is narrow; close at the end.
  auto* top = new QHBoxLayout;
  auto* strip = new QScrollArea(this);
  strip->setFrameShape(QFrame::NoFrame);
  // Lets the row of chips grow to the strip's full width, so the stretch at its end keeps them
  // together at the start.
  strip->setWidgetResizable(true);
  strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* chips = new QWidget(strip);
  auto* row = new QHBoxLayout(chips);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  auto* group = new QButtonGroup(this);
  const auto chip = [&](const char* name, const char* key, DisplayPhase phase) {
    QPushButton* b = makeButton(t(QString::fromLatin1(key)), "chip");
    b->setObjectName(QString::fromLatin1(name));
    b->setCheckable(true);
    group->addButton(b);
    row->addWidget(b);
    // setPhase() checks the chips from code, which emits no clicked signal, so this cannot call
    // itself in a loop.
    connect(b, &QPushButton::clicked, this, [this, phase] { setPhase(phase); });
    return b;
  };
  idle_ = chip("previewIdle", "cd_preview_idle", DisplayPhase::idle);
  sale_ = chip("previewSale", "cd_preview_sale", DisplayPhase::cart);
  done_ = chip("previewDone", "cd_preview_done", DisplayPhase::done);
  row->addStretch(1);
  strip->setWidget(chips);
  // Measured only once the chips are in the row; before that the size hint would not include their
  // height.
  strip->setFixedHeight(chips->sizeHint().height() + 4);
  top->addWidget(strip, 1);
  auto* close = new QToolButton(this);
  close->setObjectName(QStringLiteral("close"));
  close->setIcon(makeIcon(Icon::Close, Ink(ink::text)));
  close->setIconSize(QSize(20, 20));
  close->setToolTip(t(QStringLiteral("close")));
  connect(close, &QToolButton::clicked, this, &QDialog::reject);
  top->addWidget(close);
  col->addLayout(top);

  // The picture: the display laid out as on a 1280 x 720 screen, scaled into a 16:9 box.
  const QWidget* window = parent ? parent->window() : nullptr;
  // Without a parent the width is worked out as for a window of 1000, which gives 936.
  const int w = detail::previewWidth(window ? window->width() : 1000);
  view_ = new CustomerDisplayView(this);
  view_->setDesignSize(QSize(1280, 720));
  // Integer division rounds the height down: 936 wide gives 526 high.
  view_->setFixedSize(w, w * 9 / 16);
  col->addWidget(view_, 0, Qt::AlignHCenter);
  // Must come last, since setPhase() uses all three chips and the view.
  setPhase(DisplayPhase::cart);
}

// Sets the chips itself, so a call from code keeps them in step with the picture. In the exclusive
// group, checking the new chip is what releases the old one.
void CustomerDisplayPreview::setPhase(DisplayPhase phase) {
  phase_ = phase;
  idle_->setChecked(phase == DisplayPhase::idle);
  sale_->setChecked(phase == DisplayPhase::cart);
  done_->setChecked(phase == DisplayPhase::done);
  // No product picture: the preview has none to show.
  view_->setFrame(DisplayFrame::sample(settings_, logo_, phase, store_));
}

}  // namespace dm
