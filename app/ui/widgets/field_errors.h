#pragma once

// A field whose check failed shows it by its "error" property (a red edge, see theme.h) and a
// line of text under it, a label with the role "fieldError". The window rules (window_rules.h)
// give every form the same behaviour around it:
// - the text and the edge go as soon as the person changes the field (types into it, chooses
//   another entry), not at the next Save; a form that checks as it is typed shows its own
//   verdict again right after;
// - a press (a click, Enter, Space) after which a field has newly failed brings the first field
//   in error into view, scrolling every page or card around it, and gives it the focus, so that
//   a Save at the bottom of a long card never fails without a word near it.

class QEvent;
class QLabel;
class QObject;
class QWidget;

namespace dm {

// The text under `field`: the first "fieldError" label after the field in its layout (or in the
// layout around the field's row), before the next field; nullptr when there is none.
QLabel* fieldErrorLabel(QWidget* field);
// Takes the failure of `field` away: no red edge, its text emptied and hidden.
void clearFieldError(QWidget* field);
// Scrolls the first field of `form` in error (in tab order) into view and gives it the focus.
// False when no field is in error.
bool focusFirstError(QWidget* form);

namespace detail {
// The field part of the window rules' event filter: true when `event` was handled here.
bool fieldErrorRules(QObject* watched, QEvent* event);
}  // namespace detail

}  // namespace dm
