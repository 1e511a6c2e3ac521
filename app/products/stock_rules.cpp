/*
 * Turns what is typed in a stock change into a signed difference, decides whether that can be
 * saved, and picks message keys for past movements. The difference from stockDelta goes into
 * stockSavable with the same current quantity.
 */
#include "products/stock_rules.h"

#include "core/format.h"

#include <cmath>
#include <set>

namespace dm {

std::optional<double> stockDelta(const QString& mode, const QString& quantityText, double current) {
  const auto value = parseAmount(quantityText);
  if (!value || *value < 0) return std::nullopt;
  if (mode == QLatin1String("out")) return -*value;
  if (mode == QLatin1String("count")) return *value - current;
  // Any mode other than "out" and "count" adds.
  return *value;
}

bool stockSavable(const std::optional<double>& delta, double current) {
  // With 5 in stock, a count of 3 gives -2 and can be saved; a count of 5 gives 0 and cannot, nor
  // can taking out 6.
  return delta && std::abs(*delta) >= 0.0005 && current + *delta >= 0;
}

QString defaultReason(const QString& mode) {
  if (mode == QLatin1String("out")) return QStringLiteral("damaged");
  if (mode == QLatin1String("count")) return QStringLiteral("count");
  return QStringLiteral("received");
}

QString historyTitleKey(const StockMove& move) {
  static const std::set<QString> kinds{QStringLiteral("sale"),          QStringLiteral("return"),
                                       QStringLiteral("purchase"),      QStringLiteral("purchase_cancel"),
                                       QStringLiteral("purchase_return"), QStringLiteral("count"),
                                       QStringLiteral("transfer_cancel"), QStringLiteral("adjust"),
                                       QStringLiteral("import"),        QStringLiteral("opening"),
                                       QStringLiteral("transfer_out"),  QStringLiteral("transfer_in")};
  // An adjustment with another reason, or none, falls through to the plain "hist_adjust".
  if (move.kind == QLatin1String("adjust") && move.reason &&
      (*move.reason == QLatin1String("received") || *move.reason == QLatin1String("damaged") ||
       *move.reason == QLatin1String("count")))
    return QStringLiteral("hist_adjust_") + *move.reason;
  if (kinds.count(move.kind)) return QStringLiteral("hist_") + move.kind;
  return QStringLiteral("hist_other");
}

}  // namespace dm
