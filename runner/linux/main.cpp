// dunmora: the program the user starts on Linux. The same executable, started with
// "--customer-display", is the customer display.
#include "dm/deep_links.h"
#include "host_window.h"

#include <QFileInfo>
#include <QStringList>

#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  // A link opened while the program already runs goes to the running instance.
  QStringList qargs;
  for (const auto& a : args) qargs << QString::fromStdString(a);
  if (dm::appLinkFromArgs(qargs) && dm::LocalDeepLinks(qargs).forwardToRunningInstance(qargs)) return 0;
  // The data folder sits beside the executable; the engine resolves it.
  return dm::runner::runHost(args, QStringLiteral("data"));
}
