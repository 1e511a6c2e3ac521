#pragma once

#include <QDir>
#include <QString>

namespace dm::test {

// Folders the build hands to every test through the environment.
inline QString sourceDir() { return qEnvironmentVariable("DUNMORA_SOURCE_DIR"); }
inline QString binaryDir() { return qEnvironmentVariable("DUNMORA_BINARY_DIR"); }
// ../shared/testdata beside the checkout.
inline QString sharedTestData() { return QDir(sourceDir()).absoluteFilePath("../shared/testdata"); }
// Where tests that produce files for a person to look at put them; empty when unset.
inline QString artifactsDir() {
  const QString d = qEnvironmentVariable("DUNMORA_TEST_ARTIFACTS");
  if (!d.isEmpty()) QDir().mkpath(d);
  return d;
}

}  // namespace dm::test
