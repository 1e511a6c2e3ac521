/*
 * Switches a stacked layout between three pages built once in the constructor: loading, error and
 * data. The typed subclass turns a reactive value into a call of showLoading, showError or
 * showData, and each of these sets the state, the kept error and the visible page together.
 * Keeping the error lets a language change write its message anew while the error page stands.
 */
#include "ui/widgets/async_body.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "core/failure.h"
#include "core/l10n.h"
#include "core/theme.h"
#include "ui/widgets/common.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/stack_pages.h"

namespace dm {

AsyncBodyBase::AsyncBodyBase(std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent), onRetry_(std::move(onRetry)) {
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);

  loadingPage_ = new QWidget(this);
  auto* loading = new QVBoxLayout(loadingPage_);
  loading->setContentsMargins(32, 32, 32, 32);
  loading->addWidget(new Spinner(36, loadingPage_), 0, Qt::AlignCenter);

  errorPage_ = new QWidget(this);
  auto* err = new QVBoxLayout(errorPage_);
  err->setContentsMargins(24, 24, 24, 24);
  err->setSpacing(0);
  err->addStretch(1);
  err->addWidget(new IconView(Icon::Error, Ink(ink::error), 32, errorPage_), 0, Qt::AlignHCenter);
  err->addSpacing(10);
  errorLabel_ = makeLabel(QString(), nullptr, errorPage_);
  errorLabel_->setAlignment(Qt::AlignCenter);
  errorLabel_->setWordWrap(true);
  err->addWidget(errorLabel_);
  retryGap_ = new QWidget(errorPage_);
  retryGap_->setFixedHeight(14);
  err->addWidget(retryGap_);
  retry_ = makeButton(t(QStringLiteral("retry")), "outlined", Icon::Refresh, errorPage_);
  err->addWidget(retry_, 0, Qt::AlignHCenter);
  err->addStretch(1);
  connect(retry_, &QPushButton::clicked, this, [this] {
    // Looked up at the press, so a callback given later through setOnRetry works without a new
    // connection.
    if (onRetry_) onRetry_();
  });
  // The gap and the button come and go together.
  retryGap_->setVisible(bool(onRetry_));
  retry_->setVisible(bool(onRetry_));

  dataPage_ = new QWidget(this);
  auto* data = new QVBoxLayout(dataPage_);
  data->setContentsMargins(0, 0, 0, 0);

  stack_->addWidget(loadingPage_);
  stack_->addWidget(errorPage_);
  stack_->addWidget(dataPage_);
  showPage(stack_, loadingPage_);
  connect(&Language::instance(), &Language::changed, this, [this] { retranslate(); });
}

void AsyncBodyBase::setOnRetry(std::function<void()> onRetry) {
  onRetry_ = std::move(onRetry);
  retry_->setVisible(bool(onRetry_));
  retryGap_->setVisible(bool(onRetry_));
}

QString AsyncBodyBase::errorText() const { return state_ == State::Error ? errorLabel_->text() : QString(); }

// Leaves data_ in its hidden page, so a builder that returns the same widget afterwards only has
// it shown again.
void AsyncBodyBase::showLoading() {
  state_ = State::Loading;
  error_ = nullptr;
  showPage(stack_, loadingPage_);
}

void AsyncBodyBase::showError(std::exception_ptr error) {
  state_ = State::Error;
  error_ = std::move(error);
  // Needs error_ set first, since the label's text is made from it.
  retranslate();
  showPage(stack_, errorPage_);
}

void AsyncBodyBase::showData(QWidget* content) {
  state_ = State::Data;
  error_ = nullptr;
  // The same widget again was updated in place and stays; a null content leaves the page empty.
  if (content != data_) {
    if (data_) {
      // Deletion waits for the event loop, as the old content may itself have set off this call;
      // hidden now, it does not share the page with the new one until then.
      data_->hide();
      data_->deleteLater();
    }
    data_ = content;
    if (content) dataPage_->layout()->addWidget(content);
  }
  showPage(stack_, dataPage_);
}

void AsyncBodyBase::retranslate() {
  retry_->setText(t(QStringLiteral("retry")));
  if (error_) errorLabel_->setText(friendlyError(l10n(), error_));
}

}  // namespace dm
