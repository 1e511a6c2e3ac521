/*
 * Turns failed checks and label keys into text that can change language while a form is open. The
 * checks return message keys, AuthField keeps the key, and t() is called again on each
 * retranslate(), so an error already on screen is reworded too. LiveTexts is the one piece here
 * that listens to Language: AuthField and BusyButton do not, so whoever creates them has to
 * register a setter that calls their retranslate(). makeSubmitButton does this for its own button.
 */
#include "ui/auth/auth_form.h"

#include "core/l10n.h"
#include "core/theme.h"
#include "ui/widgets/common.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace dm {

const QRegularExpression& emailPattern() {
  // Blanks are Unicode blanks, and the end is the end of the text (not before a final newline).
  static const QRegularExpression re(
      QRegularExpression::anchoredPattern(QStringLiteral("[^\\s@]+@[^\\s@]+\\.[^\\s@]+")),
      QRegularExpression::UseUnicodePropertiesOption | QRegularExpression::DontCaptureOption);
  return re;
}

std::optional<QString> emailProblem(const QString& typed) {
  if (emailPattern().match(typed.trimmed()).hasMatch()) return std::nullopt;
  return QStringLiteral("email_bad");
}

// Nothing is trimmed, so blanks count. Seven letters give "pw_min" and eight pass; a character
// outside the basic plane, such as most emoji, counts as two.
std::optional<QString> passwordProblem(const QString& typed) {
  if (typed.size() < 8) return QStringLiteral("pw_min");
  return std::nullopt;
}

// Compares exactly, letter case and blanks included. Two empty texts agree here; it is
// passwordProblem that turns an empty password down.
std::optional<QString> confirmProblem(const QString& password, const QString& confirmation) {
  if (confirmation != password) return QStringLiteral("reset_mismatch");
  return std::nullopt;
}

// ---- LiveTexts ------------------------------------------------------------------------------

LiveTexts::LiveTexts(QObject* parent) : QObject(parent) {
  // With `this` as the context object the connection ends together with the LiveTexts.
  connect(&Language::instance(), &Language::changed, this, [this] { apply(); });
}

void LiveTexts::add(std::function<void()> apply) {
  apply();
  // Setters are never taken out again, and the text() shorthands capture bare widget pointers, so
  // the widgets must live for as long as a language change can still reach this object.
  setters_.push_back(std::move(apply));
}

void LiveTexts::text(QLabel* label, const QString& key) {
  add([label, key] { label->setText(t(key)); });
}

void LiveTexts::text(QPushButton* button, const QString& key) {
  add([button, key] { button->setText(t(key)); });
}

void LiveTexts::apply() {
  for (const auto& s : setters_) s();
}

// ---- AuthField ------------------------------------------------------------------------------

