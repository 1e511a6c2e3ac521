// An application library for the host's tests: shows its arguments; gives no root for "--fail".
#include <QLabel>
#include <QStringList>

extern "C" __attribute__((visibility("default"))) void* dunmora_app_main(int argc, const char* const* argv) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromUtf8(argv[i]);
  if (args.contains(QStringLiteral("--fail"))) return nullptr;
  auto* label = new QLabel(args.join(QLatin1Char('|')));
  label->setObjectName(QStringLiteral("TestAppRoot"));
  return label;
}
