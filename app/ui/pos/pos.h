#pragma once

// The till's one public header: what other areas open of the till. The invoice look-up, the
// review queue and the stock history show a sales document in the till's invoice dialog. The
// till's own screen is reached through its route, "/pos"; everything else in ui/pos is the
// till's own.

#include "ui/pos/invoice_dialog.h"
