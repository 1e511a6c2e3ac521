#pragma once

// One till's open sale: the lines, the customer, the buyer kind, the quote it came from and the
// client identifier that makes the sale call safe to repeat. Every change is announced once by
// `changed`; the till screen, the cart panel, the customer display and the saved-cart writer
// listen. The cart computes every amount the till shows and sends; the VAT split is worked in
// whole halalas by the offline e-invoice routines, so the screen shows what the invoice carries.
//
//   Cart cart;
//   if (auto stock = cart.add(product)) showOutOfStock(*stock);  // refused: the limiting stock
//   cart.total();  cart.subtotal();  cart.vat();  cart.rounding();

#include "data/sales_api.h"
#include "data/sales_models.h"
#include "dm/reactive/reactive.h"
#include "offline/offline_stamping.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace dm {

struct CartLine {
  Product product;      // its price is the line's list price; its stock limits goods
  int quantity = 1;     // 1 or more
  double unitPrice = 0; // charged per piece, VAT included, two decimals
  double listPrice() const { return product.price; }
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
  // when the change was made. Services are never limited.
  std::optional<double> add(const Product& product, int quantity = 1);
  std::optional<double> setQuantity(int line, int quantity);  // 0 or less removes the line
  std::optional<double> increment(int line);
  void decrement(int line);  // a line at 1 goes
  void remove(int line);
  void setPrice(int line, double price);
  void setCustomer(const std::optional<Customer>& customer);
  void setBusiness(bool wish);
  // Discounts apply to list prices and overwrite earlier price edits; the percent is held to
  // 0..100. The amount form gives the percent it applied.
  void applyDiscountPercent(double percent);
  double applyDiscountAmount(double amount);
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
  // Replaces the contents with a quote read back from the server. Gives the number of quote
  // lines that were dropped (product gone) or cut (stock).
  int loadQuote(const Json& quote, const std::vector<Product>& products, const std::optional<Customer>& customer);
  // Follows a new product list of the branch: untouched prices follow the catalogue, edited
  // ones stay. Always announces.
  void refreshProducts(const std::vector<Product>& products);

  // The lines as the sale and quote calls send them.
  std::vector<SaleLine> saleLines() const;

  // Drops the client identifier unless a sale is being sent, then announces the change.
  void notifyListeners();

signals:
  void changed();

private:
  bool valid(int line) const { return line >= 0 && line < int(lines_.size()); }
  std::vector<LinePair> linePairs() const;

  std::vector<CartLine> lines_;
  std::optional<Customer> customer_;
  std::optional<QString> lastAddedId_;
  bool vatRegistered_ = true;
  std::optional<QString> clientId_;
  bool busy_ = false;
  std::optional<QString> quoteId_, quoteNo_;
  bool business_ = false;
};

// The open cart of one user, store and branch; kept while the application runs, so a user who
// leaves the till finds the same cart on return.
extern const reactive::ProviderFamily<std::shared_ptr<Cart>, CartKey> posCartProvider;

}  // namespace dm
