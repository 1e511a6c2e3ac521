// The workbook reader over packages written by hand (every cell form it must understand), the
// writer read back, and the caps that keep a crafted package from taking the memory.

#include "dm/sheets/xlsx_reader.h"
#include "dm/sheets/xlsx_writer.h"
#include "dm/sheets/zip_package.h"

#include <gtest/gtest.h>


#include <map>

// The body is in fuzz_xlsx.cpp, which has no header, so that source must be linked into this test
// program. With C linkage the parameter types are not part of the symbol: a changed signature
// would still link, so keep the two in step by hand.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using namespace dm::sheets;

const char* kRels = R"(<?xml version="1.0"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>
</Relationships>)";

// A workbook package from its sheets' XML (sheet1.xml, sheet2.xml, ...), shared strings and styles.
QByteArray package(const std::vector<QByteArray>& sheets, const QByteArray& strings = {}, const QByteArray& styles = {},
                   const QString& targetPrefix = {}) {
  // Elements carry no prefix here, but the r: prefix must be declared because each sheet names its
  // part through r:id. The reader goes from r:id to the relationship of that Id, and from there to
  // the sheet's XML.
  QByteArray book = R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)";
  QByteArray rels = R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    // One number ties the pieces together: index 0 gives the name S1, sheetId 1, rId1 and
    // sheet1.xml. The entry names below count the same way, so changing one place alone leaves a
    // sheet pointing at nothing.
    const QByteArray n = QByteArray::number(qlonglong(i + 1));
    book += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    // A target without a leading slash is relative to xl/, the workbook's folder. With
    // targetPrefix "/xl/" it becomes /xl/worksheets/sheet1.xml, counted from the package's root;
    // both lead to the same entry.
    rels += "<Relationship Id=\"rId" + n +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"" +
            targetPrefix.toUtf8() + "worksheets/sheet" + n + ".xml\"/>";
  }
  book += "</sheets></workbook>";
  // Strings and styles are announced even when their parts are left out below. Tests that pass
  // neither still expect a workbook, so the reader has to bear a relationship whose target is not
  // in the package.
  rels += R"(<Relationship Id="rS" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)";
  rels += R"(<Relationship Id="rT" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)";
  rels += "</Relationships>";
  std::vector<ZipEntry> entries{{"_rels/.rels", kRels}, {"xl/workbook.xml", book}, {"xl/_rels/workbook.xml.rels", rels}};
  for (std::size_t i = 0; i < sheets.size(); ++i)
    entries.push_back({QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1), sheets[i]});
  if (!strings.isEmpty()) entries.push_back({"xl/sharedStrings.xml", strings});
  if (!styles.isEmpty()) entries.push_back({"xl/styles.xml", styles});
  return ZipPackage::write(entries);
}

// Wraps rows in a worksheet. A prefix "x" gives x:worksheet and xmlns:x, but the rows go in
// untouched, so the caller must write the same prefix on them or they fall outside the namespace.
QByteArray sheet(const QByteArray& rows, const QByteArray& prefix = {}) {
  const QByteArray p = prefix.isEmpty() ? QByteArray() : prefix + ":";
  const QByteArray ns = prefix.isEmpty() ? QByteArray("xmlns") : "xmlns:" + prefix;
  return "<?xml version=\"1.0\"?><" + p + "worksheet " + ns +
         "=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><" + p + "sheetData>" + rows + "</" + p +
         "sheetData></" + p + "worksheet>";
}

