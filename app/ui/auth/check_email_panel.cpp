/*
 * Shows where a message was sent and controls when it may be sent again. The constructor builds
 * the view from CheckEmailOptions and starts the countdown, so the resend button begins locked.
 * startCountdown() and tick() change seconds_, resend() changes sending_, and updateResend()
 * derives the button's state and label from the two. The free functions at the end swap a page's
 * form for the panel and back within one layout.
 */
#include "ui/auth/check_email_panel.h"

#include <QLayout>

#include "core/l10n.h"
#include "core/theme.h"
#include "ui/auth/auth_form.h"
#include "ui/widgets/common.h"
#include "ui/widgets/snack.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>
#include <optional>

namespace dm {
namespace {

// A small brand circle holding the number of a step.
class StepNumber : public QWidget {
public:
  StepNumber(int n, QWidget* parent = nullptr) : QWidget(parent), n_(n) { setFixedSize(26, 26); }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(shadeColor(Shade::BrandSoft));
    p.drawEllipse(QRectF(rect()));
    p.setPen(shadeColor(Shade::Brand));
    // The font is set after the fill because the digit is drawn over the circle with the second
    // pen.
    p.setFont(textFont(13, 700));
    p.drawText(rect(), Qt::AlignCenter, QString::number(n_));
  }

private:
  int n_;
};

}  // namespace

CheckEmailPanel::CheckEmailPanel(CheckEmailOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("check_email_panel"));
  texts_ = new LiveTexts(this);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  const ToneInk brand = toneInk(Tone::Brand);
  col->addWidget(new IconBadge(Icon::Mail, Ink(Shade::Brand), Ink(Shade::BrandSoft), 56, this), 0, Qt::AlignHCenter);
  col->addSpacing(16);
  auto* title = makeLabel(QString(), "heading", this);
  title->setObjectName(QStringLiteral("check_email_title"));
  title->setAlignment(Qt::AlignCenter);
  title->setWordWrap(true);
  texts_->text(title, options_.titleKey);
  col->addWidget(title);
  col->addSpacing(8);
  auto* message = makeLabel(QString(), "secondary", this);
  message->setObjectName(QStringLiteral("check_email_message"));
  message->setAlignment(Qt::AlignCenter);
  message->setWordWrap(true);
  texts_->text(message, options_.messageKey);
  col->addWidget(message);
  col->addSpacing(12);

  // The address exactly as it was sent, always left to right.
  auto* address = makeLabel(options_.email, nullptr, this);
  address->setObjectName(QStringLiteral("check_email_address"));
  address->setLayoutDirection(Qt::LeftToRight);
  address->setAlignment(Qt::AlignCenter);
  address->setWordWrap(true);
  address->setTextInteractionFlags(Qt::TextSelectableByMouse);
  address->setStyleSheet(QStringLiteral("background: %1; border: 1px solid %2; border-radius: 12px; padding: 12px; "
                                        "font-weight: 700; color: %3;")
                             .arg(cssColor(QColor::fromRgba(ink::surface)), cssColor(QColor::fromRgba(ink::line)),
                                  cssColor(QColor::fromRgba(ink::text))));
  col->addWidget(address);
  col->addSpacing(18);

  int n = 0;
  for (const QString& key : options_.stepKeys) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    // n goes up before use, so the first key gets circle 1 and the object name check_email_step_1.
    // An empty key list simply adds no rows.
    row->addWidget(new StepNumber(++n, this), 0, Qt::AlignTop);
    auto* step = makeLabel(QString(), nullptr, this);
    step->setObjectName(QStringLiteral("check_email_step_%1").arg(n));
    step->setWordWrap(true);
    texts_->text(step, key);
    row->addWidget(step, 1);
    col->addLayout(row);
    col->addSpacing(10);
  }
  col->addSpacing(6);

  auto* spam = new Notice(QString(), Icon::Info, brand.color, brand.background, this);
  spam->setObjectName(QStringLiteral("check_email_spam"));
  texts_->add([spam] { spam->setText(t(QStringLiteral("check_email_spam"))); });
  col->addWidget(spam);
  col->addSpacing(18);

  auto* primary = makeButton(QString(), "filled", std::nullopt, this);
  primary->setObjectName(QStringLiteral("check_email_primary"));
  texts_->text(primary, options_.primaryKey);
  connect(primary, &QPushButton::clicked, this, [this] {
    // Calling an empty std::function throws, so a panel without this callback ignores the click.
    if (options_.onPrimary) options_.onPrimary();
  });
  col->addWidget(primary);
  col->addSpacing(10);

  resend_ = makeButton(QString(), "outlined", std::nullopt, this);
  resend_->setObjectName(QStringLiteral("check_email_resend"));
  connect(resend_, &QPushButton::clicked, this, [this] {
    // Repeats the condition that enables the button, so a click cannot start a second sending
    // while one runs or the countdown is on.
    if (!sending_ && seconds_ <= 0) resend();
  });
  texts_->add([this] { updateResend(); });
  col->addWidget(resend_);
  col->addSpacing(4);

  auto* change = linkButton(QStringLiteral("check_email_change"), this);
  texts_->text(change, options_.changeKey);
  connect(change, &QPushButton::clicked, this, [this] {
    if (options_.onChange) options_.onChange();
  });
  col->addWidget(change, 0, Qt::AlignHCenter);

  startCountdown();
}

