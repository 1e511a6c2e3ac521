#pragma once

// Writing one of the store's own settings from a settings card: the card is busy while the write
// runs, "saved" shows when it went through, and the store context reloads so that every screen
// follows, also when the card has gone meanwhile.

#include "data/management_api.h"
#include "dm/reactive/reactive.h"

#include <QCoro/QCoroTask>

#include <functional>

class QWidget;

namespace dm {

// `busy` is the card's flag, set for the write's length; `sync` redraws the card around it (not
// once the card has gone); `write` is the one call that changes the setting.
QCoro::Task<void> saveStoreSetting(QWidget* card, reactive::Container& container, bool* busy,
                                   std::function<void()> sync, std::function<QCoro::Task<void>(const ManagementApi&)> write);

}  // namespace dm
