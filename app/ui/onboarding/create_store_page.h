#pragma once

// Where a signed-in user who belongs to no store creates one: its name, its business activity,
// the owner's name, the first branch, the VAT registration and the address. One backend call
// makes the store, the owner's membership and the first branch; the session is then loaded
// again, and the redirect takes the user into the new store.

#include "data/api.h"
#include "dm/reactive/reactive.h"
#include "ui/onboarding/activity_picker.h"

#include <QAbstractButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace dm {

class Spinner;

// The message key of the VAT-number rule that fails, or nothing. Only a VAT-registered store
// needs a number: 15 digits that start and end with 3.
std::optional<QString> vatNumberProblem(bool registered, const std::optional<QString>& number);
// "required" when the owner's name is shorter than 2 characters once trimmed.
std::optional<QString> ownerNameProblem(const QString& name);
// "s_addr_needed" when a VAT-registered store's address is shorter than 3 characters once
// trimmed; a store without VAT may leave it empty.
std::optional<QString> storeAddressProblem(bool vatRegistered, const QString& address);

// The secondary activities to send: the chosen ones in the order they were chosen, without the
// main activity.
QStringList secondaryToSend(const QStringList& secondary, const std::optional<QString>& primary);

// An on/off switch: a rounded track with a knob that sits at the end of the line when on.
class ToggleSwitch : public QAbstractButton {
  Q_OBJECT
public:
  explicit ToggleSwitch(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {46, 26}; }

protected:
  void paintEvent(QPaintEvent* e) override;
};

class CreateStorePage : public QWidget {
  Q_OBJECT
public:
  static constexpr int kCardWidth = 460;

  explicit CreateStorePage(reactive::Container& container, QWidget* parent = nullptr);

  // Checks every field and the activity and, when all pass, creates the store. Does nothing
  // while a creation runs.
  void submit();

  bool busy() const { return busy_; }
  ActivityPicker* picker() const { return picker_; }
  const ActivityChoice& choice() const { return choice_; }
  bool vatRegistered() const { return vatRegistered_; }

private:
  struct Field {
    QWidget* box = nullptr;
    QLabel* label = nullptr;
    QLineEdit* edit = nullptr;
    QLabel* error = nullptr;
    QString labelKey;
    QString hintKey;
    // The message shown under the field, read again when the language changes.
    std::function<std::optional<QString>()> problem;
  };

  Field makeField(const QString& name, const QString& labelKey, const QString& hintKey);
  bool validate();
  // The VAT number's and the address's checks, on their texts now and the switch now.
  void judgeVatFields();
  // Scrolls to the first field (or the activity) in error and gives it the focus.
  void revealFirstProblem();
  void showProblem(Field& f);
  void setBusy(bool busy);
  void setVatRegistered(bool on);
  void syncPicker();
  void retranslate();
  QCoro::Task<void> create(Api::NewTenant tenant);
  QCoro::Task<void> signOut();

  reactive::Container& container_;
  ActivityChoice choice_;
  bool vatRegistered_ = true;
  bool busy_ = false;

  QScrollArea* scroll_ = nullptr;
  QFrame* card_ = nullptr;
  QLabel* title_ = nullptr;
  ActivityPicker* picker_ = nullptr;
  Field storeName_;
  Field ownerName_;
  Field branchName_;
  Field vatNumber_;
  Field address_;
  ToggleSwitch* vatSwitch_ = nullptr;
  QLabel* vatTitle_ = nullptr;
  QLabel* vatLine_ = nullptr;
  QPushButton* createButton_ = nullptr;
  Spinner* spinner_ = nullptr;
  QPushButton* signOutButton_ = nullptr;
};

}  // namespace dm
