#pragma once

#include "display/display_link_args.h"

#include <QWidget>

namespace dm {

// The root of the customer-display process for the till's link.
QWidget* startCustomerDisplayApp(const DisplayLinkArgs& link);

}  // namespace dm