TEST(XlsxReader, ReadsEveryCellForm) {
  // Cells point here by position from 0. Entry 1 is split into two formatted runs that must join
  // to "Rich runs", blank included, while the phonetic reading beside them stays out of the text.
  const QByteArray strings = R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
    <si><t>نص</t></si>
    <si><r><rPr><b/></rPr><t>Rich </t></r><r><t xml:space="preserve">runs</t></r><rPh><t>phonetic</t></rPh></si>
  </sst>)";
  // A cell's s counts positions in cellXfs and is not a format id: s="1" leads to format 14, a
  // built-in date, s="2" to 164 and s="3" to 165. The quoted letters in 165 are plain text, though
  // an S outside quotes would mean seconds.
  const QByteArray styles = R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
    <numFmts><numFmt numFmtId="164" formatCode="yyyy/mm/dd"/><numFmt numFmtId="165" formatCode="&quot;SAR&quot; #,##0.00"/></numFmts>
    <cellXfs><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="165"/></cellXfs></styleSheet>)";
  const QByteArray rows = R"(
    <row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="inlineStr"><is><t>in</t></is></c>
      <c r="D1" t="inlineStr"><is><r><t>a</t></r><r><t>b</t></r></is></c></row>
    <row r="2"><c r="A2"><v>20</v></c><c r="B2"><v>250.0</v></c><c r="C2"><v>2.5E1</v></c>
      <c r="D2"><v>6281000000011</v></c><c r="E2" s="3"><v>12.5</v></c></row>
    <row r="3"><c r="A3" t="b"><v>1</v></c><c r="B3" t="e"><v>#N/A</v></c><c r="C3" t="str"><v>plain</v></c>
      <c r="D3" t="str"><f>A1&amp;B1</f><v>cached</v></c><c r="E3"><f>1+1</f><v>2</v></c><c r="F3" t="d"><v>2026-01-31</v></c></row>
    <row r="4"><c r="A4" s="1"><v>46053</v></c><c r="B4" s="2"><v>46053.5</v></c></row>
    <row><c><v>1</v></c><c><v>2</v></c><c r="E5"><v>5</v></c><c><v>6</v></c></row>
    <row r="10"><c r="C10" t="inlineStr"/><c r="D10" t="inlineStr">  </c><c r="E10" t="s"><v>99</v></c></row>
  )";
  const Workbook book = readXlsx(package({sheet(rows)}, strings, styles));
  ASSERT_EQ(book.sheets.size(), 1u);
  const auto& r = book.sheets[0].rows;
  ASSERT_EQ(r.size(), 6u);
  // The row here is a position in the list, not the sheet's number: position 5 holds row 10, as
  // rows 6 to 9 are not stored. Columns count from 0, and at() gives a pointer that is null where
  // no cell was placed.
  const auto cell = [&](std::size_t row, int col) { return r[row].at(col); };

  EXPECT_EQ(cell(0, 0)->text, u"نص");
  EXPECT_EQ(cell(0, 1)->text, u"Rich runs");
  EXPECT_EQ(cell(0, 2)->text, u"in");
  EXPECT_EQ(cell(0, 3)->text, u"ab");

  EXPECT_TRUE(cell(1, 0)->integer);
  EXPECT_EQ(cell(1, 0)->whole, 20);
  // What counts is how the number is written, not its value: "250.0" and "2.5E1" come to whole
  // numbers but are not marked as integers, while "20" is.
  EXPECT_FALSE(cell(1, 1)->integer);
  EXPECT_EQ(cell(1, 1)->number, 250.0);
  EXPECT_FALSE(cell(1, 2)->integer);
  EXPECT_EQ(cell(1, 2)->number, 25.0);
  // Thirteen digits, as in a barcode, do not fit 32 bits, so this fails if whole is ever narrowed.
  EXPECT_EQ(cell(1, 3)->whole, 6281000000011LL);
  EXPECT_EQ(cell(1, 4)->kind, CellKind::Number);  // a currency format is no date

  EXPECT_EQ(cell(2, 0)->kind, CellKind::Bool);
  EXPECT_EQ(cell(2, 0)->text, u"true");
  EXPECT_EQ(cell(2, 1)->kind, CellKind::Error);
  EXPECT_EQ(cell(2, 1)->text, u"#N/A");
  EXPECT_EQ(cell(2, 2)->kind, CellKind::Text);
  // A formula makes the cell a Formula whether or not it has a type, even though both cells carry
  // a cached value.
  EXPECT_EQ(cell(2, 3)->kind, CellKind::Formula);
  EXPECT_EQ(cell(2, 4)->kind, CellKind::Formula);
  EXPECT_EQ(cell(2, 5)->kind, CellKind::Date);
  EXPECT_EQ(cell(2, 5)->text, u"2026-01-31");

  EXPECT_EQ(cell(3, 0)->kind, CellKind::Date);
  // Serial days: 46053 is 31 January 2026, and the half day in 46053.5 is noon. A serial without a
  // fraction gives the date alone, with no time after it.
  EXPECT_EQ(cell(3, 0)->text, u"2026-01-31");
  EXPECT_EQ(cell(3, 1)->text, u"2026-01-31T12:00:00");

  // Without references: the row after row 4, cells counted on from the last one placed.
  EXPECT_EQ(r[4].number, 5);
  EXPECT_EQ(cell(4, 1)->number, 2);
  EXPECT_EQ(cell(4, 4)->number, 5);
  EXPECT_EQ(cell(4, 5)->number, 6);
  // E5 jumped over columns 2 and 3, so nothing is there at all. That differs from C10 and D10
  // below, which are present without content and come back as Empty cells.
  EXPECT_EQ(cell(4, 2), nullptr);

  EXPECT_EQ(r[5].number, 10);
  EXPECT_EQ(cell(5, 2)->kind, CellKind::Empty);
  EXPECT_EQ(cell(5, 3)->kind, CellKind::Empty);
  EXPECT_EQ(cell(5, 4)->text, u"");  // an index past the shared strings
}

