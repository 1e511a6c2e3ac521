#pragma once

// Sending a sales document to the customer over WhatsApp, from the till's invoice dialog.

#include "data/sales_models.h"

#include <QCoro/QCoroTask>

class QWidget;

namespace dm {

namespace reactive {
class Container;
}

// Shows the sharing dialog over the caller and completes when it closes.
QCoro::Task<void> showWhatsAppShare(QWidget* context, reactive::Container& container, InvoiceDoc document);

}  // namespace dm
