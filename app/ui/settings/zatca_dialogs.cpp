/*
 * Opens modal dialogs that take a six-character one-time code and then register or renew a unit
 * with it. Each dialog function builds its widgets, connects the confirm button, and suspends in
 * openForCode until the dialog finishes. Confirming starts a separate coroutine that owns copies
 * of its inputs and watches the dialog through a QPointer, because the dialog deletes itself on
 * close. A shared flag, `busy` or `step`, links that coroutine with redraw and the close lock: it
 * is set before the work starts, and it is cleared before a retry is allowed. Success ends in
 * accept(), which turns the awaited answer into true.
 */
#include "ui/settings/zatca_dialogs.h"

#include "core/failure.h"
#include "core/l10n.h"
#include "data/zatca_api.h"
#include "dm/clock.h"
#include "offline/device_registration.h"
#include "offline/outbox.h"
#include "offline/till_registration.h"
#include "onboarding.h"
#include "state/providers.h"
#include "ui/settings/zatca_rules.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/snack.h"

#include <QButtonGroup>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace dm {

// Keeps each accepted character as typed, so Arabic-Indic digits are not turned into 0 to 9.
// "12-34 567" gives "123456": the hyphen and the space are dropped, and the loop stops at the
// sixth digit.
QString otpDigits(const QString& typed) {
  QString out;
  for (const QChar c : typed) {
    const char16_t u = c.unicode();
    // Two separate ranges rather than QChar::isDigit, which would also accept the digits of other
    // scripts.
    if ((u >= '0' && u <= '9') || (u >= 0x0660 && u <= 0x0669)) out += c;
    if (out.size() == 6) break;
  }
  return out;
}

// The field stays left to right and left aligned even in a right-to-left interface, so the code
// reads in the order it was typed.
OtpField::OtpField(QWidget* parent) : QLineEdit(parent) {
  setObjectName(QStringLiteral("otp"));
  setMaxLength(6);
  setLayoutDirection(Qt::LeftToRight);
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setInputMethodHints(Qt::ImhDigitsOnly);
  // Typed or pasted: whatever is not a digit goes; the cursor stays where the user was.
  connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
    const QString kept = otpDigits(text);
    // Leaving clean text alone avoids a setText, which would move the cursor and clear the undo
    // history on each key.
    if (kept == text) return;
    // Counts the characters removed before the cursor. With "12a3" and the cursor after the "a",
    // the left part shrinks from 3 to 2, so one was dropped and the cursor goes from 3 to 2.
    const int dropped = int(text.left(cursorPosition()).size() - otpDigits(text.left(cursorPosition())).size());
    const int cursor = cursorPosition() - dropped;
    // setText emits textChanged but not textEdited, so this handler does not call itself, while a
    // dialog listening to textChanged still redraws.
    setText(kept);
    // setText leaves the cursor at the end, so it has to be put back afterwards.
    setCursorPosition(std::clamp(cursor, 0, int(kept.size())));
  });
}

