/*
 * Builds each frame from a default DisplayFrame: the settings, store, logo and cashier go in
 * first, then what the phase adds. An empty cart stops after that first part. Amounts are doubles,
 * so they are compared with a margin of 0.004, under half of a hundredth, which keeps rounding
 * noise from appearing as a discount or as change.
 */
#include "display/cart_display.h"

#include "core/format.h"

#include <algorithm>

namespace dm {

DisplayFrame cartFrame(const Cart& cart, const QString& cashier, const std::optional<QString>& logo, bool paying,
                       const PhotoLookup& photoOf, const DisplaySettings& settings, const QString& store) {
  DisplayFrame f;
  f.settings = settings;
  f.store = store;
  f.logo = logo;
  f.cashier = cashier;
  if (cart.isEmpty()) return f;

  const auto& lines = cart.lines();
  auto lastLine =
      std::find_if(lines.begin(), lines.end(), [&](const CartLine& l) { return cart.lastAddedId() == l.product.id; });
  // The last-added product may have no line any more; the final line then takes its place.
  // Stepping back from end() needs at least one line, hence the early return above.
  if (lastLine == lines.end()) lastLine = lines.end() - 1;

  const double d = round2(cart.listTotal() - cart.total());
  // A list total of 115.00 and a total of 103.50 give 11.50; a total above the list total gives 0,
  // not a negative discount.
  f.discount = d > 0.004 ? d : 0;
  for (const CartLine& l : lines) {
    DisplayLine line{l.product.name, l.quantity, l.unitPrice, round2(l.unitPrice * l.quantity), std::nullopt};
    if (l.unitPrice < l.listPrice() - 0.004) line.l = l.listPrice();
    f.lines.push_back(line);
  }
  f.phase = paying ? DisplayPhase::paying : DisplayPhase::cart;
  f.subtotal = cart.subtotal();
  f.vat = cart.vat();
  f.rounding = cart.rounding();
  f.total = cart.total();
  f.vatRegistered = cart.vatRegistered();
  f.last = lastLine->product.name;
  if (settings.showPhotos && photoOf) f.photo = photoOf(lastLine->product);
  return f;
}

DisplayFrame doneFrame(const InvoiceDoc& invoice, const Json& payments, const QString& cashier,
                       const std::optional<QString>& logo, const DisplaySettings& settings, const QString& store) {
  DisplayFrame f;
  f.phase = DisplayPhase::done;
  f.settings = settings;
  f.store = store;
  f.logo = logo;
  f.cashier = cashier;
  f.subtotal = invoice.subtotal;
  f.vat = invoice.vatTotal;
  f.total = invoice.total;
  f.vatRegistered = true;
  if (payments.is_array() && payments.size() == 1) {
    const Json& p = payments.front();
    const Json& method = field::at(p, "method");
    if (method.is_string() && method.get<std::string>() == "cash") {
      const std::optional<double> received = field::num(field::at(p, "received"));
      const double due = field::num(field::at(p, "amount")).value_or(invoice.total);
      // A due of 87.50 paid with 100 gives 12.50 change; an exact payment leaves both fields
      // untouched.
      if (received && *received > due + 0.004) {
        f.paid = *received;
        f.change = round2(*received - due);
      }
    }
  }
  // When the invoice has a zatca state, only its QR text counts: if that is missing, invoice.qr is
  // not used instead.
  const QString qr = invoice.zatca ? invoice.zatca->qr.value_or(QString()) : invoice.qr;
  if (!qr.isEmpty()) f.qr = qr;
  f.invoiceNo = invoice.invoiceNo;
  return f;
}

}  // namespace dm
