#pragma once

// The page of "/whatsapp": the link state of the store's WhatsApp number, refreshed every 3 s
// while the page is shown. A linked number and a member who may chat give the chat screen; a
// linked number alone gives its card; anything else the link panel.
//
//   new WhatsAppPage(container, route.query.value("phone"));   // the chat to open first

#include "data/store_context.h"
#include "data/wa_api.h"
#include "dm/clock.h"
#include "dm/reactive/consumer.h"
#include "ui/whatsapp/chats_layout.h"
#include "ui/whatsapp/link_panel.h"
#include "ui/whatsapp/wa_header.h"
#include "ui/widgets/common.h"

#include <QPointer>

#include <memory>
#include <optional>

class QStackedLayout;

namespace dm {

class AsyncBodyBase;
template <class T>
class AsyncBody;

class WhatsAppPage : public reactive::ConsumerWidget {
 public:
  explicit WhatsAppPage(reactive::Container& container, std::optional<QString> phone = std::nullopt,
                        QWidget* parent = nullptr);
  ~WhatsAppPage() override;

  const std::optional<QString>& phone() const { return phone_; }
  AsyncBodyBase* statusBody() const;
  // Whichever shows now (null otherwise).
  ChatsLayout* chats() const { return chats_; }
  LinkPanel* linkPanel() const { return panel_; }
  LinkedCard* linkedCard() const { return linked_; }
  WaHeader* header() const { return header_; }

 protected:
  void build(reactive::WidgetRef& ref) override;

 private:
  QWidget* content(const WaStatus& status);
  void tick();

  std::optional<QString> phone_;
  std::optional<StoreContext> store_;
  bool watchingStatus_ = false;
  std::unique_ptr<TimerHandle> timer_;
  QStackedLayout* stack_;
  QWidget* loading_;
  NoAccess* noAccess_;
  AsyncBody<WaStatus>* body_;
  QPointer<ChatsLayout> chats_;
  QPointer<PageBody> page_;
  QPointer<LinkPanel> panel_;
  QPointer<LinkedCard> linked_;
  QPointer<WaHeader> header_;
};

}  // namespace dm