namespace {

// A dialog that does not go away (Escape, the window's close) while `locked` says so.
class CodeDialog : public QDialog {
public:
  // The dialog is deleted once it closes. Code that may run later has to hold it by QPointer and
  // check that first.
  explicit CodeDialog(QWidget* parent) : QDialog(parent) { setAttribute(Qt::WA_DeleteOnClose); }
  // Asked at each attempt to close; an empty function means the dialog is not locked.
  std::function<bool()> locked;
  // Escape, the window's close and the cancel buttons all arrive here. accept() does not, so a
  // finished step can close the dialog while `locked` still answers true.
  void reject() override {
    if (locked && locked()) return;
    QDialog::reject();
  }
};

// The dialog with the column its content is added to; the layout belongs to the dialog.
struct Frame {
  CodeDialog* dialog;
  QVBoxLayout* col;
};

// Parents the dialog to the top-level window of `context`, so that it blocks that whole window. A
// null context gives a dialog without a parent.
Frame makeDialog(QWidget* context, const char* name, const QString& title, int width) {
  auto* dialog = new CodeDialog(context ? context->window() : nullptr);
  dialog->setObjectName(QString::fromLatin1(name));
  dialog->setWindowTitle(title);
  dialog->setFixedWidth(width);
  auto* col = new QVBoxLayout(dialog);
  col->setContentsMargins(22, 20, 22, 18);
  col->setSpacing(10);
  auto* heading = makeLabel(title, "titleLarge");
  heading->setObjectName(QStringLiteral("title"));
  heading->setWordWrap(true);
  col->addWidget(heading);
  return {dialog, col};
}

// `text` is already translated; `name`, when given, becomes the object name.
QLabel* wrapped(const QString& text, const char* role, const char* name = nullptr) {
  QLabel* l = makeLabel(text, role);
  l->setWordWrap(true);
  if (name) l->setObjectName(QString::fromLatin1(name));
  return l;
}

// The "zatca_otp" label over the field.
OtpField* addCodeField(QVBoxLayout* col, const QString& hint = {}) {
  QLabel* label = makeLabel(t(QStringLiteral("zatca_otp")), "fieldLabel");
  col->addWidget(label);
  auto* field = new OtpField;
  field->setPlaceholderText(hint);
  label->setBuddy(field);
  col->addWidget(field);
  return field;
}

// `otherwise` is a message key, not a text; it is used for any environment but the sandbox, which
// has its own hint.
QLabel* codeHint(const QString& environment, const QString& otherwise) {
  return wrapped(t(environment == u"sandbox" ? QStringLiteral("zatca_otp_sandbox") : otherwise), "muted", "otpHint");
}

// A small spinner beside a text; hidden until a step runs.
struct ProgressRow {
  QWidget* row;
  QLabel* text;
};
// The row keeps its place in the column and takes no space while hidden; redraw shows it and fills
// in the text.
ProgressRow addProgress(QVBoxLayout* col) {
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("progress"));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  line->addWidget(new Spinner(16));
  auto* text = makeLabel(QString(), "secondary");
  text->setObjectName(QStringLiteral("step"));
  line->addWidget(text, 1);
  row->hide();
  col->addWidget(row);
  return {row, text};
}

// Starts empty and hidden; the confirm handlers set the text before showing it.
Notice* addErrorNotice(QVBoxLayout* col) {
  const ToneInk bad = toneInk(Tone::Bad);
  auto* notice = new Notice(QString(), Icon::Error, bad.color, bad.background);
  notice->setObjectName(QStringLiteral("error"));
  notice->hide();
  col->addWidget(notice);
  return notice;
}

struct Buttons {
  QPushButton* cancel;
  QPushButton* confirm;
};
// `confirmText` is already translated. The caller connects both buttons.
Buttons addButtons(QVBoxLayout* col, const QString& confirmText) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* cancel = makeButton(t(QStringLiteral("cancel")), "outlined");
  cancel->setObjectName(QStringLiteral("cancel"));
  auto* confirm = makeButton(confirmText, "filled");
  confirm->setObjectName(QStringLiteral("confirm"));
  // With autoDefault on, QDialog could let Enter in the code field press one of these buttons,
  // even cancel. With it off, Enter acts only where returnPressed is connected.
  cancel->setAutoDefault(false);
  confirm->setAutoDefault(false);
  row->addWidget(cancel);
  row->addWidget(confirm);
  col->addSpacing(6);
  col->addLayout(row);
  return {cancel, confirm};
}

// Suspends until the dialog finishes. Any result but Accepted counts as false, and the dialog is
// not touched after the wait, since it may be deleted by then.
QCoro::Task<bool> answer(QDialog* dialog) {
  DialogFinished finished(dialog);
  const int result = co_await finished;
  co_return result == QDialog::Accepted;
}

