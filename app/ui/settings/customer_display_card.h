#pragma once

// The settings card of the store's customer-display options: switches for what the display
// shows, the store's three texts, the thanks time and the colour scheme, saved with one call,
// and the preview of the display for the settings as they stand (saved or not).
//
//   // on the settings page, for a store whose context carries display settings:
//   auto* card = new CustomerDisplayCard(container, store);  // rebuilt when the stored settings change

#include "data/store_context.h"
#include "data/display_settings.h"
#include "ui/widgets/common.h"

#include <QCoro/QCoroTask>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace dm {

namespace reactive {
class Container;
}

namespace detail {
// The settings being edited: `s` with the three texts as they stand in the fields (untrimmed).
DisplaySettings editedDisplay(const DisplaySettings& s, const QString& welcome, const QString& thanks,
                              const QString& footer);
// Anything to save: the JSON forms differ (so spaces around a text do not count).
bool displayDirty(const DisplaySettings& edited, const DisplaySettings& stored);
}  // namespace detail

// Built with the store context; the settings page gives it the stored settings' JSON text as
// its identity, so a change of the stored settings builds a new card.
class CustomerDisplayCard : public SectionCard {
public:
  static constexpr int kMaxText = 200;

  CustomerDisplayCard(reactive::Container& container, StoreContext store, QWidget* parent = nullptr);

  // The settings as edited now, and whether they differ from the stored ones.
  DisplaySettings current() const;
  bool dirty() const;
  bool saving() const { return saving_; }

  QCoro::Task<void> save();
  void preview();

private:
  void build();
  void retranslate();
  void refresh();
  QAbstractButton* addSwitch(QWidget* parent, const char* name, const char* key, bool DisplaySettings::*field);

  reactive::Container& container_;
  StoreContext store_;
  DisplaySettings s_;
  bool saving_ = false;

  QLabel* hint_ = nullptr;
  QWidget* options_ = nullptr;
  struct Switch {
    QLabel* label;
    QAbstractButton* toggle;
    const char* key;
  };
  std::vector<Switch> switches_;
  QLineEdit *welcome_ = nullptr, *thanks_ = nullptr, *footer_ = nullptr;
  QLabel *welcomeLabel_ = nullptr, *thanksLabel_ = nullptr, *footerLabel_ = nullptr;
  QLabel* seconds_ = nullptr;
  QSlider* slider_ = nullptr;
  QLabel* themeLabel_ = nullptr;
  QPushButton *dark_ = nullptr, *light_ = nullptr;
  QPushButton *save_ = nullptr, *preview_ = nullptr;
};

}  // namespace dm