AuthField::AuthField(const QString& name, const QString& labelKey, Icon icon, Kind kind, QWidget* parent)
    : QWidget(parent), labelKey_(labelKey) {
  // One name gives three object names: "auth_email" becomes "auth_email_field" for the whole
  // widget, "auth_email" for the line edit and "auth_email_error" for the message.
  setObjectName(name + QStringLiteral("_field"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(6);
  label_ = makeLabel(QString(), "fieldLabel", this);
  col->addWidget(label_);

  edit_ = new QLineEdit(this);
  edit_->setObjectName(name);
  // Addresses and passwords read left to right by their own letters; the field follows the
  // screen, so its icons and its empty cursor sit where the screen's lines start.
  edit_->addAction(makeIcon(icon, Ink(ink::muted)), QLineEdit::LeadingPosition);
  switch (kind) {
    case Kind::Email:
      edit_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
      edit_->setProperty("autofill", QStringLiteral("email"));
      break;
    case Kind::NewPassword:
      edit_->setProperty("autofill", QStringLiteral("newPassword"));
      break;
    case Kind::CurrentPassword:
      edit_->setProperty("autofill", QStringLiteral("password"));
      break;
    case Kind::PlainPassword:
      break;
  }
  col->addWidget(edit_);

  error_ = makeLabel(QString(), "fieldError", this);
  error_->setObjectName(name + QStringLiteral("_error"));
  error_->setWordWrap(true);
  error_->hide();
  col->addWidget(error_);

  // The three password kinds start hidden. There is no eye button yet, so this sets only the echo
  // mode.
  if (kind != Kind::Email) setObscured(true);
  retranslate();
}

QString AuthField::text() const { return edit_->text(); }
void AuthField::setText(const QString& text) { edit_->setText(text); }

// Keeps the key and not the finished text, so that a later retranslate() can word the message in
// the new language. Passing nothing clears the message, the mark and the stored key.
void AuthField::setProblem(const std::optional<QString>& key) {
  problem_ = key;
  edit_->setProperty("error", key.has_value());
  // A style sheet rule that depends on a dynamic property is not applied again by itself when the
  // property changes, hence the repolish.
  repolish(edit_);
  error_->setVisible(key.has_value());
  retranslate();
}

void AuthField::setObscured(bool obscured) {
  edit_->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
  if (eye_) eye_->setIcon(makeIcon(obscured ? Icon::Eye : Icon::EyeOff, Ink(ink::secondary)));
}

// Pressing the eye changes nothing in the field itself: `toggled` has to call setObscured, which
// then switches the echo mode and the icon together.
QAction* AuthField::addEyeButton(std::function<void()> toggled) {
  eye_ = edit_->addAction(makeIcon(Icon::Eye, Ink(ink::secondary)), QLineEdit::TrailingPosition);
  eye_->setObjectName(edit_->objectName() + QStringLiteral("_eye"));
  QObject::connect(eye_, &QAction::triggered, this, [toggled = std::move(toggled)] { toggled(); });
  // Applies the current mode again so that the icon agrees with it: a field whose text is already
  // shown gets EyeOff in place of the Eye set above.
  setObscured(edit_->echoMode() == QLineEdit::Password);
  return eye_;
}

void AuthField::retranslate() {
  label_->setText(t(labelKey_));
  error_->setText(problem_ ? t(*problem_) : QString());
}

// ---- BusyButton -----------------------------------------------------------------------------

BusyButton::BusyButton(const QString& name, QWidget* parent) : QPushButton(parent) {
  setObjectName(name);
  setRole(this, "filled");
  setCursor(Qt::PointingHandCursor);
  spinner_ = new Spinner(20, this, Ink(Qt::white));
  spinner_->hide();
}

void BusyButton::setLabelKey(const QString& key) {
  key_ = key;
  retranslate();
}

void BusyButton::setBusy(bool busy) {
  busy_ = busy;
  // The disabled state is also what the Enter handlers test, so it blocks the keyboard as well as
  // the mouse.
  setEnabled(!busy);
  // While it works the button keeps its brand colour, so the white spinner stays visible.
  if (busy) {
    const QString brand = cssColor(shadeColor(Shade::Brand));
    setStyleSheet(QStringLiteral("QPushButton:disabled { background: %1; border-color: %1; }").arg(brand));
  } else {
    setStyleSheet(QString());
  }
  spinner_->setVisible(busy);
  place();
  retranslate();
}

// The label is blank while busy so that it does not lie under the spinner. A language switch in
// that time keeps it blank, and setBusy(false) brings it back from key_.
void BusyButton::retranslate() { setText(busy_ ? QString() : t(key_)); }

void BusyButton::resizeEvent(QResizeEvent* e) {
  QPushButton::resizeEvent(e);
  place();
}

// The spinner is in no layout, so it is centred by hand after each resize. In a button of 300 by
// 48, a spinner of 20 by 20 goes to (140, 14).
void BusyButton::place() {
  spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
}

QPushButton* linkButton(const QString& name, QWidget* parent) {
  auto* b = makeButton(QString(), "text", std::nullopt, parent);
  b->setObjectName(name);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

void addTitleBlock(QVBoxLayout* column, QWidget* parent, LiveTexts* texts, const QString& titleKey,
                   const QString& subtitleKey) {
  auto* title = makeLabel(QString(), "heading", parent);
  title->setWordWrap(true);
  texts->text(title, titleKey);
  column->addWidget(title);
  column->addSpacing(6);
  auto* sub = makeLabel(QString(), "secondary", parent);
  sub->setWordWrap(true);
  texts->text(sub, subtitleKey);
  column->addWidget(sub);
  column->addSpacing(26);
}

// Both checks run before either result is shown, so both fields can carry a message at once: "abc"
// against "abd" gives "pw_min" and "reset_mismatch". A field that passes loses its old message.
bool checkNewPassword(AuthField* password, AuthField* confirm) {
  const QString typed = password->text();
  const auto passwordBad = passwordProblem(typed);
  const auto confirmBad = confirmProblem(typed, confirm->text());
  password->setProblem(passwordBad);
  confirm->setProblem(confirmBad);
  return !passwordBad && !confirmBad;
}

BusyButton* makeSubmitButton(LiveTexts* texts, const QString& key, QWidget* parent, QLineEdit* last,
                             std::function<void()> submit) {
  auto* button = new BusyButton(key, parent);
  button->setLabelKey(key);
  texts->add([button] { button->retranslate(); });
  QObject::connect(button, &QPushButton::clicked, button, submit);
  // The line edit stays enabled while the button is busy and still sends returnPressed, so the
  // button's state has to be asked here.
  QObject::connect(last, &QLineEdit::returnPressed, button, [button, submit] {
    if (button->isEnabled()) submit();
  });
  return button;
}

}  // namespace dm