void CheckEmailPanel::startCountdown() {
  // Drops the earlier ticker first, so two tickers never count the same seconds_ down.
  ticker_.reset();
  seconds_ = kLockSeconds;
  // Shows the full 60 at once; otherwise the old label would stay until the first tick a second
  // later.
  updateResend();
  // The ticker belongs to the panel: when the panel goes, so does the ticker.
  ticker_ = defaultClock().every(std::chrono::seconds(1), [this] { tick(); });
}

void CheckEmailPanel::tick() {
  seconds_ -= 1;
  updateResend();
  // The sixtieth tick brings seconds_ from 60 to 0 and stops the ticker. It is only cancelled
  // here, inside its own callback; the handle is kept until the next startCountdown() or the
  // panel's end.
  if (seconds_ <= 0 && ticker_) ticker_->cancel();
}

void CheckEmailPanel::updateResend() {
  resend_->setEnabled(!sending_ && seconds_ <= 0);
  // At 1 the label still carries the number, at 0 it is the plain text. During a sending seconds_
  // is already 0, so the plain label shows on a disabled button.
  resend_->setText(seconds_ < 1 ? t(QStringLiteral("check_email_resend"))
                                 : t(QStringLiteral("check_email_resend_in"), {{QStringLiteral("s"), seconds_}}));
}

QCoro::Task<void> CheckEmailPanel::resend() {
  // The panel may be deleted while the sending runs, for example when the user goes back to the
  // form, so self is checked before any member is used again.
  QPointer<CheckEmailPanel> self(this);
  sending_ = true;
  updateResend();
  const std::function<QCoro::Task<void>()> action = options_.onResend;
  const std::optional<QString> success = t(options_.resentKey);
  QCoro::Task<bool> running = runAction(this, action, success);
  const bool ok = co_await std::move(running);
  if (!self) co_return;
  sending_ = false;
  // Success locks the button for another 60 seconds. After a failure seconds_ is still 0, so
  // clearing sending_ and refreshing is enough to unlock it.
  if (ok) {
    startCountdown();
  } else {
    updateResend();
  }
}

CheckEmailPanel* showPanelInsteadOf(QWidget* form, CheckEmailPanel* previous, CheckEmailOptions options) {
  if (previous) previous->deleteLater();
  // The form's parent becomes the panel's owner. It must exist and have a layout, since the panel
  // is appended there.
  auto* panel = new CheckEmailPanel(std::move(options), form->parentWidget());
  form->parentWidget()->layout()->addWidget(panel);
  form->hide();
  panel->show();
  return panel;
}

void showFormInsteadOf(QWidget* form, CheckEmailPanel*& panel) {
  if (panel) {
    panel->hide();
    // The panel lives on until the event loop deletes it; without its name, a lookup by object
    // name no longer finds it in the meantime.
    panel->setObjectName(QString());
    panel->deleteLater();
    // The caller's pointer is cleared through the reference, so it does not dangle after the
    // deferred deletion.
    panel = nullptr;
  }
  form->show();
}

}  // namespace dm
