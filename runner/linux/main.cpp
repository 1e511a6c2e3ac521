// dunmora: the program the user starts on Linux. The same executable, started with
// "--customer-display", is the customer display.
#include "dm/deep_links.h"
#include "host_window.h"

#include <QStringList>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  const dm::runner::Mode mode = dm::runner::modeFromArguments(args);

  // One store application per user: a second one would write over the first one's preferences.
  // A later start hands its arguments (a link, say) to the running one and ends. The customer
  // display is started by the till beside itself and is not counted.
  std::optional<dm::SingleInstance> instance;
  if (mode == dm::runner::Mode::Main) {
    QStringList qargs;
    for (const auto& a : args) qargs << QString::fromStdString(a);
    instance.emplace();
    switch (instance->claim(qargs)) {
      case dm::SingleInstance::Role::First: break;
      case dm::SingleInstance::Role::HandedOver: return 0;
      case dm::SingleInstance::Role::NoAnswer:
        std::fprintf(stderr, "dunmora: the program already runs for this user but does not answer\n");
        return 1;
    }
  }
  // The data folder sits beside the executable; the engine resolves it.
  return dm::runner::runHost(args, QStringLiteral("data"));
}
