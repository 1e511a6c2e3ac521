#pragma once

// Price quotes at the till: the ready dialog after a quote was made, the list of open quotes,
// and the quote's message sent to the customer through a chat link.
//
//   quoteMessage(quote)  // "Hello, quotation from {s}, number {n}:\n• Shirt × 2 = 1,250.00\n..."

#include "data/store_context.h"
#include "dm/json.h"
#include "dm/reactive/reactive.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

class QWidget;

namespace dm {

// The store's open quotes ("list_quotes"); made or cancelled quotes invalidate it.
extern const reactive::FutureProviderFamily<std::vector<Json>, QString> openQuotesProvider;

// A number or numeric text, else 0.
double quoteNumber(const Json& value);
// A quantity as the message prints it: whole numbers without decimals, others with two.
QString quoteQuantity(double quantity);
// The message in the screens' language: the heading, one line per quote line, the total and
// the validity, joined by line feeds.
QString quoteMessage(const Json& quote);
// The chat link of the quote's customer (international digits, or no number) with the message.
QUrl quoteChatLink(const Json& quote);
// Whether the link could be opened.
bool sendQuoteOnWhatsApp(const Json& quote);

QCoro::Task<void> showQuoteReadyDialog(QWidget* context, reactive::Container& container, Json quote);
// The chosen quote, or none.
QCoro::Task<std::optional<Json>> showQuotesDialog(QWidget* context, reactive::Container& container, StoreContext store);

}  // namespace dm
