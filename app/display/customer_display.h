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
#include "display/display_link.h"
#include "dm/clock.h"
#include "dm/reactive/reactive.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace dm {

class CustomerDisplay {
public:
  // The link's till side; tests give their own.
  explicit CustomerDisplay(std::unique_ptr<DisplayHost> host = createDisplayHost());

  DisplayHost& host() { return *host_; }
  bool connected() const { return host_->connected(); }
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
  // The member who used it signed out: closes the link and forgets their frame and pictures,
  // leaving the device's choice to open the display by itself as it was.
  void endSession();
  bool autoOpen() const;

  // {"type": "frame", "frame": ..., "colors": {"brand", "accent"}} in the palette in force.
  static Json frameMessage(const DisplayFrame& frame);
  static Json photoMessage(const QString& path, const QString& base64);
  // The idle frame that follows a done frame: same settings, store and logo, nothing else.
  static DisplayFrame idleAfter(const DisplayFrame& done);

  static constexpr int kPhotoCache = 6;

private:
  void resend();
  std::unique_ptr<DisplayHost> host_;
  std::optional<DisplayFrame> current_;
  quint64 shown_ = 0;  // frames shown so far: tells a thanks timer whether its frame is still up
  std::unique_ptr<TimerHandle> idleTimer_;
  std::vector<std::pair<QString, QString>> photos_;  // path -> base64, oldest first
};

inline constexpr char kDisplayAutoKey[] = "pos.customer_display.auto";

// The application's one controller, kept for the whole run; it ends its session when the signed-in
// user signs out or another one signs in.
extern const reactive::Provider<std::shared_ptr<CustomerDisplay>> customerDisplayProvider;

}  // namespace dm
