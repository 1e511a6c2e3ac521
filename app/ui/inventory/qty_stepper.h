#pragma once

// The quantity control of the inventory screens: minus, the quantity (tap to type it), plus.
// It keeps no value of its own beyond what its user last gave it: a press reports the new
// quantity through onChanged, and the user stores it and gives it back with setValue.
//
//   auto* stepper = new QtyStepper(line.quantity, [this, id](double q) { setQuantity(id, q); },
//                                  /*max=*/std::nullopt, /*min=*/1);

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class QToolButton;

namespace dm {

// The rules of the three controls, without a window.
namespace stepper {
bool minusEnabled(double value, double min);
double minus(double value, double min);  // value − 1, never below min
bool plusEnabled(double value, std::optional<double> max);  // value + 1 would not pass max
double clamp(double value, double min, std::optional<double> max);
// A typed quantity read by parseAmount and held between the bounds; none when it is not a number.
std::optional<double> typed(const QString& text, double min, std::optional<double> max);
}  // namespace stepper

class QtyStepper : public QWidget {
public:
  QtyStepper(double value, std::function<void(double)> onChanged, std::optional<double> max = std::nullopt,
             double min = 0, QWidget* parent = nullptr);
  void setValue(double value);
  void setOnChanged(std::function<void(double)> onChanged) { onChanged_ = std::move(onChanged); }
  void setMax(std::optional<double> max);
  double value() const { return value_; }
  QToolButton* minusButton() const { return minus_; }
  QToolButton* plusButton() const { return plus_; }
  QPushButton* valueButton() const { return number_; }
  // Opens the typing dialog ("rp_qty") and reports what it gives.
  QCoro::Task<void> type();

private:
  void refresh();
  void report(double value);
  double value_;
  std::function<void(double)> onChanged_;
  std::optional<double> max_;
  double min_;
  QToolButton* minus_;
  QPushButton* number_;
  QToolButton* plus_;
};

// The dialog of typing a quantity: the text read by parseAmount, or none when cancelled.
QCoro::Task<std::optional<double>> askQuantity(QWidget* context, double current);

}  // namespace dm
