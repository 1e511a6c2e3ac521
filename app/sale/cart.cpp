/*
 * Holds the open sale as a vector of lines and derives its amounts from them on demand, so no
 * stored total can go stale. Edits look a line up, turn back when the cart is busy or stock falls
 * short, change the vector and end in notifyListeners, which also drops the client identifier.
 * Saved carts and quotes arrive as JSON and are matched against a product index before they become
 * lines. The VAT figures pass through linePairs to the shared document routines.
 */
#include "sale/cart.h"

#include "core/format.h"
#include "data/product_list.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace dm {

namespace {

// A stock refusal: the quantity wanted is more than a product that is not a service has.
bool exceeds(const Product& p, double quantity) { return !p.isService && quantity > p.quantity; }

double lineTotal(const CartLine& l) { return l.lineTotal(); }

// Quantities beyond this are no till's; it also keeps a saved or quoted count inside an int.
constexpr double kMaxQuantity = 1e6;

// The cart never fails on a server's map: a number where a text was expected is taken as text.
std::optional<QString> textOf(const Json& v) {
  // An id sent as the number 42 gives "42"; null, a boolean, an object or an array gives none.
  if (v.is_string()) return qstr(v.get<std::string>());
  if (v.is_number()) return qstr(v.dump());
  return std::nullopt;
}

// Whole halalas of the discounted list price, halves away from zero; the percent held to 0..100.
double discountedPrice(double listPrice, double percent) {
  return round2(listPrice * (100.0 - std::clamp(percent, 0.0, 100.0)) / 100.0);
}

}  // namespace

double CartLine::lineTotal() const { return round2(unitPrice * quantity); }

// The pointer goes into the vector, so it must not be kept across an added or erased line. Handles
// start at 1, so the zero handle idAt gives for a bad position finds nothing.
CartLine* Cart::find(LineId id) {
  const auto it = std::find_if(lines_.begin(), lines_.end(), [&](const CartLine& l) { return l.id == id; });
  return it == lines_.end() ? nullptr : &*it;
}

const CartLine* Cart::line(LineId id) const { return const_cast<Cart*>(this)->find(id); }

std::optional<double> Cart::add(const Product& product, int quantity) {
  if (busy_) return std::nullopt;
  const auto it =
      std::find_if(lines_.begin(), lines_.end(), [&](const CartLine& l) { return l.product.id == product.id; });
  // A product already in the cart is merged into its line, and stock is checked on the sum: 2 in
  // the cart plus 3 more needs 5. The line keeps its unit price, so an edited price survives.
  const int next = (it == lines_.end() ? 0 : it->quantity) + quantity;
  if (exceeds(product, next)) return product.quantity;
  if (it == lines_.end())
    lines_.push_back(makeLine(product, quantity, product.price));
  else
    it->quantity = next;
  lastAddedId_ = product.id;
  notifyListeners();
  return std::nullopt;
}

std::optional<double> Cart::setQuantity(LineId id, int quantity) {
  CartLine* l = find(id);
  if (!l || busy_) return std::nullopt;
  if (quantity <= 0) {
    // remove announces the change itself; returning here avoids a second signal.
    remove(id);
    return std::nullopt;
  }
  if (exceeds(l->product, quantity)) return l->product.quantity;
  l->quantity = quantity;
  notifyListeners();
  return std::nullopt;
}

std::optional<double> Cart::increment(LineId id) {
  const CartLine* l = find(id);
  if (!l) return std::nullopt;
  // Going through setQuantity applies the busy and stock rules: a line at 3 with a stock of 3 asks
  // for 4 and gets 3 back as the limit.
  return setQuantity(id, l->quantity + 1);
}

void Cart::decrement(LineId id) {
  CartLine* l = find(id);
  if (!l || busy_) return;
  if (l->quantity <= 1) {
    remove(id);
    return;
  }
  // No stock check on the way down: a line of 5 whose stock has since fallen to 2 can still step
  // to 4, which setQuantity would refuse.
  --l->quantity;
  notifyListeners();
}

void Cart::remove(LineId id) {
  const auto it = std::find_if(lines_.begin(), lines_.end(), [&](const CartLine& l) { return l.id == id; });
  if (it == lines_.end() || busy_) return;
  lines_.erase(it);
  notifyListeners();
}

void Cart::setPrice(LineId id, double price) {
  CartLine* l = find(id);
  if (!l || busy_) return;
  l->unitPrice = round2(price);
  notifyListeners();
}

void Cart::setCustomer(const std::optional<Customer>& customer) {
  if (busy_) return;
  customer_ = customer;
  // A new customer can only take the business flag away; setBusiness is what turns it on.
  if (!customer_ || !customer_->hasBusinessDetails()) business_ = false;
  notifyListeners();
}