TEST(XlsxReader, PrefixedNamesAbsoluteTargetsAndSheetOrder) {
  const QByteArray first = sheet(R"(<x:row r="1"><x:c r="B1" t="inlineStr"><x:is><x:t>one</x:t></x:is></x:c></x:row>)", "x");
  const QByteArray second = sheet(R"(<row r="2"><c r="A2"><v>2</v></c></row>)");
  const Workbook book = readXlsx(package({first, second}, {}, {}, QStringLiteral("/xl/")));
  ASSERT_EQ(book.sheets.size(), 2u);
  EXPECT_EQ(book.sheets[0].name, u"S1");
  EXPECT_EQ(book.sheets[0].rows[0].at(1)->text, u"one");
  EXPECT_EQ(book.sheets[1].rows[0].number, 2);
}

TEST(XlsxReader, RefusesWhatIsNotAWorkbookOrTooBig) {
  // Three failures at different depths, namely bytes that are no ZIP, no bytes at all, and a sound
  // ZIP without a workbook, must all be catchable as XlsxError.
  EXPECT_THROW(readXlsx("plain text, not a package"), XlsxError);
  EXPECT_THROW(readXlsx({}), XlsxError);
  EXPECT_THROW(readXlsx(ZipPackage::write({{"readme.txt", "hi"}})), XlsxError);
  // A document type declaration (the door to entity expansion) and nesting without end.
  const QByteArray dtd = "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaa\">]><worksheet><sheetData/></worksheet>";
  // The entity is declared but never used: the declaration alone is enough to refuse the sheet.
  EXPECT_THROW(readXlsx(package({dtd})), XlsxError);
  EXPECT_THROW(readXlsx(package({sheet(QByteArray("<row>") + QByteArray("<c>").repeated(100) + "</row>")})), XlsxError);
  // A small package whose entry inflates past the cap is stopped before it is held whole.
  const QByteArray zeros = QByteArray(3 * 1024 * 1024, ' ');
  ReadLimits tight;
  tight.zip.maxEntryBytes = 1024 * 1024;
  const QByteArray big = package({sheet(zeros)});
  // Three megabytes of blanks pack into less than 64 KB, so the package's own size gives no
  // warning and the cap has to count inflated bytes.
  EXPECT_LT(big.size(), 64 * 1024);
  EXPECT_THROW(readXlsx(big, tight), XlsxError);
  // The same package reads under the default limits, which shows that the refusal above came from
  // the 1 MB cap and not from the content.
  EXPECT_NO_THROW(readXlsx(big));
  // Back to the defaults first, so that only the cell cap, three against four cells, can cause the
  // next refusal.
  tight = {};
  tight.maxCells = 3;
  EXPECT_THROW(readXlsx(package({sheet("<row><c><v>1</v></c><c><v>1</v></c><c><v>1</v></c><c><v>1</v></c></row>")}), tight),
               XlsxError);
  // A reference past column XFD counts as none: the cell takes the next column.
  EXPECT_EQ(readXlsx(package({sheet(R"(<row><c r="XFE1"><v>1</v></c></row>)")})).sheets[0].rows[0].at(0)->number, 1);
}

