#include "ui/widgets/accessible_names.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextEdit>

#include "ui/widgets/layout_place.h"

namespace dm {
namespace {

// Set on a control these rules named: its name is theirs to renew.
const char kOurs[] = "dmNamedByRules";

// Marks of direction and isolation are for drawing, not for reading aloud.
QString spoken(QString text) {
  text.remove(QRegularExpression(QStringLiteral("[\\x{200E}\\x{200F}\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]")));
  return text.simplified();
}

bool isField(const QWidget* w) {
  return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         qobject_cast<const QComboBox*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
         qobject_cast<const QTextEdit*>(w) || qobject_cast<const QAbstractItemView*>(w);
}

// A box's own field is named with the box.
bool partOfABox(const QWidget* w) {
  const QWidget* up = w->parentWidget();
  return qobject_cast<const QLineEdit*>(w) && (qobject_cast<const QAbstractSpinBox*>(up) || qobject_cast<const QComboBox*>(up));
}

// What Qt names `w` by without help: a button's text, a label that is the control's buddy.
bool namedByQt(const QWidget* w) {
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) return !spoken(b->text()).remove(u'&').isEmpty();
  const QWidget* parent = w->parentWidget();
  if (!parent) return false;
  for (const QLabel* l : parent->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
    if (l->buddy() == w && !spoken(l->text()).isEmpty()) return true;
  if (auto* group = qobject_cast<const QGroupBox*>(parent)) return !group->title().isEmpty();
  return false;
}

bool holdsControls(const QWidget* w) {
  for (const QWidget* c : w->findChildren<QWidget*>())
    if (c->focusPolicy() != Qt::NoFocus) return true;
  return false;
}

// The text a person reads as the caption of what follows: a label, or the first label of a block
// of texts or of a heading without controls.
QString captionIn(QLayoutItem* item) {
  if (QWidget* w = item->widget()) {
    if (auto* label = qobject_cast<const QLabel*>(w))
      return label->property("role").toString() == QLatin1String("fieldError") ? QString() : spoken(label->text());
    if (holdsControls(w)) return QString();
    for (const QLabel* l : w->findChildren<QLabel*>())
      if (!spoken(l->text()).isEmpty()) return spoken(l->text());
    return QString();
  }
  if (QLayout* inner = item->layout())
    for (int i = 0; i < inner->count(); ++i)
      if (const QString text = captionIn(inner->itemAt(i)); !text.isEmpty()) return text;
  return QString();
}

// The caption over `target` in the layout of `parent`: the nearest one before it, in its own
// line or in the lines around it, with no other control in between.
QString captionBefore(QWidget* parent, const QWidget* self) {
  QLayout* root = parent ? parent->layout() : nullptr;
  const void* target = self;
  if (!root) return QString();
  for (int level = 0; level < 3; ++level) {
    const std::optional<LayoutPlace> place = placeIn(root, target);
    if (!place) return QString();
    QLayout* holder = place->layout;
    const int index = place->index;
    for (int i = index - 1; i >= 0; --i) {
      QLayoutItem* item = holder->itemAt(i);
      if (const QString text = captionIn(item); !text.isEmpty()) return text;
      QWidget* w = item->widget();
      // Controls of the same kind in a row share the caption before them (swatches, chips).
      auto* same = qobject_cast<const QAbstractButton*>(w);
      if (same && same->isCheckable() && target == self && w->metaObject() == self->metaObject()) continue;
      if (w && (w->focusPolicy() != Qt::NoFocus || holdsControls(w))) return QString();
    }
    if (holder == root) return QString();
    target = holder;
  }
  return QString();
}

// The heading of the part a list or a field stands in: the caption before the boxes around it.
QString headingAbove(QWidget* w) {
  for (QWidget* box = w->parentWidget(); box && !box->isWindow(); box = box->parentWidget())
    if (const QString text = captionBefore(box->parentWidget(), box); !text.isEmpty()) return text;
  return QString();
}

// The heading of the page or dialog `w` stands in: the window's title, else its first heading.
QString windowHeading(const QWidget* w) {
  const QWidget* window = w->window();
  if (const QString title = spoken(window->windowTitle()); !title.isEmpty()) return title;
  const QList<QLabel*> labels = window->findChildren<QLabel*>();
  for (const QLabel* l : labels) {
    const QString role = l->property("role").toString();
    if ((role == QLatin1String("heading") || role.startsWith(QLatin1String("title"))) && l->isVisibleTo(window))
      if (const QString text = spoken(l->text()); !text.isEmpty()) return text;
  }
  // A dialog whose title is drawn in its own type: its first text.
  for (const QLabel* l : labels)
    if (l->isVisibleTo(window))
      if (const QString text = spoken(l->text()); !text.isEmpty()) return text;
  return QString();
}

QString nameFor(QWidget* w) {
  if (!isField(w)) {
    if (const QString tip = spoken(w->toolTip()); !tip.isEmpty()) return tip;
    // A button drawn from labels of its own (a section's fold header).
    for (const QLabel* l : w->findChildren<QLabel*>())
      if (const QString text = spoken(l->text()); !text.isEmpty()) return text;
    // A switch, a box to tick, a swatch: the caption it stands by. A button that does something
    // has no caption to borrow; it needs its own tool tip.
    auto* b = qobject_cast<QAbstractButton*>(w);
    return !b || b->isCheckable() ? captionBefore(w->parentWidget(), w) : QString();
  }
  if (const QString caption = captionBefore(w->parentWidget(), w); !caption.isEmpty()) return caption;
  if (auto* line = qobject_cast<QLineEdit*>(w); line && !line->placeholderText().isEmpty())
    return spoken(line->placeholderText());
  if (auto* text = qobject_cast<QPlainTextEdit*>(w); text && !text->placeholderText().isEmpty())
    return spoken(text->placeholderText());
  if (!w->toolTip().isEmpty()) return spoken(w->toolTip());
  if (const QString heading = headingAbove(w); !heading.isEmpty()) return heading;
  return qobject_cast<QAbstractItemView*>(w) ? windowHeading(w) : QString();
}

}  // namespace

QString accessibleNameOf(QWidget* w) {
  QAccessibleInterface* i = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
  return i ? spoken(i->text(QAccessible::Name)) : QString();
}

void nameIfUnnamed(QWidget* w) {
  if (!w || w->isWindow() || w->focusPolicy() == Qt::NoFocus || partOfABox(w)) return;
  const bool ours = w->property(kOurs).toBool();
  if (!ours && !w->accessibleName().isEmpty()) return;  // the screen named it
  // A name of ours gives way to a text or label the control has since been given.
  const QString name = namedByQt(w) ? QString() : nameFor(w);
  if (name == w->accessibleName()) return;
  w->setAccessibleName(name);
  w->setProperty(kOurs, !name.isEmpty());
}

namespace detail {

void accessibleNameRules(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Polish:
    case QEvent::ToolTipChange:
    case QEvent::LanguageChange:
    case QEvent::Show:
      if (watched->isWidgetType()) nameIfUnnamed(static_cast<QWidget*>(watched));
      break;
    default:
      break;
  }
}

}  // namespace detail
}  // namespace dm
