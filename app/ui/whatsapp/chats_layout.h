#pragma once

// The chat screen of a linked number: the chat list with its search and new-chat button, and
// beside it (or instead of it, below a window width of 900) the open conversation. The list
// refreshes every 4 s while the screen is shown, also while a conversation hides it.

#include "data/store_context.h"
#include "data/wa_api.h"
#include "dm/clock.h"
#include "dm/reactive/consumer.h"
#include "ui/whatsapp/conversation.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <memory>
#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedLayout;

namespace dm {

class AsyncBodyBase;
template <class T>
class AsyncBody;
class ChatListModel;
class WaHeader;

class ChatsLayout : public reactive::ConsumerWidget {
 public:
  // Narrow below this window width: the list, or the conversation alone.
  static constexpr int kWideFrom = 900;

  // `phone` is the page's query parameter, the chat to open first (normalised with waPhone).
  ChatsLayout(reactive::Container& container, StoreContext store, WaStatus status, std::optional<QString> phone,
              QWidget* parent = nullptr);
  ~ChatsLayout() override;
  void setStatus(const WaStatus& status);

  // Selects a chat (none clears the selection); another phone opens a fresh conversation.
  void select(const std::optional<QString>& phone);
  const std::optional<QString>& selected() const { return selected_; }
  const QString& search() const { return search_; }
  // Asks for a number or a customer, and opens that chat.
  QCoro::Task<void> newChat();

  bool narrow() const;
  WaHeader* header() const { return header_; }
  QLineEdit* searchField() const { return searchField_; }
  QPushButton* newChatButton() const { return newChat_; }
  QListView* chatList() const { return list_; }
  ChatListModel* chatModel() const { return model_; }
  QLabel* emptyLabel() const { return empty_; }
  AsyncBodyBase* chatsBody() const;
  Conversation* conversation() const { return conversation_; }
  QWidget* listColumn() const { return listColumn_; }
  QWidget* conversationArea() const { return conversationArea_; }

 protected:
  void build(reactive::WidgetRef& ref) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* e) override;

 private:
  void adapt();
  void showRows();
  void retranslate();

  StoreContext store_;
  WaStatus status_;
  std::optional<QString> selected_;
  QString search_;
  std::vector<WaChat> answer_;
  std::unique_ptr<TimerHandle> timer_;

  WaHeader* header_;
  QFrame* card_;
  QWidget* listColumn_;
  QFrame* divider_;
  QWidget* conversationArea_;
  QStackedLayout* conversationStack_;
  QWidget* placeholder_;
  QLabel* pickLabel_;
  QPointer<Conversation> conversation_;
  QLineEdit* searchField_;
  QPushButton* newChat_;
  AsyncBody<std::vector<WaChat>>* body_;
  QWidget* rowsBox_;
  QStackedLayout* rowsStack_;
  QLabel* empty_;
  QListView* list_;
  ChatListModel* model_;
  QWidget* watchedWindow_ = nullptr;
};

}  // namespace dm
