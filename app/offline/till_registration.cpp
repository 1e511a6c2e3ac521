#include "offline/till_registration.h"

namespace dm {

// Tills are not registered from this device yet: it has none, and offline selling stays off.
QCoro::Task<std::optional<Till>> ensureTill(Api, QString, QString) { co_return std::nullopt; }

}  // namespace dm
