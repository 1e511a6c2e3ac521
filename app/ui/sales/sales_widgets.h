#pragma once

// The small elements every screen uses to show money, quantities, payment methods, product
// categories and product tones, and the on-screen receipt of a sales document.
//
//   new Money(12.5, std::nullopt, /*negative=*/true)  // "−12.50 SAR", laid out left to right
//   fmtQty(2.5)                                        // "2.50";  fmtQty(3) -> "3"
//   methodIcon("mada")                                 // Icon::Card
//   toneColors("teal")                                 // 1E6A53 on DDEDE6

#include "core/theme.h"
#include "ui/widgets/icons.h"
#include "data/sales_models.h"

#include <QByteArray>
#include <QFont>
#include <QFrame>
#include <QIcon>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>

class QLabel;
class QPainter;
class QVBoxLayout;

namespace dm {

// A whole number without decimals, any other with exactly two: 3 -> "3", 2.5 -> "2.50".
QString fmtQty(double quantity);

// The text of "m_" + the method key in the screen's language; a method without one shows as itself.
QString methodLabel(const QString& method);

// "cash" banknotes; "mada", "card", "credit_card" a card; "applepay", "stcpay" a phone; "tabby",
// "tamara" a calendar; "transfer" a bank; "credit" a clock; "balance" a wallet; "exchange" swap
// arrows; "split" split arrows; anything else banknotes.
Icon methodIcon(const QString& method);
// "abaya", "kid", "scarf", "niqab", "dress", "khimar", "scissors" have their own pictures; any
// other key, or none, a price tag.
Icon categoryIcon(const std::optional<QString>& key);

// The colour pair (foreground, background) of a product's tone. The five tones match exactly
// and case-sensitively; any other, or none, is the brand colour on its soft tint, read from the
// palette in force when painted.
std::pair<Ink, Ink> toneColors(const std::optional<QString>& tone);

// An amount with its currency mark: the amount as n2 gives it (a leading "−", U+2212, only when
// `negative` is set), then a blank and the text of "sar" at 72 % of the size in medium weight.
// Always laid out left to right; it stands at the start of the reading direction.
class Money : public QWidget {
public:
  explicit Money(double amount, std::optional<QFont> font = std::nullopt, bool negative = false,
                 QWidget* parent = nullptr);
  void setAmount(double amount, bool negative = false);
  void setColor(const Ink& ink);
  // The two runs as drawn now.
  QString amountText() const;
  QString currencyText() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  // The runs for an amount: ("−12.50", "SAR") for 12.5 with the flag set.
  static QString amountRun(double amount, bool negative);

protected:
  void paintEvent(QPaintEvent* e) override;
  void changeEvent(QEvent* e) override;

private:
  QFont amountFont() const;
  QFont currencyFont() const;
  double amount_;
  bool negative_;
  std::optional<QFont> font_;
  std::optional<Ink> ink_;
};

// The on-screen receipt of a sales document, given the store logo's bytes when there is one: a
// white card 330 px wide, always right to left with fixed bilingual labels; only the payment
// reference label and the terms heading follow the screens' language. Every part a test reads
// carries an object name ("invoiceNo", "subtotal", "pay1", "qr", "footer", ...).
class ReceiptView : public QFrame {
public:
  explicit ReceiptView(const InvoiceDoc& doc, std::optional<QByteArray> logo = std::nullopt,
                       QWidget* parent = nullptr);
  // The numbered term lines as shown ("1. Term").
  QStringList termLines() const { return termLines_; }
  // The text of the QR code shown, empty when none is.
  QString qrText() const { return qrText_; }

private:
  QStringList termLines_;
  QString qrText_;
};

}  // namespace dm
