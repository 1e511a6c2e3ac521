#include "ui/widgets/dialog_rules.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>

#include <cstring>

#include "core/theme.h"

namespace dm {
namespace {

const char kMainAction[] = "dmMainAction";
const char kBackdropName[] = "dmBackdrop";
const char kGrowPending[] = "dmGrowPending";
constexpr QRgb kDim = 0x4410251D;  // the text colour at about a quarter

// Qt's own dialogs (files, printing, messages) arrange their buttons themselves.
bool ownDialog(const QDialog* d) {
  const char* name = d->metaObject()->className();
  return name[0] != 'Q' || std::strcmp(name, "QDialog") == 0;
}

QDialog* dialogOf(QWidget* w) { return w ? qobject_cast<QDialog*>(w->window()) : nullptr; }

// Roles of the theme that mark a dialog's main action. A destructive ("danger") one is pressed
// only by hand: a scanner's Enter in a reason field must not end a purchase or refund a sale.
bool mainRole(const QPushButton* b) {
  const QString role = b->property("role").toString();
  return role == QLatin1String("filled") || role == QLatin1String("warning");
}

QPushButton* chooseMainAction(QDialog* dialog) {
  QPushButton* marked = nullptr;
  QPushButton* byRole = nullptr;
  int roles = 0;
  for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
    if (dialogOf(b) != dialog) continue;  // a button of a dialog inside this one
    if (b->property(kMainAction).toBool() && !b->isHidden()) marked = b;
    if (b->isDefault() && !marked) marked = b;
    if (mainRole(b) && !b->isCheckable() && !b->isHidden()) {
      byRole = b;
      ++roles;
    }
  }
  return marked ? marked : roles == 1 ? byRole : nullptr;
}

// Only the main action is pressed by Enter from a field; Qt would otherwise make the first
// button in the tab order the default (a photo picker, a "clear").
void settleButtons(QDialog* dialog) {
  QPushButton* main = chooseMainAction(dialog);
  for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
    if (dialogOf(b) != dialog) continue;
    if (b == main) continue;
    b->setDefault(false);
    b->setAutoDefault(false);
  }
  if (main) main->setDefault(true);
}

// A widget that does something with Enter itself: a field or a list whose Enter signal someone
// listens to. Its Enter goes no further.
struct SignalPeek : QObject {
  static int listeners(const QObject* o, const char* signal) {
    static constexpr auto receivers = &SignalPeek::receivers;
    return (o->*receivers)(signal);
  }
};

bool ownsEnter(QWidget* w) {
  for (; w; w = w->parentWidget()) {
    if (auto* field = qobject_cast<QLineEdit*>(w)) {
      if (SignalPeek::listeners(field, SIGNAL(returnPressed())) > 0) return true;
      continue;  // a spin box's or a drop-down's own field: ask the box around it
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(w))
      return SignalPeek::listeners(view, SIGNAL(activated(QModelIndex))) > 0;
    if (qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w)) return false;
    if (w->isWindow()) return false;
  }
  return false;
}

bool isEnter(const QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<const QKeyEvent*>(event);
  const auto mods = key->modifiers() & ~Qt::KeypadModifier;
  return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier;
}

// The Enter on its way up from a field that acts on it itself, to be stopped at the dialog. Qt
// hands one key event from the widget that got it up to the dialog; the widget is seen first.
const QEvent* g_ownedEnter = nullptr;

bool takesKeys(const QWidget* w) {
  return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
         qobject_cast<const QAbstractButton*>(w) || w->testAttribute(Qt::WA_InputMethodEnabled);
}

// Enter given to a widget of a dialog: a focused button is pressed (also one that is not a
// default candidate), a field that acts on Enter itself is noted so that its Enter stops short of
// the dialog's main action.
bool enterAtWidget(QWidget* w, QEvent* event) {
  if (!takesKeys(w)) return false;
  if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    g_ownedEnter = nullptr;
    auto* push = qobject_cast<QPushButton*>(button);
    if (push && (push->autoDefault() || push->isDefault())) return false;  // it presses itself
    if (button->isEnabled()) button->click();
    event->accept();
    return true;
  }
  g_ownedEnter = ownsEnter(w) ? event : nullptr;
  return false;
}