// Shows the dialog drawn as it stands, with the code field ready for typing; true when it ends accepted.
QCoro::Task<bool> openForCode(QDialog* dialog, OtpField* field, std::function<void()> redraw) {
  // Drawing before opening means the confirm button is already disabled for the empty field when
  // the dialog appears.
  redraw();
  // open() returns at once and leaves the event loop running; the wait happens in answer() below.
  dialog->open();
  field->setFocus();
  const bool accepted = co_await answer(dialog);
  co_return accepted;
}

// A dialog that takes the authority's one-time code and then runs named steps: the code field
// and its hint, the step running now beside a spinner, the failure, and the buttons; nothing
// can be typed or cancelled while a step runs.
struct StepDialog {
  Frame f;
  OtpField* field;
  Notice* error;
  Buttons buttons;
  std::shared_ptr<std::optional<QString>> step;  // the message key's tail of the running step
  // Brings the widgets in line with `step` and the field. It has to be called after each change of
  // `step`, and only while the dialog exists.
  std::function<void()> redraw;
};

// `otpWhere` and `stepPrefix` are message keys, while `title` and `confirmText` are finished
// texts. The caller connects the confirm button and opens the dialog.
StepDialog makeStepDialog(QWidget* context, const char* name, const QString& title, int width, QLabel* help,
                          const QString& environment, const QString& otpWhere, const QString& confirmText,
                          const QString& stepPrefix) {
  StepDialog d;
  d.f = makeDialog(context, name, title, width);
  d.f.col->addWidget(help);
  d.field = addCodeField(d.f.col);
  d.f.col->addWidget(codeHint(environment, otpWhere));
  const ProgressRow progress = addProgress(d.f.col);
  d.error = addErrorNotice(d.f.col);
  d.buttons = addButtons(d.f.col, confirmText);
  // Shared because redraw, the lock, the confirm handler and the running coroutine must see the
  // same step, and the coroutine can outlive the dialog.
  d.step = std::make_shared<std::optional<QString>>();
  // Captures plain widget pointers, which dangle once the dialog is deleted; callers coming back
  // from a co_await check their QPointer first.
  d.redraw = [field = d.field, buttons = d.buttons, progress, step = d.step, stepPrefix] {
    const bool running = step->has_value();
    field->setEnabled(!running);
    buttons.cancel->setEnabled(!running);
    buttons.confirm->setEnabled(!running && field->complete());
    progress.row->setVisible(running);
    // The step word completes a message key: the prefix "zatca_step_" with the step "seller" looks
    // up "zatca_step_seller". The first star opens the shared pointer, the second the optional.
    if (running) progress.text->setText(t(stepPrefix + **step));
  };
  // textChanged also fires when the field corrects itself with setText, which textEdited does not.
  // The dialog as context ends the connection with it.
  QObject::connect(d.field, &QLineEdit::textChanged, d.f.dialog, d.redraw);
  QObject::connect(d.buttons.cancel, &QPushButton::clicked, d.f.dialog, &QDialog::reject);
  d.f.dialog->locked = [step = d.step] { return step->has_value(); };
  return d;
}

// Reads the store once without watching it. No value yet, or a value without a store, gives
// nullopt, and the callers then fall back to "Retail".
std::optional<QString> businessCategory(reactive::Container& c) {
  const reactive::AsyncValue<std::optional<StoreContext>> store = c.read(storeContextProvider);
  const std::optional<StoreContext>* value = store.valueOrNull();
  if (value && *value) return (*value)->csrIndustry;
  return std::nullopt;
}

// The authority's explanation is shown as it comes; the failures of this device's own steps by
// their own texts; everything else through the one table.
QString failureOf(const std::exception_ptr& error) {
  // Rethrowing is how the stored exception is sorted by its type.
  try {
    std::rethrow_exception(error);
  } catch (const einv::OnboardingError& e) {
    return e.message;
  } catch (const LocalFailure& e) {
    // Wrapped in QLatin1String so that the characters are compared; two plain char pointers would
    // compare addresses.
    if (QLatin1String(e.what()) == QLatin1String("keychain_unavailable")) return t(QStringLiteral("err_keychain_unavailable"));
    if (QLatin1String(e.what()) == QLatin1String("zatca_renew_failed")) return t(QStringLiteral("zu_renew_failed"));
  } catch (...) {
  }
  // Reached by every other error, and also by a LocalFailure with another code, which falls out of
  // its handler without returning.
  return friendlyError(l10n(), error);
}

}  // namespace

