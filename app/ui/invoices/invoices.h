#pragma once

// The invoice look-up's one public header: what other areas open of it and share with it. The
// till starts returns and exchanges here and refreshes the invoice lists after a sale; the
// customer screens list a customer's documents with the same tiles, list frame and dialog parts;
// the dashboard shows the review queue's badge.

#include "ui/invoices/dialog_parts.h"
#include "ui/invoices/invoice_list_source.h"
#include "ui/invoices/invoice_rules.h"
#include "ui/invoices/list_page_frame.h"
#include "ui/invoices/return_flow.h"
#include "ui/invoices/review_badge.h"
#include "ui/invoices/tile_list.h"
