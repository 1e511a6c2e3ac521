#pragma once

// The till's one controller of the customer display: it keeps the frame the display should
// show and the product pictures it has sent, sends frames with the store's colours, returns a
// finished sale's thanks screen to idle after the store's seconds, sends everything again when
// a display greets it, and remembers on the device whether the display opens by itself.
//
//   CustomerDisplay& display = *c.read(customerDisplayProvider);
//   display.show(cartFrame(...));
//   connect(&display.host(), &DisplayHost::connectedChanged, button, ...);

#include "display/display_frame.h"
#include "dm/clock.h"
#include "dm/reactive/reactive.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace dm {

// The till's side of the link to the display process. Until the link is built no display
// process can be started: it never connects, sending does nothing and opening gives false.
class DisplayHost : public QObject {
  Q_OBJECT
public:
  bool connected() const { return connected_; }
  // Sends one message to a connected display; nothing while none is connected.
  void send(const Json& message);
  // Starts the display process or finds it connected; false on any failure.
  QCoro::Task<bool> open();
  QCoro::Task<void> close();
  // Called for every right hello of a display.
  std::function<void()> onHello;

signals:
  void connectedChanged(bool connected);

private:
  bool connected_ = false;
};

class CustomerDisplay {
public:
  CustomerDisplay();

  DisplayHost& host() { return host_; }
  bool connected() const { return host_.connected(); }
  // The last frame shown, kept also while no display is connected.
  const std::optional<DisplayFrame>& current() const { return current_; }

  // Makes the frame current and sends it; a done frame returns the display to idle after the
  // settings' thanks seconds unless another frame came first.
  void show(const DisplayFrame& frame);
  bool hasPhoto(const QString& path) const;
  // Sends a picture once per path, keeping the 6 latest for a display that connects later.
  void photo(const QString& path, const QByteArray& bytes);

  // True also records that the display opens by itself on this device.
  QCoro::Task<bool> open();
  // Records that it does not, then closes the link.
  QCoro::Task<void> close();
  bool autoOpen() const;

  // {"type": "frame", "frame": ..., "colors": {"brand", "accent"}} in the palette in force.
  static Json frameMessage(const DisplayFrame& frame);
  // The idle frame that follows a done frame: same settings, store and logo, nothing else.
  static DisplayFrame idleAfter(const DisplayFrame& done);

  static constexpr int kPhotoCache = 6;

private:
  void resend();
  DisplayHost host_;
  std::optional<DisplayFrame> current_;
  std::unique_ptr<TimerHandle> idleTimer_;
  std::vector<std::pair<QString, QString>> photos_;  // path -> base64, oldest first
};

inline constexpr char kDisplayAutoKey[] = "pos.customer_display.auto";

// The application's one controller, kept for the whole run.
extern const reactive::Provider<std::shared_ptr<CustomerDisplay>> customerDisplayProvider;

}  // namespace dm
