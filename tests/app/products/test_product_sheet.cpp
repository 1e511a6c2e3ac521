// The product spreadsheet read from workbooks made by other programs at test time (openpyxl,
// then the same files re-saved by LibreOffice and repacked the way some tools write them), from
// our own bytes, and the template as openpyxl and LibreOffice read it.

#include "products/product_sheet.h"

#include "dm/sheets/xlsx_writer.h"
#include "dm/sheets/zip_package.h"
#include "dm/test/paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <map>

using namespace dm;

namespace {

// Takes one set of case workbooks through three writers and expects the same rows from
// readProductSheet() after each. The Python tool makes them, then repacks them, and LibreOffice
// saves them again; expectCases() holds the shared expectations. The template goes the other way,
// from our own bytes to the other programs. Tests that need a program skip when it is missing,
// while the last ones build their bytes in memory and run anywhere.
const QString kPython = dm::test::debianPython();

// The test data folder comes from the environment; with APP_TEST_DATA unset the path does not lead
// to the tool and the runs fail.
QString tool() { return qEnvironmentVariable("APP_TEST_DATA") + QStringLiteral("/products/sheet_tool.py"); }

// Runs a program; its standard output, or nothing when it failed.
std::optional<QString> runTool(const QString& program, const QStringList& args, int seconds = 60) {
  QProcess p;
  // Errors are merged into the output so that a failure message can show them. On success they are
  // part of the returned text too, so a stray warning would change it.
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  // With its input closed, a program that tries to read from it meets the end instead of waiting.
  p.closeWriteChannel();
  // A program that cannot start, runs too long, crashes or returns an error code is treated alike:
  // the test is marked as failed here and the caller gets nothing.
  if (!p.waitForFinished(seconds * 1000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    ADD_FAILURE() << program.toStdString() << " " << args.join(' ').toStdString() << ": "
                  << p.readAll().toStdString();
    return std::nullopt;
  }
  return QString::fromUtf8(p.readAll());
}

// This does not go through runTool(), because a missing module is a reason to skip and must not
// count as a failure.
bool haveOpenpyxl() {
  QProcess p;
  p.start(kPython, {QStringLiteral("-c"), QStringLiteral("import openpyxl")});
  p.closeWriteChannel();
  return p.waitForFinished(20000) && p.exitCode() == 0;
}

// A file that cannot be opened gives empty bytes, which readProductSheet() reports as
// import_not_xlsx, so a missing workbook still shows up in the checks.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  // A fatal check leaves only this function, which must return void for it; the caller goes on.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// LibreOffice converts `file` into `format` ("xlsx", "csv") in `outDir`; its own profile lives in
// the test's folder so that runs never share one.
std::optional<QString> libreOffice(const QString& file, const QString& format, const QString& outDir,
                                   const QString& profile) {
  const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
  // A missing LibreOffice gives nothing without a failure, so the callers can skip.
  if (soffice.isEmpty()) return std::nullopt;
  const auto out = runTool(soffice, {QStringLiteral("-env:UserInstallation=file://") + profile, QStringLiteral("--headless"),
                                     QStringLiteral("--convert-to"), format, QStringLiteral("--outdir"), outDir, file},
                           120);
  if (!out) return std::nullopt;
  // The converted file keeps the base name and takes the format as its ending. A format may carry
  // filter options after a colon, so "csv:Text - txt ..." ends in "csv".
  const QString converted = outDir + QLatin1Char('/') + QFileInfo(file).completeBaseName() + QLatin1Char('.') +
                            format.section(QLatin1Char(':'), 0, 0);
  return QFile::exists(converted) ? std::optional<QString>(converted) : std::nullopt;
}

// Rows are looked up by their number in the sheet, since rows can be absent from the result. The
// pointer goes into the sheet's own list and is valid as long as the sheet is.
const ImportRow* rowNumbered(const ImportSheet& s, int n) {
  for (const ImportRow& r : s.rows)
    if (r.rowNumber == n) return &r;
  return nullptr;
}

// What the case workbooks must read as, whichever program wrote them last.
void expectCases(const QString& dir, const std::string& who) {
  // The writer's name is added to failures below, as the same checks run for three of them.
  SCOPED_TRACE(who);
  const auto read = [&](const char* name) { return readProductSheet(readFile(dir + QLatin1Char('/') + name)); };

  const ImportSheet row10 = read("header_row10.xlsx");
  ASSERT_FALSE(row10.error) << row10.error->toStdString();
  ASSERT_EQ(row10.rows.size(), 1u);
  // Row numbers are those a spreadsheet shows: with the header in row 10 the first product is in
  // row 11. A header as far down as row 16 is no longer found.
  EXPECT_EQ(row10.rows[0].rowNumber, 11);
  EXPECT_EQ(read("header_row16.xlsx").error, QStringLiteral("import_no_header"));

  const ImportSheet second = read("instructions_first.xlsx");
  ASSERT_EQ(second.valid().size(), 1u);
  EXPECT_EQ(second.rows[0].name, QStringLiteral("دفتر"));
  EXPECT_EQ(second.rows[0].price, 7.5);
  EXPECT_FALSE(second.hasQuantity);

  // The first price column from the left wins; "Price (SAR)" names nothing.
  const ImportSheet headers = read("headers.xlsx");
  ASSERT_EQ(headers.valid().size(), 1u);
  const ImportRow& h = headers.rows[0];
  EXPECT_EQ(h.name, u"Pen");
  EXPECT_EQ(h.price, 12);
  EXPECT_EQ(h.barcode, u"abc-123");
  EXPECT_EQ(h.quantity, 3);
  EXPECT_EQ(h.category, u"Office");
  EXPECT_TRUE(headers.hasQuantity);

  const ImportSheet rows = read("rows.xlsx");
  ASSERT_FALSE(rows.error);
  struct Want {
    QStringList errors;
    std::optional<double> price;
  };
  // Keyed by the row number in the sheet. Where the price is refused no value is kept, but other
  // errors leave the price readable, so one bad field does not empty the row.
  const std::map<int, Want> wants = {
      {2, {{}, 12.5}},
      {3, {{}, 1250}},
      {4, {{"imp_err_price"}, std::nullopt}},
      {5, {{"imp_err_price"}, std::nullopt}},
      {6, {{"imp_err_price"}, std::nullopt}},
      {7, {{"imp_err_price"}, std::nullopt}},
      {8, {{"imp_err_name"}, 5}},
      {9, {{}, 5}},
      {10, {{"imp_err_barcode"}, 5}},
      {11, {{}, 5}},
      {12, {{"imp_err_barcode_dup"}, 5}},
      {13, {{}, 5}},
      {14, {{}, 5}},
      {15, {{}, 5}},
      {16, {{"imp_err_name_long"}, 5}},
      {17, {{"imp_err_name_long"}, 5}},
      {18, {{}, 5}},
      {21, {{"imp_err_category"}, 3.01}},
      {22, {{"imp_err_quantity"}, 1}},
      {23, {{"imp_err_option"}, 1}},
  };
  // Rows 19 and 20 are missing from the map, so the equal size also shows that nothing was
  // returned for them.
  ASSERT_EQ(rows.rows.size(), wants.size());
  for (const auto& [n, want] : wants) {
    const ImportRow* r = rowNumbered(rows, n);
    ASSERT_NE(r, nullptr) << "row " << n;
    EXPECT_EQ(r->errors, want.errors) << "row " << n;
    EXPECT_EQ(r->price, want.price) << "row " << n;
  }
  EXPECT_EQ(rowNumbered(rows, 9)->barcode, u"6281000000011");
  EXPECT_EQ(rowNumbered(rows, 13)->name, QStringLiteral("موديل بلا قيم"));
  // This row ends up as a plain product that has a name but no model.
  EXPECT_FALSE(rowNumbered(rows, 13)->model);
  EXPECT_EQ(rowNumbered(rows, 14)->name, QStringLiteral("اسم يغلب"));
  const ImportRow* variant = rowNumbered(rows, 15);
  // A variant's name is put together from its model and option values, joined by " · ".
  EXPECT_EQ(variant->name, QStringLiteral("عباية · 54 · أسود"));
  EXPECT_EQ(variant->model, QStringLiteral("عباية"));
  EXPECT_EQ(variant->optionNames, (QStringList{QStringLiteral("المقاس"), QStringLiteral("اللون")}));
  EXPECT_EQ(variant->quantity, 2.5);
  // The row has an error for its long name, yet its option was still read.
  EXPECT_EQ(rowNumbered(rows, 16)->options, QStringList{QStringLiteral("56")});
  const ImportRow* later = rowNumbered(rows, 21);
  EXPECT_EQ(later->barcode, u"6281100");
  EXPECT_FALSE(later->quantity);
  EXPECT_EQ(later->nameEn, u"After");
  // This is about the sheet as a whole: it holds although row 21 has no quantity.
  EXPECT_TRUE(rows.hasQuantity);
}

class ProductSheet : public ::testing::Test {
protected:
  void SetUp() override {
    // Skipping or failing in SetUp keeps the test body from running, so the bodies may rely on
    // openpyxl and on the folder.
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl is not installed";
    ASSERT_TRUE(dir.isValid());
  }
  QString path(const QString& name) const { return dir.filePath(name); }
  QTemporaryDir dir;
};

TEST_F(ProductSheet, EdgeCasesInWorkbooksOfOpenpyxlLibreOfficeAndRepacks) {
  const QString made = path(QStringLiteral("openpyxl"));
  QDir().mkpath(made);
  ASSERT_TRUE(runTool(kPython, {tool(), QStringLiteral("make"), made}));
  expectCases(made, "openpyxl");

  // Written again with absolute part paths and empty inline-string cells: repaired, then read alike.
  const QString repacked = path(QStringLiteral("repacked"));
  QDir().mkpath(repacked);
  for (const QString& name : QDir(made).entryList({QStringLiteral("*.xlsx")})) {
    ASSERT_TRUE(runTool(kPython, {tool(), QStringLiteral("repack"), made + '/' + name, repacked + '/' + name}));
    const QByteArray bytes = readFile(repacked + '/' + name);
    // A repair gives different bytes, which proves that these files really take the repairing path
    // before expectCases() reads them.
    EXPECT_NE(detail::normalizeXlsx(bytes), bytes) << name.toStdString();
    // openpyxl itself writes absolute part paths: its files are repaired too.
    EXPECT_NE(detail::normalizeXlsx(readFile(made + '/' + name)), readFile(made + '/' + name));
  }
  expectCases(repacked, "repacked");

  const QString saved = path(QStringLiteral("libreoffice"));
  QDir().mkpath(saved);
  for (const QString& name : QDir(made).entryList({QStringLiteral("*.xlsx")}))
    if (!libreOffice(made + '/' + name, QStringLiteral("xlsx"), saved, path(QStringLiteral("profile"))))
      GTEST_SKIP() << "LibreOffice is not installed";
  expectCases(saved, "libreoffice");
  // LibreOffice's files have nothing to repair: they are read from their own bytes, not packed again.
  for (const QString& name : QDir(saved).entryList({QStringLiteral("*.xlsx")})) {
    const QByteArray own = readFile(saved + '/' + name);
    // Sharing the same buffer says more than equal contents: the input was handed back as it is,
    // without being unpacked and packed again.
    EXPECT_TRUE(detail::normalizeXlsx(own).isSharedWith(own)) << name.toStdString();
  }
}

TEST_F(ProductSheet, TemplateAsOthersReadItAndAsWeReadItBack) {
  const QByteArray bytes = buildProductTemplate();
  // Our own writer's output needs no repair either.
  EXPECT_TRUE(detail::normalizeXlsx(bytes).isSharedWith(bytes));
  const ImportSheet sheet = readProductSheet(bytes);
  ASSERT_FALSE(sheet.error);
  // The template comes with three sample rows, and they must be valid by the rules of the import
  // itself.
  ASSERT_EQ(sheet.valid().size(), 3u);
  EXPECT_TRUE(sheet.hasQuantity);
  const ImportRow& first = sheet.rows[0];
  EXPECT_EQ(first.barcode, u"6281000000011");
  EXPECT_EQ(first.price, 250);
  EXPECT_EQ(first.quantity, 20);
  EXPECT_EQ(first.nameEn, u"Classic Black Abaya");
  EXPECT_FALSE(first.model);
  EXPECT_FALSE(sheet.rows[1].barcode);
  const ImportRow& variant = sheet.rows[2];
  EXPECT_EQ(variant.name, QStringLiteral("عباية نيدا · 54 · أسود"));
  EXPECT_EQ(variant.optionNames, (QStringList{QStringLiteral("المقاس"), QStringLiteral("اللون")}));
  // Values the row does not have, here the barcode and the English name, are left out of the JSON
  // instead of being sent as null.
  EXPECT_EQ(variant.toJson().dump(),
            R"({"name":"عباية نيدا · 54 · أسود","model":"عباية نيدا","option_names":["المقاس","اللون"],)"
            R"("options":["54","أسود"],"price":280.0,"category":"عبايات","quantity":4.0})");

  const QString file = path(QStringLiteral("dunmora-products.xlsx"));
  writeFile(file, bytes);
  // The whole output must be this one line, so a warning printed by the tool fails the check as
  // well.
  EXPECT_EQ(runTool(kPython, {tool(), QStringLiteral("check_template"), file}), QStringLiteral("ok\n"));

  // This comes after the openpyxl check, which therefore still counts where LibreOffice is
  // missing.
  const auto csv = libreOffice(file, QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76"), dir.path(),
                               path(QStringLiteral("profile")));
  if (!csv) GTEST_SKIP() << "LibreOffice is not installed";
  const QStringList lines = QString::fromUtf8(readFile(*csv)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // One header line and three samples; the lines are indexed below, so the test must stop here if
  // some are missing.
  ASSERT_GE(lines.size(), 4);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("اسم الصنف,الاسم بالإنجليزي,الباركود"))) << lines[0].toStdString();
  // The barcode keeps its 13 digits and is not turned into a rounded number, and the price reads
  // as a plain 250.
  EXPECT_TRUE(lines[1].contains(QStringLiteral(",6281000000011,250,عبايات,20"))) << lines[1].toStdString();
  EXPECT_TRUE(lines[3].endsWith(QStringLiteral("عباية نيدا,54,أسود"))) << lines[3].toStdString();
}

TEST(ProductSheetFile, RowsMeetTheProductEditorsBounds) {
  // Built by our own writer, so these bounds are checked even on a machine without Python or
  // LibreOffice.
  sheets::XlsxWriter book;
  auto& s = book.addSheet(QStringLiteral("Items"));
  for (const auto& [c, header] : std::vector<std::pair<int, QString>>{
           {0, QStringLiteral("Name")}, {1, QStringLiteral("English name")}, {2, QStringLiteral("Price")}, {3, QStringLiteral("Qty")}})
    s.writeText(0, c, header);
  struct Case {
    QString name, nameEn;
    double price, quantity;
    QStringList errors;
  };
  // The longest name allowed has 120 characters; one more is refused. The English name is held to
  // a limit as well and shares the same error.
  const QString longest(120, u'ص');
  // The first case sits exactly on the largest price and quantity, the same values the product
  // form accepts.
  const Case cases[] = {
      {QStringLiteral("Tea"), {}, 9'999'999.99, 1'000'000, {}},
      {QStringLiteral("Tea"), {}, 1e15, 1, {QStringLiteral("imp_err_price")}},
      {QStringLiteral("Tea"), {}, 5, 1e12, {QStringLiteral("imp_err_quantity")}},
      {longest, longest, 5, 1, {}},
      {longest + u'ص', {}, 5, 1, {QStringLiteral("imp_err_name_long")}},
      {QStringLiteral("Tea"), QString(300, u'x'), 5, 1, {QStringLiteral("imp_err_name_long")}},
  };
  // The writer counts rows from 0 and the header takes row 0. The sheet counts from 1, which is
  // why the message below says i + 2.
  int r = 1;
  for (const Case& c : cases) {
    s.writeText(r, 0, c.name);
    if (!c.nameEn.isEmpty()) s.writeText(r, 1, c.nameEn);
    s.writeNumber(r, 2, c.price);
    s.writeNumber(r, 3, c.quantity);
    ++r;
  }
  const ImportSheet sheet = readProductSheet(book.finish());
  // The sizes must match before the rows are compared by index; a refused row is still returned,
  // along with its errors.
  ASSERT_EQ(sheet.rows.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(sheet.rows[i].errors, cases[i].errors) << "row " << i + 2;
}

TEST(ProductSheetFile, WholeFileFailures) {
  EXPECT_EQ(readProductSheet("not a workbook").error, QStringLiteral("import_not_xlsx"));
  EXPECT_EQ(readProductSheet({}).error, QStringLiteral("import_not_xlsx"));
  // A few kilobytes that inflate past the cap of one entry are refused before they are held.
  const QByteArray bomb = sheets::ZipPackage::write({{"xl/worksheets/sheet1.xml", QByteArray(65 * 1024 * 1024, ' ')}});
  // 65 MB of spaces shrink to less than 200 KB, so the size of the file alone would not give it
  // away.
  EXPECT_LT(bomb.size(), 200 * 1024);
  EXPECT_EQ(readProductSheet(bomb).error, QStringLiteral("import_not_xlsx"));
  // A proper zip without any workbook parts gives no rows and does not crash the reader.
  EXPECT_TRUE(readProductSheet(sheets::ZipPackage::write({{"a", "b"}})).rows.empty());
}

TEST(ProductSheetText, NormalisingAndDigits) {
  // Vowel marks, the stretching stroke, case, outer spaces and signs such as brackets, ":" and "*"
  // do not matter in a header. Words inside brackets stay, so "price (SAR)" becomes "price sar"
  // and not "price".
  const std::vector<std::pair<QString, QString>> norms = {
      {QStringLiteral("السِّعر"), QStringLiteral("السعر")},
      {QStringLiteral("الـسعر"), QStringLiteral("السعر")},
      {QStringLiteral("  PRICE "), QStringLiteral("price")},
      {QStringLiteral("السعر (شامل الضريبة)"), QStringLiteral("السعر شامل الضريبة")},
      {QStringLiteral("Name:*"), QStringLiteral("name")},
      {QStringLiteral("price (SAR)"), QStringLiteral("price sar")},
  };
  for (const auto& [in, out] : norms) EXPECT_EQ(detail::norm(in), out) << in.toStdString();
  // The Arabic thousands mark is dropped and the Arabic decimal mark becomes a point; the closing
  // zero stays, as this changes text and not a number.
  EXPECT_EQ(detail::westernDigits(QStringLiteral("١٢٬٣٤٥٫٥٠")), u"12345.50");
  // Persian digits are read too. A Western comma counts as grouping wherever it stands, so "123,4"
  // becomes 1234 and not 123.4.
  EXPECT_EQ(detail::westernDigits(QStringLiteral("۱۲۳,4")), u"1234");
}

}  // namespace
