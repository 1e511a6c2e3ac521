/*
 * Drives a sign-in step through four displays: waiting, failed, set-up and code entry. The
 * constructor builds every box once and starts prepare(), which picks or enrols a factor and
 * stores its id in factorId_; verify() sends the typed code with that id and then reloads the
 * session. render() is the one place that turns loading_, error_, verifying_ and enrolment_ into
 * what is visible, so a change to those fields shows only after it is called. Both coroutines can
 * outlast the page, so each checks a QPointer after awaiting and before touching a member again.
 */
#include "ui/platform/platform_mfa_page.h"

#include "core/failure.h"
#include "core/l10n.h"
#include "router.h"
#include "state/providers.h"
#include "ui/auth/auth_form.h"
#include "ui/auth/auth_header.h"
#include "ui/auth/auth_scaffold.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/common.h"
#include "ui/widgets/qr_view.h"
#include "ui/widgets/snack.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace dm {
namespace r = reactive;

namespace detail {
// The pattern is built once, on the first call. [0-9] admits ASCII digits alone, so Arabic-Indic
// digits are refused, as are "12345" and "12345a".
bool isTotpCode(const QString& code) {
  static const QRegularExpression six(QStringLiteral("^[0-9]{6}$"));
  return six.match(code).hasMatch();
}
}  // namespace detail

namespace {
// The authenticator's name for the account, and the product name it shows beside it.
constexpr char kFactorName[] = "Dunmora";
constexpr char kIssuer[] = "Dunmora";
}  // namespace

