// dunmora_dev_backend --port N [--seed DIR] [--public-key K] [--token-lifetime S] [--autoconfirm] [--products N]
//                     [--customers N] [--invoices N] [--no-history] [--max-rows N]
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include <dm/devbackend/server.h>

// Fills Options from the flags, then runs the server until a stop signal arrives. The exit code is
// 2 for a bad command line, 1 when the server throws and 0 after a normal stop.
int main(int argc, char** argv) {
  dm::devbackend::Options options;
  options.printMail = true;
  options.salesHistory = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << arg << " needs a value\n";
        std::exit(2);
      }
      // Moving i past the value keeps the loop from reading it as a flag.
      return argv[++i];
    };
    const auto number = [&]() -> int {
      const std::string text = value();
      try {
        std::size_t used = 0;
        const int n = std::stoi(text, &used);
        // stoi alone would read "80x" as 80, so the whole text must be used. Its exceptions for
        // non-numeric or too large text reach the same message below.
        if (used == text.size() && n >= 0) return n;
      } catch (const std::exception&) {
      }
      std::cerr << arg << " needs a whole number, not " << text << "\n";
      std::exit(2);
    };
    if (arg == "--port") options.port = number();
    else if (arg == "--seed") options.seedDir = value();
    else if (arg == "--public-key") options.publicKey = value();
    else if (arg == "--token-lifetime") options.tokenLifetimeS = number();
    else if (arg == "--autoconfirm") options.autoconfirm = true;
    else if (arg == "--products") options.products = number();
    else if (arg == "--no-history") options.salesHistory = false;
    else if (arg == "--max-rows") options.maxRows = number();
    else if (arg == "--customers") options.customers = number();
    else if (arg == "--invoices") options.invoices = number();
    else {
      std::cerr << "usage: dunmora_dev_backend --port N [--seed DIR] [--public-key K] [--token-lifetime S] "
                   "[--autoconfirm] [--products N] [--customers N] [--invoices N] [--no-history] [--max-rows N]\n";
      return 2;
    }
  }
  // Serve until SIGINT or SIGTERM, then close the port cleanly.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Must come before the server is built: threads started later inherit the mask. In an unblocked
  // thread the signal's default action would end the process before stop() runs.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  try {
    dm::devbackend::Server server(options);
    server.start();
    // endl flushes, so a program reading this through a pipe sees the address at once.
    std::cout << "listening on " << server.baseUrl() << std::endl;
    int sig = 0;
    // A signal that came during start is still pending and is taken here immediately.
    sigwait(&stopSignals, &sig);
    server.stop();
  } catch (const std::exception& e) {
    std::cerr << "dunmora_dev_backend: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
