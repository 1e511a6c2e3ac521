/*
 * Lets the user pick one reason code and type a note to go with it. The buttons' ids in the group
 * are the indexes in codes_, which is how a click finds its code and a code finds its chip. A
 * click and setReason() both end in applyReason(), which fits the chip, the label and the length
 * limit to the code, but only a click emits reasonChosen.
 */
#include "ui/invoices/note_reason_picker.h"

#include "core/l10n.h"
#include "ui/invoices/invoice_rules.h"
#include "ui/widgets/common.h"
#include "ui/widgets/flow_layout.h"

#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace dm {

NoteReasonPicker::NoteReasonPicker(const QString& noteKind, const QString& reason, QWidget* parent)
    : QWidget(parent), codes_(reasonCodes(noteKind)), reason_(reason), group_(new QButtonGroup(this)) {
  setObjectName(QStringLiteral("reasonPicker"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  column->addWidget(makeLabel(t(QStringLiteral("note_reason")), "fieldLabel"));
  auto* chips = new QWidget;
  auto* flow = new FlowLayout(chips, 8, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  for (int i = 0; i < codes_.size(); ++i) {
    auto* chip = makeButton(t(QStringLiteral("reason_") + codes_[i]), "chip");
    chip->setObjectName(QStringLiteral("reason_") + codes_[i]);
    chip->setCheckable(true);
    // Otherwise Enter in the note field of a dialog could press a chip.
    chip->setAutoDefault(false);
    group_->addButton(chip, i);
    flow->addWidget(chip);
  }
  column->addWidget(chips);
  noteLabel_ = makeLabel(QString(), "fieldLabel");
  column->addWidget(noteLabel_);
  note_ = new QLineEdit;
  note_->setObjectName(QStringLiteral("reasonNote"));
  noteLabel_->setBuddy(note_);
  column->addWidget(note_);
  connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
    setReason(codes_.value(id));
    emit reasonChosen(reason_);
  });
  connect(note_, &QLineEdit::textChanged, this, [this] { emit noteChanged(); });
  applyReason();
}

void NoteReasonPicker::setReason(const QString& reason) {
  reason_ = reason;
  applyReason();
}

QString NoteReasonPicker::note() const { return note_->text(); }

// Null for a code that isn't in codes_: indexOf() then gives -1, an id no chip has.
QPushButton* NoteReasonPicker::chip(const QString& code) const {
  return qobject_cast<QPushButton*>(group_->button(int(codes_.indexOf(code))));
}

void NoteReasonPicker::setEnabledWhileIdle(bool enabled) {
  for (QAbstractButton* b : group_->buttons()) b->setEnabled(enabled);
  note_->setEnabled(enabled);
}

void NoteReasonPicker::applyReason() {
  // An unknown reason finds no button and leaves the chips as they are; the label and the limit
  // still follow it.
  if (QAbstractButton* b = group_->button(int(codes_.indexOf(reason_)))) b->setChecked(true);
  const bool other = reason_ == u"other";
  noteLabel_->setText(t(other ? QStringLiteral("reason_other_label") : QStringLiteral("reason_note_label")));
  // A text over the new limit is cut at once, so leaving "other" for a code with a smaller limit
  // can shorten the note.
  note_->setMaxLength(noteMaxLength(reason_));
}

}  // namespace dm
