/*
 * Sets a new password after a recovery, either with the token from the location or for a user whom
 * a recovery has already signed in. The constructor decides which case applies and builds both the
 * form and the bad-link view, and showView() makes one of them visible. save() verifies the token
 * if that is still due, then updates the password. The stage it reached decides what a failure
 * does: offer a retry, declare the link bad, or leave the form as it is.
 */
#include "ui/auth/reset_password_page.h"

#include "core/l10n.h"
#include "dm/backend/client.h"
#include "core/local_store.h"
#include "router.h"
#include "state/providers.h"
#include "ui/auth/auth_form.h"
#include "ui/auth/auth_header.h"
#include "ui/auth/auth_scaffold.h"
#include "ui/widgets/common.h"
#include "ui/widgets/snack.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>
#include <memory>

namespace dm {

// Holds a user id that the page compares with the signed-in user; it starts empty and is emptied
// again after a successful save.
const reactive::StateProvider<std::optional<QString>> recoveredUserProvider(
    [](reactive::Ref&) -> std::optional<QString> { return std::nullopt; });

ResetPasswordPage::ResetPasswordPage(reactive::Container& container, std::optional<QString> tokenHash,
                                     QWidget* parent)
    : QWidget(parent), c_(&container), tokenHash_(std::move(tokenHash)) {
  setObjectName(QStringLiteral("ResetPasswordPage"));
  // Without a token of its own the page serves the recovery that already signed this user in:
  // only the new password is left to save.
  if (!tokenHash_ || tokenHash_->isEmpty()) {
    const std::optional<QString> recovered = container.read(recoveredUserProvider);
    const auto user = container.read(backendClientProvider)->auth().currentUser();
    // The stored id must belong to the user signed in now. If it names one user while another is
    // signed in, or nobody is, the recovery does not count.
    recovered_ = recovered && user && user->id == *recovered;
    verified_ = recovered_;
  }
  // Must exist before buildForm() and buildBadLink(), which both register their texts with it.
  texts_ = new LiveTexts(this);
  QWidget* column = nullptr;
  QVBoxLayout* col = startAuthColumn(container, column);
  form_ = buildForm();
  col->addWidget(form_);
  badLink_ = buildBadLink();
  col->addWidget(badLink_);

  fillWithScaffold(this, column);
  // Without a token there is nothing to check: the bad-link view at once, with no request.
  showView();
}

QWidget* ResetPasswordPage::buildForm() {
  auto* form = new QWidget;
  form->setObjectName(QStringLiteral("reset_form"));
  auto* col = new QVBoxLayout(form);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  addTitleBlock(col, form, texts_, QStringLiteral("reset_title"), QStringLiteral("reset_sub"));

  password_ = new AuthField(QStringLiteral("reset_new_pw"), QStringLiteral("reset_new_pw"), Icon::Lock,
                            AuthField::Kind::NewPassword, form);
  confirm_ = new AuthField(QStringLiteral("reset_confirm_pw"), QStringLiteral("reset_confirm_pw"), Icon::Lock,
                           AuthField::Kind::NewPassword, form);
  // One flag hides both fields; both carry the eye.
  const auto toggle = [this] {
    obscure_ = !obscure_;
    password_->setObscured(obscure_);
    confirm_->setObscured(obscure_);
  };
  // Both eyes get a copy of the same handler, so either one flips the shared flag and both fields.
  password_->addEyeButton(toggle);
  confirm_->addEyeButton(toggle);
  texts_->add([this] {
    password_->retranslate();
    confirm_->retranslate();
  });
  col->addWidget(password_);
  col->addSpacing(14);
  col->addWidget(confirm_);
  col->addSpacing(18);

  // Hidden until save() finds that the token could not be checked for lack of a network.
  offlineBox_ = new QWidget(form);
  offlineBox_->setObjectName(QStringLiteral("reset_offline"));
  auto* ob = new QVBoxLayout(offlineBox_);
  ob->setContentsMargins(0, 0, 0, 12);
  ob->setSpacing(8);
  const ToneInk warn = toneInk(Tone::Warning);
  auto* notice = new Notice(QString(), Icon::WifiOff, warn.color, warn.background, offlineBox_);
  texts_->add([notice] { notice->setText(t(QStringLiteral("err_offline"))); });
  ob->addWidget(notice);
  auto* retry = makeButton(QString(), "outlined", std::nullopt, offlineBox_);
  retry->setObjectName(QStringLiteral("reset_retry"));
  texts_->text(retry, QStringLiteral("retry"));
  connect(retry, &QPushButton::clicked, this, [this] {
    // The retry goes through the same save() as the main button, so the fields are checked again
    // and may have been edited since.
    if (!busy_) save();
  });
  ob->addWidget(retry);
  offlineBox_->hide();
  col->addWidget(offlineBox_);

  save_ = makeSubmitButton(texts_, QStringLiteral("reset_save"), form, confirm_->edit(), [this] { save(); });
  connect(password_->edit(), &QLineEdit::returnPressed, this, [this] { confirm_->edit()->setFocus(); });
  col->addWidget(save_);
  return form;
}

QWidget* ResetPasswordPage::buildBadLink() {
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("reset_link_bad_view"));
  auto* col = new QVBoxLayout(view);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  const ToneInk bad = toneInk(Tone::Bad);
  col->addWidget(new IconBadge(Icon::Error, bad.color, bad.background, 56, view), 0, Qt::AlignHCenter);
  col->addSpacing(16);
  auto* title = makeLabel(QString(), "heading", view);
  title->setObjectName(QStringLiteral("reset_link_bad_title"));
  title->setAlignment(Qt::AlignCenter);
  title->setWordWrap(true);
  texts_->text(title, QStringLiteral("reset_link_bad_title"));
  col->addWidget(title);
  col->addSpacing(8);
  auto* text = makeLabel(QString(), "secondary", view);
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  texts_->text(text, QStringLiteral("reset_link_bad"));
  col->addWidget(text);
  col->addSpacing(24);
  auto* newLink = makeButton(QString(), "filled", std::nullopt, view);
  newLink->setObjectName(QStringLiteral("reset_new_link"));
  texts_->text(newLink, QStringLiteral("reset_new_link"));
  connect(newLink, &QPushButton::clicked, this, [this] { go(QStringLiteral("/forgot-password")); });
  col->addWidget(newLink);
  col->addSpacing(8);
  auto* back = linkButton(QStringLiteral("reset_back"), view);
  texts_->text(back, QStringLiteral("reset_back_to_sign_in"));
  connect(back, &QPushButton::clicked, this, [this] { go(QStringLiteral("/sign-in")); });
  col->addWidget(back, 0, Qt::AlignHCenter);
  return view;
}