TEST(XlsxReader, CellReferences) {
  // Each pair is the column from 0 and the row as written. AB is 1 * 26 + 2 = 28, so column 27;
  // XFD is 24 * 676 + 6 * 26 + 4 = 16384, so 16383, the last one. Lower case is taken, and one
  // step past either edge gives nothing.
  const std::map<QString, std::optional<std::pair<int, int>>> cases = {
      {"A1", std::pair{0, 1}},      {"AB12", std::pair{27, 12}}, {"xfd1048576", std::pair{16383, 1048576}},
      {"XFE1", std::nullopt},       {"A0", std::nullopt},        {"A", std::nullopt},
      {"12", std::nullopt},         {"A1B", std::nullopt},       {"A1048577", std::nullopt}};
  for (const auto& [ref, want] : cases) EXPECT_EQ(cellReference(ref), want) << ref.toStdString();
}

TEST(XlsxWriter, WritesWhatTheReaderReadsBack) {
  XlsxWriter book;
  auto& items = book.addSheet(QStringLiteral("الأصناف"));
  // The reference to the first sheet is used again after this call, so the writer must not move
  // its sheets when another is added.
  auto& notes = book.addSheet(QStringLiteral("تعليمات"));
  items.setRightToLeft();
  CellFormat header;
  header.bold = true;
  header.fill = 0xE8EFFF;
  items.writeText(0, 0, QStringLiteral("اسم الصنف"), header);
  items.writeText(1, 2, QStringLiteral("6281000000011"));
  items.writeNumber(1, 3, 250.0);
  items.writeNumber(1, 5, 20);
  items.setColumnWidth(0, 32);
  // The same format goes on to the second sheet, now bold without a fill, so a format with no fill
  // is written too.
  header.fill.reset();
  notes.writeText(0, 0, QStringLiteral("كيف"), header);
  items.activate();
  const Workbook read = readXlsx(book.finish());
  ASSERT_EQ(read.sheets.size(), 2u);
  EXPECT_EQ(read.sheets[0].name, u"الأصناف");
  EXPECT_EQ(read.sheets[1].name, u"تعليمات");
  const Row& row = read.sheets[0].rows[1];
  // Digits written as text must come back as text; read as a number, a code with leading zeros
  // would lose them.
  EXPECT_EQ(row.at(2)->kind, CellKind::Text);
  EXPECT_EQ(row.at(2)->text, u"6281000000011");
  EXPECT_EQ(row.at(3)->number, 250.0);
  EXPECT_EQ(row.at(5)->number, 20.0);
  // finish() can be called once: the second call throws instead of giving another package.
  EXPECT_THROW(book.finish(), XlsxWriteError);
}

TEST(ZipPackage, KeepsOrderAndNames) {
  // A name with a folder and a non-ASCII letter, data that packs well, and an entry with no bytes,
  // which must be kept and not dropped.
  const std::vector<ZipEntry> entries{{"b.xml", "second"}, {"a/ü.xml", QByteArray(10000, 'x')}, {"empty", {}}};
  const ZipPackage back = ZipPackage::read(ZipPackage::write(entries));
  ASSERT_EQ(back.entries.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back.entries[i].name, entries[i].name);
    EXPECT_EQ(back.entries[i].data, entries[i].data);
  }
  EXPECT_EQ(back.find("missing"), nullptr);
  ZipLimits few;
  few.maxEntries = 2;
  EXPECT_THROW(ZipPackage::read(ZipPackage::write(entries), few), ZipError);
}

// The fuzz target over packages that once broke readers: cut short, entries with hostile XML.
TEST(XlsxReader, FuzzTargetSurvivesHostileInput) {
  const QByteArray good = package({sheet(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)")},
                                  R"(<sst><si><t>x</t></si></sst>)");
  // Two cuts of a good package (30 bytes is just the fixed part of a ZIP entry's header), bare
  // zeros, a negative row and string index, XML that stops inside a row, and an index too large
  // for 64 bits.
  std::vector<QByteArray> inputs{good.left(good.size() / 2), good.left(30), QByteArray(4, '\0'),
                                 package({sheet("<row r=\"-5\"><c r=\"ZZZZ9\" t=\"s\"><v>-1</v></c></row>")}),
                                 package({"<worksheet><sheetData><row>"}),
                                 package({sheet("<row><c t=\"s\"><v>99999999999999999999</v></c></row>")}, "<sst><si>")};
  // The target returns 0 for a workbook and for a caught exception alike, so the real check is
  // that each call comes back.
  for (const QByteArray& in : inputs)
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(in.constData()), std::size_t(in.size())), 0);
}

}  // namespace