void Cart::setBusiness(bool wish) {
  if (busy_) return;
  business_ = wish && customer_ && customer_->hasBusinessDetails();
  notifyListeners();
}

void Cart::applyDiscountPercent(double percent) {
  if (busy_) return;
  // Worked from the list price, not the current one, so applying 10 percent twice still gives 10
  // percent.
  for (CartLine& l : lines_) l.unitPrice = discountedPrice(l.listPrice(), percent);
  notifyListeners();
}

double Cart::applyDiscountAmount(double amount) {
  if (busy_) return 0;
  const double list = listTotal();
  // An empty or free cart has a list total of 0, and the test avoids dividing by it. Because
  // prices are rounded per piece, the sum taken off can miss the amount asked: 1.00 off three
  // lines of 3.33 makes each 3.00, which is 0.99 off.
  const double percent = list > 0 ? std::clamp(amount / list * 100.0, 0.0, 100.0) : 0.0;
  applyDiscountPercent(percent);
  return percent;
}

double Cart::totalAfterDiscount(double percent) const {
  // Priced line by line exactly as applyDiscountPercent prices them, then summed as total()
  // sums: a preview of the whole list total would round once and miss by a halala.
  double sum = 0;
  for (const CartLine& l : lines_) sum += round2(discountedPrice(l.listPrice(), percent) * l.quantity);
  return round2(sum);
}

void Cart::clearDiscount() {
  if (busy_) return;
  for (CartLine& l : lines_) l.unitPrice = l.listPrice();
  notifyListeners();
}

// The handle counter is left running, so a handle kept from before the clearing cannot match a
// later line.
void Cart::clear() {
  if (busy_) return;
  lines_.clear();
  customer_.reset();
  lastAddedId_.reset();
  quoteId_.reset();
  quoteNo_.reset();
  business_ = false;
  notifyListeners();
}

CartSnapshot Cart::snapshot() const { return CartSnapshot{business_, customer_, lines_}; }

void Cart::restore(const CartSnapshot& snapshot) {
  if (busy_) return;
  lines_ = snapshot.lines;
  customer_ = snapshot.customer;
  business_ = snapshot.business;
  notifyListeners();
}

// Sums over lines because a product can hold several: add merges, but a loaded quote or saved cart
// makes one line per entry.
int Cart::quantityOf(const QString& productId) const {
  int n = 0;
  for (const CartLine& l : lines_)
    if (l.product.id == productId) n += l.quantity;
  return n;
}

int Cart::pieces() const {
  int n = 0;
  for (const CartLine& l : lines_) n += l.quantity;
  return n;
}

// Rounded once at the end, whereas total() adds line totals already rounded.
double Cart::listTotal() const {
  double sum = 0;
  for (const CartLine& l : lines_) sum += l.listPrice() * l.quantity;
  return round2(sum);
}

double Cart::total() const {
  double sum = 0;
  for (const CartLine& l : lines_) sum += lineTotal(l);
  return round2(sum);
}

std::vector<LinePair> Cart::linePairs() const {
  std::vector<LinePair> out;
  out.reserve(lines_.size());
  for (const CartLine& l : lines_)
    out.push_back(LinePair{centsOf(lineTotal(l)).value_or(0), vatRegistered_ ? l.product.vatRate : 0.0});
  return out;
}

double Cart::subtotal() const {
  if (!vatRegistered_) return total();
  return double(documentNetCents(linePairs())) / 100.0;
}

double Cart::vat() const {
  if (!vatRegistered_) return 0;
  return double(documentVatCents(linePairs())) / 100.0;
}

double Cart::rounding() const { return round2(total() - subtotal() - vat()); }

Json Cart::toJson() const {
  Json out = Json::array();
  for (const CartLine& l : lines_) {
    Json entry = {{"id", str(l.product.id)}, {"q", l.quantity}};
    // An untouched price is left out, so the restored line takes the catalogue price of that
    // moment.
    if (!sameAmount(l.unitPrice, l.listPrice())) entry["p"] = l.unitPrice;
    out.push_back(entry);
  }
  return out;
}

int Cart::restoreJson(const Json& saved, const std::vector<Product>& products) {
  // Checked here as well so that no index is built for a call that would change nothing.
  if (!saved.is_array() || !lines_.empty() || busy_) return 0;
  return restoreJson(saved, ProductIndex(products));
}

