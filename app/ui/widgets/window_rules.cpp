#include "ui/widgets/window_rules.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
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

class WindowRules : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::Move:
        if (watched->isWidgetType()) {
          auto* w = static_cast<QWidget*>(watched);
          if (w->isWindow() && isPopup(w) && w->isVisible()) keepInsideWindow(w);
        }
        break;
      case QEvent::Polish:
      case QEvent::LayoutDirectionChange:
        if (auto* field = qobject_cast<QLineEdit*>(watched)) alignToScreenStart(field);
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

void keepInsideWindow(QWidget* popup) {
  QWidget* window = ownerWindow(popup);
  if (!window || !window->isVisible()) return;
  QRect area = globalRect(window);
  // A window partly off its screen keeps its pop-ups on the screen.
  if (const QScreen* screen = window->screen()) {
    const QRect onScreen = area.intersected(screen->availableGeometry());
    if (!onScreen.isEmpty()) area = onScreen;
  }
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
