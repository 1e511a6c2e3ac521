/*
 * Turns a customer display frame into JSON and back, and builds a made-up frame for the preview.
 * Writing and reading share the same short keys, so a key changed in toJson must change in
 * fromJson too. The typed readers take null as a default and throw TypeError on a wrong type,
 * which ends the reading of the whole frame. Frames are compared by their toJson output, so a
 * field left out there does not count in equality.
 */
#include "display/display_frame.h"

#include "data/json_read.h"

#include <QByteArray>

#include <algorithm>
#include <climits>
#include <cmath>

namespace dm {

namespace {

[[noreturn]] void wrongType(const char* key, const char* expected) {
  throw TypeError(std::string("display frame: \"") + key + "\" must be " + expected);
}

const Json& member(const Json& j, const char* key) { return field::at(j, key); }

std::optional<QString> optionalText(const Json& j, const char* key) {
  const Json& v = member(j, key);
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) wrongType(key, "text");
  return qstr(v.get<std::string>());
}

// Absent or null gives the empty text; any other value its text form.
QString anyText(const Json& v) {
  if (v.is_null()) return {};
  if (v.is_string()) return qstr(v.get<std::string>());
  return qstr(v.dump());
}

double amount(const Json& j, const char* key) {
  const Json& v = member(j, key);
  if (v.is_null()) return 0;
  if (!v.is_number()) wrongType(key, "a number");
  return v.get<double>();
}

// Keeps null apart from zero: a null amount stays unset, while amount() would make it 0 and toJson
// would then write the key out.
std::optional<double> optionalAmount(const Json& j, const char* key) {
  const Json& v = member(j, key);
  if (v.is_null()) return std::nullopt;
  if (!v.is_number()) wrongType(key, "a number");
  return v.get<double>();
}

}  // namespace

QString phaseName(DisplayPhase phase) {
  switch (phase) {
    case DisplayPhase::idle: return QStringLiteral("idle");
    case DisplayPhase::cart: return QStringLiteral("cart");
    case DisplayPhase::paying: return QStringLiteral("paying");
    case DisplayPhase::done: return QStringLiteral("done");
  }
  return QStringLiteral("idle");
}

QString phaseLogText(DisplayPhase phase) { return QStringLiteral("DisplayPhase.") + phaseName(phase); }

Json DisplayLine::toJson() const {
  Json j = {{"n", str(n)}, {"q", q}, {"u", u}, {"t", t}};
  if (l) j["l"] = *l;
  return j;
}

DisplayLine DisplayLine::fromJson(const Json& j) {
  DisplayLine line;
  line.n = anyText(member(j, "n"));
  const Json& q = member(j, "q");
  if (!q.is_null()) {
    if (!q.is_number()) wrongType("q", "a number");
    // No till sells a billion pieces on one line; such a number is not a quantity.
    const double whole = std::trunc(q.get<double>());
    // The negated less-than also refuses NaN, which compares false. Below 1e9 in size the cast to
    // int cannot overflow, and the fraction is already cut towards zero: 2.9 gives 2, -2.9 gives
    // -2.
    if (!(std::abs(whole) < 1e9)) wrongType("q", "a quantity");
    line.q = int(whole);
  }
  line.u = amount(j, "u");
  line.t = amount(j, "t");
  line.l = optionalAmount(j, "l");
  return line;
}

int DisplayFrame::pieces() const {
  // Summed in 64 bits because a few large lines leave the int range: three of 999,999,999 make
  // 2,999,999,997, which is then held at INT_MAX.
  long long n = 0;
  for (const DisplayLine& l : lines) n += l.q;
  return int(std::clamp<long long>(n, INT_MIN, INT_MAX));
}

