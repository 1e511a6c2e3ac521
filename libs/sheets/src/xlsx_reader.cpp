/*
 * Turns the bytes of an .xlsx package into a Workbook of sheets, rows and typed cells, and reports
 * input it cannot use as XlsxError. readXlsx unzips the package, follows relationships from its
 * root to the workbook part, and loads styles and shared strings before any sheet, because cells
 * refer to both by index. Each sheet gets its own SheetReader, but they all draw on one cell
 * budget, so the cap covers the whole workbook. The XML goes through PartReader, a forward-only
 * cursor: a helper that reads an element leaves the cursor on that element's end, and its caller
 * continues from there.
 */
#include "dm/sheets/xlsx_reader.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <map>

namespace dm::sheets {
namespace {

constexpr int kMaxDepth = 64;
constexpr int kMaxColumn = 16384;    // XFD
// Rows are checked as 1-based numbers, 1 to 1048576. Columns are 0-based once parsed, so the last
// one allowed is 16383.
constexpr int kMaxRow = 1048576;

// A pull reader over one part that refuses document type declarations (no entity games) and
// nesting beyond kMaxDepth; element names are compared without their prefix.
class PartReader {
public:
  // Namespace processing splits the prefix from the name, so <x:row> and <row> both compare equal
  // to "row".
  explicit PartReader(const QByteArray& xml) : xml_(xml) { xml_.setNamespaceProcessing(true); }

  // The next start or end element (other tokens skipped); false at the end of the part.
  bool next() {
    while (!xml_.atEnd()) {
      const auto token = xml_.readNext();
      if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference)
        throw XlsxError("document type declarations are not read");
      if (token == QXmlStreamReader::StartElement) {
        // depth_ counts the elements now open and is shared with text(), which moves the same
        // cursor; both must keep it balanced. The 65th open element throws.
        if (++depth_ > kMaxDepth) throw XlsxError("nested too deeply");
        return true;
      }
      if (token == QXmlStreamReader::EndElement) {
        --depth_;
        return true;
      }
    }
    // atEnd() also turns true after a parse error, so without this check a truncated part would
    // pass for a complete one.
    if (xml_.hasError()) throw XlsxError("malformed xml: " + xml_.errorString().toStdString());
    return false;
  }
  bool isStart(QLatin1String name) const { return xml_.isStartElement() && xml_.name() == name; }
  bool isEnd(QLatin1String name) const { return xml_.isEndElement() && xml_.name() == name; }
  bool isStart() const { return xml_.isStartElement(); }
  QStringView name() const { return xml_.name(); }
  // An attribute by local name, whatever its prefix; empty when absent.
  QString attr(QLatin1String name) const {
    // Comparing local names lets "id" find r:id, while sheetId stays a different name.
    for (const auto& a : xml_.attributes())
      if (a.name() == name) return a.value().toString();
    return {};
  }
  bool hasAttr(QLatin1String name) const {
    for (const auto& a : xml_.attributes())
      if (a.name() == name) return true;
    return false;
  }
  // The text inside the current element (nested markup skipped), leaving the reader on its end.
  QString text() {
    QString out;
    // Call this on a start element, whose own level is already in depth_. With <t> at depth 3, a
    // child goes to 4 and back to 3, which is not below base; </t> gives 2 and ends the loop.
    const int base = depth_;
    while (!xml_.atEnd()) {
      const auto token = xml_.readNext();
      if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference)
        throw XlsxError("document type declarations are not read");
      // Text inside nested elements is kept too; only their tags are dropped.
      if (token == QXmlStreamReader::Characters) out += xml_.text();
      if (token == QXmlStreamReader::StartElement && ++depth_ > kMaxDepth) throw XlsxError("nested too deeply");
      if (token == QXmlStreamReader::EndElement && --depth_ < base) return out;
    }
    if (xml_.hasError()) throw XlsxError("malformed xml: " + xml_.errorString().toStdString());
    return out;
  }

private:
  QXmlStreamReader xml_;
  int depth_ = 0;
};

// A part's path from a relationship target: relative to the folder of the part that names it,
// or from the package root when it begins with "/".
QString resolvePath(const QString& baseFolder, const QString& target) {
  // With base "xl", "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml", "../a.xml" gives
  // "a.xml" and "/xl/styles.xml" gives "xl/styles.xml". The result has no leading slash, the form
  // in which ZipPackage::find is asked for parts.
  QStringList parts;
  if (!target.startsWith(QLatin1Char('/'))) parts = baseFolder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  for (const QString& p : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (p == QLatin1String(".")) continue;
    if (p == QLatin1String("..")) {
      // A ".." at the package root is dropped, so a target cannot climb above it.
      if (!parts.isEmpty()) parts.removeLast();
      continue;
    }
    parts << p;
  }
  return parts.join(QLatin1Char('/'));
}

