#pragma once

// The page shown while the session loads: the brand mark with a spinner, or, when the session
// could not be loaded, the reason and a button that tries again.

#include "dm/reactive/consumer.h"

class QLabel;
class QPushButton;

namespace dm {

class Spinner;

class SplashPage : public reactive::ConsumerWidget {
public:
  explicit SplashPage(reactive::Container& container, QWidget* parent = nullptr);
  QLabel* errorLabel() const { return error_; }
  QPushButton* retryButton() const { return retry_; }
  bool failed() const;

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  Spinner* spinner_;
  QLabel* error_;
  QPushButton* retry_;
};

}  // namespace dm
