// einvoice_samples --count N --seed S --out DIR [--start 2024-05-01T05:00:00Z]
//
// Writes N signed e-invoices made from random sales, for compliance runs against the authority's
// sandbox and for checking the signing path with outside tools. Same arguments, same bytes.
#include "samples.h"

#include <QString>

#include <charconv>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

// Ends the program with 2 for bad arguments; a failure while writing gives 1, so a script can tell
// them apart.
[[noreturn]] void usage(const std::string& problem) {
  std::cerr << "einvoice_samples: " << problem << "\n"
            << "usage: einvoice_samples --count N --seed S --out DIR [--start YYYY-MM-DDTHH:MM:SSZ]\n"
            << "  N from 1 to 100000, S a whole number from 0 to 18446744073709551615\n";
  std::exit(2);
}

template <class T>
bool parseWhole(const std::string& s, T& out) {
  // from_chars skips no spaces and reports a number too large for T as an error. The end check
  // refuses trailing text such as "12x".
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

}  // namespace

int main(int argc, char** argv) {
  dm::samples::SampleOptions o;
  o.authorityDir = QStringLiteral(DM_AUTHORITY_SAMPLE_DIR);
  // A fixed start, not the current time, keeps the output the same from run to run.
  o.start = QDateTime::fromString(QStringLiteral("2024-05-01T05:00:00Z"), Qt::ISODate);
  bool haveCount = false, haveSeed = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Each option takes a value, so a last argument standing alone is refused before its name is
    // looked at.
    if (i + 1 >= argc) usage(arg + " needs a value");
    const std::string value = argv[++i];
    if (arg == "--count") {
      if (!parseWhole(value, o.count) || o.count < 1 || o.count > 100000) usage("bad --count " + value);
      haveCount = true;
    } else if (arg == "--seed") {
      if (!parseWhole(value, o.seed)) usage("bad --seed " + value);
      haveSeed = true;
    } else if (arg == "--out") {
      o.outDir = QString::fromLocal8Bit(value.c_str());
    } else if (arg == "--start") {
      o.start = QDateTime::fromString(QString::fromStdString(value), Qt::ISODate);
      // A time without a zone parses as local time and would give other bytes on a machine in
      // another zone, so it is refused.
      if (!o.start.isValid() || o.start.timeSpec() == Qt::LocalTime) usage("bad --start " + value + " (give a zone)");
    } else {
      usage("unknown option " + arg);
    }
  }
  // The seed has no default: leaving it out is an error, not a random run.
  if (!haveCount || !haveSeed || o.outDir.isEmpty()) usage("--count, --seed and --out are required");
  try {
    dm::samples::writeSamples(o);
  } catch (const std::exception& e) {
    std::cerr << "einvoice_samples: " << e.what() << "\n";
    return 1;
  }
  std::cout << "wrote " << o.count << " documents to " << o.outDir.toStdString() << "\n";
  return 0;
}
