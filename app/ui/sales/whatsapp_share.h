#pragma once

// Sending a sales document to the customer over WhatsApp, from the till's invoice dialog: from
// the store's linked number (a picture of the first page with a caption, then the PDF, watched
// until both are sent), or through a chat link that opens WhatsApp on this computer with the
// whole invoice typed in. What goes to the customer is always Arabic.
//
//   co_await showWhatsAppShare(this, container, doc);
//   chatLink(waPhone("0551234567"), invoiceMessage(doc));

#include "data/sales_models.h"
#include "data/wa_api.h"
#include "dm/clock.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace dm {

namespace reactive {
class Container;
}

// Shows the sharing dialog over the caller and completes when it closes.
QCoro::Task<void> showWhatsAppShare(QWidget* context, reactive::Container& container, InvoiceDoc document);

// The whole document as a chat message (seller, title, lines, totals, terms, footer).
QString invoiceMessage(const InvoiceDoc& doc);
// The caption of the document's picture: seller, title, date, total and footer.
QString invoiceCaption(const InvoiceDoc& doc);

// Sends the document from the store's number: the ready document's picture with its caption, then
// its PDF, both tied to the document. Gives the two message identifiers (picture, PDF); a failure
// ends it, and a picture already accepted stays sent.
QCoro::Task<std::vector<long long>> sendInvoiceFromStore(reactive::Container& c, QString tenantId, InvoiceDoc doc,
                                                         QString phone);

// Page 1 of the PDF at 150 dpi (A4) or 200 dpi (rolls), laid on white, as a PNG named after the
// invoice number. Throws when the PDF does not render.
QCoro::Task<WaFile> invoicePicture(InvoiceDoc doc, QByteArray pdf, bool a4);

// Watches the two messages of a store send every 1,500 ms: one call out at a time, the 60 s limit
// tested on every tick whatever the network does. Ends Done when both are sent, delivered or read;
// Failed (with the first failed state's error code) when one fails; Unconfirmed after 60 s.
class DeliveryWatch : public QObject {
 public:
  enum class Outcome { Done, Failed, Unconfirmed };
  static constexpr std::chrono::milliseconds kEvery{1500};
  static constexpr qint64 kLimitMs = 60'000;

  DeliveryWatch(WaApi api, QString tenantId, std::vector<long long> ids, QObject* parent = nullptr);
  ~DeliveryWatch() override;
  void start();
  void stop();
  bool running() const { return timer_ != nullptr; }
  std::function<void(Outcome, std::optional<QString> error)> onOutcome;

 private:
  void tick();
  QCoro::Task<void> ask();
  void finish(Outcome outcome, std::optional<QString> error = std::nullopt);
  WaApi api_;
  QString tenant_;
  std::vector<long long> ids_;
  QDateTime started_;
  bool asking_ = false;
  std::unique_ptr<TimerHandle> timer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dm
