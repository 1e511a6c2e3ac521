// The exported entry the engine calls after loading data/app.so (data/app.dll on Windows).
#include "main.h"

#include <QStringList>

extern "C" Q_DECL_EXPORT void* dunmora_app_main(int argc, const char* const* argv) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromUtf8(argv[i] ? argv[i] : "");
  return dm::appMain(args);
}
