#pragma once

// The last row of a dialog that asks before it acts: "cancel" and the confirming button at the
// row's end; the confirming button is the dialog's main action, the one Enter presses, unless
// it is destructive ("danger").
//
//   auto* save = makeButton(t("save"), "filled");
//   QPushButton* cancel = addActionRow(column, save);
//   connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);

class QBoxLayout;
class QPushButton;

namespace dm {

// Adds the row to `into`: "cancel" (object name "cancel"), then `confirm`. Answers the cancel
// button; what its press does is the caller's to connect.
QPushButton* addActionRow(QBoxLayout* into, QPushButton* confirm);

}  // namespace dm
