#pragma once

#include <QDir>
#include <QString>

namespace dm::test {

// Folders the build hands to every test through the environment.
inline QString sourceDir() { return qEnvironmentVariable("DUNMORA_SOURCE_DIR"); }
inline QString binaryDir() { return qEnvironmentVariable("DUNMORA_BINARY_DIR"); }
// The authority's sample certificate, key, invoices and schemas kept with the tests.
inline QString authoritySample() { return QDir(sourceDir()).absoluteFilePath("tests/data/authority-sample"); }
// Where tests that produce files for a person to look at put them; empty when unset.
inline QString artifactsDir() {
  const QString d = qEnvironmentVariable("DUNMORA_TEST_ARTIFACTS");
  if (!d.isEmpty()) QDir().mkpath(d);
  return d;
}
// Debian's python3 (with its python3-ecdsa and lxml), not whichever python comes first on the
// path; under wine the tool bridge of the same name runs it.
inline QString debianPython() {
#if defined(_WIN32)
  return QStringLiteral("python3");
#else
  return QStringLiteral("/usr/bin/python3");
#endif
}

}  // namespace dm::test
