#pragma once

// Rules every window of the application follows, applied once to the whole application at start
// (beside the theme) rather than by each screen:
// - pop-ups (menus, drop-down lists, tool tips) open inside the window they belong to (a
//   dialog's also over the window it stands on): a menu that would run past the window's bottom
//   opens above the button that opened it, and any pop-up is moved back inside the window's edges;
// - a closed drop-down or a number box takes the mouse wheel only while it has the focus; the
//   wheel over any other goes on to the page, which scrolls;
// - a calendar keeps the Saudi week: Sunday first, Friday and Saturday the weekend;
// - a text field starts on the side where the screen's lines start, also while it is empty and
//   whatever script is typed into it: Qt aligns a field by its text, so an empty Arabic field
//   put its cursor on the left. Fields a page aligned otherwise (centred, or to a fixed side)
//   keep their alignment;
// - dialogs: Enter presses the main action, a modal dialog dims what stands behind it
//   (dialog_rules.h);
// - forms: a field's error goes when the field is changed, and a press that fails a field shows
//   the first field in error (field_errors.h);
// - every control the keyboard reaches has a name a screen reader can say (accessible_names.h).

#include <QRect>

class QLineEdit;
class QWidget;

namespace dm {

// Installs the rules on the application (once; later calls do nothing).
void installWindowRules();

// The rules by hand, for one widget.
void keepInsideWindow(QWidget* popup);
// Where the pop-ups of `window` may stand, in screen coordinates.
QRect popupArea(const QWidget* window);
void alignToScreenStart(QLineEdit* field);

}  // namespace dm
