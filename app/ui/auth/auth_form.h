#pragma once

// Pieces shared by the signed-out forms: the field checks (plain functions, so they are tested
// without a window), a labelled field with its message underneath, the main button with its
// busy spinner, and texts that follow the language switch without rebuilding the form (the
// typed text stays where it is).

#include <QObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "ui/widgets/icons.h"

class QLabel;
class QLineEdit;
class QAction;

class QVBoxLayout;

namespace dm {

class Spinner;

// One at sign with non-blank text on both sides and a dot with text on both sides after it.
const QRegularExpression& emailPattern();

// The message key of a failed check, or nothing.
std::optional<QString> emailProblem(const QString& typed);                  // "email_bad" (trimmed text)
std::optional<QString> passwordProblem(const QString& typed);               // "pw_min" (< 8 UTF-16 units)
std::optional<QString> confirmProblem(const QString& password, const QString& confirmation);  // "reset_mismatch"

// Texts kept in step with the language: each setter runs now and again after every switch.
class LiveTexts : public QObject {
public:
  explicit LiveTexts(QObject* parent);
  void add(std::function<void()> apply);
  // Shorthands for the common cases: a key shown as it is.
  void text(QLabel* label, const QString& key);
  void text(QPushButton* button, const QString& key);
  void apply();

private:
  std::vector<std::function<void()>> setters_;
};

// A field of the signed-out forms: a label above, a left-to-right line edit with a leading
// icon, an optional eye button at its end, and the check's message under it.
class AuthField : public QWidget {
public:
  enum class Kind { Email, NewPassword, CurrentPassword, PlainPassword };

  AuthField(const QString& name, const QString& labelKey, Icon icon, Kind kind, QWidget* parent = nullptr);

  QLineEdit* edit() const { return edit_; }
  QString text() const;
  void setText(const QString& text);
  // Shows the message of `key` under the field (and a red border), or clears it.
  void setProblem(const std::optional<QString>& key);
  std::optional<QString> problem() const { return problem_; }
  QLabel* errorLabel() const { return error_; }

  // Hides or shows the typed text; with an eye button, its icon follows (the open eye while
  // the text is hidden).
  void setObscured(bool obscured);
  // Adds the eye button; `toggled` runs when it is pressed.
  QAction* addEyeButton(std::function<void()> toggled);

  void retranslate();

private:
  QString labelKey_;
  QLabel* label_;
  QLineEdit* edit_;
  QLabel* error_;
  QAction* eye_ = nullptr;
  std::optional<QString> problem_;
};

// The main button of a form: disabled and showing a small white spinner while busy.
class BusyButton : public QPushButton {
public:
  explicit BusyButton(const QString& name, QWidget* parent = nullptr);
  void setLabelKey(const QString& key);
  void setBusy(bool busy);
  bool busy() const { return busy_; }
  void retranslate();

protected:
  void resizeEvent(QResizeEvent* e) override;

private:
  void place();
  QString key_;
  Spinner* spinner_;
  bool busy_ = false;
};

// Checks a new password (exactly as typed) and its confirmation, each failed check shown under
// its field; true when both pass.
bool checkNewPassword(AuthField* password, AuthField* confirm);

// The main button of a form, named and labelled by `key`; a click, and Enter in `last` while the
// button is enabled (not while it is locked), call `submit`.
BusyButton* makeSubmitButton(LiveTexts* texts, const QString& key, QWidget* parent, QLineEdit* last,
                             std::function<void()> submit);

// A text button in the accent colour (links of the forms).
QPushButton* linkButton(const QString& name, QWidget* parent = nullptr);

// The heading and the line under it that open a signed-out form, with the form's spacing; their
// texts follow the language.
void addTitleBlock(QVBoxLayout* column, QWidget* parent, LiveTexts* texts, const QString& titleKey,
                   const QString& subtitleKey);

}  // namespace dm
