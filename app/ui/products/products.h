#pragma once

// The catalogue's one public header: what other areas open of it. The till opens the product
// editor for a scanned code it does not know, the starter pricing, and a product's stock change;
// the setup checklist opens the starter pricing too.

#include "ui/products/product_editor.h"
#include "ui/products/starter_pricing.h"
#include "ui/products/stock_change_dialog.h"
