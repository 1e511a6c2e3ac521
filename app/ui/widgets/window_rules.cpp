#include "ui/widgets/window_rules.h"

#include "core/theme.h"
#include "ui/widgets/accessible_names.h"
#include "ui/widgets/dialog_rules.h"
#include "ui/widgets/field_errors.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QTextCharFormat>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>

namespace dm {
namespace {

// Set on a field whose alignment these rules chose, so that it follows the next change of
// direction too.
const char kStartAligned[] = "dmStartAligned";

bool isPopup(const QWidget* w) {
  const Qt::WindowType type = w->windowType();
  return type == Qt::Popup || type == Qt::ToolTip;
}

// The ordinary window a pop-up belongs to: the window of the widget that opened it, through
// the menus a sub-menu hangs from; without one, the active window.
QWidget* ownerWindow(QWidget* popup) {
  QWidget* w = popup->parentWidget();
  while (w && isPopup(w->window())) w = w->window()->parentWidget();
  if (w) return w->window();
  QWidget* active = QApplication::activeWindow();
  return active && !isPopup(active) ? active : nullptr;
}

QRect globalRect(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// A closed drop-down or a number box turns its value with the wheel only while it has the
// focus: one the page scrolls past under the pointer would otherwise change unseen.
bool takesWheelOnlyWithFocus(const QWidget* w) {
  return qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w);
}

// The week of a Saudi calendar in both languages: it starts on Sunday, and Friday and Saturday
// are the weekend (Qt's default starts on Monday and colours Saturday and Sunday).
void followSaudiWeek(QCalendarWidget* calendar) {
  const QLocale saudi(QLocale::Arabic, QLocale::SaudiArabia);
  calendar->setFirstDayOfWeek(saudi.firstDayOfWeek());
  const QList<Qt::DayOfWeek> working = saudi.weekdays();
  QTextCharFormat weekend;
  weekend.setForeground(QColor::fromRgba(ink::error));
  for (int d = Qt::Monday; d <= Qt::Sunday; ++d) {
    const auto day = Qt::DayOfWeek(d);
    calendar->setWeekdayTextFormat(day, working.contains(day) ? QTextCharFormat() : weekend);
  }
}

// Hands the wheel to the boxes around `w` (the scrolling page), as Qt does with a wheel that a
// widget leaves alone.
void passWheelOn(QWidget* w, QWheelEvent* wheel) {
  QPointF at = wheel->position();
  for (QWidget* up = w; up && !up->isWindow(); up = up->parentWidget()) {
    at = up->mapToParent(at);
    QWidget* next = up->parentWidget();
    QWheelEvent passed(at, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                       wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source(),
                       wheel->pointingDevice());
    passed.setTimestamp(wheel->timestamp());
    passed.setAccepted(false);
    QCoreApplication::sendEvent(next, &passed);
    if (passed.isAccepted()) return;
  }
}

class WindowRules : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    detail::fieldErrorRules(watched, event);
    detail::accessibleNameRules(watched, event);
    if (detail::dialogRules(watched, event)) return true;
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::Move:
        if (watched->isWidgetType()) {
          auto* w = static_cast<QWidget*>(watched);
          if (w->isWindow() && isPopup(w) && w->isVisible()) keepInsideWindow(w);
        }
        break;
      case QEvent::Polish:
        if (watched->isWidgetType()) {
          auto* w = static_cast<QWidget*>(watched);
          if (takesWheelOnlyWithFocus(w) && w->focusPolicy() == Qt::WheelFocus) w->setFocusPolicy(Qt::StrongFocus);
        }
        if (auto* field = qobject_cast<QLineEdit*>(watched)) alignToScreenStart(field);
        if (auto* calendar = qobject_cast<QCalendarWidget*>(watched)) followSaudiWeek(calendar);
        break;
      case QEvent::LayoutDirectionChange:
        if (auto* field = qobject_cast<QLineEdit*>(watched)) alignToScreenStart(field);
        break;
      case QEvent::Wheel:
        if (watched->isWidgetType()) {
          auto* w = static_cast<QWidget*>(watched);
          if (takesWheelOnlyWithFocus(w) && !w->hasFocus()) {
            passWheelOn(w, static_cast<QWheelEvent*>(event));
            event->accept();  // handled here: Qt passes it no further
            return true;
          }
        }
        break;
      default:
        break;
    }
    return false;
  }
};

}  // namespace

void installWindowRules() {
  static QPointer<WindowRules> rules;
  if (rules || !qApp) return;
  rules = new WindowRules(qApp);
  qApp->installEventFilter(rules);
}

QRect popupArea(const QWidget* window) {
  QRect area = globalRect(window);
  // A dialog stands over the window it was opened on: its lists may use that window's room too.
  for (const QWidget* w = window; qobject_cast<const QDialog*>(w) && w->parentWidget();) {
    w = w->parentWidget()->window();
    if (w->isVisible()) area = area.united(globalRect(w));
  }
  // A window partly off its screen keeps its pop-ups on the screen.
  if (const QScreen* screen = window->screen()) {
    const QRect onScreen = area.intersected(screen->availableGeometry());
    if (!onScreen.isEmpty()) area = onScreen;
  }
  return area;
}

void keepInsideWindow(QWidget* popup) {
  QWidget* window = ownerWindow(popup);
  if (!window || !window->isVisible()) return;
  const QRect area = popupArea(window);
  QRect r = popup->frameGeometry();
  // A menu or list that opened under its button and runs past the bottom opens above it.
  QWidget* opener = popup->parentWidget();
  if (r.bottom() > area.bottom() && opener && !opener->isWindow() && popup->windowType() == Qt::Popup) {
    const QRect o = globalRect(opener);
    if (r.top() >= o.bottom() - 1 && o.top() - r.height() >= area.top()) r.moveBottom(o.top() - 1);
  }
  r.moveLeft(std::clamp(r.left(), area.left(), std::max(area.left(), area.right() - r.width() + 1)));
  r.moveTop(std::clamp(r.top(), area.top(), std::max(area.top(), area.bottom() - r.height() + 1)));
  if (r.topLeft() != popup->frameGeometry().topLeft()) popup->move(r.topLeft());
}

void alignToScreenStart(QLineEdit* field) {
  const Qt::Alignment a = field->alignment();
  const Qt::Alignment h = a & Qt::AlignHorizontal_Mask;
  const Qt::Alignment left = Qt::AlignLeft | Qt::AlignAbsolute, right = Qt::AlignRight | Qt::AlignAbsolute;
  // Left as Qt leaves it, or where these rules put it: anything else is the page's choice.
  const bool ours = field->property(kStartAligned).toBool() && (h == left || h == right);
  if (h != Qt::AlignLeft && !ours) return;
  // A fixed side: Qt would otherwise put text of the other script on the other side.
  const Qt::Alignment side = field->layoutDirection() == Qt::RightToLeft ? right : left;
  field->setProperty(kStartAligned, true);
  if (h != side) field->setAlignment(side | (a & Qt::AlignVertical_Mask));
}

}  // namespace dm