QString folderOf(const QString& path) {
  const int slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? QString() : path.left(slash);
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; a part at the root, "book.xml", gives
// "_rels/book.xml.rels".
QString relsOf(const QString& part) {
  const QString folder = folderOf(part);
  const QString file = part.mid(folder.isEmpty() ? 0 : folder.size() + 1);
  return (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + QStringLiteral("_rels/") + file +
         QStringLiteral(".rels");
}

// The target is stored already resolved against the package root, so it can be looked up directly.
struct Relationship {
  QString type, target;
};

// Id -> relationship of a .rels part (none when the part is missing).
QHash<QString, Relationship> readRels(const ZipPackage& pkg, const QString& relsPath, const QString& baseFolder) {
  // insert replaces, so an Id given twice keeps its last relationship.
  QHash<QString, Relationship> out;
  const QByteArray* xml = pkg.find(relsPath);
  if (!xml) return out;
  PartReader r(*xml);
  while (r.next())
    if (r.isStart(QLatin1String("Relationship")))
      out.insert(r.attr(QLatin1String("Id")),
                 {r.attr(QLatin1String("Type")), resolvePath(baseFolder, r.attr(QLatin1String("Target")))});
  return out;
}

// Whether a number format shows a date or a time.
bool isDateFormat(int id, const QString& code) {
  // Built-in formats need no numFmt entry to supply a code, so these ids count as dates by number
  // alone.
  if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58))
    return true;
  if (code.isEmpty()) return false;
  // Collects only the characters that act as format codes. "[Red]yyyy-mm-dd" leaves "yyyy-mm-dd"
  // and is a date; a quoted "day" followed by 0.00 leaves " 0.00" and is not, although the literal
  // holds a d and a y.
  QString plain;
  bool quoted = false, bracket = false;
  for (int i = 0; i < code.size(); ++i) {
    const QChar c = code[i];
    if (quoted) {
      quoted = c != QLatin1Char('"');
    } else if (bracket) {
      bracket = c != QLatin1Char(']');
    } else if (c == QLatin1Char('"')) {
      quoted = true;
    } else if (c == QLatin1Char('[')) {
      bracket = true;
    } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
      ++i;  // the next character is shown as it is
    } else {
      plain += c.toLower();
    }
  }
  plain.remove(QStringLiteral("general"));
  for (const QChar c : plain)
    if (QStringView(u"ymdhs").contains(c)) return true;
  return false;
}

// Which cell styles (cellXfs indexes) show dates.
std::vector<bool> readDateStyles(const QByteArray* xml) {
  // The position in this list is the style index a cell gives in its s attribute, so each xf of
  // cellXfs must add exactly one element, date or not.
  std::vector<bool> out;
  if (!xml) return out;
  QHash<int, QString> codes;
  PartReader r(*xml);
  // xf elements also occur in cellStyleXfs; counting those would shift every index after them.
  bool inXfs = false;
  while (r.next()) {
    if (r.isStart(QLatin1String("numFmt"))) {
      codes.insert(r.attr(QLatin1String("numFmtId")).toInt(), r.attr(QLatin1String("formatCode")));
    } else if (r.isStart(QLatin1String("cellXfs"))) {
      inXfs = true;
    } else if (r.isEnd(QLatin1String("cellXfs"))) {
      inXfs = false;
    } else if (inXfs && r.isStart(QLatin1String("xf"))) {
      const int id = r.attr(QLatin1String("numFmtId")).toInt();
      // An id without a numFmt entry yields an empty code, and isDateFormat then decides by the id
      // alone.
      out.push_back(isDateFormat(id, codes.value(id)));
      if (out.size() > 65536) throw XlsxError("too many styles");
    }
  }
  return out;
}

// The text of a string item (<si> or <is>): its <t>, or its rich runs' <t> joined; phonetic
// runs (<rPh>) are not part of the text. The reader ends on the item's end.
QString stringItem(PartReader& r, QLatin1String item) {
  // Rich runs <r><t>Ab</t></r><r><t>c</t></r> give "Abc". text() consumes each <t> to its end, so
  // the loop only meets the markup around them.
  QString out;
  int phonetic = 0;
  while (r.next()) {
    if (r.isEnd(item)) break;
    if (r.isStart(QLatin1String("rPh"))) ++phonetic;
    else if (r.isEnd(QLatin1String("rPh"))) --phonetic;
    else if (r.isStart(QLatin1String("t")) && phonetic == 0) out += r.text();
  }
  return out;
}

