#pragma once

// Rules every dialog of the application follows, applied by the window rules (window_rules.h)
// rather than by each dialog:
// - Enter presses the dialog's main action, never a secondary one: the button given with
//   setMainAction, else the dialog's one filled (or amber) button; with none, and for a
//   destructive ("danger") action, Enter presses nothing. Enter on a focused button presses that button; a field that acts on Enter itself
//   (a search, a scanner field, the entry of a list: its returnPressed is connected) keeps its
//   Enter to itself.
// - A modal dialog dims the window it stands over, a dialog over a dialog too.
// - A dialog grows to show its wrapped texts whole (a notice that appears after a check, a long
//   description), as far as the screen allows.
// Qt's own dialogs (files, printing, messages) keep their own buttons.

class QDialog;
class QEvent;
class QObject;
class QPushButton;
class QWidget;

namespace dm {

// Makes `button` the main action of its dialog: the one that Enter presses.
void setMainAction(QPushButton* button);
// The button Enter presses in `dialog` now (nullptr when none).
QPushButton* mainAction(const QDialog* dialog);
// The dimming laid over `window` while a modal dialog stands on it, or nullptr.
QWidget* backdropOf(const QWidget* window);

namespace detail {
// The dialog part of the window rules' event filter: true when `event` was handled here.
bool dialogRules(QObject* watched, QEvent* event);
}  // namespace detail

}  // namespace dm
