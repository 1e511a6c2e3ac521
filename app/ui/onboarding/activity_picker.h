#pragma once

// The business-activity chooser shared by store creation and the store's change-activity dialog:
// one chip per activity the backend offers, the optional other activities, and the ISIC activity
// code from the commercial registration, found by number or name. The chooser keeps no choice of
// its own: its owner holds the choice, hands it in with setChoice() and changes it from the
// callbacks.

#include "data/models.h"
#include "dm/clock.h"
#include "dm/reactive/consumer.h"
#include "dm/reactive/reactive.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"

#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QLineEdit;
class QPainter;
class QPushButton;
class QVBoxLayout;

namespace dm {

class FlowLayout;
class Ink;

// The activities a store can declare, in the backend's order; an empty list when they cannot be
// read (the choice of an activity then becomes optional). Released when nothing watches it.
extern const reactive::FutureProvider<std::vector<BusinessActivity>> businessActivitiesProvider;

// The picture of an activity's icon key.
Icon activityIcon(const QString& key);

// The choice the picker shows.
struct ActivityChoice {
  std::optional<QString> selected;    // the main activity's key
  QStringList secondary;              // other activities' keys, in the order they were chosen
  bool showOthers = false;            // the other-activities chips are open
  bool showError = false;             // ask for the main activity in red
  std::optional<IsicActivity> isic;   // the chosen activity code
};

namespace detail {
class IsicSearch;
}


class ActivityPicker : public reactive::ConsumerWidget {
  Q_OBJECT
public:
  struct Callbacks {
    std::function<void(const QString& key)> onPrimary;
    std::function<void(const QString& key)> onSecondary;
    std::function<void()> onMore;
    std::function<void(const std::optional<IsicActivity>& code)> onIsic;
  };

  ActivityPicker(reactive::Container& container, QString titleKey, QString subtitleKey, Callbacks callbacks,
                 QWidget* parent = nullptr);

  void setChoice(const ActivityChoice& choice);
  const ActivityChoice& choice() const { return choice_; }
  // The activities on offer now (empty while loading or after a failure).
  const std::vector<BusinessActivity>& activities() const { return activities_; }
  // The chip of the first activity on offer (the one a missing choice sends the focus to).
  QWidget* firstChip() const;

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  void makeChips();
  void sync();
  void retranslate();
  void chooseMain(const QString& key);
  QString nameOf(const BusinessActivity& a) const;

  QString titleKey_;
  QString subtitleKey_;
  Callbacks callbacks_;
  ActivityChoice choice_;
  std::vector<BusinessActivity> activities_;

  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QWidget* mainBox_ = nullptr;
  FlowLayout* mainFlow_ = nullptr;
  QLabel* error_ = nullptr;
  detail::IsicSearch* search_ = nullptr;
  QFrame* chosen_ = nullptr;
  ElidedLabel* chosenText_ = nullptr;
  DirectedLabel* description_ = nullptr;
  QLabel* othersTitle_ = nullptr;
  QWidget* othersBox_ = nullptr;
  FlowLayout* othersFlow_ = nullptr;
  QPushButton* more_ = nullptr;
  std::map<QString, QPushButton*> mainChips_;
  std::map<QString, QPushButton*> otherChips_;
};

namespace detail {

// The activity-code search: waits for a pause in typing, then asks the backend; an answer to an
// older text never replaces the answer to a newer one.
class IsicSearch : public QWidget {
  Q_OBJECT
public:
  static constexpr int kPauseMs = 300;

  IsicSearch(reactive::Container& container, std::function<void(const IsicActivity&)> onPick,
             QWidget* parent = nullptr);

  QLineEdit* field() const { return field_; }
  const std::vector<IsicActivity>& rows() const { return rows_; }
  bool searched() const { return searched_; }
  // Answers that have come back, including those dropped as stale.
  int answers() const { return answers_; }
  void retranslate();

private:
  void changed();
  QCoro::Task<void> search(int request, QString text);
  void show(std::vector<IsicActivity> rows, bool searched);
  void pick(const IsicActivity& row);

  reactive::Container& container_;
  std::function<void(const IsicActivity&)> onPick_;
  QLabel* label_;
  QLineEdit* field_;
  QFrame* list_;
  QVBoxLayout* listRows_;
  QLabel* none_;
  std::vector<IsicActivity> rows_;
  int counter_ = 0;
  bool searched_ = false;
  int answers_ = 0;
  std::unique_ptr<TimerHandle> pause_;
};

}  // namespace detail

}  // namespace dm