// Cells name a shared string by its position here, so an empty item still takes its place. A
// missing part gives an empty list, which suits workbooks that keep no shared strings.
std::vector<QString> readSharedStrings(const QByteArray* xml, long long cap) {
  std::vector<QString> out;
  if (!xml) return out;
  PartReader r(*xml);
  while (r.next()) {
    if (!r.isStart(QLatin1String("si"))) continue;
    out.push_back(stringItem(r, QLatin1String("si")));
    if ((long long)out.size() > cap) throw XlsxError("too many shared strings");
  }
  return out;
}

// Day serial (1900 system) to its date and time text.
QString serialText(double serial) {
  // 2958465 is 9999-12-31, the last day of the 1900 system. Values outside the range are returned
  // as a number with 17 significant digits, enough to restore the same double.
  if (!std::isfinite(serial) || serial < 0 || serial > 2958465) return QString::number(serial, 'g', 17);
  const long long days = (long long)std::floor(serial);
  // Rounding to whole seconds can reach a full day: 45292.999999 gives 86400 seconds. The division
  // below carries that into the date and the remainder resets the time, giving 2024-01-02.
  long long seconds = std::llround((serial - double(days)) * 86400.0);
  // The 1900 system counts a 29 February 1900 that never existed; starting from 1899-12-30 makes
  // serials line up from 61, 1900-03-01, onwards. 45292.75 becomes 2024-01-01T18:00:00.
  const QDate date = QDate(1899, 12, 30).addDays(days + seconds / 86400);
  seconds %= 86400;
  // A serial without a time part gives the date alone, so midnight is not told apart from a plain
  // date.
  if (seconds == 0) return date.toString(Qt::ISODate);
  return QDateTime(date, QTime(0, 0).addSecs(int(seconds))).toString(Qt::ISODate);
}

// value counts only when ok is set, and whole only when integer is set.
struct NumberText {
  bool ok = false, integer = false;
  double value = 0;
  long long whole = 0;
};

NumberText readNumber(const QString& raw) {
  NumberText n;
  const QString v = raw.trimmed();
  n.value = v.toDouble(&n.ok);
  if (!n.ok || !std::isfinite(n.value)) {
    n.ok = false;
    return n;
  }
  // Only digits with an optional leading minus count as an integer: "250" does, while "250.0" and
  // "1E3" are left as doubles. whole keeps digits a double would round, such as 9007199254740993.
  // Beyond the range of long long, toLongLong clears integer and value remains.
  bool plainDigits = !v.isEmpty();
  for (int i = 0; i < v.size(); ++i)
    plainDigits &= v[i].isDigit() || (i == 0 && v[i] == QLatin1Char('-') && v.size() > 1);
  if (plainDigits) n.whole = v.toLongLong(&n.integer);
  return n;
}

// Reads one sheet part into rows. It keeps references to the strings, styles and budget, which
// must outlive it; the budget is lowered in the caller's own variable, so the next sheet starts
// with what is left.
class SheetReader {
public:
  SheetReader(const std::vector<QString>& strings, const std::vector<bool>& dateStyles, long long& cellBudget)
      : strings_(strings), dateStyles_(dateStyles), budget_(cellBudget) {}