// ---- A branch's cloud unit ----------------------------------------------------------------------

QCoro::Task<bool> showRegisterDialog(QWidget* context, reactive::Container& container, QString tenantId, Json branch,
                                     std::optional<QString> environment, bool platformAdmin) {
  const QString branchName = textMember(branch, "name").value_or(QString());
  Frame f = makeDialog(context, "registerDialog", t(QStringLiteral("zatca_register")) + QStringLiteral(" · ") + branchName, 440);
  // The handlers below capture by value, so a choice made in one of them reaches the others only
  // through this shared string. Without a given environment the dialog starts at "simulation".
  auto env = std::make_shared<QString>(environment.value_or(QStringLiteral("simulation")));
  auto busy = std::make_shared<bool>(false);
  f.col->addWidget(makeLabel(t(QStringLiteral("zatca_env")), "title"));
  auto* segments = new QHBoxLayout;
  segments->setSpacing(6);
  // A button group is exclusive by default, so checking one chip unchecks the one before.
  auto* group = new QButtonGroup(f.dialog);
  QStringList envs{QStringLiteral("simulation"), QStringLiteral("production")};
  // The sandbox is offered to platform admins alone.
  if (platformAdmin) envs << QStringLiteral("sandbox");
  for (const QString& e : envs) {
    auto* b = makeButton(t(QStringLiteral("ze_") + e), "chip");
    b->setObjectName(QStringLiteral("env_") + e);
    b->setCheckable(true);
    b->setChecked(e == *env);
    group->addButton(b);
    segments->addWidget(b);
  }
  segments->addStretch(1);
  f.col->addLayout(segments);
  QLabel* help = wrapped(QString(), "secondary", "envHelp");
  f.col->addWidget(help);
  Notice* production = Notice::warn(t(QStringLiteral("zatca_production_warn")));
  production->setObjectName(QStringLiteral("zatca_production_warn"));
  f.col->addWidget(production);
  OtpField* field = addCodeField(f.col, QStringLiteral("123456"));
  QLabel* hint = codeHint(*env, QStringLiteral("zatca_otp_where"));
  f.col->addWidget(hint);
  Buttons buttons = addButtons(f.col, t(QStringLiteral("zatca_register")));
  // Besides the enabled states this redraws the help, the production warning and the code hint,
  // since the environment can change while this dialog is open.
  const auto redraw = [=] {
    help->setText(t(QStringLiteral("ze_") + *env + QStringLiteral("_help")));
    production->setVisible(*env == u"production");
    hint->setText(t(*env == u"sandbox" ? QStringLiteral("zatca_otp_sandbox") : QStringLiteral("zatca_otp_where")));
    buttons.cancel->setEnabled(!*busy);
    buttons.confirm->setEnabled(!*busy && field->complete());
    field->setEnabled(!*busy);
  };
  // The chip's object name carries the choice: dropping the four characters "env_" from
  // "env_production" leaves "production".
  QObject::connect(group, &QButtonGroup::buttonClicked, f.dialog, [=](QAbstractButton* b) {
    *env = b->objectName().mid(4);
    redraw();
  });
  QObject::connect(field, &QLineEdit::textChanged, f.dialog, [=] { redraw(); });
  QPointer<QDialog> guard(f.dialog);
  // Shared by the confirm button and Enter. The container is captured by reference, so it has to
  // outlive the dialog.
  const auto go = [=, &container] {
    // returnPressed fires whatever the state of the confirm button, so the conditions that disable
    // the button are checked again here.
    if (*busy || !field->complete()) return;
    *busy = true;
    redraw();
    const ZatcaApi zatca(container.read(apiProvider));
    const QString branchId = textMember(branch, "branch_id").value_or(QString());
    const QString code = field->text();
    // The lambda captures nothing and takes all it needs as parameters. Parameters are copied into
    // the coroutine's frame, while captures would die with this temporary lambda at its first
    // suspension.
    [](QPointer<QDialog> dialog, ZatcaApi api, QString tenant, QString branchId, QString env, QString code,
       std::shared_ptr<bool> busy, std::function<void()> redraw) -> QCoro::Task<void> {
      // Named: GCC 12 destroys a temporary inside a co_await expression twice.
      std::function<QCoro::Task<void>()> action = [api, tenant, branchId, env, code]() -> QCoro::Task<void> {
        co_await api.zatcaRegisterBranch(tenant, branchId, env, code);
      };
      const std::optional<QString> sent = t(QStringLiteral("zatca_register_sent"));
      const bool ok = co_await runAction(dialog, action, sent);
      // The parent window may have been destroyed during the call, taking the dialog along;
      // redraw's widget pointers would then dangle.
      if (!dialog) co_return;
      if (ok) {
        // Accepts while `busy` is still true, which works because the lock guards only reject().
        dialog->accept();
        co_return;
      }
      *busy = false;
      // After a failure the dialog unlocks with the typed code still in the field, ready for
      // another try.
      redraw();
    }(guard, zatca, tenantId, branchId, *env, code, busy, redraw);
  };
  QObject::connect(buttons.confirm, &QPushButton::clicked, f.dialog, go);
  QObject::connect(field, &QLineEdit::returnPressed, f.dialog, go);
  QObject::connect(buttons.cancel, &QPushButton::clicked, f.dialog, &QDialog::reject);
  f.dialog->locked = [busy] { return *busy; };
  // A QCoro task starts running at the call, so the dialog is already open after this line; the
  // next one only waits for its answer.
  QCoro::Task<bool> answered = openForCode(f.dialog, field, redraw);
  const bool accepted = co_await std::move(answered);
  co_return accepted;
}

