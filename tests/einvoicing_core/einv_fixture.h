/*
 * Builds the sample data step by step: an address goes into the seller, the seller and two lines
 * into a simplified invoice, and that invoice plus a buyer into a standard one. Each builder
 * returns a fresh value, so a test can change fields without affecting others, whereas the key and
 * certificate are read from the reference folder once and shared as constants. The file and
 * process helpers are inline so that several test sources can include them.
 */
#pragma once

// Shared helpers of the document, mapping and signing tests: the authority's sample unit key and
// certificate, a complete seller, and a runner for the outside tools that check our output.

#include "cert.h"
#include "document.h"
#include "keys.h"

#include <dm/test/paths.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Readable QString values in assertion messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace dm::einv::testing {

// An exit code of -1 means the tool crashed or could not be started; in the latter case `err`
// holds the message.
struct ToolResult {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

// Runs an outside tool (xmllint, openssl, zbarimg, Debian's python) and collects its output.
inline ToolResult runTool(const QString& program, const QStringList& args, const QByteArray& input = {}) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForStarted(10000)) return {-1, {}, "cannot start " + program.toUtf8()};
  if (!input.isEmpty()) p.write(input);
  // Closes stdin even when there is no input, so a tool that reads it sees end of file instead of
  // waiting.
  p.closeWriteChannel();
  p.waitForFinished(60000);
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
          p.readAllStandardError()};
}

inline QString authoritySdk() { return dm::test::authoritySample(); }

inline QByteArray readFile(const QString& path) {
  QFile f(path);
  // Records a failure but does not stop the test; the caller then gets empty bytes.
  if (!f.open(QIODevice::ReadOnly)) ADD_FAILURE() << "cannot read " << path.toStdString();
  return f.readAll();
}

// Leaves the failure to the caller: false when the file cannot be opened or fewer bytes than given
// were written.
inline bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return f.write(bytes) == bytes.size();
}

// Loaded on first use and kept for the rest of the run, so the reference stays valid across tests.
// If reading the key throws, nothing is kept and the next call tries again.
inline const EcKey& sampleKey() {
  static const EcKey key =
      EcKey::fromPem(QString::fromLatin1(readFile(authoritySdk() + "/Certificates/ec-secp256k1-priv-key.pem")));
  return key;
}

inline const ZatcaCert& sampleCert() {
  static const ZatcaCert cert =
      ZatcaCert::fromBase64(QString::fromLatin1(readFile(authoritySdk() + "/Certificates/cert.pem")));
  return cert;
}

inline ZAddress saudiAddress() {
  ZAddress a;
  a.street = QStringLiteral("الامير سلطان | Prince Sultan");
  a.buildingNo = "2322";
  a.district = QStringLiteral("المربع | Al-Murabba");
  a.city = QStringLiteral("الرياض | Riyadh");
  a.postalCode = "23333";
  return a;
}

inline ZParty seller() {
  ZParty s;
  s.name = QStringLiteral("شركة توريد التكنولوجيا | Maximum Speed Tech Supply LTD");
  s.vatNumber = "399999999900003";
  s.idScheme = "CRN";
  s.idValue = "1010010000";
  s.address = saudiAddress();
  return s;
}

// The VAT number differs from the seller's, so a test can tell which party a value was read from.
inline ZParty businessBuyer() {
  ZParty b;
  b.name = QStringLiteral("شركة اختبار | Test Buyer");
  b.vatNumber = "399999999800003";
  ZAddress a;
  a.street = QStringLiteral("شارع الاختبار");
  a.buildingNo = "1111";
  a.district = QStringLiteral("حي الاختبار");
  a.city = QStringLiteral("الرياض");
  a.postalCode = "12222";
  b.address = a;
  return b;
}

// `total` is in hundredths and includes VAT, and `rate` is in hundredths of a percent. The two
// lines of `simplifiedInvoice()` give 115.00 + 46.00 = 161.00, of which 15/115 is the VAT of
// 21.00.
inline ZLine line(int64_t no, const QString& name, int64_t qty, int64_t total, int64_t rate = 1500) {
  ZLine l;
  l.lineNo = no;
  l.name = name;
  l.quantity = qty;
  l.lineTotal = total;
  l.vatRate = rate;
  return l;
}

// A complete simplified invoice of two lines (161.00 with VAT 21.00).
inline DocumentFields simplifiedInvoice() {
  DocumentFields f;
  f.number = "INV-1";
  f.uuid = "3cf5ee18-ee25-44ea-a444-2c37ba7f28be";
  // Chosen so that the date changes with the time zone: 21:30 UTC on 1 March is 00:30 on 2 March
  // in Saudi Arabia (UTC+3), the date and time the archive name tests expect.
  f.issuedAt = QDateTime(QDate(2024, 3, 1), QTime(21, 30, 0), Qt::UTC);
  f.icv = 7;
  f.previousHash = "NWZlY2ViNjZmZmM4NmYzOGQ5NTI3ODZjNmQ2OTZjNzljMmRiYzIzOWRkNGU5MWI0NjcyOWQ3M2EyN2ZiNTdlOQ==";
  f.seller = seller();
  f.lines = {line(1, QStringLiteral("صنف اختبار | Test item"), 1000, 11500),
             line(2, QStringLiteral("صنف اختبار 2 | Test item 2"), 2000, 4600)};
  return f;
}

// Keeps the number, UUID, time and lines of the simplified invoice, so the two differ just in the
// `standard` flag and the buyer.
inline DocumentFields standardInvoice() {
  DocumentFields f = simplifiedInvoice();
  f.standard = true;
  f.buyer = businessBuyer();
  return f;
}

// The signing time used wherever a test needs reproducible XML.
inline QDateTime signingTime() { return QDateTime(QDate(2024, 3, 1), QTime(21, 31, 5), Qt::UTC); }

}  // namespace dm::einv::testing
