#pragma once

// The header of the WhatsApp page and of its chat screen: the title, the state of the store's
// number and, for a member whom the backend lets link it, the button that deletes the linked
// session (asking first whether the saved chats go too).

#include "data/store_context.h"
#include "data/wa_api.h"
#include "dm/reactive/reactive.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class QPushButton;

namespace dm {

class PageHeader;
class Pill;

class WaHeader : public QWidget {
 public:
  WaHeader(reactive::Container& container, StoreContext store, QWidget* parent = nullptr);
  void setStatus(const WaStatus& status);

  Pill* connectedPill() const { return pill_; }
  QPushButton* unlinkButton() const { return unlink_; }

  // Asks, then deletes the session ("p_wipe_chats" as the box was left) and refreshes the link
  // state, the chats and the conversations. Nothing happens when the dialog is dismissed.
  QCoro::Task<void> unlink();

 private:
  void retranslate();
  reactive::Container& container_;
  StoreContext store_;
  WaStatus status_;
  PageHeader* header_;
  Pill* pill_;
  QPushButton* unlink_;
};

// The question before unlinking: true (and the wipe flag) when confirmed, none when dismissed.
QCoro::Task<std::optional<bool>> askUnlink(QWidget* context);

}  // namespace dm
