// A stand-in of the tax authority's e-invoicing gateway on loopback HTTPS, for running the
// application against the development backend: it onboards every unit (see happy_authority.h).
//
//   dunmora_authority_standin --port 54390 --folder build/debug/authority
//
// The folder keeps its TLS certificate ("tls-cert.pem"), which the debug build trusts.

#include "happy_authority.h"

#include <QCoreApplication>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <iostream>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  int port = 54390;
  QString folder = QStringLiteral("authority");
  for (int i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == u"--port") port = args[i + 1].toInt();
    if (args[i] == u"--folder") folder = args[i + 1];
  }
  try {
    const auto tls = dm::einv::test::folderTls(folder);
    dm::devbackend::DevCa ca;
    dm::einv::test::HappyAuthority authority(ca);
    dm::einv::test::AuthorityStandIn standIn(tls, port);
    standIn.onRequest([&](const dm::einv::test::RecordedRequest& r, int i) { return authority.answer(r, i); });
    std::cout << "authority stand-in on " << standIn.gatewayUrl().toStdString() << " (certificate " << tls.certFile.toStdString()
              << ")" << std::endl;
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    std::signal(SIGINT, [](int) { QCoreApplication::quit(); });
    return app.exec();
  } catch (const std::exception& e) {
    std::cerr << "authority stand-in: " << e.what() << std::endl;
    return 1;
  }
}
