#pragma once

// The body of a screen that waits for a provider's value: a spinner while the first value
// loads, the built content once there is data (kept on screen while a reload runs), and the
// friendly error text with a "retry" button when the last build failed.
//
//   auto* body = new AsyncBody<std::vector<Product>>(
//       [](const std::vector<Product>& list) { return new ProductList(list); },
//       [this] { ref().invalidate(productsProvider); }, this);
//   ...in build(ref): body->setValue(ref.watch(productsProvider));
//
// The builder may return the widget it returned before (updated in place); the body then keeps
// it. A different widget replaces the previous one, which is deleted.

#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>

#include "dm/reactive/async_value.h"

class QLabel;
class QPushButton;
class QStackedLayout;

namespace dm {

class AsyncBodyBase : public QWidget {
public:
  enum class State { Loading, Data, Error };

  explicit AsyncBodyBase(std::function<void()> onRetry = {}, QWidget* parent = nullptr);
  void setOnRetry(std::function<void()> onRetry);

  State state() const { return state_; }
  // The text shown for the error (empty unless in the error state).
  QString errorText() const;
  QPushButton* retryButton() const { return retry_; }
  QWidget* dataWidget() const { return data_; }

protected:
  void showLoading();
  void showError(std::exception_ptr error);
  void showData(QWidget* content);

private:
  void retranslate();
  QStackedLayout* stack_;
  QWidget* loadingPage_;
  QWidget* errorPage_;
  QWidget* dataPage_;
  QLabel* errorLabel_;
  QPushButton* retry_;
  QWidget* retryGap_;
  QPointer<QWidget> data_;
  std::exception_ptr error_;
  std::function<void()> onRetry_;
  State state_ = State::Loading;
};

template <class T>
class AsyncBody : public AsyncBodyBase {
public:
  using Builder = std::function<QWidget*(const T&)>;

  explicit AsyncBody(Builder builder, std::function<void()> onRetry = {}, QWidget* parent = nullptr)
      : AsyncBodyBase(std::move(onRetry), parent), builder_(std::move(builder)) {}

  void setValue(const reactive::AsyncValue<T>& value) {
    value.when([this](const T& data) { showData(builder_(data)); },
               [this](std::exception_ptr e) { showError(std::move(e)); }, [this] { showLoading(); });
  }

private:
  Builder builder_;
};

}  // namespace dm
