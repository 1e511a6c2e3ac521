// The sample generator's documents checked by tools that share no code with the signer:
// libxml2's canonicaliser and schema validator, Python's DOM and ElementTree, openssl and zbar.
#include <dm/json.h>
#include <dm/test/paths.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <map>
#include <set>

// Readable Qt values in assertion messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

struct ToolRun {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

ToolRun run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  ToolRun r;
  if (!p.waitForStarted(10000)) {
    r.err = "cannot start " + program.toUtf8();
    return r;
  }
  p.closeWriteChannel();
  if (!p.waitForFinished(180000)) {
    p.kill();
    p.waitForFinished();
  }
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  return r;
}

QString generator() { return QDir(dm::test::binaryDir()).filePath("bin/einvoice_samples"); }
QString script(const char* name) {
  return QDir(dm::test::sourceDir()).filePath(QStringLiteral("tests/tools/einvoice_samples/") + name);
}
QString sample(const QString& path) { return QDir(dm::test::authoritySample()).filePath(path); }

ToolRun generate(const QString& out, int count, const char* seed) {
  return run(generator(), {"--count", QString::number(count), "--seed", seed, "--out", out});
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) ADD_FAILURE() << "cannot read " << path.toStdString();
  return f.readAll();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Our own reading of the QR's TLV bytes, kept apart from the writer's code.
std::map<int, QByteArray> decodeTlv(const QByteArray& base64, QList<int>* order) {
  const QByteArray b = QByteArray::fromBase64(base64);
  std::map<int, QByteArray> out;
  for (qsizetype i = 0; i + 2 <= b.size();) {
    const int tag = quint8(b[i]);
    const int len = quint8(b[i + 1]);
    out[tag] = b.mid(i + 2, len);
    order->append(tag);
    i += 2 + len;
  }
  return out;
}

QByteArray tag(const std::map<int, QByteArray>& tlv, int n) {
  const auto it = tlv.find(n);
  return it == tlv.end() ? QByteArray() : it->second;
}

QByteArray qrOfAuthoritySample() {
  const QString xml = QString::fromUtf8(readFile(sample("Simplified/Invoice/Simplified_Invoice.xml")));
  const auto m =
      QRegularExpression("<cbc:ID>QR</cbc:ID>\\s*<cac:Attachment>\\s*<cbc:EmbeddedDocumentBinaryObject[^>]*>([^<]*)<")
          .match(xml);
  return m.captured(1).toLatin1();
}

QByteArray str(const dm::Json& j) {
  return j.is_string() ? QByteArray::fromStdString(j.get<std::string>()) : QByteArray();
}

}  // namespace