void ResetPasswordPage::showView() {
  // A link counts as bad when there is none to use or when verification has turned it down.
  const bool bad = !hasLink() || linkBad_;
  form_->setVisible(!bad);
  badLink_->setVisible(bad);
}

void ResetPasswordPage::setBusy(bool busy) {
  busy_ = busy;
  save_->setBusy(busy);
}

void ResetPasswordPage::setOffline(bool offline) {
  offline_ = offline;
  offlineBox_->setVisible(offline);
}

QCoro::Task<void> ResetPasswordPage::save() {
  // Submitting does nothing while a save runs or when there is no usable link.
  if (busy_ || !hasLink() || linkBad_) co_return;
  if (!checkNewPassword(password_, confirm_)) co_return;
  const QString password = password_->text();  // exactly as typed

  QPointer<ResetPasswordPage> self(this);
  setBusy(true);
  // Takes away the notice of an earlier attempt; it comes back only if this one fails in the same
  // way.
  setOffline(false);
  enum Stage { Verify, Update };
  // The stage, the verified flag and the exception are shared with the action, which reports
  // through them without touching the page. The page may be gone by the time the action ends.
  auto stage = std::make_shared<Stage>(Verify);
  auto verified = std::make_shared<bool>(verified_);
  auto failure = std::make_shared<std::exception_ptr>();
  const Api api = c_->read(apiProvider);
  // In the recovered case verified_ is already true, so verifyRecovery() is skipped and this value
  // is not used.
  const QString token = tokenHash_.value_or(QString());
  const std::function<QCoro::Task<void>()> action = [api, token, password, stage, verified,
                                                     failure]() -> QCoro::Task<void> {
    try {
      // A token is verified once per page. If verification succeeds but updatePassword() fails,
      // the flag is already true, and the next save() goes straight to the update.
      if (!*verified) {
        QCoro::Task<void> check = api.verifyRecovery(token);
        co_await std::move(check);
        *verified = true;
      }
      *stage = Update;
      QCoro::Task<void> update = api.updatePassword(password);
      co_await std::move(update);
    } catch (...) {
      *failure = std::current_exception();
      // The exception is kept for save() to examine and then thrown on, so that runAction() sees
      // the failure too.
      throw;
    }
  };
  const std::optional<QString> done = t(QStringLiteral("reset_done"));
  QCoro::Task<bool> running = runAction(this, action, done);
  const bool ok = co_await std::move(running);
  if (!self) co_return;
  // Copied back after a failure as well, or the next attempt would verify the same token again.
  verified_ = *verified;
  setBusy(false);
  if (ok) {
    // The recovery is used up; a later visit without a token must not find it and offer the form
    // again.
    c_->read(recoveredUserProvider.notifier()).setState(std::nullopt);
    // The router takes the now signed-in user on to the right first page.
    go(QStringLiteral("/home"));
    co_return;
  }
  // A failure in the Update stage changes no view: the link was accepted, so the form stays with
  // its button freed for another try.
  if (*stage == Verify) {
    // A network error says nothing about the token, so the form stays and offers a retry. The null
    // check keeps an empty exception pointer away from isNetworkError().
    if (*failure && isNetworkError(*failure)) {
      setOffline(true);
    } else {
      // Any other verification error ends the use of this link: the bad-link view replaces the
      // form, and save() returns at its first check from now on.
      linkBad_ = true;
      showView();
    }
  }
}

void ResetPasswordPage::go(const QString& location) { c_->read(routerProvider)->go(location); }

}  // namespace dm
