#pragma once

// The settings card of the store's customer-display options, with the preview of the display.

#include "data/store_context.h"
#include "ui/widgets/common.h"

namespace dm {

namespace reactive {
class Container;
}

// Built with the store context; the settings page gives it the stored settings' JSON text as
// its identity, so a change of the stored settings builds a new card.
class CustomerDisplayCard : public SectionCard {
public:
  CustomerDisplayCard(reactive::Container& container, StoreContext store, QWidget* parent = nullptr);
};

}  // namespace dm