TEST(EinvoiceSamples, TwoHundredDocumentsPassTheIndependentChecks) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString out = tmp.filePath("out");
  const ToolRun gen = generate(out, 200, "20240501");
  ASSERT_EQ(gen.exitCode, 0) << gen.err.toStdString();

  const dm::Json manifest = dm::parseJson(readFile(out + "/manifest.json"));
  const dm::Json& docs = manifest["documents"];
  ASSERT_EQ(docs.size(), 200u);
  QStringList xmls;
  for (const auto& d : docs) xmls << QDir(out).filePath(QString::fromStdString(d["xml"].get<std::string>()));

  // The public key and the certificate's own fields, as openssl and the authority's sample read them.
  const QString certPem = tmp.filePath("cert.pem");
  ASSERT_TRUE(writeFile(certPem, "-----BEGIN CERTIFICATE-----\n" + readFile(sample("Certificates/cert.pem")).trimmed() +
                                     "\n-----END CERTIFICATE-----\n"));
  const ToolRun pub = run("openssl", {"x509", "-in", certPem, "-pubkey", "-noout", "-out", tmp.filePath("pub.pem")});
  ASSERT_EQ(pub.exitCode, 0) << pub.err.toStdString();
  QList<int> ignored;
  const auto authorityQr = decodeTlv(qrOfAuthoritySample(), &ignored);
  ASSERT_EQ(tag(authorityQr, 8).size(), 88);

  // Python: the XML without its signature parts, and the totals recomputed from the XML.
  const QString stripped = tmp.filePath("stripped");
  ASSERT_TRUE(QDir().mkpath(stripped));
  const ToolRun strip = run("/usr/bin/python3", QStringList{script("strip_signature.py"), stripped} + xmls);
  ASSERT_EQ(strip.exitCode, 0) << strip.err.toStdString();
  const ToolRun totals = run("/usr/bin/python3", QStringList{script("check_totals.py")} + xmls);
  ASSERT_EQ(totals.exitCode, 0) << totals.err.toStdString();
  // Buyers' and sellers' identifications in the forms the authority checks: a warning about one
  // in a compliance run then points at the product, not at the made-up data.
  const ToolRun ids = run("/usr/bin/python3", QStringList{script("check_ids.py")} + xmls);
  EXPECT_EQ(ids.exitCode, 0) << ids.out.toStdString() << ids.err.toStdString();
  const QList<QByteArray> reports = totals.out.trimmed().split('\n');
  ASSERT_EQ(reports.size(), 200);

  // The UBL schema accepts every document (libxml2 cannot hold the certificate's 45-digit serial
  // as an integer: that one complaint is its limit, not ours).
  const ToolRun schema =
      run("xmllint",
          QStringList{"--noout", "--schema", sample("Schemas/xsds/UBL2.1/xsd/maindoc/UBL-Invoice-2.1.xsd")} + xmls);
  ASSERT_NE(schema.exitCode, -1) << "xmllint did not run";
  for (const QByteArray& l : schema.err.split('\n')) {
    if (l.isEmpty() || l.endsWith("validates") || l.endsWith("fails to validate")) continue;
    EXPECT_TRUE(l.contains("X509SerialNumber")) << l.toStdString();
  }

  // Per document, in parallel: canonical form, invoice hash, signature and the scanned QR.
  struct Check {
    int index;
    QString xml;
    QString png;
    QString strippedXml;
    QByteArray hash;
    QByteArray signature;
    QByteArray qr;
  };
  std::vector<Check> checks;
  std::vector<dm::Json> fields;
  for (int i = 0; i < 200; ++i) {
    const dm::Json report = dm::parseJson(reports[i]);
    EXPECT_TRUE(report["errors"].empty()) << xmls[i].toStdString() << ": " << report["errors"].dump();
    fields.push_back(report["fields"]);
    const dm::Json& f = fields.back();
    checks.push_back({i, xmls[i], QDir(out).filePath(QString::fromStdString(docs[i]["qr_png"].get<std::string>())),
                      QDir(stripped).filePath(QFileInfo(xmls[i]).fileName()), str(docs[i]["invoice_hash"]),
                      str(f["signature_value"]), str(f["qr"])});
  }
  const QString pubPem = tmp.filePath("pub.pem");
  QThreadPool pool;
  pool.setMaxThreadCount(6);
  const auto problems = QtConcurrent::blockingMapped<std::vector<QStringList>>(&pool, checks, [&](const Check& c) {
    QStringList p;
    // 1. The document is its own canonical form, after the declaration.
    const QByteArray xml = readFile(c.xml);
    const QByteArray decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const ToolRun c14n = run("xmllint", {"--c14n11", c.xml});
    if (!xml.startsWith(decl) || c14n.exitCode != 0 || c14n.out != xml.mid(decl.size())) p << "not canonical";
    // 2. The canonical form without the signature parts hashes to the invoice hash.
    const ToolRun hashForm = run("xmllint", {"--c14n11", c.strippedXml});
    const QByteArray digest = QCryptographicHash::hash(hashForm.out, QCryptographicHash::Sha256);
    if (hashForm.exitCode != 0 || digest.toBase64() != c.hash)
      p << QString::fromLatin1("hash " + digest.toBase64() + " != " + c.hash);
    // 3. The signature verifies over the 32 hash bytes with the certificate's key.
    const QString sig = tmp.filePath(QString("sig-%1.der").arg(c.index));
    const QString bin = tmp.filePath(QString("hash-%1.bin").arg(c.index));
    writeFile(sig, QByteArray::fromBase64(c.signature));
    writeFile(bin, digest);
    const ToolRun verify = run("openssl", {"dgst", "-sha256", "-verify", pubPem, "-signature", sig, bin});
    if (verify.exitCode != 0 || verify.out.trimmed() != "Verified OK")
      p << QString::fromUtf8("signature: " + verify.out + verify.err);
    // 4. A scanner reads the PNG back to the QR text the XML carries.
    const ToolRun scan = run("zbarimg", {"--raw", "-q", c.png});
    if (scan.exitCode != 0 || scan.out != c.qr + "\n")
      p << QString::fromUtf8("scanned QR differs: " + scan.out.left(60) + scan.err);
    return p;
  });

  const auto text = [](const dm::Json& j) { return str(j); };
  QByteArray previousHash = readFile(sample("PIH/pih.txt")).trimmed();
  for (int i = 0; i < 200; ++i) {
    SCOPED_TRACE(xmls[i].toStdString());
    EXPECT_EQ(problems[size_t(i)], QStringList());
    const dm::Json& f = fields[size_t(i)];
    const QByteArray hash = checks[size_t(i)].hash;
    // One unit's chain: counters 1, 2, ... each document naming the hash of the one before.
    EXPECT_EQ(text(f["icv"]), QByteArray::number(i + 1));
    EXPECT_EQ(text(f["pih"]), previousHash);
    previousHash = hash;
    EXPECT_EQ(text(f["digest_values"][0]), hash);

    // The QR fields against what the XML says; tags 8 and 9 against the authority's own sample.
    QList<int> order;
    const auto tlv = decodeTlv(text(f["qr"]), &order);
    const bool simplified = text(f["type_name"]).startsWith("02");
    EXPECT_EQ(order, simplified ? QList<int>({1, 2, 3, 4, 5, 6, 7, 8, 9}) : QList<int>({1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(tag(tlv, 1), text(f["seller_name"]));
    EXPECT_EQ(tag(tlv, 2), text(f["seller_vat"]));
    EXPECT_EQ(tag(tlv, 3), text(f["issue_date"]) + 'T' + text(f["issue_time"]));
    EXPECT_EQ(tag(tlv, 4), text(f["payable"]));
    EXPECT_EQ(tag(tlv, 5), text(f["tax"]));
    EXPECT_EQ(tag(tlv, 6), hash);
    EXPECT_EQ(tag(tlv, 7), text(f["signature_value"]));
    EXPECT_EQ(tag(tlv, 8), tag(authorityQr, 8));
    if (simplified) {
      EXPECT_EQ(tag(tlv, 9), tag(authorityQr, 9));
    }
  }

  // The mix the tool promises, over these 200.
  std::set<std::string> kinds, codes, specials, schemes;
  std::set<int> lineCounts;
  int threeDecimals = 0, roundings = 0, longTexts = 0, foreign = 0, arabic = 0, walkIns = 0;
  for (const dm::Json& f : fields) {
    kinds.insert(f["type_code"].get<std::string>() + "/" + f["type_name"].get<std::string>());
    for (const auto& c : f["exemption_codes"]) codes.insert(c.get<std::string>());
    for (const auto& c : f["specials"]) specials.insert(c.get<std::string>());
    lineCounts.insert(f["lines"].get<int>());
    threeDecimals += f["max_quantity_decimals"].get<int>() == 3;
    roundings += !f["rounding"].is_null();
    longTexts += f["longest_text"].get<int>() > 300;
    arabic += f["arabic"].get<bool>();
    if (f["buyer"].is_null()) {
      ++walkIns;
    } else {
      foreign += f["buyer"]["country"].is_string() && f["buyer"]["country"] != "SA";
      if (f["buyer"]["id_scheme"].is_string()) schemes.insert(f["buyer"]["id_scheme"].get<std::string>());
    }
  }
  EXPECT_EQ(kinds, (std::set<std::string>{"388/0200000", "381/0200000", "383/0200000", "388/0100000", "381/0100000",
                                          "383/0100000", "388/0100100", "381/0100100", "383/0100100"}));
  EXPECT_EQ(codes.size(), 16u);
  EXPECT_EQ(specials, (std::set<std::string>{"&", "<", ">", "\"", "'"}));
  EXPECT_TRUE(lineCounts.count(1) && lineCounts.count(60));
  EXPECT_TRUE(schemes.count("NAT") && schemes.count("CRN") && schemes.size() > 5);
  EXPECT_GT(threeDecimals, 0);
  EXPECT_GT(roundings, 0);
  EXPECT_GT(longTexts, 0);
  EXPECT_GT(foreign, 0);
  EXPECT_GT(walkIns, 0);
  EXPECT_EQ(arabic, 200);

  // Discounts live in the sales: some lines sold below their list price.
  int discounted = 0;
  for (const auto& d : docs) {
    const dm::Json sale =
        dm::parseJson(readFile(QDir(out).filePath(QString::fromStdString(d["sale"].get<std::string>()))));
    for (const auto& l : sale["invoice"]["lines"]) discounted += l["unit_price"] != l["list_price"];
  }
  EXPECT_GT(discounted, 0);
}

// The authority's business rules and the European norm's rules that it applies, compiled from
// schematron as the authority's SDK ships them and run by Saxon-HE: any error or warning is a
// fault of the product. The rule sets are the *.xsl files of the sample data's Rules folder.
TEST(EinvoiceSamples, TwoHundredDocumentsPassTheAuthoritysRules) {
  const QString rules = sample("Rules");
  if (QDir(rules).entryList({"*.xsl"}, QDir::Files).isEmpty())
    GTEST_SKIP() << "no rule sets (*.xsl) in " << rules.toStdString();
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString out = tmp.filePath("out");
  const ToolRun gen = generate(out, 200, "20240502");
  ASSERT_EQ(gen.exitCode, 0) << gen.err.toStdString();
  const QStringList xmls = QDir(out).entryList({"*.xml"}, QDir::Files, QDir::Name);
  ASSERT_EQ(xmls.size(), 200);
  QStringList paths;
  for (const QString& x : xmls) paths << QDir(out).filePath(x);
  const ToolRun check =
      run("/usr/bin/python3", QStringList{script("check_rules.py"), rules, tmp.filePath("rules.json")} + paths);
  EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();
}

TEST(EinvoiceSamples, SameSeedGivesTheSameBytes) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  for (const auto& [dir, seed] : {std::pair{"a", "7"}, {"b", "7"}, {"c", "8"}}) {
    const ToolRun r = generate(tmp.filePath(dir), 12, seed);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  }
  const QStringList files = QDir(tmp.filePath("a")).entryList(QDir::Files, QDir::Name);
  ASSERT_EQ(files.size(), 12 * 3 + 1);
  EXPECT_EQ(QDir(tmp.filePath("b")).entryList(QDir::Files, QDir::Name), files);
  for (const QString& f : files) {
    EXPECT_EQ(readFile(tmp.filePath("a/" + f)), readFile(tmp.filePath("b/" + f))) << f.toStdString();
  }
  // Another seed, other sales; the first seven still follow the compliance roster.
  const QStringList other = QDir(tmp.filePath("c")).entryList(QDir::Files, QDir::Name);
  EXPECT_EQ(other.mid(0, 21), files.mid(0, 21));
  EXPECT_NE(readFile(tmp.filePath("a/0001-simplified-invoice.xml")),
            readFile(tmp.filePath("c/0001-simplified-invoice.xml")));
}

TEST(EinvoiceSamples, RefusesBadArguments) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  ASSERT_TRUE(writeFile(tmp.filePath("file"), "x"));
  const QString out = tmp.filePath("out");
  const struct {
    QStringList args;
    int exitCode;
    const char* message;
  } cases[] = {
      {{}, 2, "--count, --seed and --out are required"},
      {{"--count", "0", "--seed", "1", "--out", out}, 2, "bad --count 0"},
      {{"--count", "5x", "--seed", "1", "--out", out}, 2, "bad --count 5x"},
      {{"--count", "5", "--seed", "-1", "--out", out}, 2, "bad --seed -1"},
      {{"--count", "5", "--seed", "1"}, 2, "are required"},
      {{"--count", "5", "--seed", "1", "--out", out, "--start", "2024-05-01T05:00:00"}, 2, "bad --start"},
      {{"--count", "5", "--seed", "1", "--out", out, "--colour"}, 2, "--colour needs a value"},
      {{"--count", "5", "--seed", "1", "--out", out, "--colour", "red"}, 2, "unknown option --colour"},
      {{"--count", "5", "--seed", "1", "--out", tmp.filePath("file/sub")}, 1, "cannot create"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const ToolRun r = run(generator(), c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(out));
}