int Cart::restoreJson(const Json& saved, const ProductIndex& index) {
  if (!saved.is_array() || !lines_.empty() || busy_) return 0;
  for (const Json& entry : saved) {
    if (!entry.is_object()) continue;
    const Json& id = field::at(entry, "id");
    if (!id.is_string()) continue;
    const Product* p = index.byId(qstr(id.get<std::string>()));
    if (!p) continue;
    const Json& q = field::at(entry, "q");
    // Capped before the later cast, since converting a double too large for an int is undefined.
    double quantity = q.is_number() ? std::trunc(std::min(q.get<double>(), kMaxQuantity)) : 0;
    // Written as a negation so that a NaN, which fails every comparison, is skipped too.
    if (!(quantity >= 1)) continue;
    // Goods are cut to the whole pieces in stock: 5 saved with 2.5 left gives 2, and with nothing
    // left the line is dropped.
    if (!p->isService) quantity = std::min(quantity, std::trunc(p->quantity));
    if (quantity < 1) continue;
    const Json& price = field::at(entry, "p");
    const bool priced = price.is_number() && std::isfinite(price.get<double>()) && price.get<double>() >= 0;
    lines_.push_back(makeLine(*p, int(quantity), priced ? round2(price.get<double>()) : p->price));
  }
  if (!lines_.empty()) notifyListeners();
  return int(lines_.size());
}

int Cart::loadQuote(const Json& quote, const std::vector<Product>& products, const std::optional<Customer>& customer) {
  return loadQuote(quote, ProductIndex(products), customer);
}

int Cart::loadQuote(const Json& quote, const ProductIndex& index, const std::optional<Customer>& customer) {
  if (busy_) return 0;
  lines_.clear();
  int lost = 0;
  const Json& quoteLines = field::at(quote, "lines");
  if (quoteLines.is_array()) {
    for (const Json& entry : quoteLines) {
      if (!entry.is_object()) continue;
      const Json& id = field::at(entry, "product_id");
      const Product* p = id.is_string() ? index.byId(qstr(id.get<std::string>())) : nullptr;
      if (!p) {
        ++lost;
        continue;
      }
      const Json& q = field::at(entry, "quantity");
      // Rounded to the nearest piece, where restoreJson cuts: 2.5 becomes 3 here.
      double quantity =
          q.is_number() ? double(std::llround(std::clamp(q.get<double>(), -kMaxQuantity, kMaxQuantity))) : 0;
      bool cut = false;
      if (!p->isService && p->quantity < quantity) {
        quantity = std::trunc(p->quantity);
        cut = true;
      }
      // Counted before the quantity test, so a line cut down to nothing is still reported, and
      // just once. A quote line of zero that stock did not cut goes uncounted.
      if (cut) ++lost;
      if (quantity < 1) continue;
      const Json& price = field::at(entry, "unit_price");
      const bool priced = price.is_number() && std::isfinite(price.get<double>()) && price.get<double>() >= 0;
      lines_.push_back(makeLine(*p, int(quantity), priced ? round2(price.get<double>()) : p->price));
    }
  }
  customer_ = customer;
  business_ = false;
  quoteId_ = textOf(field::at(quote, "id"));
  quoteNo_ = textOf(field::at(quote, "quote_no"));
  notifyListeners();
  return lost;
}

void Cart::refreshProducts(const std::vector<Product>& products) {
  if (busy_) return;
  refreshProducts(ProductIndex(products));
}

void Cart::refreshProducts(const ProductIndex& index) {
  if (busy_) return;
  for (CartLine& l : lines_) {
    const Product* fresh = index.byId(l.product.id);
    if (!fresh) continue;
    // Must be settled before the product is replaced, as the old list price is lost then. With a
    // list price going from 10 to 12, a line at 10 moves to 12 and one edited to 9 stays.
    const bool edited = !sameAmount(l.unitPrice, l.product.price);
    l.product = *fresh;
    if (!edited) l.unitPrice = fresh->price;
  }
  notifyListeners();
}

std::vector<SaleLine> Cart::saleLines() const {
  std::vector<SaleLine> out;
  out.reserve(lines_.size());
  for (const CartLine& l : lines_) out.push_back(SaleLine{l.product.id, l.quantity, l.unitPrice});
  return out;
}

void Cart::notifyListeners() {
  // A changed cart is a new sale; an unchanged one retried keeps its identifier.
  if (!busy_) clientId_.reset();
  emit changed();
}

// Made without a Qt parent because the shared pointer owns it; a parent would delete it as well.
const reactive::ProviderFamily<std::shared_ptr<Cart>, CartKey> posCartProvider([](reactive::Ref&, const CartKey&) {
  return std::make_shared<Cart>();
});

}  // namespace dm
