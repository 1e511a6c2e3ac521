// An application library for the host's tests: shows its arguments; gives no root for "--fail".
// It also reports on standard output what the deep-links service brings it ("link ..." and
// "activated ..."), so that tests can watch a running program take over a later start.
#include "dm/deep_links.h"
#include "dunmora_engine.h"

#include <QLabel>
#include <QStringList>
#include <QTimer>

#include <cstdio>

namespace {

void report(const QString& line) {
  std::printf("%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* dunmora_app_main(int argc, const char* const* argv) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromUtf8(argv[i]);
  if (args.contains(QStringLiteral("--fail"))) return nullptr;
  auto* label = new QLabel(args.join(QLatin1Char('|')));
  label->setObjectName(QStringLiteral("TestAppRoot"));
  // The plug-ins are registered once the entry has returned.
  QTimer::singleShot(0, label, [label] {
    auto* links = static_cast<dm::DeepLinks*>(DunmoraServiceLookup(dm::kDeepLinksService));
    if (!links) return;
    if (const auto first = links->initialLink()) report(QStringLiteral("initial ") + *first);
    QObject::connect(links, &dm::DeepLinks::activated, label,
                     [](const QStringList& a) { report(QStringLiteral("activated ") + a.join(QLatin1Char('|'))); });
    QObject::connect(links, &dm::DeepLinks::linkReceived, label,
                     [](const QString& link) { report(QStringLiteral("link ") + link); });
    report(QStringLiteral("listening"));
  });
  return label;
}
