#include "ui/whatsapp/whatsapp_page.h"

#include "core/l10n.h"
#include "state/providers.h"
#include "ui/whatsapp/chats_layout.h"
#include "ui/whatsapp/link_panel.h"
#include "ui/whatsapp/wa_header.h"
#include "ui/whatsapp/wa_state.h"
#include "ui/widgets/async_body.h"
#include "ui/widgets/common.h"

#include <QStackedLayout>
#include <QVBoxLayout>

namespace dm {

namespace r = reactive;

WhatsAppPage::WhatsAppPage(r::Container& container, std::optional<QString> phone, QWidget* parent)
    : ConsumerWidget(container, parent), phone_(std::move(phone)) {
  setObjectName(QStringLiteral("whatsAppPage"));
  stack_ = new QStackedLayout(this);
  loading_ = new QWidget;
  auto* center = new QVBoxLayout(loading_);
  center->addWidget(new Spinner(36), 0, Qt::AlignCenter);
  noAccess_ = new NoAccess;
  body_ = new AsyncBody<WaStatus>([this](const WaStatus& status) { return content(status); },
                                  [this] {
                                    if (store_) this->container().invalidate(waStatusProvider(store_->tenantId));
                                  });
  body_->setObjectName(QStringLiteral("waStatusBody"));
  stack_->addWidget(loading_);
  stack_->addWidget(noAccess_);
  stack_->addWidget(body_);
  // The link state follows the gateway within about 3 s: a scanned code turns the page into the
  // chats, a lost link turns it back into the link panel.
  timer_ = defaultClock().every(kWaStatusEvery, [this] { tick(); });
}

WhatsAppPage::~WhatsAppPage() = default;

AsyncBodyBase* WhatsAppPage::statusBody() const { return body_; }

void WhatsAppPage::tick() {
  if (!store_ || !watchingStatus_) return;
  refreshUnlessLoading(container(), waStatusProvider(store_->tenantId));
}

void WhatsAppPage::build(r::WidgetRef& ref) {
  const auto context = ref.watch(storeContextProvider);
  const std::optional<StoreContext>* value = context.valueOrNull();
  watchingStatus_ = false;
  if (!value || !*value) {
    stack_->setCurrentWidget(loading_);
    return;
  }
  if (store_ && store_->tenantId != (*value)->tenantId) {
    // Another store: nothing of the previous one's screens is used again (the body deletes the
    // one it shows once it shows another).
    chats_ = nullptr;
    page_ = nullptr;
    panel_ = nullptr;
    linked_ = nullptr;
    header_ = nullptr;
  }
  store_ = **value;
  if (!store_->can(QStringLiteral("whatsapp.chat")) && !store_->can(QStringLiteral("whatsapp.link"))) {
    stack_->setCurrentWidget(noAccess_);
    return;
  }
  watchingStatus_ = true;
  stack_->setCurrentWidget(body_);
  body_->setValue(ref.watch(waStatusProvider(store_->tenantId)));
}

QWidget* WhatsAppPage::content(const WaStatus& status) {
  if (status.isOpen() && status.canChat) {
    if (!chats_)
      chats_ = new ChatsLayout(container(), *store_, status, phone_);
    else
      chats_->setStatus(status);
    return chats_;
  }
  // The link panel or the linked card, under the header, in a page body.
  const bool linked = status.isOpen();
  if (page_ && ((linked && !linked_) || (!linked && !panel_))) {
    // The other kind of page: the body deletes this one once it shows the new one.
    page_ = nullptr;
    panel_ = nullptr;
    linked_ = nullptr;
    header_ = nullptr;
  }
  if (!page_) {
    page_ = new PageBody(linked ? 760 : 860);
    page_->setObjectName(QStringLiteral("waLinkPage"));
    header_ = new WaHeader(container(), *store_);
    page_->addWidget(header_);
    page_->addSpacing(16);
    if (linked) {
      linked_ = new LinkedCard;
      page_->addWidget(linked_);
    } else {
      panel_ = new LinkPanel(container(), *store_);
      page_->addWidget(panel_);
    }
    page_->addStretch(1);
  }
  header_->setStatus(status);
  if (linked_) linked_->setStatus(status);
  if (panel_) panel_->setStatus(status);
  return page_;
}

}  // namespace dm
