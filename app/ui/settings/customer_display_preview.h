#pragma once

// The preview of the customer display from the settings card: the idle, sale and thanks
// screens of the sample frame, for the settings as they are being edited, laid out at
// 1280 x 720 and scaled into a 16:9 box that fits the window.

#include "display/display_frame.h"

#include <QDialog>

#include <optional>

class QPushButton;

namespace dm {

class CustomerDisplayView;

namespace detail {
// The preview box's width for a window of this width: 64 less, held to 280..1000.
int previewWidth(int windowWidth);
}  // namespace detail

class CustomerDisplayPreview : public QDialog {
public:
  CustomerDisplayPreview(DisplaySettings settings, QString store, std::optional<QString> logo, QWidget* parent);

  DisplayPhase phase() const { return phase_; }
  void setPhase(DisplayPhase phase);
  CustomerDisplayView* view() const { return view_; }

private:
  DisplaySettings settings_;
  QString store_;
  std::optional<QString> logo_;
  DisplayPhase phase_ = DisplayPhase::cart;
  CustomerDisplayView* view_;
  QPushButton *idle_, *sale_, *done_;
};

}  // namespace dm