PlatformMfaPage::PlatformMfaPage(r::Container& container, QWidget* parent) : QWidget(parent), c_(&container) {
  setObjectName(QStringLiteral("PlatformMfaPage"));
  auto* column = new QWidget;
  auto* col = new QVBoxLayout(column);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(new AuthHeader(container, column));
  col->addSpacing(32);

  title_ = makeLabel(QString(), "heading", column);
  title_->setObjectName(QStringLiteral("mfa_title"));
  title_->setWordWrap(true);
  col->addWidget(title_);
  col->addSpacing(6);
  subtitle_ = makeLabel(QString(), "secondary", column);
  subtitle_->setObjectName(QStringLiteral("mfa_subtitle"));
  subtitle_->setWordWrap(true);
  col->addWidget(subtitle_);
  col->addSpacing(22);

  spinner_ = new Spinner(36, column);
  col->addWidget(spinner_, 0, Qt::AlignHCenter);

  failure_ = new QWidget(column);
  auto* failureCol = new QVBoxLayout(failure_);
  failureCol->setContentsMargins(0, 0, 0, 0);
  failureCol->setSpacing(12);
  failureNotice_ = Notice::warn(QString(), failure_);
  failureNotice_->setObjectName(QStringLiteral("mfa_error"));
  failureCol->addWidget(failureNotice_);
  retry_ = makeButton(QString(), "outlined", Icon::Refresh, failure_);
  retry_->setObjectName(QStringLiteral("mfa_retry"));
  // A QCoro task starts running at the call and goes on after its handle is destroyed, so the
  // local only receives the result; it neither waits for prepare() nor cancels it when the handler
  // ends.
  connect(retry_, &QPushButton::clicked, this, [this] { QCoro::Task<void> running = prepare(); });
  failureCol->addWidget(retry_, 0, Qt::AlignLeading);
  col->addWidget(failure_);

  setUpBox_ = new QWidget(column);
  auto* setUpCol = new QVBoxLayout(setUpBox_);
  setUpCol->setContentsMargins(0, 0, 0, 0);
  setUpCol->setSpacing(10);
  auto* qrCard = new QFrame(setUpBox_);
  qrCard->setObjectName(QStringLiteral("mfa_qr_card"));
  // The id selector confines the border and white ground to this frame; a bare rule would also
  // reach the child widgets. The white is fixed because scanners rely on a light area around the
  // code.
  qrCard->setStyleSheet(QStringLiteral("#mfa_qr_card { background: white; border: 1px solid %1; border-radius: 16px; }")
                            .arg(cssColor(QColor::fromRgba(ink::line))));
  auto* qrRow = new QHBoxLayout(qrCard);
  qrRow->setContentsMargins(14, 14, 14, 14);
  qr_ = new QrView(QString(), 200, qrCard);
  qr_->setObjectName(QStringLiteral("mfa_qr"));
  qrRow->addWidget(qr_);
  setUpCol->addWidget(qrCard, 0, Qt::AlignHCenter);
  secretLine_ = makeLabel(QString(), "secondary", setUpBox_);
  secretLine_->setWordWrap(true);
  setUpCol->addWidget(secretLine_);
  auto* secretRow = new QHBoxLayout;
  secret_ = new QLabel(setUpBox_);
  secret_->setObjectName(QStringLiteral("mfa_secret"));
  // QLabel guesses the format by default; plain text shows the secret character for character even
  // if it looks like markup.
  secret_->setTextFormat(Qt::PlainText);
  secret_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  secret_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  secret_->setLayoutDirection(Qt::LeftToRight);
  secret_->setWordWrap(true);
  copy_ = new QPushButton(setUpBox_);
  copy_->setObjectName(QStringLiteral("mfa_copy"));
  copy_->setIcon(makeIcon(Icon::Copy));
  copy_->setFlat(true);
  copy_->setCursor(Qt::PointingHandCursor);
  // Silently: the secret goes to the clipboard and nothing is said.
  connect(copy_, &QPushButton::clicked, this, [this] {
    // Copies from enrolment_ and not from the label, whose text has been through ltrRun() for
    // display. Without an enrolment the click does nothing.
    if (enrolment_) QGuiApplication::clipboard()->setText(enrolment_->secret);
  });
  secretRow->addWidget(secret_, 1);
  secretRow->addWidget(copy_);
  setUpCol->addLayout(secretRow);
  setUpCol->addSpacing(8);
  col->addWidget(setUpBox_);

  codeBox_ = new QWidget(column);
  auto* codeCol = new QVBoxLayout(codeBox_);
  codeCol->setContentsMargins(0, 0, 0, 0);
  codeCol->setSpacing(8);
  codeLabel_ = makeLabel(QString(), "fieldLabel", codeBox_);
  codeCol->addWidget(codeLabel_);
  code_ = new QLineEdit(codeBox_);
  code_->setObjectName(QStringLiteral("mfa_code"));
  code_->setMaxLength(6);
  // Zero to six digits are acceptable so that the field can be empty or half typed. QLineEdit
  // emits returnPressed only for acceptable input, so Return on "123" still reaches verify(),
  // which then shows the message about a bad code.
  code_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), code_));
  code_->setInputMethodHints(Qt::ImhDigitsOnly);
  code_->setLayoutDirection(Qt::LeftToRight);
  code_->setAlignment(Qt::AlignCenter);
  QFont digits = textFont(26, 600);
  digits.setLetterSpacing(QFont::AbsoluteSpacing, 8);
  code_->setFont(digits);
  code_->setMinimumHeight(56);
  codeLabel_->setBuddy(code_);
  connect(code_, &QLineEdit::returnPressed, this, [this] { QCoro::Task<void> running = verify(); });
  codeCol->addWidget(code_);
  codeCol->addSpacing(10);
  verify_ = new BusyButton(QStringLiteral("mfa_verify"), codeBox_);
  verify_->setLabelKey(QStringLiteral("mfa_verify"));
  verify_->setMinimumHeight(46);
  connect(verify_, &QPushButton::clicked, this, [this] { QCoro::Task<void> running = verify(); });
  codeCol->addWidget(verify_);
  col->addWidget(codeBox_);

  col->addSpacing(16);
  signOut_ = linkButton(QStringLiteral("mfa_sign_out"), column);
  connect(signOut_, &QPushButton::clicked, this, [this] {
    const Api api = c_->read(apiProvider);
    const std::function<QCoro::Task<void>()> action = [api]() -> QCoro::Task<void> { co_await api.signOut(); };
    QCoro::Task<bool> running = runAction(this, action);
  });
  col->addWidget(signOut_, 0, Qt::AlignHCenter);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new AuthScaffold(column, this));
  connect(&Language::instance(), &Language::changed, this, [this] { retranslate(); });
  // Every child widget must exist by now: these calls use the pointers unchecked, and prepare()
  // itself calls render() before it first suspends.
  retranslate();
  render();
  QCoro::Task<void> running = prepare();
}

// Defined here because the header only forward-declares BusyButton, and converting it to its
// QPushButton base needs the full type.
QPushButton* PlatformMfaPage::verifyButton() const { return verify_; }

// Runs on a language change and at the end of every render(), since the title and subtitle depend
// on setUp() as well as on the language.
void PlatformMfaPage::retranslate() {
  title_->setText(t(setUp() ? QStringLiteral("mfa_setup_title") : QStringLiteral("mfa_title")));
  subtitle_->setText(t(setUp() ? QStringLiteral("mfa_setup_sub") : QStringLiteral("mfa_sub")));
  retry_->setText(t(QStringLiteral("retry")));
  secretLine_->setText(t(QStringLiteral("mfa_secret")));
  copy_->setToolTip(t(QStringLiteral("copy")));
  codeLabel_->setText(t(QStringLiteral("mfa_code")));
  verify_->retranslate();
  signOut_->setText(t(QStringLiteral("sign_out")));
  // The exception itself is kept, not its wording, so the message can be worded again in the new
  // language.
  if (error_) failureNotice_->setText(friendlyError(l10n(), error_));
}

