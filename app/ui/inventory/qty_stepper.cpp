/*
 * Shows a quantity between a minus and a plus button and turns presses into reports of a wanted
 * value. A press computes the new number and hands it to report(), which passes it to the callback
 * without storing it; the display moves when the owner calls setValue, and refresh() then redraws
 * the number and sets which buttons are enabled. Typing takes a longer road: type() waits for the
 * askQuantity dialog, clamps its answer to the bounds and ends in the same report().
 */
#include "ui/inventory/qty_stepper.h"

#include "core/format.h"
#include "core/l10n.h"
#include "ui/widgets/icons.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/action_row.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace dm {

namespace stepper {
bool minusEnabled(double value, double min) { return value > min; }
// A remainder smaller than one step lands on the bound: 0.5 with min 0 gives max(0, -0.5) = 0.
// That is why minusEnabled asks for value > min and not for a full step of room.
double minus(double value, double min) { return std::max(min, value - 1); }
// Unlike minus, a full step must fit: at 4.5 with max 5 the button is off, since 5.5 would pass
// the limit, while 5 can still be typed.
bool plusEnabled(double value, std::optional<double> max) { return !max || value + 1 <= *max; }
// The upper bound is applied last, so it wins when max is below min: clamp(3, 2, 1) gives 1.
double clamp(double value, double min, std::optional<double> max) {
  const double v = std::max(min, value);
  return max ? std::min(*max, v) : v;
}
std::optional<double> typed(const QString& text, double min, std::optional<double> max) {
  const auto n = parseAmount(text);
  if (!n) return std::nullopt;
  return clamp(*n, min, max);
}
}  // namespace stepper

namespace {
QToolButton* roundButton(Icon glyph, const char* name, const QString& tip) {
  auto* b = new QToolButton;
  b->setObjectName(QString::fromLatin1(name));
  b->setToolTip(tip);
  b->setIcon(makeIcon(glyph, Ink(ink::text)));
  b->setIconSize(QSize(18, 18));
  b->setFixedSize(34, 34);
  b->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 17px; }"
                                  "QToolButton:disabled { border-color: %2; }")
                       .arg(cssColor(QColor::fromRgba(ink::line)), cssColor(QColor::fromRgba(ink::neutralSoft))));
  return b;
}
}  // namespace

QtyStepper::QtyStepper(double value, std::function<void(double)> onChanged, std::optional<double> max, double min,
                       QWidget* parent)
    : QWidget(parent), value_(value), onChanged_(std::move(onChanged)), max_(max), min_(min) {
  setObjectName(QStringLiteral("qtyStepper"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  minus_ = roundButton(Icon::Remove, "minus", t(QStringLiteral("qty_less")));
  plus_ = roundButton(Icon::Add, "plus", t(QStringLiteral("qty_more")));
  number_ = new QPushButton;
  number_->setObjectName(QStringLiteral("qty"));
  number_->setFlat(true);
  number_->setMinimumWidth(44);
  number_->setFont(textFont(15, 700));
  number_->setStyleSheet(QStringLiteral("QPushButton { border: none; min-height: 34px; padding: 0 4px; background: transparent; }"));
  row->addWidget(minus_);
  row->addWidget(number_);
  row->addWidget(plus_);
  connect(minus_, &QToolButton::clicked, this, [this] { report(stepper::minus(value_, min_)); });
  // Not clamped here: refresh() keeps this button disabled while value_ + 1 would pass max_.
  connect(plus_, &QToolButton::clicked, this, [this] { report(value_ + 1); });
  connect(number_, &QPushButton::clicked, this, [this] { type(); });
  refresh();
}

// Does not call onChanged_, so the owner can call it from inside that callback without starting a
// loop.
void QtyStepper::setValue(double value) {
  value_ = value;
  refresh();
}

void QtyStepper::setMax(std::optional<double> max) {
  max_ = max;
  refresh();
}

void QtyStepper::refresh() {
  number_->setText(fmtQty(value_));
  minus_->setEnabled(stepper::minusEnabled(value_, min_));
  plus_->setEnabled(stepper::plusEnabled(value_, max_));
}

void QtyStepper::report(double value) {
  if (onChanged_) onChanged_(value);
}

QCoro::Task<void> QtyStepper::type() {
  // The stepper may be deleted while the dialog is open, so self is tested before a member is
  // touched again.
  QPointer<QtyStepper> self(this);
  auto answer = askQuantity(this, value_);
  const std::optional<double> got = co_await std::move(answer);
  if (!self || !got) co_return;
  // The bounds are read after the answer, so a setMax made while the dialog was open counts.
  report(stepper::clamp(*got, min_, max_));
}

QCoro::Task<std::optional<double>> askQuantity(QWidget* context, double current) {
  auto* dialog = new QDialog(context ? context->window() : nullptr);
  dialog->setObjectName(QStringLiteral("qtyDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(t(QStringLiteral("rp_qty")));
  auto* col = new QVBoxLayout(dialog);
  col->setContentsMargins(22, 20, 22, 18);
  col->setSpacing(10);
  col->addWidget(makeLabel(t(QStringLiteral("rp_qty")), "fieldLabel"));
  auto* field = new QLineEdit(fmtQty(current));
  field->setObjectName(QStringLiteral("field"));
  field->setLayoutDirection(Qt::LeftToRight);
  field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  field->setFixedWidth(240);
  field->selectAll();
  col->addWidget(field);
  auto* save = makeButton(t(QStringLiteral("save")), "filled");
  save->setObjectName(QStringLiteral("save"));
  QPushButton* cancel = addActionRow(col, save);
  // Shared with the accept lambda because the dialog deletes itself and its field on close: the
  // text is copied out while the field still exists, and stays unset on cancel.
  auto text = std::make_shared<std::optional<QString>>();
  const auto accept = [dialog, field, text] {
    *text = field->text();
    dialog->accept();
  };
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(save, &QPushButton::clicked, dialog, accept);
  QObject::connect(field, &QLineEdit::returnPressed, dialog, accept);
  dialog->open();
  field->setFocus();
  DialogFinished finished(dialog);
  const int result = co_await finished;
  if (result != QDialog::Accepted || !*text) co_return std::nullopt;
  co_return parseAmount(**text);
}

}  // namespace dm
