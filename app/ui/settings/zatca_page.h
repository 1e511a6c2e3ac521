#pragma once

// The store's e-invoicing console ("/zatca"): whether the server's worker is alive, the store's
// environment, every branch with its cloud unit and the tills' own units with the actions that
// register and renew them, this till's own unit and archive, the document counters and the
// documents with problems, the alerts, the outage incidents and the server's XML archive. While a
// unit is being onboarded or renewed the page refreshes itself every 3 s.

#include "dm/clock.h"
#include "dm/json.h"
#include "dm/reactive/consumer.h"

#include <QString>

#include <memory>

namespace dm {

template <class T>
class AsyncBody;
class PageHeader;

class ZatcaPage : public reactive::ConsumerWidget {
public:
  explicit ZatcaPage(reactive::Container& container, QWidget* parent = nullptr);
  ~ZatcaPage() override;
  // Reads the console's overview again.
  void refresh();
  // Whether the 3 s refresh runs now.
  bool refreshing() const { return timer_ != nullptr; }

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  QWidget* content(const Json& status);
  // Runs the 3 s refresh exactly as long as the overview shows a busy unit.
  void watch(const Json& status);

  QString tenantId_;
  bool platformAdmin_ = false;
  QWidget* shown_ = nullptr;  // the spinner, the page without access, or the page
  AsyncBody<Json>* body_ = nullptr;
  PageHeader* header_ = nullptr;
  std::unique_ptr<TimerHandle> timer_;
};

// Registers "/zatca".
void registerZatcaPages();

}  // namespace dm
