/*
 * Holds a dialog open while its write runs, and builds the widgets such dialogs are put together
 * from. One flag, busy_, drives the guard: runWrite raises it before the write and lowers it after
 * the answer, and the overrides that dismiss the dialog check it. The payment chips use a key's
 * position in the list as its button id, so key and button are found from each other. Flows that
 * nobody awaits go through detached.
 */
#include "ui/invoices/dialog_parts.h"

#include "core/l10n.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/snack.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dm {

// The dialog deletes itself on closing, so code that resumes after a wait must hold it through a
// QPointer, as runWrite does.
GuardedDialog::GuardedDialog(QWidget* context) : QDialog(context ? context->window() : nullptr) {
  setAttribute(Qt::WA_DeleteOnClose);
}

void GuardedDialog::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  emit busyChanged(busy);
}

// Only dismissal is blocked here. QDialog::accept() does not pass through reject(), so a dialog
// can still close itself with it while busy.
void GuardedDialog::reject() {
  if (!busy_) QDialog::reject();
}

void GuardedDialog::closeEvent(QCloseEvent* e) {
  if (busy_) {
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

void GuardedDialog::keyPressEvent(QKeyEvent* e) {
  if (busy_ && e->key() == Qt::Key_Escape) {
    e->accept();
    return;
  }
  QDialog::keyPressEvent(e);
}

QCoro::Task<bool> GuardedDialog::runWrite(std::function<QCoro::Task<void>()> write) {
  QPointer<GuardedDialog> self(this);
  setBusy(true);
  QCoro::Task<bool> running = runAction(this, std::move(write));
  const bool ok = co_await std::move(running);
  // The dialog can be destroyed during the wait, for instance along with its parent window.
  // Members may be touched only after this check, so setBusy(false) has to stay below it.
  if (!self) co_return false;
  setBusy(false);
  co_return ok;
}

QVBoxLayout* addScrollingColumn(QBoxLayout* outer) {
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(8, 0, 8, 0);
  column->setSpacing(10);
  // The body already has its layout when the scroll area takes it; Qt requires that order for the
  // content to show.
  scroll->setWidget(body);
  outer->addWidget(scroll, 1);
  return column;
}

QWidget* dialogTitle(Icon glyph, const ToneInk& tone, const QString& title, const QString& ltrLine) {
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("dialogTitle"));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  row->addWidget(new IconBadge(glyph, tone.color, tone.background, 40), 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* heading = makeLabel(title, "titleLarge");
  heading->setObjectName(QStringLiteral("title"));
  heading->setWordWrap(true);
  texts->addWidget(heading);
  if (!ltrLine.isEmpty()) {
    auto* line = makeLabel(ltrRun(ltrLine), "secondary");
    line->setObjectName(QStringLiteral("subtitle"));
    texts->addWidget(line);
  }
  row->addLayout(texts, 1);
  return box;
}

MethodChips::MethodChips(const QStringList& keys, const QString& chosen, std::function<QString(const QString&)> label,
                         QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)), keys_(keys) {
  // A grid of three, not a flowing row: a dialog sizes itself from fixed rows, never from a
  // height that depends on its width.
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(8);
  group_->setExclusive(true);
  // The index is both button id and grid place: with five keys, index 4 lands in row 1, column 1.
  // Auto-default is off so that Enter in the dialog does not press a chip.
  for (int i = 0; i < keys.size(); ++i) {
    auto* chip = makeButton(label(keys[i]), "chip");
    chip->setObjectName(QStringLiteral("chip_") + keys[i]);
    chip->setCheckable(true);
    chip->setChecked(keys[i] == chosen);
    chip->setIcon(makeIcon(methodIcon(keys[i]), Ink(ink::text)));
    chip->setAutoDefault(false);
    group_->addButton(chip, i);
    grid->addWidget(chip, i / 3, i % 3);
  }
  // idClicked comes from clicks alone, so choose() changes the chip without emitting
  // chosenChanged.
  connect(group_, &QButtonGroup::idClicked, this, [this](int id) { emit chosenChanged(keys_.value(id)); });
}

// With no chip checked the id is -1, and value() then gives an empty string.
QString MethodChips::chosen() const { return keys_.value(group_->checkedId()); }

// An unknown key has index -1, which no button carries, so the current choice stays.
void MethodChips::choose(const QString& key) {
  if (QAbstractButton* b = group_->button(int(keys_.indexOf(key)))) b->setChecked(true);
}

QPushButton* MethodChips::chip(const QString& key) const {
  return qobject_cast<QPushButton*>(group_->button(int(keys_.indexOf(key))));
}

DocNotice::DocNotice(Icon glyph, const QString& text, const ToneInk& tone, QWidget* parent)
    : QFrame(parent), tone_(tone) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 10, 12, 10);
  row->setSpacing(10);
  row->addWidget(new IconBadge(glyph, tone.color, Ink(Qt::transparent), 20), 0, Qt::AlignTop);
  label_ = new DirectedLabel(text);
  label_->setWordWrap(true);
  // Plain text keeps characters such as < in the message from being read as markup.
  label_->setTextFormat(Qt::PlainText);
  QPalette pal = label_->palette();
  pal.setColor(QPalette::WindowText, tone.color.color());
  label_->setPalette(pal);
  label_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(tone.color.color())));
  row->addWidget(label_, 1);
}

void DocNotice::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(tone_.background.color());
  p.drawRoundedRect(rect(), 12, 12);
}

void setAmber(QPushButton* button) { setRole(button, "warning"); }

// The task is a parameter of the lambda, not a capture: parameters live in the coroutine's frame,
// while captures would die with the temporary lambda at its first suspension.
void detached(QCoro::Task<void> task) {
  [](QCoro::Task<void> t) -> QCoro::Task<void> {
    try {
      co_await std::move(t);
    } catch (...) {
    }
  }(std::move(task));
}

}  // namespace dm
