#pragma once

// One complete picture of the customer display: the phase of the sale, the store's display
// settings and what the screen shows. The till never sends changes, only whole frames; the
// display reads them back leniently about absent values and strictly about wrong types.
//
//   const Json j = frame.toJson();                  // the "frame" member of a link message
//   const DisplayFrame back = DisplayFrame::fromJson(j);  // throws TypeError on a wrong type

#include "data/json_read.h"
#include "data/display_settings.h"
#include "dm/json.h"

#include <QString>

#include <optional>
#include <vector>

namespace dm {

enum class DisplayPhase { idle, cart, paying, done };
QString phaseName(DisplayPhase phase);     // "idle", "cart", "paying", "done"
QString phaseLogText(DisplayPhase phase);  // "DisplayPhase.idle", for logs

struct DisplayLine {
  QString n;                // the product's name
  int q = 0;                // quantity
  double u = 0;             // unit price charged, VAT included
  double t = 0;             // u x q rounded to two decimals
  std::optional<double> l;  // the list price, only when the charged price is lower by more than 0.004

  Json toJson() const;
  static DisplayLine fromJson(const Json& j);
  bool operator==(const DisplayLine&) const = default;
};

struct DisplayFrame {
  DisplayPhase phase = DisplayPhase::idle;
  DisplaySettings settings;
  QString store;
  std::optional<QString> logo, cashier;
  std::vector<DisplayLine> lines;
  double subtotal = 0, vat = 0, rounding = 0, discount = 0, total = 0;
  bool vatRegistered = true;
  std::optional<QString> last, photo;
  std::optional<double> paid, change;
  std::optional<QString> qr, invoiceNo;

  int pieces() const;
  // The keys in their fixed order; absent optional keys are left out, never written as null.
  Json toJson() const;
  static DisplayFrame fromJson(const Json& j);
  // The preview's frame: three fixed lines totalling 525; paid, change, QR and invoice number
  // only in the done phase.
  static DisplayFrame sample(const DisplaySettings& settings, const std::optional<QString>& logo, DisplayPhase phase,
                             const QString& store);
  bool operator==(const DisplayFrame& o) const { return toJson() == o.toJson(); }
};

}  // namespace dm
