#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  // Widgets are exercised without a display; a caller may still pick another platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setOrganizationName("DunmoraTests");
  QApplication::setApplicationName("dunmora-tests");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