// While loading only the spinner shows; after a failure only the notice and the retry button;
// otherwise the code box, joined by the QR code and secret when enrolment_ is set. Testing
// loading_ first keeps the three cases apart.
void PlatformMfaPage::render() {
  const bool failed = !loading_ && error_;
  spinner_->setVisible(loading_);
  failure_->setVisible(failed);
  setUpBox_->setVisible(!loading_ && !failed && setUp());
  codeBox_->setVisible(!loading_ && !failed);
  verify_->setBusy(verifying_);
  if (enrolment_) {
    qr_->setText(enrolment_->uri);
    secret_->setText(ltrRun(enrolment_->secret));
  }
  retranslate();
}

// Also serves as the retry action, so it clears the old error before drawing. factorId_ and
// enrolment_ keep their values until a run succeeds.
QCoro::Task<void> PlatformMfaPage::prepare() {
  loading_ = true;
  error_ = nullptr;
  render();
  QPointer<PlatformMfaPage> self(this);
  const Api api = c_->read(apiProvider);
  // Results collect in locals because the page may be destroyed during any of the awaits below;
  // members are written only after the check on self.
  std::optional<QString> factor;
  std::optional<Enrolment> enrolment;
  std::exception_ptr failure;
  try {
    backend::Auth& auth = api.client().auth();
    const backend::Factors factors = co_await auth.listFactors();
    // A non-empty list means verify mode: the first factor is used and enrolment stays empty, so
    // setUp() is false. With an empty list, one leftover "totp" entry in factors.all is removed
    // and a new factor enrolled, which makes setUp() true.
    if (!factors.totp.empty()) {
      factor = factors.totp.front().id;
    } else {
      // Nothing verified yet: set-ups left unfinished go, and a fresh one takes their place.
      for (const backend::Factor& f : factors.all)
        if (f.factorType == QLatin1String("totp")) co_await auth.unenroll(f.id);
      // Reached only when every removal has succeeded; a throw in the loop goes to the catch,
      // nothing is enrolled, and the page offers a retry.
      const QString name = QString::fromLatin1(kFactorName), issuer = QString::fromLatin1(kIssuer);
      const backend::TotpEnrolment e = co_await auth.enrollTotp(name, issuer);
      factor = e.id;
      enrolment = Enrolment{e.secret, e.uri};
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Has to come before the first member access after the awaits; the handler above writes only to
  // a local for the same reason.
  if (!self) co_return;
  if (failure) {
    error_ = failure;
  } else {
    factorId_ = factor;
    // Assigned together with the id so that the two always come from the same run; in verify mode
    // this clears any earlier enrolment.
    enrolment_ = enrolment;
  }
  loading_ = false;
  render();
  // The code is all that is left to type when the authenticator is already set up.
  if (!failure && !setUp()) code_->setFocus();
}

QCoro::Task<void> PlatformMfaPage::verify() {
  // The code field stays enabled during a check, so Return could start a second one; this flag
  // makes that call end at once.
  if (verifying_) co_return;
  const QString code = code_->text().trimmed();
  // A missing factor id and a malformed code give the same message, and neither reaches the
  // server. The test on factorId_ also permits the dereference further down.
  if (!factorId_ || !detail::isTotpCode(code)) {
    showSnack(this, t(QStringLiteral("mfa_code_bad")), true);
    co_return;
  }
  verifying_ = true;
  render();
  QPointer<PlatformMfaPage> self(this);
  const Api api = c_->read(apiProvider);
  // The container pointer, the Api, the factor id and the code are copied so that the action uses
  // nothing of the page while it runs.
  r::Container* c = c_;
  const QString factor = *factorId_;
  // Named values only around co_await: GCC 12 mishandles temporaries with destructors there.
  const std::function<QCoro::Task<void>()> action = [api, c, factor, code]() -> QCoro::Task<void> {
    // The order matters: the session is reloaded after the factor is accepted, so that it reflects
    // the new state. If the check throws, the reload is skipped.
    co_await api.client().auth().challengeAndVerify(factor, code);
    SessionNotifier& session = c->read(sessionProvider.notifier());
    co_await session.reload();
  };
  const std::optional<QString> quiet;  // no message on success
  // The action is a local of this coroutine and so outlives the await; a lambda coroutine reads
  // its captures from the closure object, which must exist until it finishes.
  const bool ok = co_await runAction(this, action, quiet);
  if (!self) co_return;
  // Cleared on success and failure alike, or the button would stay busy. A failed code is then
  // emptied so that the next one can be typed straight away.
  verifying_ = false;
  render();
  if (ok)
    c->read(routerProvider)->go(QStringLiteral("/platform"));
  else
    code_->clear();
}

}  // namespace dm