  std::vector<Row> read(const QByteArray& xml) {
    // The map puts rows in ascending order whatever their order in the part, and a row number
    // given twice collects its cells in one Row.
    std::map<int, Row> rows;
    PartReader r(xml);
    int lastRow = 0;
    while (r.next()) {
      if (!r.isStart(QLatin1String("row"))) continue;
      bool ok = false;
      int number = r.attr(QLatin1String("r")).toInt(&ok);
      // A row without a usable number follows the one read before it: after row 7 it becomes 8.
      // After the last allowed row this passes the limit, which the next check catches.
      if (!ok || number < 1 || number > kMaxRow) number = lastRow + 1;
      if (number > kMaxRow) throw XlsxError("too many rows");
      lastRow = number;
      Row& row = rows[number];
      row.number = number;
      readRow(r, row, number);
    }
    std::vector<Row> out;
    out.reserve(rows.size());
    for (auto& [n, row] : rows) {
      // Row::at searches by halves and needs ascending columns. The sort must be stable: cells C,
      // A, C become A, C, C with the two C cells still in document order, so the pass below keeps
      // the later one.
      std::stable_sort(row.cells.begin(), row.cells.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      // A column given twice keeps its last cell.
      std::vector<std::pair<int, Cell>> unique;
      for (auto& c : row.cells) {
        if (!unique.empty() && unique.back().first == c.first) unique.back() = std::move(c);
        else unique.push_back(std::move(c));
      }
      row.cells = std::move(unique);
      out.push_back(std::move(row));
    }
    return out;
  }

private:
  void readRow(PartReader& r, Row& row, int number) {
    // When a row number is repeated, cells without a reference continue after the last cell read
    // for it.
    int lastColumn = row.cells.empty() ? -1 : row.cells.back().first;
    while (r.next()) {
      if (r.isEnd(QLatin1String("row"))) return;
      if (!r.isStart(QLatin1String("c"))) continue;
      int column = lastColumn + 1;
      // A reference counts only if it names the row being read: in row 5, "C5" gives column 2,
      // while "C4" is ignored and the cell takes the next free position.
      if (const auto ref = cellReference(r.attr(QLatin1String("r"))); ref && ref->second == number) column = ref->first;
      if (column >= kMaxColumn) throw XlsxError("too many columns");
      lastColumn = column;
      // The budget is charged before the cell is read, so cells that turn out empty count too.
      if (--budget_ < 0) throw XlsxError("too many cells");
      row.cells.emplace_back(column, readCell(r));
    }
  }

  Cell readCell(PartReader& r) {
    // The attributes must be taken before the first next(), which moves the cursor off <c>.
    const QString type = r.attr(QLatin1String("t"));
    bool ok = false;
    const int style = r.attr(QLatin1String("s")).toInt(&ok);
    // A missing, negative or out-of-range style index simply means the cell is not a date.
    const bool dateStyle = ok && style >= 0 && std::size_t(style) < dateStyles_.size() && dateStyles_[std::size_t(style)];
    QString value, formula, inline_;
    bool hasValue = false, hasFormula = false, hasInline = false;
    while (r.next()) {
      if (r.isEnd(QLatin1String("c"))) break;
      if (r.isStart(QLatin1String("v"))) {
        value = r.text();
        hasValue = true;
      } else if (r.isStart(QLatin1String("f"))) {
        formula = r.text();
        hasFormula = true;
      } else if (r.isStart(QLatin1String("is"))) {
        inline_ = stringItem(r, QLatin1String("is"));
        hasInline = true;
      }
    }
    Cell c;
    // A formula wins over its stored result, which is dropped. An <f> without text still gives a
    // Formula, with empty text.
    if (hasFormula) {
      c.kind = CellKind::Formula;
      c.text = formula;
      return c;
    }
    if (type == QLatin1String("inlineStr")) {
      c.kind = hasInline ? CellKind::Text : CellKind::Empty;
      c.text = inline_;
      return c;
    }
    if (!hasValue) return c;
    if (type == QLatin1String("s")) {
      // An index that does not parse or lies outside the list leaves a Text cell without a
      // looked-up string; it does not fail the read.
      const long long index = value.trimmed().toLongLong(&ok);
      c.kind = CellKind::Text;
      if (ok && index >= 0 && std::size_t(index) < strings_.size()) c.text = strings_[std::size_t(index)];
    } else if (type == QLatin1String("str")) {
      c.kind = CellKind::Text;
      c.text = value;
    } else if (type == QLatin1String("b")) {
      c.kind = CellKind::Bool;
      c.text = value.trimmed() == QLatin1String("1") || value.trimmed() == QLatin1String("true")
                   ? QStringLiteral("true")
                   : QStringLiteral("false");
    } else if (type == QLatin1String("e")) {
      c.kind = CellKind::Error;
      c.text = value.trimmed();
    } else if (type == QLatin1String("d")) {
      // Such a cell carries its date as text, so number is not set here; only dates read from a
      // serial fill it.
      c.kind = CellKind::Date;
      c.text = value.trimmed();
    } else {
      const NumberText n = readNumber(value);
      if (!n.ok) {
        c.kind = CellKind::Text;  // a number cell holding something else keeps its text
        c.text = value;
      } else if (dateStyle) {
        c.kind = CellKind::Date;
        c.number = n.value;
        c.text = serialText(n.value);
      } else {
        c.kind = CellKind::Number;
        c.number = n.value;
        c.integer = n.integer;
        c.whole = n.whole;
      }
    }
    return c;
  }

  const std::vector<QString>& strings_;
  const std::vector<bool>& dateStyles_;
  long long& budget_;
};

}  // namespace