// ---- This till as its own unit ----------------------------------------------------------------

QCoro::Task<bool> showDeviceDialog(QWidget* context, reactive::Container& container, QString tenantId, Json branch,
                                   Till till, QString environment) {
  const StepDialog d = makeStepDialog(
      context, "deviceDialog", t(QStringLiteral("zatca_this_device_register"), {{QStringLiteral("c"), till.code}}), 420,
      wrapped(t(QStringLiteral("zatca_device_help")), "secondary"), environment, QStringLiteral("zatca_otp_where"),
      t(QStringLiteral("zatca_register")), QStringLiteral("zatca_step_"));
  // The bindings are copies, but the pointers and the shared `step` in them still refer to the
  // same dialog state.
  const auto [f, field, error, buttons, step, redraw] = d;
  QPointer<QDialog> guard(f.dialog);
  const Api api = container.read(apiProvider);
  // Read once when the dialog is built and used for every try made from it.
  const QString category = businessCategory(container).value_or(QStringLiteral("Retail"));
  QObject::connect(buttons.confirm, &QPushButton::clicked, f.dialog, [=] {
    if (step->has_value() || !field->complete()) return;
    // Removes the failure of an earlier try before the next one starts.
    error->hide();
    *step = QStringLiteral("seller");
    // Shows the first step and locks the input before any work begins; later steps come through
    // `progress`.
    redraw();
    const QString code = field->text();
    // Runs to its end even when the dialog goes away meanwhile; then nothing is shown.
    [](QPointer<QDialog> dialog, Api api, QString branchCode, QString branchId, QString env, QString category, QString code,
       QString tenant, Till till, std::shared_ptr<std::optional<QString>> step, std::function<void()> redraw,
       Notice* error) -> QCoro::Task<void> {
      // The exception is kept so that success and failure both pass the dialog check and the reset
      // of `step` before anything is shown.
      std::exception_ptr failed;
      try {
        // Checks the dialog itself, because the registration goes on calling it after the dialog
        // is gone.
        std::function<void(QString)> progress = [dialog, step, redraw](QString s) {
          if (!dialog) return;
          *step = s;
          redraw();
        };
        co_await registerDeviceUnit(api, branchCode, branchId, env, category, progress, code, tenant, till);
      } catch (...) {
        failed = std::current_exception();
      }
      if (!dialog) co_return;
      // Must come before redraw; with a step still set, the field and the buttons would stay
      // disabled.
      step->reset();
      if (!failed) {
        // Shown before accept(), while the dialog can still serve as the snack's context.
        showSnack(dialog, t(QStringLiteral("zatca_device_done")));
        dialog->accept();
        co_return;
      }
      error->setText(failureOf(failed));
      error->show();
      redraw();
    }(guard, api, textMember(branch, "code").value_or(QString()), textMember(branch, "branch_id").value_or(QString()),
      environment, category, code, tenantId, till, step, redraw, error);
  });
  QCoro::Task<bool> answered = openForCode(f.dialog, field, redraw);
  const bool accepted = co_await std::move(answered);
  co_return accepted;
}

