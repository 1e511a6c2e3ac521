/*
 * Lets the signed-in user set a new password or leave by signing out. The constructor builds two
 * password fields, a save button and a sign-out link inside the shared scaffold. save() checks
 * both fields, updates the password through the API and then reloads the session, in that order.
 * busy_ keeps a second save from starting, while signOut() ignores it.
 */
#include "ui/auth/change_password_page.h"

#include "core/l10n.h"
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

namespace dm {

ChangePasswordPage::ChangePasswordPage(reactive::Container& container, QWidget* parent)
    : QWidget(parent), c_(&container) {
  setObjectName(QStringLiteral("ChangePasswordPage"));
  texts_ = new LiveTexts(this);
  QWidget* column = nullptr;
  QVBoxLayout* col = startAuthColumn(container, column);

  addTitleBlock(col, column, texts_, QStringLiteral("first_pw_title"), QStringLiteral("first_pw_sub"));

  password_ = new AuthField(QStringLiteral("first_pw_new"), QStringLiteral("reset_new_pw"), Icon::Lock,
                            AuthField::Kind::NewPassword, column);
  // One flag drives both fields, so they are always hidden or shown together. confirm_ is assigned
  // further down, which is in time because the handler runs only on a click.
  password_->addEyeButton([this] {
    obscure_ = !obscure_;
    password_->setObscured(obscure_);
    confirm_->setObscured(obscure_);
  });
  // The confirmation follows the same eye and carries no autofill hint.
  confirm_ = new AuthField(QStringLiteral("first_pw_confirm"), QStringLiteral("reset_confirm_pw"), Icon::Lock,
                           AuthField::Kind::PlainPassword, column);
  texts_->add([this] {
    password_->retranslate();
    confirm_->retranslate();
  });
  col->addWidget(password_);
  col->addSpacing(14);
  col->addWidget(confirm_);
  col->addSpacing(22);

  save_ = makeSubmitButton(texts_, QStringLiteral("first_pw_save"), column, confirm_->edit(), [this] { save(); });
  // Return in the first field moves on to the confirmation instead of saving.
  connect(password_->edit(), &QLineEdit::returnPressed, this, [this] { confirm_->edit()->setFocus(); });
  col->addWidget(save_);
  col->addSpacing(10);

  auto* out = linkButton(QStringLiteral("first_pw_sign_out"), column);
  out->setIcon(makeIcon(Icon::Logout, Ink(Shade::AccentDark)));
  texts_->text(out, QStringLiteral("sign_out"));
  // At once, also while a save runs: the user may simply want to leave.
  connect(out, &QPushButton::clicked, this, [this] { signOut(); });
  col->addWidget(out, 0, Qt::AlignHCenter);

  fillWithScaffold(this, column);
}

QCoro::Task<void> ChangePasswordPage::save() {
  if (busy_) co_return;
  if (!checkNewPassword(password_, confirm_)) co_return;
  const QString password = password_->text();  // exactly as typed

  // The page can be destroyed while the save is awaited; self turns null then, and no member may
  // be touched after that.
  QPointer<ChangePasswordPage> self(this);
  busy_ = true;
  save_->setBusy(true);
  const Api api = c_->read(apiProvider);
  reactive::Container* c = c_;
  // The action captures values and the container pointer but not the page, so its steps do not
  // depend on the page still existing. A coroutine lambda's captures live in the lambda object, so
  // it is held in a named local for the whole await.
  const std::function<QCoro::Task<void>()> action = [api, c, password]() -> QCoro::Task<void> {
    QCoro::Task<void> update = api.updatePassword(password);
    co_await std::move(update);
    // The rebuilt session no longer asks for a change; the router leads on from it.
    QCoro::Task<void> reload = c->read(sessionProvider.notifier()).reload();
    co_await std::move(reload);
  };
  const std::optional<QString> done = t(QStringLiteral("first_pw_done"));
  QCoro::Task<bool> running = runAction(this, action, done);
  const bool ok = co_await std::move(running);
  if (!self) co_return;
  // Only a failure frees the button for another try; after a success busy_ stays true and a
  // further save() returns at its first line.
  if (!ok) {
    busy_ = false;
    save_->setBusy(false);
  }
}

QCoro::Task<void> ChangePasswordPage::signOut() {
  const Api api = c_->read(apiProvider);
  const std::function<QCoro::Task<void>()> action = [api]() -> QCoro::Task<void> {
    QCoro::Task<void> call = api.signOut();
    co_await std::move(call);
  };
  // Nothing of the page is used after this await, so no QPointer is needed here.
  QCoro::Task<bool> running = runAction(this, action);
  co_await std::move(running);
}

}  // namespace dm
