/*
 * Requests a password-reset message and then swaps the form for a panel that can request it again.
 * send() checks the address, calls the API and, on success, has showPanel() put a CheckEmailPanel
 * in the form's place; showForm() reverses that. The form is only hidden meanwhile, so the typed
 * address survives. sentTo_ holds a value just while the panel is up.
 */
#include "ui/auth/forgot_password_page.h"

#include "core/l10n.h"
#include "router.h"
#include "state/providers.h"
#include "ui/auth/auth_form.h"
#include "ui/auth/auth_header.h"
#include "ui/auth/auth_page.h"
#include "ui/auth/auth_scaffold.h"
#include "ui/auth/check_email_panel.h"
#include "ui/widgets/common.h"
#include "ui/widgets/snack.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace dm {

ForgotPasswordPage::ForgotPasswordPage(reactive::Container& container, QWidget* parent)
    : QWidget(parent), c_(&container) {
  setObjectName(QStringLiteral("ForgotPasswordPage"));
  texts_ = new LiveTexts(this);
  QWidget* column = nullptr;
  QVBoxLayout* col = startAuthColumn(container, column);

  // The form is a widget of its own inside the column, so it can be hidden as a whole while the
  // panel takes a place in the same layout under the header.
  form_ = new QWidget(column);
  form_->setObjectName(QStringLiteral("forgot_form"));
  auto* f = new QVBoxLayout(form_);
  f->setContentsMargins(0, 0, 0, 0);
  f->setSpacing(0);
  auto* title = makeLabel(QString(), "heading", form_);
  title->setWordWrap(true);
  texts_->text(title, QStringLiteral("forgot_title"));
  f->addWidget(title);
  f->addSpacing(6);
  auto* sub = makeLabel(QString(), "secondary", form_);
  sub->setWordWrap(true);
  texts_->text(sub, QStringLiteral("forgot_sub"));
  f->addWidget(sub);
  f->addSpacing(26);
  email_ = new AuthField(QStringLiteral("forgot_email"), QStringLiteral("email"), Icon::Mail, AuthField::Kind::Email,
                         form_);
  // The address typed last on these pages in this run.
  email_->setText(container.read(lastAuthEmailProvider));
  texts_->add([this] { email_->retranslate(); });
  f->addWidget(email_);
  f->addSpacing(22);
  send_ = makeSubmitButton(texts_, QStringLiteral("forgot_send"), form_, email_->edit(), [this] { send(); });
  f->addWidget(send_);
  f->addSpacing(10);
  auto* back = linkButton(QStringLiteral("forgot_back"), form_);
  texts_->text(back, QStringLiteral("reset_back_to_sign_in"));
  connect(back, &QPushButton::clicked, this, [this] { go(QStringLiteral("/sign-in")); });
  f->addWidget(back, 0, Qt::AlignHCenter);
  col->addWidget(form_);

  fillWithScaffold(this, column);
}

QCoro::Task<void> ForgotPasswordPage::send() {
  if (busy_) co_return;
  const auto bad = emailProblem(email_->text());
  // Set on every attempt, also when no problem was found, so a message from an earlier try does
  // not stay.
  email_->setProblem(bad);
  if (bad) co_return;
  QPointer<ForgotPasswordPage> self(this);
  // A local copy of the pointer, because the container is used after the await, when the page and
  // its c_ may be gone.
  reactive::Container* c = c_;
  const QString email = email_->text().trimmed();
  busy_ = true;
  send_->setBusy(true);
  const Api api = c->read(apiProvider);
  const std::function<QCoro::Task<void>()> action = [api, email]() -> QCoro::Task<void> {
    QCoro::Task<void> call = api.sendPasswordReset(email);
    co_await std::move(call);
  };
  QCoro::Task<bool> running = runAction(this, action);
  const bool ok = co_await std::move(running);
  // Runs before the check of self and whatever ok says, so the address is remembered even if the
  // page has closed or the sending failed. An exception is only logged; otherwise it would skip
  // the lines that free the button.
  try {
    c->read(lastAuthEmailProvider.notifier()).setState(email);
  } catch (const std::exception& e) {
    qWarning("dunmora: the last address was not kept: %s", e.what());
  }
  if (!self) co_return;
  busy_ = false;
  send_->setBusy(false);
  // After a failure the form stays as it is, ready for another try.
  if (ok) showPanel(email);
}

void ForgotPasswordPage::showPanel(const QString& email) {
  sentTo_ = email;
  const Api api = c_->read(apiProvider);
  CheckEmailOptions o;
  o.email = email;
  o.messageKey = QStringLiteral("reset_sent");
  o.stepKeys = {QStringLiteral("reset_step1"), QStringLiteral("reset_step2"), QStringLiteral("reset_step3")};
  o.primaryKey = QStringLiteral("reset_back_to_sign_in");
  o.onPrimary = [this] { go(QStringLiteral("/sign-in")); };
  // Holds its own copies of the API object and the address, so a resend goes to the address the
  // panel shows, not to what the field contains.
  o.onResend = [api, email]() -> QCoro::Task<void> {
    QCoro::Task<void> call = api.sendPasswordReset(email);
    co_await std::move(call);
  };
  o.resentKey = QStringLiteral("reset_resent");
  o.changeKey = QStringLiteral("check_email_change_reset");
  // This runs inside a click handler of the panel that it removes; that works because the panel is
  // deleted with deleteLater() and not on the spot.
  o.onChange = [this] { showForm(); };
  panel_ = showPanelInsteadOf(form_, panel_, std::move(o));
}

void ForgotPasswordPage::showForm() {
  sentTo_.reset();
  showFormInsteadOf(form_, panel_);
}

void ForgotPasswordPage::go(const QString& location) { c_->read(routerProvider)->go(location); }

}  // namespace dm
