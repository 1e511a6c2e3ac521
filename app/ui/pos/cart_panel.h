#pragma once

// The cart panel: the open sale with its customer and business switch, one row per line with
// its stepper, the exchange credit, the discount, the totals, the quote it came from, and at the
// bottom the pay button or the closed-drawer notice. It changes nothing itself except through
// the cart and the till's actions; it follows every change of the cart at once.

#include "dm/reactive/consumer.h"
#include "sale/cart.h"

#include <QFrame>
#include <QPointer>

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QVariantAnimation;

namespace dm {

class PosController;

// One line: name, unit price (and the list price struck through when it differs), stepper,
// line total and remove; tinted while it is the line last added.
class CartRow : public QFrame {
public:
  CartRow(PosController* till, const CartLine& line, bool highlighted, bool fadeIn, bool canEditPrice);
  LineId line() const { return line_; }
  QPushButton* quantityButton() const { return quantity_; }
  bool highlighted() const { return highlighted_; }

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  LineId line_;
  bool highlighted_;
  QPushButton* quantity_;
  double tint_ = 0;  // 0..1 of the half-opaque brand tint
  QVariantAnimation* fade_ = nullptr;
};

class CartPanel : public reactive::ConsumerWidget {
public:
  CartPanel(reactive::Container& container, PosController* till, QWidget* parent = nullptr);
  void setShowKeys(bool on);
  // Rebuilds the panel from the cart now (it does so by itself on every change).
  void refresh();
  QPushButton* payButton() const { return pay_; }

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  QPointer<PosController> till_;
  QVBoxLayout* lines_;
  QWidget* linesBox_;
  QWidget* head_;
  QWidget* business_;
  QVBoxLayout* footer_;
  QWidget* footerBox_;
  QPushButton* pay_ = nullptr;
  bool showKeys_ = true;
  std::optional<LineId> lastHighlighted_;
};

}  // namespace dm
