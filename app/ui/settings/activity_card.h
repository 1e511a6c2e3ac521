#pragma once

// The store-activity card of the settings page: the store's business activities and activity
// code, the four optional modules' switches, and the dialog that picks a new activity, shows what
// would change and applies it.

#include "data/models.h"
#include "data/store_context.h"
#include "dm/reactive/consumer.h"
#include "ui/onboarding/activity_picker.h"
#include "ui/widgets/common.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;

namespace dm {

class DirectedLabel;
class PaintedBadge;
class SwitchRow;

// The optional modules, in the card's order: "variants", "quotes", "reminders", "recurring".
const QStringList& optionalModules();

// An activity's name as the catalogue gives it (English in English when not empty), or
// "activity_other" for a key the catalogue does not hold, no key, or a catalogue not loaded.
QString activityName(const std::vector<BusinessActivity>& catalogue, const std::optional<QString>& key);
// The secondary activities to send: without the primary one, sorted.
QStringList othersToSend(const QStringList& secondary, const std::optional<QString>& primary);
// The value line of a preview: "after · unchanged" when nothing changes, else "before ← after".
QString previewValue(const QString& before, const QString& after);

namespace detail {

class ActivityCard : public reactive::ConsumerWidget {
 public:
  ActivityCard(reactive::Container& container, StoreContext store, QWidget* parent = nullptr);
  void setStore(const StoreContext& store);
  QCoro::Task<void> setModule(QString module, bool on);
  SwitchRow* moduleRow(const QString& module) const;
  SectionCard* card() const { return card_; }
  QWidget* pills() const { return pills_; }
  DirectedLabel* codeLine() const { return code_; }
  bool busy() const { return busy_; }
  QCoro::Task<void> changeActivity();

 protected:
  void build(reactive::WidgetRef& ref) override;

 private:
  void sync();
  StoreContext store_;
  std::vector<BusinessActivity> catalogue_;
  SectionCard* card_;
  PaintedBadge* badge_;
  QWidget* pills_;
  DirectedLabel* code_;
  QPushButton* change_;
  std::vector<SwitchRow*> modules_;
  bool busy_ = false;
};

// One before/after line of the dialog's preview.
class PreviewLine : public QWidget {
 public:
  PreviewLine(const QString& label, const QString& before, const QString& after, const QString& note = {},
              QWidget* parent = nullptr);
  QString value() const;
  QString note() const;

 private:
  DirectedLabel* value_;
  QLabel* note_;
};

class ChangeActivityDialog : public QDialog {
 public:
  ChangeActivityDialog(reactive::Container& container, StoreContext store, QWidget* parent = nullptr);

  QCoro::Task<void> preview();
  QCoro::Task<void> apply();
  const ActivityChoice& choice() const { return choice_; }
  const std::optional<ActivityChangePreview>& previewValue() const { return preview_; }
  bool seed() const { return seed_; }
  void setSeed(bool on);
  ActivityPicker* picker() const { return picker_; }
  QPushButton* actionButton() const { return action_; }
  QCheckBox* seedBox() const { return seedBox_; }
  QWidget* previewBox() const { return previewBox_; }
  bool busy() const { return busy_; }

 private:
  // A change of the selection: the preview no longer holds.
  void changed(const std::function<void()>& mutation);
  void showPreview();
  void sync();
  void retranslate();

  reactive::Container& container_;
  StoreContext store_;
  ActivityChoice choice_;
  std::optional<ActivityChangePreview> preview_;
  bool seed_ = true;
  bool busy_ = false;
  ActivityPicker* picker_;
  QWidget* previewBox_;
  QCheckBox* seedBox_ = nullptr;
  QLabel* title_;
  QPushButton* cancel_;
  QPushButton* action_;
};

}  // namespace detail
}  // namespace dm