// Works in two stages: find or make the till of the branch, then hand it to showDeviceDialog.
// Either one counts as a change.
QCoro::Task<bool> registerThisDevice(QWidget* context, reactive::Container& container, QString tenantId, Json branch,
                                     QString environment) {
  QPointer<QWidget> guard(context);
  const QString branchId = textMember(branch, "branch_id").value_or(QString());
  std::optional<Till> till = TillStore::readOrNone(tenantId, branchId);
  // Noted before ensureTill fills `till`, because afterwards the two cases look alike.
  const bool madeTill = !till;
  if (!till) {
    std::exception_ptr failed;
    try {
      const Api api = container.read(apiProvider);
      QCoro::Task<std::optional<Till>> ensuring = ensureTill(api, tenantId, branchId);
      till = co_await std::move(ensuring);
    } catch (...) {
      failed = std::current_exception();
    }
    // Without the context there is no place left for a snack or a dialog.
    if (!guard) co_return false;
    if (!till) {
      // Without an error the backend could not be reached: the till is made only online.
      showSnack(guard, failed ? friendlyError(l10n(), failed) : t(QStringLiteral("err_offline")), true);
      co_return false;
    }
  }
  QCoro::Task<bool> dialog = showDeviceDialog(guard, container, tenantId, branch, *till, environment);
  const bool registered = co_await std::move(dialog);
  // A device that just became a till answers true even when the dialog is cancelled; one that was
  // a till already answers true only when it registered.
  co_return registered || madeTill;
}

// ---- Renewals -----------------------------------------------------------------------------------

