#pragma once

#include <QStringList>

#include <optional>

namespace dm {

// The till's link parameters when the program was started as the customer display: the
// arguments hold "--customer-display", the first "--port=" carries an integer, and a "--token="
// exists (its value is the rest of the first such argument).
struct DisplayLinkArgs {
  int port = 0;
  QString token;
};

std::optional<DisplayLinkArgs> displayClientFromArgs(const QStringList& arguments);

}  // namespace dm
