#pragma once

// The dialog of showWhatsAppShare: the customer's number, a preview of what goes out, and either
// the store's own number (picture and PDF, watched until both are sent) or this computer's
// WhatsApp through a chat link, with the PDF offered through the share sheet.

#include "data/sales_models.h"
#include "data/store_context.h"
#include "data/wa_api.h"
#include "dm/reactive/consumer.h"
#include "ui/sales/whatsapp_share.h"

#include <QCoro/QCoroTask>
#include <QDialog>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace dm {

class WaNotice;

class WhatsAppShareDialog : public QDialog {
 public:
  enum class Phase { None, Preparing, Sending, Done, Failed, Unconfirmed };

  WhatsAppShareDialog(QWidget* context, reactive::Container& container, InvoiceDoc doc);
  ~WhatsAppShareDialog() override;

  // From the store's number: the store context and its link state have loaded, the number is
  // linked ("open") and the document is not an offline sale still waiting to be sent.
  bool storeMode() const { return storeMode_; }
  Phase phase() const { return phase_; }
  const std::optional<QString>& errorText() const { return error_; }

  QCoro::Task<void> sendFromStore();
  QCoro::Task<void> sendText();
  QCoro::Task<void> sharePdf();

  QLineEdit* phoneField() const { return phone_; }
  QLabel* phoneError() const { return phoneError_; }
  QPlainTextEdit* preview() const { return preview_; }
  QLabel* note() const { return note_; }
  QLabel* linkHint() const { return hint_; }
  QWidget* phaseLine() const { return phaseLine_; }
  QLabel* phaseText() const { return phaseText_; }
  WaNotice* outcome() const { return outcome_; }
  QPushButton* openAppButton() const { return openApp_; }
  QPushButton* sendButton() const { return send_; }
  QPushButton* doneButton() const { return done_; }
  QPushButton* pdfButton() const { return pdf_; }
  QPushButton* openButton() const { return open_; }

 private:
  void build(reactive::WidgetRef& ref);
  void refresh();
  bool validate();
  void setPhase(Phase phase, std::optional<QString> error = std::nullopt);

  reactive::Container& container_;
  InvoiceDoc doc_;
  std::optional<StoreContext> store_;
  std::optional<WaStatus> status_;  // loaded without error
  bool storeMode_ = false;
  bool sharing_ = false;
  Phase phase_ = Phase::None;
  std::optional<QString> error_;
  std::unique_ptr<DeliveryWatch> watch_;

  QLabel* title_;
  QLabel* phoneLabel_;
  QLineEdit* phone_;
  QLabel* phoneError_;
  QPlainTextEdit* preview_;
  QLabel* note_;
  QLabel* hint_;
  QWidget* phaseLine_;
  QLabel* phaseText_;
  WaNotice* outcome_ = nullptr;
  QWidget* outcomeBox_;
  QPushButton* openApp_;
  QPushButton* send_;
  QPushButton* done_;
  QPushButton* pdf_;
  QPushButton* open_;
};

}  // namespace dm
