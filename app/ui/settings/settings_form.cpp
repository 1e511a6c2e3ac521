/*
 * Builds the small widgets that settings screens are put together from. A text field runs its
 * caller's check in validate() and, once a failure shows, again on each edit by the user and each
 * language change. The switch and the two segments turn a tap into a request callback and stay
 * where they are until the caller sets the new state. The paired row follows its window's width,
 * while the badge and the tappable row paint their own backgrounds.
 */
#include "ui/settings/settings_form.h"

#include "core/l10n.h"
#include "ui/widgets/common.h"
#include "ui/widgets/labels.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace dm {

// ---- FormField --------------------------------------------------------------------------------

FormField::FormField(const QString& name, const QString& labelKey, QWidget* parent)
    : QWidget(parent), labelKey_(labelKey) {
  setObjectName(name);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  label_ = makeLabel(QString(), "fieldLabel");
  label_->setObjectName(QStringLiteral("label"));
  edit_ = new QLineEdit;
  edit_->setObjectName(QStringLiteral("edit"));
  label_->setBuddy(edit_);
  error_ = makeLabel(QString(), "fieldError");
  error_->setObjectName(QStringLiteral("error"));
  error_->setWordWrap(true);
  error_->hide();
  col->addWidget(label_);
  col->addWidget(edit_);
  col->addWidget(error_);
  // A failure on show goes away, or changes, as the text is put right.
  connect(edit_, &QLineEdit::textEdited, this, [this] {
    // textEdited comes from typing, not from setText(), so a text set by code leaves a shown
    // failure standing until the next check or clearError().
    if (shown_) validate();
  });
  connect(&Language::instance(), &Language::changed, this, [this] { retranslate(); });
  retranslate();
}

QString FormField::text() const { return edit_->text(); }
void FormField::setText(const QString& text) { edit_->setText(text); }

void FormField::setLabelKey(const QString& key) {
  labelKey_ = key;
  retranslate();
}

void FormField::setHintKey(const QString& key) {
  hintKey_ = key;
  retranslate();
}

void FormField::setLeftToRight() {
  edit_->setLayoutDirection(Qt::LeftToRight);
  edit_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// The length limit and the validator hold the same bound: a max of 10 gives the pattern
// [0-9]{0,10}. The input hint only picks a keyboard, so the validator is what stops letters.
// QLineEdit does not apply it to setText().
void FormField::setDigitsOnly(int max) {
  setLeftToRight();
  edit_->setMaxLength(max);
  edit_->setInputMethodHints(Qt::ImhDigitsOnly);
  edit_->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(max)), edit_));
}

void FormField::setEditable(bool editable) { edit_->setEnabled(editable); }

// A field without a `problem` passes. The "error" property is there for the style sheet, which
// looks at it again only on a repolish.
bool FormField::validate() {
  const std::optional<QString> found = problem ? problem() : std::nullopt;
  shown_ = found.has_value();
  error_->setText(found.value_or(QString()));
  error_->setVisible(shown_);
  edit_->setProperty("error", shown_);
  repolish(edit_);
  return !shown_;
}

// Goes by shown_, because clearError() hides the label but leaves the old text in it.
QString FormField::errorText() const { return shown_ ? error_->text() : QString(); }

void FormField::clearError() {
  shown_ = false;
  error_->hide();
  edit_->setProperty("error", false);
  repolish(edit_);
}

void FormField::retranslate() {
  label_->setText(t(labelKey_));
  edit_->setPlaceholderText(hintKey_.isEmpty() ? QString() : t(hintKey_));
  // The shown text came from `problem` in the former language, so the check runs again to get it
  // in the new one.
  if (shown_) validate();
}

// ---- PairRow ----------------------------------------------------------------------------------

PairRow::PairRow(QWidget* first, QWidget* second, int breakpoint, QWidget* parent)
    : QWidget(parent), breakpoint_(breakpoint) {
  // Starts left to right to agree with sideBySide_, which starts true; adapt() returns early when
  // the two already match.
  box_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
  box_->setContentsMargins(0, 0, 0, 0);
  box_->setSpacing(12);
  box_->addWidget(first, 1, Qt::AlignTop);
  box_->addWidget(second, 1, Qt::AlignTop);
}

// The window is sure only once the row is shown, and may differ at a later show, so the filter
// moves from the old window to the new one here. The first layout choice is made here too, without
// waiting for a resize.
void PairRow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (watched_ != window()) {
    if (watched_) watched_->removeEventFilter(this);
    watched_ = window();
    watched_->installEventFilter(this);
  }
  adapt();
}

bool PairRow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watched_ && event->type() == QEvent::Resize) adapt();
  return QWidget::eventFilter(watched, event);
}

// With a breakpoint of 600, a window 600 wide puts the fields side by side and one 599 wide stacks
// them. The window is measured, not the row.
void PairRow::adapt() {
  const bool wide = window()->width() >= breakpoint_;
  if (wide == sideBySide_) return;
  sideBySide_ = wide;
  // The box follows the reading direction, so the first field stands at the start side.
  box_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

// ---- switches and segments --------------------------------------------------------------------

ControlledSwitch::ControlledSwitch(QWidget* parent) : ToggleSwitch(parent) {
  // nextCheckState() does nothing, so isChecked() is still the state before the tap: a switch that
  // is off asks for true.
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (onRequest) onRequest(!isChecked());
  });
}

