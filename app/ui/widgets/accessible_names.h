#pragma once

// Every control a person can reach with the keyboard has a name a screen reader (Narrator,
// Orca) can say, in the screens' language. Buttons with text and fields with a label that is
// their buddy are named by Qt; the window rules (window_rules.h) name the others:
// - a control without text (an icon button, a chip with an icon, a stepper) after its tool tip;
// - a field after the label over it (the "fieldLabel" or other label just before it in its
//   layout), else after its placeholder, else its tool tip.
// The names follow the tool tips and the language as they change. A name a screen gave itself
// (setAccessibleName) is left alone.

class QEvent;
class QObject;
class QString;
class QWidget;

namespace dm {

// The name a screen reader says for `w` now ("" when it has none).
QString accessibleNameOf(QWidget* w);
// Gives `w` a name when it has none (see above).
void nameIfUnnamed(QWidget* w);

namespace detail {
// The naming part of the window rules' event filter; never handles the event.
void accessibleNameRules(QObject* watched, QEvent* event);
}  // namespace detail

}  // namespace dm
