#pragma once

// The whole display process: it greets the till, keeps the latest frame and the product
// pictures received, applies the store's colours that come with every frame, and shows the
// frame (a spinner until the first one). It opens neither the preferences nor the backend: it
// knows only what the till sends. Every text is Arabic, whatever the till's language.

#include "display/display_frame.h"
#include "display/display_link.h"
#include "display/display_link_args.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QStackedLayout;

namespace dm {

class CustomerDisplayView;

class CustomerDisplayApp : public QWidget {
public:
  static constexpr int kPictures = 8;

  // Takes the client, listens to it and greets the till through it.
  explicit CustomerDisplayApp(std::unique_ptr<DisplayClient> client, QWidget* parent = nullptr);
  ~CustomerDisplayApp() override;

  // One message of the till: "frame", "photo" or "close"; anything else is ignored.
  void onMessage(const Json& message);

  const std::optional<DisplayFrame>& frame() const { return frame_; }
  // Pictures received, by storage path, oldest first.
  const std::vector<std::pair<QString, QByteArray>>& pictures() const { return pictures_; }
  CustomerDisplayView* view() const { return view_; }
  bool waiting() const;

private:
  void redraw();
  std::optional<QByteArray> pictureOf(const std::optional<QString>& path) const;

  std::unique_ptr<DisplayClient> client_;
  std::optional<DisplayFrame> frame_;
  std::vector<std::pair<QString, QByteArray>> pictures_;
  QStackedLayout* stack_ = nullptr;
  QWidget* waiting_ = nullptr;
  CustomerDisplayView* view_ = nullptr;
};

// The root of the customer-display process for the till's link.
QWidget* startCustomerDisplayApp(const DisplayLinkArgs& link);

}  // namespace dm
