// The exported entry the engine calls after loading data/app.so.
#include "main.h"

#include <QStringList>

extern "C" __attribute__((visibility("default"))) void* dunmora_app_main(int argc, const char* const* argv) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromUtf8(argv[i] ? argv[i] : "");
  return dm::appMain(args);
}