// Enter that reached the dialog: stopped when a field took it, else Qt presses the main action.
bool enterAtDialog(const QEvent* event) {
  const bool owned = event == g_ownedEnter;
  g_ownedEnter = nullptr;
  return owned;
}

// The dimming over a window that a modal dialog stands on; it goes with the dialog.
class Backdrop : public QWidget {
public:
  Backdrop(QWidget* window, QDialog* dialog) : QWidget(window), dialog_(dialog) {
    setObjectName(QLatin1String(kBackdropName));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    window->installEventFilter(this);
    connect(dialog, &QObject::destroyed, this, &QObject::deleteLater);
    setGeometry(window->rect());
    show();
    raise();
  }
  QDialog* dialog() const { return dialog_; }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(kDim));
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return false;
  }

private:
  QPointer<QDialog> dialog_;
};

Backdrop* backdropFor(const QWidget* window, const QDialog* dialog) {
  for (auto* b : window->findChildren<Backdrop*>(QLatin1String(kBackdropName), Qt::FindDirectChildrenOnly))
    if (!dialog || b->dialog() == dialog) return b;
  return nullptr;
}

void dim(QDialog* dialog) {
  if (!dialog->isModal() && dialog->windowModality() == Qt::NonModal) return;
  QWidget* over = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
  if (!over || over == dialog || backdropFor(over, dialog)) return;
  new Backdrop(over, dialog);
}

void undim(QDialog* dialog) {
  QWidget* over = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
  if (!over) return;
  if (Backdrop* b = backdropFor(over, dialog)) {
    b->hide();
    b->deleteLater();
  }
}

// Wrapped lines need more height at the dialog's width than Qt gives a window from its size hint
// (a notice that appears, a long description): the dialog grows to show them whole, within the
// screen.
void growToFit(QDialog* dialog) {
  QLayout* layout = dialog->layout();
  if (!layout || !layout->hasHeightForWidth() || dialog->minimumHeight() == dialog->maximumHeight()) return;
  int needed = layout->totalHeightForWidth(dialog->width());
  if (const QScreen* screen = dialog->screen()) needed = std::min(needed, screen->availableGeometry().height() - 40);
  if (needed > dialog->height()) dialog->resize(dialog->width(), needed);
}

// After the layout has taken its turn with the change.
void growLater(QDialog* dialog) {
  if (dialog->property(kGrowPending).toBool()) return;
  dialog->setProperty(kGrowPending, true);
  QTimer::singleShot(0, dialog, [dialog] {
    dialog->setProperty(kGrowPending, false);
    if (dialog->isVisible()) growToFit(dialog);
  });
}

}  // namespace

void setMainAction(QPushButton* button) {
  button->setProperty(kMainAction, true);
  button->setAutoDefault(true);
  button->setDefault(true);
}

QPushButton* mainAction(const QDialog* dialog) {
  for (QPushButton* b : dialog->findChildren<QPushButton*>())
    if (b->isDefault() && dialogOf(b) == dialog) return b;
  return nullptr;
}

QWidget* backdropOf(const QWidget* window) { return window ? backdropFor(window, nullptr) : nullptr; }

namespace detail {

bool dialogRules(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyRelease) g_ownedEnter = nullptr;
  if (!watched->isWidgetType()) return false;
  auto* dialog = qobject_cast<QDialog*>(watched);
  if (!dialog) {
    if (!isEnter(event)) return false;
    auto* w = static_cast<QWidget*>(watched);
    QDialog* d = dialogOf(w);
    return d && ownDialog(d) && enterAtWidget(w, event);
  }
  switch (event->type()) {
    case QEvent::Show:
      if (ownDialog(dialog)) {
        settleButtons(dialog);
        growLater(dialog);
      }
      dim(dialog);
      return false;
    case QEvent::LayoutRequest:
      if (ownDialog(dialog) && dialog->isVisible()) growLater(dialog);
      return false;
    case QEvent::Hide:
      undim(dialog);
      return false;
    case QEvent::KeyPress:
      return isEnter(event) && ownDialog(dialog) && enterAtDialog(event);
    default:
      return false;
  }
}

}  // namespace detail
}  // namespace dm
