/*
 * Runs sign-in and sign-up from one widget, with signUp_ choosing the texts, the extra rows and
 * the Api call. submit() checks the fields, locks the form, awaits the call through runAction and
 * then unlocks the form or puts the check-your-e-mail panel in its place. The address goes into
 * lastAuthEmailProvider, outside the page, so it survives a change of page. The call can outlast
 * the page, so what follows the await works on local copies until the page is known to exist.
 */
#include "ui/auth/auth_page.h"

#include "core/l10n.h"
#include "core/theme.h"
#include "dm/build_settings.h"
#include "dm/url_launcher.h"
#include "dunmora_engine.h"
#include "router.h"
#include "state/providers.h"
#include "ui/auth/auth_form.h"
#include "ui/auth/auth_header.h"
#include "ui/auth/auth_scaffold.h"
#include "ui/auth/check_email_panel.h"
#include "ui/widgets/common.h"
#include "ui/widgets/snack.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

namespace dm {

const reactive::StateProvider<QString> lastAuthEmailProvider([](reactive::Ref&) -> QString { return QString(); });
const reactive::StateProvider<bool> signInNotKeptProvider([](reactive::Ref&) { return false; });

// ---- SignUpAgreement ------------------------------------------------------------------------

SignUpAgreement::SignUpAgreement(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("sign_up_agreement"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  label_ = new QLabel(this);
  label_->setObjectName(QStringLiteral("agree_line"));
  // Our own texts with two links; nothing typed by a user or sent by a server goes in here.
  label_->setTextFormat(Qt::RichText);
  label_->setWordWrap(true);
  label_->setAlignment(Qt::AlignCenter);
  // With this off, QLabel emits linkActivated and does not open the link itself. The links carry
  // only the words "terms" and "privacy", which openLink turns into addresses.
  label_->setOpenExternalLinks(false);
  label_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  setRole(label_, "caption");
  col->addWidget(label_);
  connect(label_, &QLabel::linkActivated, this, [](const QString& which) { openLink(which); });
  auto* texts = new LiveTexts(this);
  texts->add([this] { retranslate(); });
  // The brand colour is written into the HTML, so a palette change needs the text built again,
  // just as a language change does.
  connect(&ThemeEvents::instance(), &ThemeEvents::paletteChanged, this, [this] { retranslate(); });
}

void SignUpAgreement::retranslate() {
  const QString brand = cssColor(shadeColor(Shade::Brand));
  // The translated text is escaped, so a "<" or "&" in it shows as itself. The three values go in
  // with one arg() call, which keeps a "%1" inside a translation from being replaced.
  const auto link = [&brand](const char* href, const char* key) {
    return QStringLiteral("<a href=\"%1\" style=\"color: %2; text-decoration: underline;\">%3</a>")
        .arg(QLatin1String(href), brand, t(QString::fromLatin1(key)).toHtmlEscaped());
  };
  const QString html = t(QStringLiteral("agree_prefix")).toHtmlEscaped() + link("terms", "agree_terms") +
                       t(QStringLiteral("agree_and")).toHtmlEscaped() + link("privacy", "agree_privacy") +
                       QStringLiteral(".");
  label_->setText(html);
}

bool SignUpAgreement::openLink(const QString& which) {
  const char* address = which == QLatin1String("terms")     ? build::kTermsUrl
                        : which == QLatin1String("privacy") ? build::kPrivacyUrl
                                                             : nullptr;
  // An unknown word ends here, before any service is looked up. False also stands for a missing
  // service; the label's click handler ignores the result.
  if (!address) return false;
  auto* launcher = static_cast<UrlLauncher*>(DunmoraServiceLookup(kUrlLauncherService));
  if (!launcher) {
    qWarning("dunmora: no URL-opening service to open %s", address);
    return false;
  }
  return launcher->openUrl(QUrl(QString::fromUtf8(address)));
}

// ---- AuthPage -------------------------------------------------------------------------------

AuthPage::AuthPage(reactive::Container& container, bool signUp, QWidget* parent)
    : QWidget(parent), c_(&container), signUp_(signUp) {
  setObjectName(signUp ? QStringLiteral("SignUpPage") : QStringLiteral("SignInPage"));
  // Has to exist before buildForm(), which registers its texts with it.
  texts_ = new LiveTexts(this);
  QWidget* column = nullptr;
  QVBoxLayout* col = startAuthColumn(container, column);
  form_ = buildForm();
  col->addWidget(form_);

  scaffold_ = fillWithScaffold(this, column);
}

QWidget* AuthPage::buildForm() {
  auto* form = new QWidget;
  form->setObjectName(QStringLiteral("auth_form"));
  auto* col = new QVBoxLayout(form);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  auto* title = makeLabel(QString(), "heading", form);
  title->setObjectName(QStringLiteral("auth_title"));
  title->setWordWrap(true);
  texts_->text(title, signUp_ ? QStringLiteral("sign_up") : QStringLiteral("welcome"));
  col->addWidget(title);
  col->addSpacing(6);
  auto* sub = makeLabel(QString(), "secondary", form);
  sub->setObjectName(QStringLiteral("auth_subtitle"));
  sub->setWordWrap(true);
  texts_->text(sub, signUp_ ? QStringLiteral("sign_up_sub") : QStringLiteral("sign_in_sub"));
  col->addWidget(sub);
  col->addSpacing(26);

  // Without a protected store the session lives in memory only: say so before the user counts
  // on being signed in at the next start, once in this run.
  auto& notKept = c_->read(signInNotKeptProvider.notifier());
  // The sign-up page neither shows nor clears the flag, so the notice keeps waiting for a sign-in
  // page. When the condition fails, notKept_ stays null.
  if (!signUp_ && notKept.state()) {
    notKept.setState(false);
    const ToneInk warn = toneInk(Tone::Warning);
    auto* notice = new Notice(QString(), Icon::Lock, warn.color, warn.background, form);
    notice->setObjectName(QStringLiteral("sign_in_not_kept"));
    texts_->add([notice] { notice->setText(t(QStringLiteral("sign_in_not_kept"))); });
    notKept_ = notice;
    col->addWidget(notice);
    col->addSpacing(18);
  }

  email_ = new AuthField(QStringLiteral("auth_email"), QStringLiteral("email"), Icon::Mail, AuthField::Kind::Email, form);
  col->addWidget(email_);
  col->addSpacing(14);
  password_ = new AuthField(QStringLiteral("auth_password"), QStringLiteral("password"), Icon::Lock,
                            signUp_ ? AuthField::Kind::NewPassword : AuthField::Kind::CurrentPassword, form);
  // The page holds the state and the field only displays it. obscure_ starts true, like the
  // field's hidden text, so the first press makes it false and shows the password.
  password_->addEyeButton([this] {
    obscure_ = !obscure_;
    password_->setObscured(obscure_);
  });
  col->addWidget(password_);
  // add() runs its setter at once, so this has to come after both fields have been created.
  texts_->add([this] {
    email_->retranslate();
    password_->retranslate();
  });

  if (!signUp_) {
    col->addSpacing(4);
    forgot_ = linkButton(QStringLiteral("auth_forgot"), form);
    texts_->text(forgot_, QStringLiteral("forgot_pw_link"));
    connect(forgot_, &QPushButton::clicked, this, [this] { forgot(); });
    col->addWidget(forgot_, 0, Qt::AlignTrailing);
    col->addSpacing(10);
  } else {
    col->addSpacing(22);
  }

  submit_ = new BusyButton(QStringLiteral("auth_submit"), form);
  submit_->setLabelKey(signUp_ ? QStringLiteral("sign_up") : QStringLiteral("sign_in"));
  texts_->add([this] { submit_->retranslate(); });
  // The returned task is dropped on purpose: a QCoro task starts when it is called and runs on
  // without its handle.
  connect(submit_, &QPushButton::clicked, this, [this] { submit(); });
  col->addWidget(submit_);

  // Enter in the e-mail field moves on; Enter in the password field does what the button does,
  // and nothing while the button is locked.
  connect(email_->edit(), &QLineEdit::returnPressed, this, [this] { password_->edit()->setFocus(); });
  connect(password_->edit(), &QLineEdit::returnPressed, this, [this] {
    if (submit_->isEnabled()) submit();
  });

  if (signUp_) {
    col->addSpacing(14);
    col->addWidget(new SignUpAgreement(form));
  }

  col->addSpacing(20);
  auto* switchRow = new QHBoxLayout;
  switchRow->setSpacing(2);
  switchRow->addStretch(1);
  auto* question = makeLabel(QString(), "secondary", form);
  texts_->text(question, signUp_ ? QStringLiteral("have_account") : QStringLiteral("no_account"));
  switchRow->addWidget(question);
  auto* other = linkButton(QStringLiteral("auth_switch"), form);
  texts_->text(other, signUp_ ? QStringLiteral("sign_in") : QStringLiteral("sign_up"));
  const QString target = signUp_ ? QStringLiteral("/sign-in") : QStringLiteral("/sign-up");
  connect(other, &QPushButton::clicked, this, [this, target] { go(target); });
  switchRow->addWidget(other);
  switchRow->addStretch(1);
  col->addLayout(switchRow);
  return form;
}

// forgot_ exists on the sign-in page only. The link to the other page stays enabled, so the user
// can leave while a call is still running.
void AuthPage::setBusy(bool busy) {
  busy_ = busy;
  submit_->setBusy(busy);
  if (forgot_) forgot_->setEnabled(!busy);
}

QCoro::Task<void> AuthPage::submit() {
  // busy_ is set before the first co_await below, so a second call during a running one ends here.
  if (busy_) co_return;
  // Both fields are checked before returning, so both messages can show at once, and a corrected
  // field loses its old one.
  const auto emailBad = emailProblem(email_->text());
  const auto passwordBad = passwordProblem(password_->text());
  email_->setProblem(emailBad);
  password_->setProblem(passwordBad);
  if (emailBad || passwordBad) co_return;

  // Taken before the coroutine suspends: `self` turns null if the page is destroyed meanwhile, and
  // `c` can be used without touching the page's members.
  QPointer<AuthPage> self(this);
  reactive::Container* c = c_;
  setBusy(true);
  const QString email = email_->text().trimmed();
  const QString password = password_->text();  // exactly as typed
  const Api api = c->read(apiProvider);
  const bool signUp = signUp_;
  // Carries the result of signUp out of the action. It starts true and sign-in never changes it,
  // so only a sign-up that returns false can lead to the panel.
  auto sessionCame = std::make_shared<bool>(true);
  // A lambda coroutine finds its captures in the closure object, not in its own frame, so the
  // closure must last as long as the call. As a named local it lives until submit() ends. It
  // captures copies and nothing of the page.
  const std::function<QCoro::Task<void>()> action = [api, email, password, signUp,
                                                     sessionCame]() -> QCoro::Task<void> {
    if (signUp) {
      QCoro::Task<bool> call = api.signUp(email, password);
      *sessionCame = co_await std::move(call);
    } else {
      QCoro::Task<void> call = api.signIn(email, password);
      co_await std::move(call);
    }
  };
  QCoro::Task<bool> running = runAction(this, action);
  const bool ok = co_await std::move(running);
  // Comes before the `self` check because it needs only the container: the address is kept even
  // when the page has gone. An exception that escaped here would skip setBusy(false) and leave the
  // button locked, so it is only logged.
  try {
    c->read(lastAuthEmailProvider.notifier()).setState(email);
  } catch (const std::exception& e) {
    qWarning("dunmora: the last address was not kept: %s", e.what());
  }
  // No member may be used after the await until this check has passed.
  if (!self) co_return;
  setBusy(false);
  // After a failed call, or when a session came, the form simply stays unlocked with its text in
  // place.
  if (ok && !*sessionCame) showPanel(email);
}

// Stores the text without checking it, so a half-typed address is passed on and an empty field
// replaces an earlier one. It is stored before go() so that the next page can already read it.
void AuthPage::forgot() {
  c_->read(lastAuthEmailProvider.notifier()).setState(email_->text().trimmed());
  go(QStringLiteral("/forgot-password"));
}

void AuthPage::showPanel(const QString& email) {
  sentTo_ = email;
  const Api api = c_->read(apiProvider);
  CheckEmailOptions o;
  o.email = email;
  o.messageKey = QStringLiteral("check_email_sent");
  o.stepKeys = {QStringLiteral("check_email_step1"), QStringLiteral("check_email_step2"),
                QStringLiteral("check_email_step3")};
  o.primaryKey = QStringLiteral("check_email_to_sign_in");
  o.onPrimary = [this] { go(QStringLiteral("/sign-in")); };
  // Resending works from copies of the Api and the address, so it does not depend on the page,
  // unlike the two navigation callbacks, which capture `this`.
  o.onResend = [api, email]() -> QCoro::Task<void> {
    QCoro::Task<void> call = api.resendSignUpEmail(email);
    co_await std::move(call);
  };
  o.resentKey = QStringLiteral("check_email_resent");
  o.changeKey = QStringLiteral("check_email_change");
  o.onChange = [this] { showForm(); };
  // form_ is handed over and not deleted here, because showForm() needs the same widget again.
  panel_ = showPanelInsteadOf(form_, panel_, std::move(o));
}

// Clearing sentTo_ keeps it in step with the panel: it holds an address only between showPanel()
// and this call.
void AuthPage::showForm() {
  sentTo_.reset();
  showFormInsteadOf(form_, panel_);
}

void AuthPage::go(const QString& location) { c_->read(routerProvider)->go(location); }

}  // namespace dm
