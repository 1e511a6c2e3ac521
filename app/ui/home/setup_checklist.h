#pragma once

// The owner's checklist on the home screen: what must be in place before the first sale (VAT
// number, address, products, the first sale itself) and what is worth doing afterwards, each
// step with a button that leads to where it is done. The backend says which steps are done; the
// card can be hidden for good on this device, and goes by itself once everything is done.

#include "data/models.h"
#include "data/store_context.h"
#include "dm/reactive/consumer.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QPushButton;

namespace dm {

struct SetupStep {
  QString key;  // the text key; its hint is key + "_hint"
  bool done = false;
  bool required = false;
  // Where a step's button leads; empty for the steps that open something instead.
  QString route;
  std::function<QCoro::Task<void>(QWidget* context, reactive::Container& container)> action;
};

// The steps in display order.
std::vector<SetupStep> setupSteps(const StoreContext& store, const SetupChecklist& checklist, bool printerDone);

// Which step's button is filled: the first required step not done (none when all are done).
std::optional<std::size_t> nextStep(const std::vector<SetupStep>& steps);

// "setup_checklist" of the store; none when the call fails in any way. Released when nothing
// watches it.
extern const reactive::FutureProviderFamily<std::optional<SetupChecklist>, QString> setupChecklistProvider;
// Whether the card was hidden on this device ("setup_hidden." + the store); false when unknown.
extern const reactive::FutureProviderFamily<bool, QString> setupHiddenProvider;

class SetupChecklistCard : public reactive::ConsumerWidget {
public:
  SetupChecklistCard(reactive::Container& container, StoreContext store, QWidget* parent = nullptr);
  // The steps shown now (empty while the card shows nothing).
  const std::vector<SetupStep>& steps() const { return steps_; }
  // Runs a step's action, then fetches the checklist again.
  QCoro::Task<void> runStep(std::size_t index);
  // Hides the card on this device.
  QCoro::Task<void> hideOnDevice();

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  void render();
  StoreContext store_;
  std::vector<SetupStep> steps_;
  QWidget* content_ = nullptr;
};

}  // namespace dm
