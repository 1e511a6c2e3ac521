// Documents and printing: the control that plays the e-invoicing worker reporting a document, so
// that a print can be shown waiting for its stamp and going out once it is there.
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include <dm/devbackend/server.h>

namespace dm::devbackend {

namespace {

// The membership check comes first because reading a key of a const object needs that key to be
// present.
Json orNull(const Json& row, const char* key) { return row.is_object() && row.contains(key) ? row[key] : Json(nullptr); }

// A missing field, a null and a value of another type all come back as an empty string, so callers
// test one case only.
std::string text(const Json& row, const char* key) {
  return row.is_object() && row.contains(key) && row[key].is_string() ? row[key].get<std::string>() : std::string();
}

bool filled(const Json& v) { return v.is_string() && !v.get<std::string>().empty(); }

// Turns each three bytes into four characters, so "Man" becomes "TWFu"; a shorter last group is
// filled up with "=".
std::string base64(const std::string& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts keep bytes of 0x80 and above, as in Arabic UTF-8 names, from turning negative and
    // spoiling the neighbouring bits.
    const unsigned n = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    for (int s : {18, 12, 6, 0}) out += alphabet[(n >> s) & 63];
  }
  // One byte left over gives two characters and "==", two bytes give three characters and "=".
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const unsigned n = (unsigned char)bytes[i] << 16 | (two ? (unsigned char)bytes[i + 1] << 8 : 0);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += two ? alphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The simplified invoice's QR code: base64 of TLV records 1 to 5 (seller, VAT number, time,
// total, VAT).
std::string tlvQr(const std::string& seller, const std::string& vat, const std::string& time, double total, double vatTotal) {
  const auto amount = [](double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", v);
    return std::string(b);
  };
  std::string out;
  int tag = 1;
  // Each record is a tag byte, a length byte and the value. One byte holds the length, so value
  // and length are both cut at 255; a total of 115 is written as 4, 6, "115.00".
  for (const std::string& v : {seller, vat, time, amount(total), amount(vatTotal)}) {
    out += char(tag++);
    out += char(std::min<std::size_t>(v.size(), 255));
    out += v.substr(0, 255);
  }
  return base64(out);
}

}  // namespace

// Every bad input throws before the invoice is touched. Without a "status" the document counts as
// reported.
Json setInvoiceZatca(State& state, const Json& spec) {
  if (!spec.is_object() || !spec.contains("invoice_id") || !spec["invoice_id"].is_string())
    throw std::invalid_argument("\"invoice_id\" is needed");
  const std::string status = spec.value("status", std::string("reported"));
  static const std::vector<std::string> known{"pending", "signed", "reported", "cleared", "rejected", "failed"};
  if (std::find(known.begin(), known.end(), status) == known.end()) throw std::invalid_argument("unknown status " + status);
  Json* inv = state.findById("invoices", spec["invoice_id"].get<std::string>());
  if (!inv) throw std::invalid_argument("no invoice " + spec["invoice_id"].get<std::string>());
  Json zatca = inv->value("zatca", Json::object());
  if (!zatca.is_object()) zatca = Json::object();
  zatca["status"] = status;
  // A code that is already there is kept, so repeated calls don't change what was printed.
  if ((status == "reported" || status == "cleared" || status == "signed") && !filled(orNull(zatca, "qr"))) {
    const Json* tenant = state.findById("tenants", text(*inv, "tenant_id"));
    const std::string issued = text(*inv, "issued_at");
    const std::string qr = tlvQr(tenant ? text(*tenant, "name") : std::string(), tenant ? text(*tenant, "vat_number") : std::string(),
                                 issued.substr(0, 19) + "Z", inv->value("total", 0.0), inv->value("vat_total", 0.0));
    // The code is stored both inside "zatca" and on the invoice row itself, and the two must stay
    // equal.
    zatca["qr"] = qr;
    (*inv)["qr"] = qr;
  }
  (*inv)["zatca"] = zatca;
  return *inv;
}

}  // namespace dm::devbackend
