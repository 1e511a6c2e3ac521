#pragma once

// Building blocks the inventory screens share with others.

#include "dm/json.h"

#include <QString>

namespace dm {

// A server time as local date and time in the store's clock form; "—" when the value is null or
// does not read as an ISO 8601 time.
QString whenLabel(const Json& value);

}  // namespace dm