// Relies on cells being sorted by column without duplicates, which SheetReader::read ensures
// before it hands rows out. The pointer goes into cells and lasts only while that vector is
// unchanged.
const Cell* Row::at(int column) const {
  const auto it = std::lower_bound(cells.begin(), cells.end(), column,
                                   [](const std::pair<int, Cell>& c, int col) { return c.first < col; });
  return it != cells.end() && it->first == column ? &it->second : nullptr;
}

// Gives a 0-based column and a 1-based row. For "AB12", A is 1, then 1 * 26 + 2 = 28, so the
// result is column 27, row 12. Forms with "$" are refused.
std::optional<std::pair<int, int>> cellReference(QStringView ref) {
  int i = 0, column = 0, row = 0;
  while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
    column = column * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
    // XFD comes to 16384 and passes; XFE comes to 16385 and is refused.
    if (column > kMaxColumn || ++i > 3) return std::nullopt;
  }
  if (i == 0 || i == ref.size()) return std::nullopt;
  for (; i < ref.size(); ++i) {
    if (!ref[i].isDigit() || ref[i].unicode() >= 128) return std::nullopt;
    row = row * 10 + (ref[i].unicode() - '0');
    // Checked after each digit, so a long run of digits stops before row can overflow.
    if (row > kMaxRow) return std::nullopt;
  }
  if (row < 1) return std::nullopt;
  return std::make_pair(column - 1, row);
}

Workbook readXlsx(const QByteArray& bytes, const ReadLimits& limits) {
  ZipPackage pkg;
  // Package failures are rethrown as XlsxError, so callers have one type to catch for them and for
  // bad XML.
  try {
    pkg = ZipPackage::read(bytes, limits.zip);
  } catch (const ZipError& e) {
    throw XlsxError(e.what());
  }
  // The usual path serves when the root relationships name no workbook. Types are matched by their
  // ending because their leading part differs between the transitional and strict forms of the
  // format.
  QString workbookPath = QStringLiteral("xl/workbook.xml");
  for (const Relationship& rel : readRels(pkg, QStringLiteral("_rels/.rels"), QString()))
    if (rel.type.endsWith(QLatin1String("/officeDocument"))) workbookPath = rel.target;
  const QByteArray* workbookXml = pkg.find(workbookPath);
  if (!workbookXml) throw XlsxError("no workbook part");
  const QString base = folderOf(workbookPath);
  const QHash<QString, Relationship> rels = readRels(pkg, relsOf(workbookPath), base);

  QString stylesPath, stringsPath;
  for (const Relationship& rel : rels) {
    if (rel.type.endsWith(QLatin1String("/styles"))) stylesPath = rel.target;
    if (rel.type.endsWith(QLatin1String("/sharedStrings"))) stringsPath = rel.target;
  }
  // Without a relationship the usual names beside the workbook are tried. If these are missing
  // too, the read goes on with no date styles or no shared strings.
  if (stylesPath.isEmpty()) stylesPath = resolvePath(base, QStringLiteral("styles.xml"));
  if (stringsPath.isEmpty()) stringsPath = resolvePath(base, QStringLiteral("sharedStrings.xml"));
  const std::vector<bool> dateStyles = readDateStyles(pkg.find(stylesPath));
  const std::vector<QString> strings = readSharedStrings(pkg.find(stringsPath), limits.maxCells);

  Workbook book;
  long long budget = limits.maxCells;
  PartReader r(*workbookXml);
  // Sheets come out in the order the workbook part lists them, not in the order of the package
  // entries.
  while (r.next()) {
    if (!r.isStart(QLatin1String("sheet"))) continue;
    Sheet sheet;
    sheet.name = r.attr(QLatin1String("name"));
    const auto rel = rels.find(r.attr(QLatin1String("id")));
    // One sheet that cannot be found fails the whole read, so a caller never gets a workbook with
    // a sheet silently left out.
    if (rel == rels.end()) throw XlsxError("a sheet without its part");
    const QByteArray* xml = pkg.find(rel->target);
    if (!xml) throw XlsxError("a sheet without its part");
    sheet.rows = SheetReader(strings, dateStyles, budget).read(*xml);
    book.sheets.push_back(std::move(sheet));
  }
  if (book.sheets.empty()) throw XlsxError("a workbook without sheets");
  return book;
}

}  // namespace dm::sheets
