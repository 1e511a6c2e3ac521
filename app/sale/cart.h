#pragma once

// One till's open sale: the lines, the customer, the buyer kind, the quote it came from and the
// client identifier that makes the sale call safe to repeat. Every change is announced once by
// `changed`; the till screen, the cart panel, the customer display and the saved-cart writer
// listen. The cart computes every amount the till shows and sends; the VAT split is worked in
// whole halalas by the document routines an offline e-invoice uses too (sale_totals.h), so the
// screen shows what the invoice carries.
//
//   Cart cart;
//   if (auto stock = cart.add(product)) showOutOfStock(*stock);  // refused: the limiting stock
//   cart.total();  cart.subtotal();  cart.vat();  cart.rounding();
//   cart.increment(cart.lines()[0].id);  // lines are addressed by a handle that stays theirs
//
// While a sale is being sent (`busy`) the cart refuses every change: what goes to the server, and
// what a retry repeats under the same client identifier, is the cart as it was when pay was
// pressed.

#include "data/sales_api.h"
#include "data/sales_models.h"
#include "dm/reactive/reactive.h"
#include "sale/sale_totals.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace dm {

// A line's handle: given when the line is made and never reused by the cart, so that a row or a
// dialog bound to a line acts on that line even after others came or went.
struct LineId {
  std::uint64_t value = 0;
  bool operator==(const LineId&) const = default;
};

class ProductList;
using ProductIndex = ProductList;

struct CartLine {
  Product product;       // its price is the line's list price; its stock limits goods
  int quantity = 1;      // 1 or more
  double unitPrice = 0;  // charged per piece, VAT included, two decimals
  LineId id;
  double listPrice() const { return product.price; }
  double lineTotal() const;  // unit price x quantity, two decimals
};

// What undo brings back.
struct CartSnapshot {
  bool business = false;
  std::optional<Customer> customer;
  std::vector<CartLine> lines;
};

class Cart : public QObject {
  Q_OBJECT
public:
  explicit Cart(QObject* parent = nullptr) : QObject(parent) {}

  const std::vector<CartLine>& lines() const { return lines_; }
  const std::optional<Customer>& customer() const { return customer_; }
  const std::optional<QString>& lastAddedId() const { return lastAddedId_; }
  bool business() const { return business_; }
  const std::optional<QString>& quoteId() const { return quoteId_; }
  const std::optional<QString>& quoteNo() const { return quoteNo_; }

  // Set directly by the till; they announce nothing.
  bool vatRegistered() const { return vatRegistered_; }
  void setVatRegistered(bool on) { vatRegistered_ = on; }
  const std::optional<QString>& clientId() const { return clientId_; }
  void setClientId(std::optional<QString> id) { clientId_ = std::move(id); }
  bool busy() const { return busy_; }
  void setBusy(bool on) { busy_ = on; }

  // Changes refused by stock give the stock that stopped them (the cart stays as it was); none
  // when the change was made, and when a busy cart ignored it. Services are never limited.
  std::optional<double> add(const Product& product, int quantity = 1);
  std::optional<double> setQuantity(LineId line, int quantity);  // 0 or less removes the line
  std::optional<double> increment(LineId line);
  void decrement(LineId line);  // a line at 1 goes
  void remove(LineId line);
  void setPrice(LineId line, double price);
  // The same by position in the cart.
  std::optional<double> setQuantity(int index, int quantity) { return setQuantity(idAt(index), quantity); }
  std::optional<double> increment(int index) { return increment(idAt(index)); }
  void decrement(int index) { decrement(idAt(index)); }
  void remove(int index) { remove(idAt(index)); }
  void setPrice(int index, double price) { setPrice(idAt(index), price); }
  // The line with that handle, or null.
  const CartLine* line(LineId id) const;
  void setCustomer(const std::optional<Customer>& customer);
  void setBusiness(bool wish);
  // Discounts apply to list prices and overwrite earlier price edits; the percent is held to
  // 0..100. The amount form gives the percent it applied.
  void applyDiscountPercent(double percent);
  double applyDiscountAmount(double amount);
  // What total() will be once applyDiscountPercent(percent) has priced every line.
  double totalAfterDiscount(double percent) const;
  void clearDiscount();
  void clear();
  CartSnapshot snapshot() const;
  void restore(const CartSnapshot& snapshot);

  int quantityOf(const QString& productId) const;
  int pieces() const;
  bool isEmpty() const { return lines_.empty(); }

  double listTotal() const;
  double total() const;
  double subtotal() const;
  double vat() const;
  double rounding() const;

  // The saved form: [{"id", "q", "p" only when the price differs from the product's}].
  Json toJson() const;
  // Brings a saved cart back over the current products (an empty cart only). Gives the number
  // of lines in the cart; announces only when lines came back.
  int restoreJson(const Json& saved, const std::vector<Product>& products);
  int restoreJson(const Json& saved, const ProductIndex& products);
  // Replaces the contents with a quote read back from the server. Gives the number of quote
  // lines that were dropped (product gone) or cut (stock).
  int loadQuote(const Json& quote, const std::vector<Product>& products, const std::optional<Customer>& customer);
  int loadQuote(const Json& quote, const ProductIndex& products, const std::optional<Customer>& customer);
  // Follows a new product list of the branch: untouched prices follow the catalogue, edited
  // ones stay. Always announces (a busy cart waits for the next list).
  void refreshProducts(const std::vector<Product>& products);
  void refreshProducts(const ProductIndex& products);

  // The lines as the sale and quote calls send them.
  std::vector<SaleLine> saleLines() const;

  // Drops the client identifier unless a sale is being sent, then announces the change.
  void notifyListeners();

signals:
  void changed();

private:
  LineId idAt(int index) const {
    return index >= 0 && index < int(lines_.size()) ? lines_[size_t(index)].id : LineId{};
  }
  CartLine* find(LineId id);
  CartLine makeLine(const Product& product, int quantity, double unitPrice) {
    return CartLine{product, quantity, unitPrice, LineId{++lastId_}};
  }
  std::vector<LinePair> linePairs() const;

  std::vector<CartLine> lines_;
  std::optional<Customer> customer_;
  std::optional<QString> lastAddedId_;
  bool vatRegistered_ = true;
  std::optional<QString> clientId_;
  bool busy_ = false;
  std::optional<QString> quoteId_, quoteNo_;
  bool business_ = false;
  std::uint64_t lastId_ = 0;
};

// The open cart of one user, store and branch; kept while the application runs, so a user who
// leaves the till finds the same cart on return.
extern const reactive::ProviderFamily<std::shared_ptr<Cart>, CartKey> posCartProvider;

}  // namespace dm
