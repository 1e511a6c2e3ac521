#pragma once

// Linking the store's WhatsApp number: the panel with the gateway and session notices, the four
// steps and the QR area, and the card of a linked number. The panel keeps no state of the link
// session: each status the page hands it decides what shows; only "a link request is out" is its own.

#include "data/store_context.h"
#include "data/wa_api.h"
#include "dm/reactive/reactive.h"

#include <QCoro/QCoroTask>
#include <QFrame>

class QBoxLayout;
class QLabel;
class QPushButton;
class QStackedLayout;

namespace dm {

class Notice;
class QrView;
class IconBadge;
class WaNotice;

// The framed 300 x 300 square: the lock for a member who may not link, else the QR code, a
// spinner or the link button, by the status.
class QrArea : public QFrame {
 public:
  enum class Face { Lock, Code, Waiting, Button };
  explicit QrArea(QWidget* parent = nullptr);
  void present(const WaStatus& status, bool busy);
  Face face() const { return face_; }
  QrView* code() const { return code_; }
  QPushButton* linkButton() const { return button_; }
  QLabel* message() const { return message_; }
  QLabel* waitText() const { return wait_; }

 private:
  void retranslate();
  WaStatus status_;
  Face face_ = Face::Button;
  QStackedLayout* stack_;
  QWidget* lockPage_;
  QWidget* codePage_;
  QWidget* waitPage_;
  QWidget* buttonPage_;
  QLabel* lockText_;
  QrView* code_;
  QLabel* hint_;
  QLabel* wait_;
  QLabel* message_;
  QPushButton* button_;
};

class LinkPanel : public QFrame {
 public:
  LinkPanel(reactive::Container& container, StoreContext store, QWidget* parent = nullptr);
  void setStatus(const WaStatus& status);
  bool busy() const { return busy_; }
  QrArea* qrArea() const { return qr_; }
  Notice* gatewayNotice() const { return gatewayDown_; }
  WaNotice* resettingNotice() const { return resetting_; }
  Notice* savedNotice() const { return saved_; }

  // Asks the gateway for a link session, then refreshes the link state.
  QCoro::Task<void> link();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* e) override;

 private:
  void adapt();
  void retranslate();
  reactive::Container& container_;
  StoreContext store_;
  WaStatus status_;
  bool busy_ = false;
  Notice* gatewayDown_;
  WaNotice* resetting_;
  Notice* saved_;
  QBoxLayout* main_;
  QWidget* steps_;
  QLabel* title_;
  QLabel* sub_;
  std::vector<QLabel*> stepTexts_;
  WaNotice* warning_;
  QrArea* qr_;
  QWidget* watchedWindow_ = nullptr;
};

// A linked number seen by a member who may not chat.
class LinkedCard : public QFrame {
 public:
  explicit LinkedCard(QWidget* parent = nullptr);
  void setStatus(const WaStatus& status);
  QLabel* subtitle() const { return sub_; }

 private:
  void retranslate();
  WaStatus status_;
  QLabel* title_;
  QLabel* sub_;
};

}  // namespace dm
