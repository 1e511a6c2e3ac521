#include "ui/widgets/snack.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTextLayout>

#include <chrono>
#include <exception>

#include "core/failure.h"
#include "core/l10n.h"
#include "core/theme.h"
#include "dm/clock.h"
#include "ui/widgets/common.h"

namespace dm {
namespace {

constexpr int kMargin = 16;       // from the window's edges
constexpr int kPadX = 18;         // text inside the message
constexpr int kPadY = 14;
constexpr int kMaxWidth = 560;
constexpr int kMinWidth = 280;
constexpr QRgb kTextColour = 0xFFF6F2E8;
const char kHostName[] = "dmSnackHost";

QFont snackFont() { return textFont(14, 500); }

}  // namespace

SnackHost::SnackHost(QWidget* window) : QWidget(window) {
  setObjectName(QLatin1String(kHostName));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
  actionButton_ = new QPushButton(this);
  actionButton_->setObjectName(QStringLiteral("snackAction"));
  actionButton_->setFocusPolicy(Qt::NoFocus);  // the screen's scanner field keeps the keys
  actionButton_->setCursor(Qt::PointingHandCursor);
  actionButton_->setFlat(true);
  actionButton_->setFont(textFont(14, 700));
  actionButton_->setStyleSheet(QStringLiteral("QPushButton { color: #FFFFFF; border: none; background: transparent; "
                                              "padding: 6px 10px; } QPushButton:hover { background: rgba(255,255,255,30); "
                                              "border-radius: 8px; }"));
  actionButton_->hide();
  connect(actionButton_, &QPushButton::clicked, this, [this] {
    const auto run = action_;
    dismiss();
    if (run) run();
  });
  QWidget::hide();
  window->installEventFilter(this);
}

// The window whose message area shows messages for `w`: a dialog's messages go to the window
// it was opened on, so that a dialog that closes on success does not take its message along.
// A dialog opened without a parent reports to the application's main window while one is shown.
QWidget* SnackHost::messageWindow(QWidget* w) {
  QWidget* win = w->window();
  while (win->parentWidget()) win = win->parentWidget()->window();
  if (win->windowType() == Qt::Window) return win;
  const auto isMain = [win](QWidget* top) {
    return top && top != win && top->windowType() == Qt::Window && top->isVisible();
  };
  if (isMain(QApplication::activeWindow())) return QApplication::activeWindow();
  for (QWidget* top : QApplication::topLevelWidgets())
    if (isMain(top)) return top;
  return win;
}

SnackHost* SnackHost::of(QWidget* w, bool create) {
  if (!w) return nullptr;
  QWidget* win = messageWindow(w);
  if (auto* host = win->findChild<SnackHost*>(QLatin1String(kHostName), Qt::FindDirectChildrenOnly)) return host;
  return create ? new SnackHost(win) : nullptr;
}

QColor SnackHost::background() const { return QColor::fromRgba(error_ ? kError : kNormal); }

void SnackHost::present(const QString& text, bool error, std::optional<SnackAction> action,
                        std::optional<QMargins> margins) {
  // A newer message cuts the one on screen short instead of waiting behind it.
  dismiss();
  text_ = text;
  error_ = error;
  margins_ = margins;
  action_ = action ? action->run : std::function<void()>();
  actionButton_->setText(action ? literalAmpersands(action->label) : QString());
  actionButton_->setVisible(bool(action));
  // Only a message with a button takes clicks; any other lets them through to the screen.
  setAttribute(Qt::WA_TransparentForMouseEvents, !action);
  showing_ = true;
  ++shown_;
  duration_ = action ? kActionMs : error ? kLongMs : kShortMs;
  place();
  QWidget::show();
  raise();
  update();
  timer_ = defaultClock().start(std::chrono::milliseconds(duration_), [this] { dismiss(); });
}

void SnackHost::dismiss() {
  timer_.reset();
  action_ = {};
  if (!showing_) return;
  showing_ = false;
  QWidget::hide();
}

void SnackHost::place() {
  QWidget* win = parentWidget();
  if (!win) return;
  const QFontMetrics fm(snackFont());
  const int button = !actionButton_->isHidden() ? actionButton_->sizeHint().width() + 8 : 0;
  int w = 0, x = 0, bottom = kMargin;
  if (margins_) {
    w = std::max(kMinWidth / 2, win->width() - margins_->left() - margins_->right());
    x = margins_->left();
    bottom = margins_->bottom();
  } else {
    const int avail = std::max(0, win->width() - 2 * kMargin);
    const int natural = fm.horizontalAdvance(text_) + 2 * kPadX + 1 + button;
    w = std::min(avail, std::clamp(natural, kMinWidth, kMaxWidth));
    x = (win->width() - w) / 2;
  }
  const QRect textRect = fm.boundingRect(QRect(0, 0, std::max(1, w - 2 * kPadX - button), 10000),
                                         Qt::TextWordWrap, text_);
  const int h = std::max(48, textRect.height() + 2 * kPadY);
  setGeometry(x, win->height() - h - bottom, w, h);
  if (!actionButton_->isHidden()) {
    const QSize b = actionButton_->sizeHint();
    const QRect r(w - kPadX / 2 - b.width(), (h - b.height()) / 2, b.width(), b.height());
    actionButton_->setGeometry(QStyle::visualRect(layoutDirection(), rect(), r));
  }
}

bool SnackHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize && showing_) place();
  return false;
}

void SnackHost::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(background());
  p.drawRoundedRect(QRectF(rect()), 10, 10);
  p.setPen(QColor::fromRgba(kTextColour));
  p.setFont(snackFont());
  p.setLayoutDirection(layoutDirection());
  const int flags =
      int(Qt::AlignVCenter | QStyle::visualAlignment(layoutDirection(), Qt::AlignLeading)) | Qt::TextWordWrap;
  QRect area = rect().adjusted(kPadX, kPadY, -kPadX, -kPadY);
  if (!actionButton_->isHidden()) {
    const int button = actionButton_->width() + 8;
    area = layoutDirection() == Qt::RightToLeft ? area.adjusted(button, 0, 0, 0) : area.adjusted(0, 0, -button, 0);
  }
  p.drawText(area, flags, text_);
}

void showSnack(QWidget* anyWidgetInWindow, const QString& text, bool error) {
  if (SnackHost* host = SnackHost::of(anyWidgetInWindow)) host->present(text, error);
}

QCoro::Task<bool> runAction(QWidget* owner, std::function<QCoro::Task<void>()> action, std::optional<QString> success) {
  const QPointer<QWidget> guard(owner);
  std::exception_ptr failure;
  try {
    co_await action();
  } catch (...) {
    failure = std::current_exception();
  }
  // The owner may have been closed while the action ran: then nothing is shown.
  try {
    if (failure) {
      if (guard) showSnack(guard, friendlyError(l10n(), failure), true);
      co_return false;
    }
    if (guard && success) showSnack(guard, *success);
  } catch (...) {
    // Reporting must never turn a finished action into a failure of the caller.
  }
  co_return bool(!failure);
}

}  // namespace dm