SwitchRow::SwitchRow(const QString& name, const QString& title, const QString& subtitle, QWidget* leading,
                     QWidget* parent)
    : QWidget(parent) {
  setObjectName(name);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 4, 0, 4);
  row->setSpacing(12);
  if (leading) row->addWidget(leading, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  title_ = new DirectedLabel(title);
  title_->setObjectName(QStringLiteral("title"));
  title_->setFont(textFont(14, 600));
  title_->setWordWrap(true);
  subtitle_ = new DirectedLabel(subtitle);
  setRole(subtitle_, "muted");
  subtitle_->setObjectName(QStringLiteral("subtitle"));
  subtitle_->setWordWrap(true);
  // The label exists even without a subtitle, so setTexts() can bring one in later.
  subtitle_->setVisible(!subtitle.isEmpty());
  texts->addWidget(title_);
  texts->addWidget(subtitle_);
  row->addLayout(texts, 1);
  switch_ = new ControlledSwitch(this);
  switch_->setObjectName(QStringLiteral("switch"));
  row->addWidget(switch_, 0, Qt::AlignVCenter);
}

void SwitchRow::setTexts(const QString& title, const QString& subtitle) {
  title_->setFullText(title);
  subtitle_->setFullText(subtitle);
  subtitle_->setVisible(!subtitle.isEmpty());
}

QString SwitchRow::title() const { return title_->fullText(); }
// isHidden() tells whether the label itself was hidden; isVisible() would also be false while the
// window is not yet on screen.
QString SwitchRow::subtitle() const { return subtitle_->isHidden() ? QString() : subtitle_->fullText(); }

PaintedBadge::PaintedBadge(Painter paint, QWidget* parent) : QWidget(parent), paint_(std::move(paint)) {
  setFixedSize(40, 40);
}

void PaintedBadge::setPainter(Painter paint) {
  paint_ = std::move(paint);
  update();
}

void PaintedBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(shadeColor(Shade::BrandSoft));
  p.drawRoundedRect(QRectF(rect()), 12.8, 12.8);
  // Ten off each side of the 40 by 40 badge leaves the painter a 20 by 20 box.
  if (paint_) paint_(p, QRectF(rect()).adjusted(10, 10, -10, -10), shadeColor(Shade::Brand));
}

TappableRow::TappableRow(QWidget* parent) : QFrame(parent) {}

// Changes the cursor only; whether a tap does something depends on onTap.
void TappableRow::setTappable(bool on) { setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor); }

void TappableRow::mouseReleaseEvent(QMouseEvent* e) {
  QFrame::mouseReleaseEvent(e);
  // A press that is dragged off the row and let go there is not a tap. The callback comes last, so
  // nothing here touches the row after it.
  if (onTap && rect().contains(e->position().toPoint())) onTap();
}

void TappableRow::enterEvent(QEnterEvent* e) {
  QFrame::enterEvent(e);
  hover_ = true;
  update();
}

void TappableRow::leaveEvent(QEvent* e) {
  QFrame::leaveEvent(e);
  hover_ = false;
  update();
}

void TappableRow::paintEvent(QPaintEvent* e) {
  // The tint goes under what QFrame draws. The inner block ends this painter before QFrame starts
  // its own on the same widget.
  if (hover_ && onTap) {
    QPainter p(this);
    QColor c = shadeColor(Shade::BrandSoft);
    c.setAlphaF(0.6);
    p.fillRect(rect(), c);
  }
  QFrame::paintEvent(e);
}

Segmented::Segmented(const QString& name, QWidget* parent) : QWidget(parent) {
  setObjectName(name);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  first_ = makeButton(QString(), "chip");
  second_ = makeButton(QString(), "chip");
  first_->setObjectName(QStringLiteral("segment0"));
  second_->setObjectName(QStringLiteral("segment1"));
  for (QPushButton* b : {first_, second_}) {
    b->setCheckable(true);
    b->setMinimumWidth(110);
    row->addWidget(b);
  }
  row->addStretch(1);
  // A checkable button has already toggled itself when clicked arrives. With 0 selected, a tap on
  // 1 is first put back to 0, then onRequest(1) is called; a tap on 0 is only checked again.
  const auto ask = [this](int index) {
    setSelected(selected_);  // the tap does not move the selection; the saved setting does
    if (index != selected_ && onRequest) onRequest(index);
  };
  connect(first_, &QPushButton::clicked, this, [ask] { ask(0); });
  connect(second_, &QPushButton::clicked, this, [ask] { ask(1); });
  setSelected(0);
}

void Segmented::setTexts(const QString& first, const QString& second) {
  // A button's text takes a single ampersand as a shortcut mark, so names go through
  // literalAmpersands() first.
  first_->setText(literalAmpersands(first));
  second_->setText(literalAmpersands(second));
}

// setChecked() does not emit clicked, so this never leads to a request. An index other than 0 or 1
// leaves both segments unchecked.
void Segmented::setSelected(int index) {
  selected_ = index;
  first_->setChecked(index == 0);
  second_->setChecked(index == 1);
}

}  // namespace dm