Json DisplayFrame::toJson() const {
  Json j = Json::object();
  j["phase"] = str(phaseName(phase));
  j["settings"] = settings.toJson();
  j["store"] = str(store);
  if (logo) j["logo"] = str(*logo);
  if (cashier) j["cashier"] = str(*cashier);
  Json list = Json::array();
  for (const DisplayLine& l : lines) list.push_back(l.toJson());
  j["lines"] = list;
  // Always in floating-point form, whole amounts included.
  j["subtotal"] = double(subtotal);
  j["vat"] = double(vat);
  j["rounding"] = double(rounding);
  j["discount"] = double(discount);
  j["total"] = double(total);
  j["vat_registered"] = vatRegistered;
  if (last) j["last"] = str(*last);
  if (photo) j["photo"] = str(*photo);
  if (paid) j["paid"] = *paid;
  if (change) j["change"] = *change;
  if (qr) j["qr"] = str(*qr);
  if (invoiceNo) j["invoice_no"] = str(*invoiceNo);
  return j;
}

DisplayFrame DisplayFrame::fromJson(const Json& j) {
  DisplayFrame f;
  const Json& phase = member(j, "phase");
  if (phase.is_string()) {
    // A phase that is not text or matches no name is no error: the frame keeps idle, its default.
    // A new phase must join this list as well as phaseName, or it is read back as idle.
    for (DisplayPhase p : {DisplayPhase::idle, DisplayPhase::cart, DisplayPhase::paying, DisplayPhase::done})
      if (qstr(phase.get<std::string>()) == phaseName(p)) {
        f.phase = p;
        break;
      }
  }
  f.settings = DisplaySettings::fromJson(member(j, "settings"));
  f.store = anyText(member(j, "store"));
  f.logo = optionalText(j, "logo");
  f.cashier = optionalText(j, "cashier");
  const Json& lines = member(j, "lines");
  if (!lines.is_null()) {
    if (!lines.is_array()) wrongType("lines", "a list");
    // Entries that are not objects are passed over, but a wrong type inside an object throws out
    // of the whole frame.
    for (const Json& l : lines)
      if (l.is_object()) f.lines.push_back(DisplayLine::fromJson(l));
  }
  f.subtotal = amount(j, "subtotal");
  f.vat = amount(j, "vat");
  f.rounding = amount(j, "rounding");
  f.discount = amount(j, "discount");
  f.total = amount(j, "total");
  const Json& registered = member(j, "vat_registered");
  // Only a literal false turns it off; null, 0 or the text "false" read as true, the field's
  // default.
  f.vatRegistered = !(registered.is_boolean() && !registered.get<bool>());
  f.last = optionalText(j, "last");
  f.photo = optionalText(j, "photo");
  f.paid = optionalAmount(j, "paid");
  f.change = optionalAmount(j, "change");
  f.qr = optionalText(j, "qr");
  f.invoiceNo = optionalText(j, "invoice_no");
  return f;
}

DisplayFrame DisplayFrame::sample(const DisplaySettings& settings, const std::optional<QString>& logo,
                                  DisplayPhase phase, const QString& store) {
  DisplayFrame f;
  f.phase = phase;
  f.settings = settings;
  f.logo = logo;
  f.store = store;
  f.cashier = QStringLiteral("الكاشير");
  f.vatRegistered = true;
  // The amounts agree, so change them together: 320 + 90 + 115 = 525, the total; 456.52 + 68.48 =
  // 525; list price 350 less 320 is the discount of 30.
  f.lines = {DisplayLine{QStringLiteral("عباية كريب سوداء · 54"), 1, 320, 320, 350},
             DisplayLine{QStringLiteral("طرحة شيفون"), 2, 45, 90, std::nullopt},
             DisplayLine{QStringLiteral("عطر عود 50 مل"), 1, 115, 115, std::nullopt}};
  f.subtotal = 456.52;
  f.vat = 68.48;
  f.rounding = 0;
  f.discount = 30;
  f.total = 525;
  f.last = QStringLiteral("عطر عود 50 مل");
  if (phase == DisplayPhase::done) {
    f.paid = 600;
    f.change = 75;
    f.invoiceNo = QStringLiteral("INV-MAIN-000123");
    const QByteArray value = QByteArrayLiteral("Dunmora Sample");
    QByteArray tlv;
    // One record of tag 1, a one-byte length and the value: 14 bytes of text make 16 bytes, or 24
    // Base64 characters.
    tlv.append(char(1));
    tlv.append(char(value.size()));
    tlv.append(value);
    f.qr = QString::fromLatin1(tlv.toBase64());
  }
  return f;
}

}  // namespace dm
