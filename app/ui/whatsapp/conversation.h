#pragma once

// One chat: its messages, newest at the bottom, and a composer that sends a text and one file at
// a time from the store's number. The chat is marked read when it opens and whenever a newer
// incoming message arrives; the messages refresh every 3 s while it is shown and after each send.
//
//   auto* c = new Conversation(container, tenant, "966501234567", [this] { clearSelection(); });
//   c->setChat(chatOfTheList);   // the head bar's name and customer pill

#include "data/wa_api.h"
#include "dm/clock.h"
#include "dm/reactive/consumer.h"

#include <QCoro/QCoroTask>
#include <QPlainTextEdit>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QListView;
class QPushButton;
class QStackedLayout;

namespace dm {

class MessageModel;
class BubbleDelegate;
class WaPictures;
class Pill;
class Initials;
class IconBadge;

// The message field: one to five lines, at most 4,096 characters; Enter sends, Shift+Enter
// starts a new line.
class ComposerField : public QPlainTextEdit {
 public:
  static constexpr int kMaxChars = 4096;
  explicit ComposerField(QWidget* parent = nullptr);
  std::function<void()> onSubmit;
  // The placeholder: "wa_type", or "wa_caption" while a file is attached.
  void setHint(const QString& hint) { setPlaceholderText(hint); }

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void fit();
};

class Conversation : public reactive::ConsumerWidget {
 public:
  Conversation(reactive::Container& container, QString tenantId, QString phone, std::function<void()> back = {},
               QWidget* parent = nullptr);
  ~Conversation() override;

  // The chat of the list's answer with this phone; none while the list does not hold it.
  void setChat(const std::optional<WaChat>& chat);
  const QString& phone() const { return phone_; }

  // Sends the typed text and the attached file (nothing while busy or with nothing to send).
  QCoro::Task<void> send();
  // Picks a file to attach; one over 16 MiB is refused before it is read.
  QCoro::Task<void> attach();
  void setPendingFile(std::optional<WaFile> file);

  bool busy() const { return busy_; }
  long long highestSeen() const { return seen_; }
  const std::optional<WaFile>& pendingFile() const { return pending_; }
  QListView* messageView() const { return view_; }
  MessageModel* model() const { return model_; }
  ComposerField* field() const { return field_; }
  QPushButton* sendButton() const { return send_; }
  QPushButton* attachButton() const { return attach_; }
  QPushButton* backButton() const { return back_; }
  QLabel* titleLabel() const { return title_; }
  QLabel* stateLabel() const { return state_; }
  QWidget* pendingStrip() const { return strip_; }
  Pill* customerPill() const { return customer_; }

 protected:
  void build(reactive::WidgetRef& ref) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void markRead();
  void refreshHead();
  void refreshComposer();
  void retranslate();
  void tapped(const QPoint& pos, bool press);

  QString tenant_;
  QString phone_;
  std::optional<WaChat> chat_;
  bool busy_ = false;
  long long seen_ = 0;
  bool pinned_ = true;  // the view shows the newest message
  std::optional<WaFile> pending_;
  std::unique_ptr<TimerHandle> timer_;

  QPushButton* back_ = nullptr;
  Initials* badge_;
  QLabel* title_;
  QLabel* number_;
  Pill* customer_;
  QStackedLayout* area_;
  QLabel* state_;
  QWidget* spinner_;
  QListView* view_;
  MessageModel* model_;
  BubbleDelegate* delegate_;
  WaPictures* pictures_;
  QWidget* strip_;
  IconBadge* stripIcon_;
  QLabel* stripText_;
  QPushButton* attach_;
  ComposerField* field_;
  QPushButton* send_;
};

}  // namespace dm
