/*
 * Reads the customer display's link parameters out of the command line in two separate searches,
 * so port and token may come in either order.
 */
#include "display/display_link_args.h"

namespace dm {

std::optional<DisplayLinkArgs> displayClientFromArgs(const QStringList& arguments) {
  if (!arguments.contains(QStringLiteral("--customer-display"))) return std::nullopt;
  std::optional<int> port;
  for (const QString& a : arguments) {
    if (!a.startsWith(QLatin1String("--port="))) continue;
    bool ok = false;
    const int p = a.mid(7).toInt(&ok);
    // "--port=abc" leaves port empty and still ends the search.
    if (ok) port = p;
    break;  // only the first "--port=" counts
  }
  std::optional<QString> token;
  for (const QString& a : arguments)
    if (a.startsWith(QLatin1String("--token="))) {
      token = a.mid(8);
      break;
    }
  if (!port || !token) return std::nullopt;
  return DisplayLinkArgs{*port, *token};
}

}  // namespace dm
