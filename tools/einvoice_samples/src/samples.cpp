/*
 * Turns a seed into a folder of signed e-invoices that form one hash chain. For each sale the loop
 * generates the input, maps it to a document, signs it, writes three files and adds a manifest
 * entry. The hash from signing feeds the next generated sale, so documents must be made strictly
 * in order. The first failure ends the run with an exception.
 */
#include "samples.h"

#include "cert.h"
#include "keys.h"
#include "mapping.h"
#include "qr_png.h"
#include "sale_generator.h"
#include "signer.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <stdexcept>

namespace dm::samples {
namespace {

QByteArray readAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
  return f.readAll();
}

// QSaveFile writes to a temporary file and renames it on commit, so a short write or failed commit
// throws and leaves an earlier file of that name as it was.
void writeAll(const QString& path, const QByteArray& bytes) {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
    throw std::runtime_error("cannot write " + path.toStdString());
}

QByteArray pretty(const Json& j) { return QByteArray::fromStdString(j.dump(2)) + '\n'; }

}  // namespace

void writeSamples(const SampleOptions& o) {
  const QDir sdk(o.authorityDir);
  const auto key =
      dm::einv::EcKey::fromPem(QString::fromLatin1(readAll(sdk.filePath("Certificates/ec-secp256k1-priv-key.pem"))));
  const auto cert =
      dm::einv::ZatcaCert::fromBase64(QString::fromLatin1(readAll(sdk.filePath("Certificates/cert.pem"))));
  // Trimmed because a trailing newline in the file would otherwise become part of the first sale's
  // previous hash.
  QString previousHash = QString::fromLatin1(readAll(sdk.filePath("PIH/pih.txt"))).trimmed();

  if (!QDir().mkpath(o.outDir)) throw std::runtime_error("cannot create " + o.outDir.toStdString());
  const QDir out(o.outDir);
  // At least four digits, more for large counts, so names sort in chain order: a count of 12000
  // gives width 5 and 00001.
  const int width = std::max(4, int(QString::number(o.count).size()));

  SaleGenerator generator(o.seed, o.start);
  Json documents = Json::array();
  for (int i = 0; i < o.count; ++i) {
    const std::int64_t icv = i + 1;
    const GeneratedSale sale = generator.next(icv, previousHash);
    // The seventh sale, a standard credit_note, becomes 0007-standard-credit-note. The kind is
    // copied first because replace() edits in place and the sale is const.
    const QString base = QString::number(i + 1).rightJustified(width, u'0') + u'-' + sale.type + u'-' +
                         QString(sale.kind).replace(u'_', u'-');
    try {
      const dm::einv::ZatcaDocument doc = dm::einv::documentFromJson(sale.input);
      const dm::einv::SignedDocument s = dm::einv::signDocument(doc, key, cert, sale.signingTime);
      writeAll(out.filePath(base + ".json"), pretty(sale.input));
      writeAll(out.filePath(base + ".xml"), s.xml.toUtf8());
      writeAll(out.filePath(base + ".png"), qrPng(s.qr.toLatin1()));
      documents.push_back(Json{{"icv", icv},
                               {"type", dm::str(sale.type)},
                               {"kind", dm::str(sale.kind)},
                               {"number", dm::str(doc.number())},
                               {"uuid", dm::str(doc.uuid())},
                               {"invoice_hash", dm::str(s.invoiceHash)},
                               {"lines", doc.lines().size()},
                               {"xml", dm::str(base + ".xml")},
                               {"qr_png", dm::str(base + ".png")},
                               {"sale", dm::str(base + ".json")}});
      // Moves on only once the document is signed and its files are written.
      previousHash = s.invoiceHash;
    } catch (const std::exception& e) {
      // Keep the sale that failed: it is the one thing needed to see why.
      QSaveFile f(out.filePath(base + ".json"));
      // Errors here go unreported so that the original exception stays the one the caller sees.
      if (f.open(QIODevice::WriteOnly)) {
        f.write(pretty(sale.input));
        f.commit();
      }
      throw std::runtime_error("document " + std::to_string(i + 1) + " (" + base.toStdString() + ".json): " + e.what());
    }
  }
  // Written after the loop, so a run that throws writes no new manifest.
  writeAll(out.filePath("manifest.json"), pretty(Json{{"seed", o.seed},
                                                      {"count", o.count},
                                                      {"start", dm::str(o.start.toUTC().toString(Qt::ISODate))},
                                                      {"documents", std::move(documents)}}));
}

}  // namespace dm::samples
