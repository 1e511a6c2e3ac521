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

}  // namespace dm::test