QCoro::Task<bool> showCloudRenewDialog(QWidget* context, reactive::Container& container, Json unit, QString environment) {
  // The renewal is a single request without named steps, so a plain `busy` flag serves here
  // instead of a StepDialog.
  Frame f = makeDialog(context, "cloudRenewDialog", t(QStringLiteral("zr_title")), 440);
  f.col->addWidget(wrapped(t(QStringLiteral("zr_help_cloud"), {{QStringLiteral("n"), wholeNumber(field::at(unit, "unreported"))}}),
                           "secondary", "help"));
  OtpField* field = addCodeField(f.col);
  f.col->addWidget(codeHint(environment, QStringLiteral("zr_otp_where")));
  Buttons buttons = addButtons(f.col, t(QStringLiteral("zr_confirm")));
  auto busy = std::make_shared<bool>(false);
  const auto redraw = [=] {
    field->setEnabled(!*busy);
    buttons.cancel->setEnabled(!*busy);
    buttons.confirm->setEnabled(!*busy && field->complete());
  };
  QObject::connect(field, &QLineEdit::textChanged, f.dialog, [=] { redraw(); });
  QObject::connect(buttons.cancel, &QPushButton::clicked, f.dialog, &QDialog::reject);
  f.dialog->locked = [busy] { return *busy; };
  QPointer<QDialog> guard(f.dialog);
  const ZatcaApi zatca(container.read(apiProvider));
  const QString unitId = textMember(unit, "id").value_or(QString());
  // Started by the button alone; returnPressed is not connected here, so Enter in the field does
  // nothing.
  QObject::connect(buttons.confirm, &QPushButton::clicked, f.dialog, [=] {
    if (*busy || !field->complete()) return;
    *busy = true;
    redraw();
    const QString code = field->text();
    // Everything is passed as a parameter so that it lives in the coroutine's frame, not in the
    // temporary lambda.
    [](QPointer<QDialog> dialog, ZatcaApi api, QString unitId, QString code, std::shared_ptr<bool> busy,
       std::function<void()> redraw) -> QCoro::Task<void> {
      std::function<QCoro::Task<void>()> action = [api, unitId, code]() -> QCoro::Task<void> {
        co_await api.zatcaRequestRenewal(unitId, code);
      };
      const bool ok = co_await runAction(dialog, action);
      if (!dialog) co_return;
      if (ok) {
        showSnack(dialog, t(QStringLiteral("zr_requested")));
        dialog->accept();
        co_return;
      }
      *busy = false;
      redraw();
    }(guard, zatca, unitId, code, busy, redraw);
  });
  QCoro::Task<bool> answered = openForCode(f.dialog, field, redraw);
  const bool accepted = co_await std::move(answered);
  co_return accepted;
}

namespace {

// The pause before each check. If the checks themselves took no time, 120 s would hold 40 of them,
// the first at 3 s and the last at 120 s.
constexpr std::chrono::seconds kRenewPoll(3);
constexpr std::chrono::seconds kRenewWait(120);

// Asks for the renewal, then waits for its end. True when it is done; false when the wait ran
// out (the renewal goes on). Throws with the reason of a failure.
QCoro::Task<bool> renewThisTill(QPointer<QDialog> dialog, Api api, QString branchCode, QString branchId, QString category,
                                QString code, int queued, QString tenant, Till till,
                                std::function<void(QString)> stepTo) {
  // Has to be read before the request, because the loop later compares the new certificate with
  // this one.
  const std::optional<DeviceUnit> before = DeviceUnitStore::readOrNone(tenant, branchId);
  co_await requestDeviceRenewal(api, branchCode, branchId, category, code, queued, tenant, till);
  // `stepTo` draws without checking the dialog, so the check is made here.
  if (dialog) stepTo(QStringLiteral("wait"));
  // The 120 s, as 120000 ms, count from the end of the request, not from the press of the button.
  const std::int64_t deadline = defaultClock().elapsedMs() + std::chrono::milliseconds(kRenewWait).count();
  for (;;) {
    // Tested before the pause, so a pause begun just before the deadline is still followed by one
    // last check.
    if (defaultClock().elapsedMs() >= deadline) co_return false;
    co_await waitOnClock(kRenewPoll);
    if (!dialog) co_return false;  // gone: the wait ends without a message
    // No outcome means nothing is pending. "done" and "failed" end the wait; any other state goes
    // round the loop again.
    const std::optional<RenewalOutcome> outcome = co_await completeDeviceRenewal(api, tenant, branchId);
    if (!outcome) {
      // Nothing to settle: done only when a new certificate is in place.
      const std::optional<DeviceUnit> now = DeviceUnitStore::readOrNone(tenant, branchId);
      // Covers a renewal that was settled elsewhere between two checks. Without a unit from before
      // there is nothing to compare, and that counts as failed.
      if (now && !now->renewing && before && now->certificate != before->certificate) co_return true;
      throw LocalFailure(QStringLiteral("zatca_renew_failed"));
    }
    if (outcome->state == u"done") co_return true;
    if (outcome->state == u"failed") {
      // This text reaches the user through friendlyError, while the LocalFailure below has its own
      // message in failureOf.
      if (outcome->error) throw std::runtime_error(outcome->error->toStdString());
      throw LocalFailure(QStringLiteral("zatca_renew_failed"));
    }
  }
}

}  // namespace

