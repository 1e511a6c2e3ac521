#pragma once

// The application's drop-down. Qt's style sheet draws the chosen entry clipped at the field's
// edge and, with the field styled, no arrow at all; this one cuts a long entry with an
// ellipsis at its end (the whole entry stays in the list and shows as the tool tip) and draws the
// chevron of the icon kit where the list opens. Its list shows every entry on a whole row, as
// many as the window has room for: under the box, above it when there is no room below, and
// over it only when the window is too short for the list either way.

#include <QComboBox>

namespace dm {

class ComboBox : public QComboBox {
  Q_OBJECT
public:
  explicit ComboBox(QWidget* parent = nullptr);

  // The chosen entry as the field shows it now: whole, or cut to the field with an ellipsis.
  QString shownText() const;
  void showPopup() override;

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  QString elided(const QStyleOptionComboBox& opt) const;
  QString shownTip_;  // the tip this box set for a cut entry, empty when none
};

}  // namespace dm
