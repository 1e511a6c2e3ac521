// dunmora: the program the user starts on Linux. The same executable, started with
// "--customer-display", is the customer display.
#include "host_window.h"

#include <QFileInfo>

#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  // The data folder sits beside the executable; the engine resolves it.
  return dm::runner::runHost(args, QStringLiteral("data"));
}
