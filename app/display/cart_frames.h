#pragma once

// The frames of a sale are made beside the till's cart: ui/pos/cart_display.h.
#include "ui/pos/cart_display.h"
