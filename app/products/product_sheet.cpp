/*
 * Turns the bytes of a product workbook into checked rows, and builds the template workbook.
 * Reading repairs the ZIP package first, parses it, and looks for the first row near the top of a
 * sheet that names a price and a name or model; that row fixes the column map by which the rows
 * below it are read. A row's problems are collected on the row and do not stop the read, while a
 * failure of the whole workbook sets a single error. Header cells and the known header texts must
 * go through the same normalisation, or no column would match.
 */
#include "products/product_sheet.h"

#include "core/format.h"
#include "products/product_form.h"
#include "dm/sheets/xlsx_reader.h"
#include "dm/sheets/xlsx_writer.h"
#include "dm/sheets/zip_package.h"

#include <QRegularExpression>
#include <QSet>

#include <array>
#include <cmath>

namespace dm {
namespace {

using sheets::Cell;
using sheets::CellKind;

// These serve as option names in the rows, and size and colour also as template headers. The same
// texts must stay among the headers in fields(), or a filled template would lose those columns.
const QString kSize = QStringLiteral("المقاس");
const QString kLength = QStringLiteral("الطول");
const QString kColour = QStringLiteral("اللون");

// `key` is the internal name under which ColumnMap holds the column and readRows asks for it;
// `headers` are the UTF-8 texts accepted for it.
struct Field {
  const char* key;
  std::vector<const char*> headers;
};

// Tried in this order: a column goes to the first field that names it.
const std::vector<Field>& fields() {
  // norm() does not unify spelling variants of letters, so each accepted spelling needs its own
  // entry, as with الكمية and الكميه.
  static const std::vector<Field> all = {
      {"name", {"اسم الصنف", "الاسم", "اسم المنتج", "الصنف", "المنتج", "name", "product", "product name", "item"}},
      {"name_en", {"الاسم بالإنجليزي", "الاسم بالانجليزي", "الاسم الإنجليزي", "الاسم الانجليزي", "name en", "name_en",
                   "english name"}},
      {"barcode", {"الباركود", "باركود", "الكود", "رمز الصنف", "barcode", "sku", "code"}},
      {"price", {"السعر", "السعر شامل الضريبة", "سعر البيع", "السعر شامل الضريبه", "price", "sale price"}},
      {"category", {"التصنيف", "الفئة", "القسم", "category"}},
      {"quantity", {"الكمية", "المخزون", "الكميه", "quantity", "qty", "stock"}},
      {"model", {"الموديل", "موديل", "الطراز", "model", "style"}},
      {"size", {"المقاس", "مقاس", "size"}},
      {"length", {"الطول", "طول", "length"}},
      {"colour", {"اللون", "لون", "color", "colour"}},
  };
  return all;
}

// The header texts of each field, normalised once.
const std::vector<QSet<QString>>& normalisedHeaders() {
  // Entry i belongs to fields()[i]; columnMap uses one index for both lists.
  static const std::vector<QSet<QString>> all = [] {
    std::vector<QSet<QString>> out;
    for (const Field& f : fields()) {
      QSet<QString> set;
      for (const char* h : f.headers) set.insert(detail::norm(QString::fromUtf8(h)));
      out.push_back(set);
    }
    return out;
  }();
  return all;
}

using ColumnMap = QHash<QString, int>;  // field key -> 0-based column

// A line break inside a cell also becomes one space, so a name typed on two lines reads as one.
QString collapse(const QString& text) {
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  return QString(text).replace(blanks, QStringLiteral(" ")).trimmed();
}

// A cell's text: numbers as digits (a whole number without decimals, so that a barcode typed
// as a number reads right), formulas as nothing (they are not evaluated), the rest as written.
QString cellText(const Cell* cell) {
  if (!cell) return {};
  switch (cell->kind) {
    case CellKind::Empty:
    case CellKind::Formula:
      return {};
    case CellKind::Number:
      // Taken straight from the integer value, without a detour through double.
      if (cell->integer) return QString::number(cell->whole);
      // Below 1e15 a double holds whole numbers exactly and the cast cannot overflow. The general
      // format further down could write 6281000000011 with an exponent, which is no barcode.
      if (std::abs(cell->number) < 1e15 && cell->number == std::trunc(cell->number))
        return QString::number(static_cast<long long>(cell->number));
      return QString::number(cell->number, 'g', QLocale::FloatingPointShortest);
    default:
      return cell->text.trimmed();
  }
}

// A cell's number: none for an empty cell, a value, or invalid (a formula, text that is no number).
struct CellNumber {
  // Empty cells come back as empty and valid, numbers as valid only, and unreadable content with
  // both flags false. Callers test `empty` first, because a blank price is an error and a blank
  // quantity is not.
  bool empty = false, valid = false;
  double value = 0;
};

// Text is cleaned step by step: "١٬٢٥٠٫٥ ر.س" becomes "1250.5 ر.س", then "1250.5", then the value
// 1250.5. A formula is invalid here, not empty, although cellText gives no text for it.
CellNumber cellNumber(const Cell* cell) {
  if (!cell || cell->kind == CellKind::Empty) return {true, true, 0};
  if (cell->kind == CellKind::Number) return {false, true, cell->number};
  if (cell->kind == CellKind::Formula) return {};
  static const QRegularExpression currency(QStringLiteral("(ر\\.?\\s*س|sar|ريال)"),
                                           QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression decimal(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
  QString text = detail::westernDigits(cell->text);
  text.remove(currency);
  text = text.trimmed();
  // A cell holding just a currency mark counts as empty.
  if (text.isEmpty()) return {true, true, 0};
  if (!decimal.match(text).hasMatch()) return {};
  bool ok = false;
  const double v = text.toDouble(&ok);
  if (!ok || !std::isfinite(v)) return {};
  return {false, true, v};
}

// Maps each recognised header cell to its field. Unknown headers are ignored, so a title row
// simply gives a map without the needed fields.
ColumnMap columnMap(const sheets::Row& row) {
  ColumnMap map;
  QSet<int> taken;
  const auto& headers = normalisedHeaders();
  for (const auto& [column, cell] : row.cells) {
    const QString text = detail::norm(cellText(&cell));
    if (text.isEmpty()) continue;
    for (std::size_t f = 0; f < headers.size(); ++f) {
      const QString key = QString::fromLatin1(fields()[f].key);
      // The first column met for a field keeps it; a second column with a header of the same field
      // does not replace it.
      if (map.contains(key) || !headers[f].contains(text)) continue;
      map.insert(key, column);
      break;
    }
  }
  return map;
}

// `map` must come from the row numbered headerNumber in this same sheet. That row and everything
// above it are skipped.
ImportSheet readRows(const sheets::Sheet& sheet, int headerNumber, const ColumnMap& map) {
  static const QRegularExpression barcodeRule(QStringLiteral("^[0-9A-Za-z-]{3,32}$"));
  // A column the sheet lacks reads like an empty cell, here and in cellOf, so optional fields need
  // no check of their own.
  const auto textOf = [&map](const sheets::Row& row, const char* key) -> QString {
    const auto it = map.find(QString::fromLatin1(key));
    return it == map.end() ? QString() : cellText(row.at(*it));
  };
  const auto cellOf = [&map](const sheets::Row& row, const char* key) -> const Cell* {
    const auto it = map.find(QString::fromLatin1(key));
    return it == map.end() ? nullptr : row.at(*it);
  };

  ImportSheet out;
  // Barcodes met so far, compared with case. The first row with a barcode keeps it and later ones
  // get the duplicate error, even when the first row fails for another reason.
  QSet<QString> barcodes;
  for (const sheets::Row& row : sheet.rows) {
    if (row.number <= headerNumber) continue;
    bool blank = true;
    // Looks at all cells, mapped or not: a lone remark in an unknown column makes the row count,
    // while a row of nothing but formulas is skipped as blank.
    for (const auto& [column, cell] : row.cells) blank &= cellText(&cell).isEmpty();
    if (blank) continue;

    ImportRow r;
    r.rowNumber = row.number;
    r.name = collapse(textOf(row, "name"));
    const QString model = collapse(textOf(row, "model"));
    // This order fixes the order of the values in a variant's name. Values and names are appended
    // together, so optionNames[i] always labels options[i].
    const std::array<std::pair<const char*, QString>, 3> optionFields{
        {{"size", kSize}, {"length", kLength}, {"colour", kColour}}};
    for (const auto& [key, arabicName] : optionFields) {
      if (!map.contains(QString::fromLatin1(key))) continue;
      const QString value = collapse(detail::westernDigits(textOf(row, key)));
      if (value.isEmpty()) continue;
      if (value.size() > 30) r.errors << QStringLiteral("imp_err_option");
      r.options << value;
      r.optionNames << arabicName;
    }
    // A row is a variant only with a model and at least one option value; its name is then built
    // from these and replaces whatever the name column holds.
    if (!model.isEmpty() && !r.options.isEmpty()) {
      if (model.size() > 100) r.errors << QStringLiteral("imp_err_name_long");
      r.model = model;
      r.name = model + QStringLiteral(" · ") + r.options.join(QStringLiteral(" · "));
    } else {
      // A model without option values stands in for a missing name, and the row stays a plain
      // product because r.model is not set.
      if (r.name.isEmpty()) r.name = model;
      if (r.name.isEmpty()) r.errors << QStringLiteral("imp_err_name");
      else if (r.name.size() > kMaxProductNameLength) r.errors << QStringLiteral("imp_err_name_long");
    }
    // The bounds of the product editor's fields hold for an imported row as well.
    const QString nameEn = textOf(row, "name_en");
    if (nameEn.size() > kMaxProductNameLength) r.errors << QStringLiteral("imp_err_name_long");
    if (!nameEn.isEmpty()) r.nameEn = nameEn;

    QString barcode = detail::westernDigits(textOf(row, "barcode"));
    // Blanks inside are dropped too, so "6281 0000 00011" is read as 6281000000011.
    barcode.erase(std::remove_if(barcode.begin(), barcode.end(), [](QChar c) { return c.isSpace(); }), barcode.end());
    if (!barcode.isEmpty()) {
      if (!barcodeRule.match(barcode).hasMatch()) r.errors << QStringLiteral("imp_err_barcode");
      else if (barcodes.contains(barcode)) r.errors << QStringLiteral("imp_err_barcode_dup");
      // Stored even when invalid, so that the row can still show what was read.
      barcodes.insert(barcode);
      r.barcode = barcode;
    }

    const CellNumber price = cellNumber(cellOf(row, "price"));
    // A price is required, and 0 is allowed. The bound is tested before rounding, so 9,999,999.994
    // is refused rather than rounded down into range.
    if (!price.empty && price.valid && price.value >= 0 && price.value <= kMaxProductPrice) r.price = round2(price.value);
    else r.errors << QStringLiteral("imp_err_price");

    const QString category = textOf(row, "category");
    if (category.size() > 60) r.errors << QStringLiteral("imp_err_category");
    if (!category.isEmpty()) r.category = category;

    const CellNumber quantity = cellNumber(cellOf(row, "quantity"));
    // An empty cell leaves the quantity unset, which differs from a typed 0.
    if (!quantity.empty) {
      if (quantity.valid && quantity.value >= 0 && quantity.value <= kMaxProductQuantity) r.quantity = quantity.value;
      else r.errors << QStringLiteral("imp_err_quantity");
    }
    out.rows.push_back(std::move(r));
  }
  if (out.rows.empty()) {
    out.error = QStringLiteral("import_no_rows");
    return out;
  }
  // True when the column exists, even if its cells are all empty.
  out.hasQuantity = map.contains(QStringLiteral("quantity"));
  return out;
}

}  // namespace

// The model decides whether options are sent: values found in a row without a model stay out of
// the JSON.
Json ImportRow::toJson() const {
  Json j = Json::object();
  j["name"] = name.toStdString();
  if (model) {
    j["model"] = model->toStdString();
    Json names = Json::array(), values = Json::array();
    for (const QString& n : optionNames) names.push_back(n.toStdString());
    for (const QString& v : options) values.push_back(v.toStdString());
    j["option_names"] = names;
    j["options"] = values;
  }
  if (nameEn) j["name_en"] = nameEn->toStdString();
  if (barcode) j["barcode"] = barcode->toStdString();
  if (price) j["price"] = *price;
  if (category) j["category"] = category->toStdString();
  if (quantity) j["quantity"] = *quantity;
  return j;
}

// Returns copies in sheet order; together with invalid() it covers each row exactly once.
std::vector<ImportRow> ImportSheet::valid() const {
  std::vector<ImportRow> out;
  for (const ImportRow& r : rows)
    if (r.ok()) out.push_back(r);
  return out;
}

std::vector<ImportRow> ImportSheet::invalid() const {
  std::vector<ImportRow> out;
  for (const ImportRow& r : rows)
    if (!r.ok()) out.push_back(r);
  return out;
}

// The first header row found settles the result. If nothing stands below it, the answer is
// "import_no_rows" and later sheets are not tried.
ImportSheet readProductSheet(const QByteArray& bytes) {
  sheets::Workbook book;
  try {
    book = sheets::readXlsx(detail::normalizeXlsx(bytes));
  } catch (const std::exception&) {
    ImportSheet failed;
    failed.error = QStringLiteral("import_not_xlsx");
    return failed;
  }
  for (const sheets::Sheet& sheet : book.sheets) {
    for (const sheets::Row& row : sheet.rows) {
      // Compares the sheet's own row number, not a count of the rows stored. The break relies on
      // rows coming in ascending order.
      if (row.number > 15) break;
      const ColumnMap map = columnMap(row);
      if ((map.contains(QStringLiteral("name")) || map.contains(QStringLiteral("model"))) &&
          map.contains(QStringLiteral("price")))
        return readRows(sheet, row.number, map);
    }
  }
  ImportSheet none;
  none.error = QStringLiteral("import_no_header");
  return none;
}

// Each header written here must normalise to a text in fields(), so that the filled template can
// be read back.
QByteArray buildProductTemplate() {
  sheets::XlsxWriter book;
  auto& items = book.addSheet(QStringLiteral("الأصناف"));
  auto& help = book.addSheet(QStringLiteral("تعليمات"));
  items.setRightToLeft();
  help.setRightToLeft();

  sheets::CellFormat header;
  header.bold = true;
  header.fill = 0xE8EFFF;
  const QStringList headers{QStringLiteral("اسم الصنف"), QStringLiteral("الاسم بالإنجليزي"), QStringLiteral("الباركود"),
                            QStringLiteral("السعر شامل الضريبة"), QStringLiteral("التصنيف"), QStringLiteral("الكمية"),
                            QStringLiteral("الموديل"), kSize, kColour};
  for (int c = 0; c < headers.size(); ++c) items.writeText(0, c, headers[c], header);

  items.writeText(1, 0, QStringLiteral("عباية سوداء كلاسيك"));
  items.writeText(1, 1, QStringLiteral("Classic Black Abaya"));
  items.writeText(1, 2, QStringLiteral("6281000000011"));  // text, so no program turns it into 6.28E+12
  items.writeNumber(1, 3, 250.0);
  items.writeText(1, 4, QStringLiteral("عبايات"));
  items.writeNumber(1, 5, 20);

  items.writeText(2, 0, QStringLiteral("طرحة شيفون"));
  items.writeNumber(2, 3, 45.0);
  items.writeText(2, 4, QStringLiteral("طرح"));
  items.writeNumber(2, 5, 50);

  // The variant sample leaves the name column empty; read back, its name becomes "عباية نيدا · 54
  // · أسود".
  items.writeNumber(3, 3, 280.0);
  items.writeText(3, 4, QStringLiteral("عبايات"));
  items.writeNumber(3, 5, 4);
  items.writeText(3, 6, QStringLiteral("عباية نيدا"));
  items.writeText(3, 7, QStringLiteral("54"));
  items.writeText(3, 8, QStringLiteral("أسود"));

  // One width per header: a new column needs a width here and a higher loop bound.
  const double widths[] = {32, 26, 20, 20, 18, 12, 22, 12, 14};
  for (int c = 0; c < 9; ++c) items.setColumnWidth(c, widths[c]);

  help.setColumnWidth(0, 110);
  const QStringList lines{
      QStringLiteral("كيف تعبئ هذا الملف"),
      QStringLiteral("اكتب كل صنف في سطر في ورقة «الأصناف»، واحذف أسطر المثال الثلاثة قبل الاستيراد."),
      QStringLiteral("اسم الصنف والسعر مطلوبان. السعر شامل ضريبة القيمة المضافة."),
      QStringLiteral("الباركود اختياري: حروف إنجليزية وأرقام وشرطة، من 3 إلى 32 خانة."),
      QStringLiteral("التصنيف اختياري: إن لم يكن موجودًا في البرنامج يُنشأ تلقائيًا."),
      QStringLiteral("للمقاسات والألوان: اكتب اسم الموديل في عمود «الموديل»، والمقاس أو الطول أو اللون في أعمدتها، وكل "
                     "تركيبة في سطر. يُنشأ الموديل تلقائيًا، واسم الصنف يُترك فارغًا."),
      QStringLiteral("الكمية اختيارية: تُوضع في الفرع الذي تختاره عند الاستيراد، وتحل محل الكمية الحالية."),
      QStringLiteral("إذا استوردت الملف مرة أخرى يُحدَّث الصنف نفسه بدل تكراره: بالباركود، أو بالاسم إن لم يكن له باركود."),
      QStringLiteral("يمكنك نسخ أصنافك من برنامج آخر ولصقها هنا، والأعمدة بأي ترتيب ما دامت عناوينها كما هي."),
  };
  sheets::CellFormat bold;
  bold.bold = true;
  // Each help row has a single cell, while a header row needs two fields, so the reader cannot
  // mistake this sheet for the items.
  for (int i = 0; i < lines.size(); ++i) help.writeText(i, 0, lines[i], i == 0 ? bold : sheets::CellFormat{});
  items.activate();
  return book.finish();
}

namespace detail {

// Brackets turn into blanks instead of vanishing, so "Name(EN)" gives "name en" and matches the
// English name, not "nameen".
QString norm(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if ((u >= 0x064B && u <= 0x0652) || u == 0x0640) continue;
    if (u == '(' || u == ')' || u == '[' || u == ']' || u == ':' || u == '*') out += QLatin1Char(' ');
    else out += c;
  }
  return collapse(out).toLower();
}

// Digits map by their offset: U+0665 is 5 past U+0660 and gives "5". A comma counts as a thousands
// separator, so "1,250" gives "1250".
QString westernDigits(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u >= 0x0660 && u <= 0x0669) out += QChar(u'0' + (u - 0x0660));
    else if (u >= 0x06F0 && u <= 0x06F9) out += QChar(u'0' + (u - 0x06F0));
    else if (u == 0x066B) out += QLatin1Char('.');
    else if (u == 0x066C || u == ',') continue;
    else out += c;
  }
  return out;
}

// Never fails by itself: bytes that cannot be unpacked or repacked are returned as they came, and
// the XLSX reader decides about them.
QByteArray normalizeXlsx(const QByteArray& bytes) {
  sheets::ZipPackage pkg;
  try {
    pkg = sheets::ZipPackage::read(bytes);
  } catch (const std::exception&) {
    return bytes;
  }
  // Targets in this part are resolved against xl/, so "/xl/worksheets/sheet1.xml" can become
  // "worksheets/sheet1.xml".
  static const QRegularExpression absoluteTarget(QStringLiteral("Target=\"/xl/"));
  // The two groups keep the attributes around t, so <c r="B2" s="3" t="inlineStr"/> becomes <c
  // r="B2" s="3"/>. A cell with content does not match.
  static const QRegularExpression emptyInline(QStringLiteral(
      "<c((?:\\s+[^\\s=>/]+\\s*=\\s*\"[^\"]*\")*?)\\s+t=\"inlineStr\"((?:\\s+[^\\s=>/]+\\s*=\\s*\"[^\"]*\")*)\\s*(?:/>|>\\s*</c>)"));
  bool changed = false;
  for (sheets::ZipEntry& e : pkg.entries) {
    const bool rels = e.name == QLatin1String("xl/_rels/workbook.xml.rels");
    const bool sheet = e.name.startsWith(QLatin1String("xl/worksheets/")) && e.name.endsWith(QLatin1String(".xml"));
    if (!rels && !sheet) continue;
    const QString before = QString::fromUtf8(e.data);
    QString after = before;
    if (rels) after.replace(absoluteTarget, QStringLiteral("Target=\""));
    if (sheet) after.replace(emptyInline, QStringLiteral("<c\\1\\2/>"));
    // Entries without a repair keep their original bytes, and without any repair the package is
    // not rewritten.
    if (after == before) continue;
    e.data = after.toUtf8();
    changed = true;
  }
  if (!changed) return bytes;
  try {
    return sheets::ZipPackage::write(pkg.entries);
  } catch (const std::exception&) {
    return bytes;
  }
}

}  // namespace detail
}  // namespace dm
