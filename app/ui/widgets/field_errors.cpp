#include "ui/widgets/field_errors.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDynamicPropertyChangeEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>

#include "core/theme.h"
#include "ui/widgets/layout_place.h"

namespace dm {
namespace {

const char kError[] = "error";
const char kClearsOnChoice[] = "dmClearsOnChoice";

// Counts the fields that turned to error, so that a press can tell whether it made one.
int g_failures = 0;
bool g_checkPending = false;

bool inError(const QWidget* w) { return w && w->property(kError).toBool(); }

bool isErrorLabel(const QWidget* w) {
  return qobject_cast<const QLabel*>(w) && w->property("role").toString() == QLatin1String("fieldError");
}

bool isField(const QWidget* w) { return w && w->focusPolicy() != Qt::NoFocus && !qobject_cast<const QLabel*>(w); }

// The error label among the items of `layout` after `index`, before the next field.
QLabel* labelAfter(QLayout* layout, int index, bool& blocked) {
  for (int i = index + 1; i < layout->count(); ++i) {
    QWidget* w = layout->itemAt(i)->widget();
    if (!w) continue;
    if (isErrorLabel(w)) return static_cast<QLabel*>(w);
    // The next field, or a box holding one: its text is its own.
    if (isField(w) || w->findChild<QLineEdit*>() || w->findChild<QComboBox*>() || w->findChild<QAbstractSpinBox*>()) {
      blocked = true;
      return nullptr;
    }
  }
  return nullptr;
}

// The field that a key typed into `w` changes: `w`, or the box whose own line `w` is.
QWidget* fieldOf(QWidget* w) {
  if (inError(w)) return w;
  QWidget* up = w->parentWidget();
  if ((qobject_cast<QAbstractSpinBox*>(up) || qobject_cast<QComboBox*>(up)) && inError(up)) return up;
  return nullptr;
}

// A key that changes a field's text (typing, deleting, pasting), not one that moves about it.
bool editsText(const QKeyEvent* key) {
  if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete) return true;
  if (key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Cut) || key->matches(QKeySequence::Undo) ||
      key->matches(QKeySequence::Redo))
    return true;
  const QString text = key->text();
  return !text.isEmpty() && text.at(0).isPrint() && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}

// After a press has run its course: when a field failed on it, the first one is shown.
void checkAfterPress(QWidget* window) {
  if (g_checkPending) return;
  g_checkPending = true;
  const int before = g_failures;
  // The window may be gone by then (the press closed it): the check still ends.
  QTimer::singleShot(0, qApp, [window = QPointer<QWidget>(window), before] {
    g_checkPending = false;
    if (window && g_failures != before) focusFirstError(window);
  });
}

bool isPress(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) return qobject_cast<QAbstractButton*>(watched) != nullptr;
  if (event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<QKeyEvent*>(event)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

}  // namespace

QLabel* fieldErrorLabel(QWidget* field) {
  QWidget* parent = field ? field->parentWidget() : nullptr;
  QLayout* root = parent ? parent->layout() : nullptr;
  if (!root) return nullptr;
  const void* target = field;
  // The field's own line first, then the lines around it (a field beside its unit, a row of two).
  for (int level = 0; level < 3; ++level) {
    const std::optional<LayoutPlace> place = placeIn(root, target);
    if (!place) return nullptr;
    QLayout* holder = place->layout;
    const int index = place->index;
    bool blocked = false;
    if (QLabel* label = labelAfter(holder, index, blocked)) return label;
    if (blocked || holder == root) return nullptr;
    target = holder;
  }
  return nullptr;
}

void clearFieldError(QWidget* field) {
  if (QLabel* label = fieldErrorLabel(field)) {
    label->clear();
    label->hide();
  }
  if (inError(field)) {
    field->setProperty(kError, false);
    repolish(field);
  }
}

bool focusFirstError(QWidget* form) {
  if (!form) return false;
  QWidget* first = nullptr;
  // The focus chain runs in tab order, which is the order the person reads the form in.
  for (QWidget* w = form->nextInFocusChain(); w && w != form; w = w->nextInFocusChain()) {
    if (inError(w) && w->isVisible() && w->isEnabled() && form->isAncestorOf(w)) {
      first = w;
      break;
    }
  }
  if (!first) return false;
  first->setFocus(Qt::OtherFocusReason);
  // The field and the text under it, the field first when both do not fit.
  QLabel* message = fieldErrorLabel(first);
  for (QWidget* up = first->parentWidget(); up; up = up->parentWidget()) {
    auto* scroll = qobject_cast<QScrollArea*>(up);
    if (!scroll) continue;
    if (message && message->isVisible() && scroll->widget()->isAncestorOf(message)) scroll->ensureWidgetVisible(message, 0, 16);
    scroll->ensureWidgetVisible(first, 0, 16);
  }
  return true;
}

namespace detail {

bool fieldErrorRules(QObject* watched, QEvent* event) {
  if (!watched->isWidgetType()) return false;
  auto* w = static_cast<QWidget*>(watched);
  if (event->type() == QEvent::DynamicPropertyChange &&
      static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == kError && inError(w)) {
    ++g_failures;
    // A drop-down is changed by a choice in its list, which no key reports.
    if (auto* box = qobject_cast<QComboBox*>(w); box && !box->property(kClearsOnChoice).toBool()) {
      box->setProperty(kClearsOnChoice, true);
      QObject::connect(box, &QComboBox::activated, box, [box] { clearFieldError(box); });
    }
    return false;
  }
  if (isPress(watched, event)) checkAfterPress(w->window());
  if (event->type() == QEvent::KeyPress && editsText(static_cast<QKeyEvent*>(event)))
    if (QWidget* field = fieldOf(w)) clearFieldError(field);
  return false;
}

}  // namespace detail
}  // namespace dm