// The confirm handler counts the queued sales, then runs renewThisTill and turns its three
// endings, done, still waiting and failed, into a snack or the error notice.
QCoro::Task<bool> showDeviceRenewDialog(QWidget* context, reactive::Container& container, QString tenantId, Json branch,
                                        Till till, QString environment) {
  const StepDialog d = makeStepDialog(
      context, "deviceRenewDialog", t(QStringLiteral("zr_title_device"), {{QStringLiteral("c"), till.code}}), 440,
      wrapped(t(QStringLiteral("zr_help_device")), "secondary", "help"), environment, QStringLiteral("zr_otp_where"),
      t(QStringLiteral("zr_confirm")), QStringLiteral("zr_step_"));
  const auto [f, field, error, buttons, step, redraw] = d;
  QPointer<QDialog> guard(f.dialog);
  const Api api = container.read(apiProvider);
  const QString category = businessCategory(container).value_or(QStringLiteral("Retail"));
  // Capturing the reference with [=] would copy the container itself; the pointer keeps the
  // handler on the original, which must outlive the dialog.
  reactive::Container* c = &container;
  QObject::connect(buttons.confirm, &QPushButton::clicked, f.dialog, [=] {
    if (step->has_value() || !field->complete()) return;
    const QString branchId = textMember(branch, "branch_id").value_or(QString());
    // The sales still queued that this unit signed: their certificate must outlive them.
    int queued = 0;
    // Counted at the press, not at the opening, so sales queued in the meantime are included.
    // Without a stored unit the count stays 0.
    if (const std::optional<DeviceUnit> unit = DeviceUnitStore::readOrNone(tenantId, branchId))
      for (const PendingSale& s : c->read(outboxProvider.notifier()).current().items) {
        // The local variable `field` does not get in the way: a name before :: is looked up only
        // among namespaces and types.
        const Json& z = field::at(s.params, "p_zatca");
        // Sales without a "p_zatca" object, or signed by another unit, are passed over: of three
        // queued sales, two of them with this unit's id, the count is 2.
        if (z.is_object() && textMember(z, "unit_id") == unit->unitId) ++queued;
      }
    error->hide();
    *step = QStringLiteral("request");
    redraw();
    const QString code = field->text();
    [](QPointer<QDialog> dialog, Api api, QString branchCode, QString branchId, QString category, QString code, int queued,
       QString tenant, Till till, std::shared_ptr<std::optional<QString>> step, std::function<void()> redraw,
       Notice* error) -> QCoro::Task<void> {
      std::exception_ptr failed;
      bool done = false;
      try {
        // Does not check the dialog itself; renewThisTill does so before calling it.
        std::function<void(QString)> stepTo = [step, redraw](QString s) {
          *step = s;
          redraw();
        };
        done = co_await renewThisTill(dialog, api, branchCode, branchId, category, code, queued, tenant, till, stepTo);
      } catch (...) {
        failed = std::current_exception();
      }
      if (!dialog) co_return;
      step->reset();
      if (failed) {
        error->setText(failureOf(failed));
        error->show();
        redraw();
        co_return;
      }
      // A wait that ran out also accepts the dialog, with the text that the renewal will finish
      // later, so the caller gets true in both cases.
      showSnack(dialog, t(done ? QStringLiteral("zr_done") : QStringLiteral("zr_later")));
      dialog->accept();
    }(guard, api, textMember(branch, "code").value_or(QString()), branchId, category, code, queued, tenantId, till, step,
      redraw, error);
  });
  QCoro::Task<bool> answered = openForCode(f.dialog, field, redraw);
  const bool accepted = co_await std::move(answered);
  co_return accepted;
}

}  // namespace dm
