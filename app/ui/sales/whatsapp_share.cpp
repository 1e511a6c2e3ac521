#include "ui/sales/whatsapp_share.h"

#include "core/l10n.h"
#include "ui/widgets/snack.h"

namespace dm {

// Until sending over WhatsApp is in place the user reads that it is coming, and nothing is sent.
QCoro::Task<void> showWhatsAppShare(QWidget* context, reactive::Container&, InvoiceDoc) {
  if (context) showSnack(context, t(QStringLiteral("coming_soon")));
  co_return;
}

}  // namespace dm
