/*
 * Builds the green buttons and tinted notices, swaps a button in and out of its busy form, and
 * detaches coroutines from their callers. The busy state is kept on the button itself, as dynamic
 * properties and a named child timer, so setBusy works on any QPushButton and needs no cleanup of
 * its own. While busy, the timer only asks for repaints; the spinner icon works out its angle from
 * a shared clock each time it is painted.
 */
#include "ui/whatsapp/wa_parts.h"

#include "ui/widgets/area_colours.h"
#include "ui/widgets/labels.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>

#include <cmath>

namespace dm {

namespace {

constexpr const char* kIdleIcon = "waIdleIcon";
constexpr const char* kBusy = "waBusy";

QString greenSheet(int radius) {
  const QColor green = QColor::fromRgba(kWaGreen);
  // The four values are matched by number, not by place: the radius is %3 although it stands
  // before the hover colour %2.
  return QStringLiteral(
             "QPushButton { background: %1; color: white; border: none; border-radius: %3px; }"
             "QPushButton:hover { background: %2; }"
             "QPushButton:disabled { background: %4; color: white; }")
      .arg(cssColor(green), cssColor(green.darker(112)), QString::number(radius), cssColor(green.lighter(160)));
}

// A turning arc: the angle follows the time, and the button repaints it while busy.
QIcon spinnerIcon() {
  // One clock serves all spinners, so they turn in step; being static, it is also still there when
  // the icon is painted later.
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return makePaintedIcon(
      [](QPainter& p, const QRectF& r, const QColor& c) {
        p.setRenderHint(QPainter::Antialiasing);
        // An icon 16 wide gets a stroke of 2; one 12 wide would get 1.5 and is raised to 1.8.
        const double stroke = std::max(1.8, r.width() / 8);
        // Half of the pen's width falls outside the path, so the box is drawn in to keep the arc
        // from being cut off.
        const QRectF box = r.adjusted(stroke, stroke, -stroke, -stroke);
        // One turn takes 900 ms: at 225 ms the angle is 90 degrees. drawArc counts sixteenths of a
        // degree anticlockwise, hence the factor 16 and the minus sign for a clockwise turn.
        const int turn = int((clock.elapsed() * 360 / 900) % 360);
        p.setPen(QPen(c, stroke, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(box, -turn * 16, 250 * 16);
      },
      Ink(Qt::white));
}

}  // namespace

QPushButton* makeGreenButton(const QString& text, std::optional<Icon> glyph, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setStyleSheet(greenSheet(10) + QStringLiteral("QPushButton { padding: 8px 18px; font-weight: 600; }"));
  b->setCursor(Qt::PointingHandCursor);
  if (glyph) b->setIcon(makeIcon(*glyph, Ink(Qt::white)));
  return b;
}

QPushButton* makeGreenIconButton(Icon glyph, const QString& tip, int size, QWidget* parent) {
  auto* b = new QPushButton(parent);
  b->setFixedSize(size, size);
  b->setIcon(makeIcon(glyph, Ink(Qt::white)));
  b->setIconSize(QSize(size / 2, size / 2));
  b->setToolTip(tip);
  // A radius of half the size makes the square a circle: 20 for a size of 40.
  b->setStyleSheet(greenSheet(size / 2) + QStringLiteral("QPushButton { padding: 0; }"));
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

void setBusy(QPushButton* button, bool busy) {
  // A repeated call must stop here: a second busy call would save the spinner as the idle icon.
  // Ending a busy state that never began also leaves the enabled state alone.
  if (!button || isBusy(button) == busy) return;
  button->setProperty(kBusy, busy);
  auto* timer = button->findChild<QTimer*>(QStringLiteral("waBusyTimer"));
  if (busy) {
    button->setProperty(kIdleIcon, QVariant::fromValue(button->icon()));
    button->setIcon(spinnerIcon());
    if (!timer) {
      timer = new QTimer(button);
      timer->setObjectName(QStringLiteral("waBusyTimer"));
      QObject::connect(timer, &QTimer::timeout, button, [button] { button->update(); });
    }
    timer->start(40);
  } else {
    if (timer) timer->stop();
    // Brings back the icon saved at the start, so one set while busy is lost.
    button->setIcon(button->property(kIdleIcon).value<QIcon>());
  }
  button->setEnabled(!busy);
}

bool isBusy(const QPushButton* button) { return button && button->property(kBusy).toBool(); }

WaNotice::WaNotice(Icon icon, const QString& text, const ToneInk& tone, QWidget* parent) : QFrame(parent), tone_(tone) {
  build(new IconView(icon, tone.color, 20), text);
}

void WaNotice::build(QWidget* badge, const QString& text) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 10, 12, 10);
  row->setSpacing(10);
  row->addWidget(badge, 0, Qt::AlignTop);
  label_ = new DirectedLabel(text);
  label_->setObjectName(QStringLiteral("text"));
  label_->setWordWrap(true);
  // Keeps markup in the text from being interpreted.
  label_->setTextFormat(Qt::PlainText);
  label_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(tone_.color.color())));
  row->addWidget(label_, 1);
}

// The cast holds because build puts nothing but a DirectedLabel into label_.
void WaNotice::setText(const QString& text) { static_cast<DirectedLabel*>(label_)->setFullText(text); }

QString WaNotice::text() const { return static_cast<DirectedLabel*>(label_)->fullText(); }

void WaNotice::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(tone_.background.color());
  p.drawRoundedRect(rect(), 12, 12);
}

void fireAndForget(QCoro::Task<void> task) {
  // The task is a parameter, not a capture, so it lives in the coroutine's own frame; a capture
  // would go away with this temporary lambda at the first suspension.
  [](QCoro::Task<void> t) -> QCoro::Task<void> {
    try {
      co_await std::move(t);
    } catch (...) {
    }
  }(std::move(task));
}

}  // namespace dm
