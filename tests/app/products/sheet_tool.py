#!/usr/bin/python3
"""Workbooks for the product spreadsheet tests, made with openpyxl at test time, and a check of
the template by openpyxl's own reading of it.

  sheet_tool.py make OUTDIR            one workbook per case (see CASES below)
  sheet_tool.py repack IN OUT          the same workbook as some tools write it: absolute part
                                       paths in the workbook's relationships and empty
                                       inline-string cells (a zipfile repack)
  sheet_tool.py check_template FILE    exit 0 and "ok", or exit 1 with what is wrong
"""
import re
import sys
import zipfile

import openpyxl
from openpyxl.styles import Font


def book():
    wb = openpyxl.Workbook()
    return wb, wb.active


def header_row10(path):
    wb, ws = book()
    ws["A1"] = "قائمة الأسعار"
    ws["A2"] = "محل النخلة"
    ws.cell(row=10, column=1, value="اسم الصنف")
    ws.cell(row=10, column=2, value="السعر")
    ws.cell(row=11, column=1, value="قلم")
    ws.cell(row=11, column=2, value=2)
    wb.save(path)


def header_row16(path):
    wb, ws = book()
    ws.cell(row=16, column=1, value="اسم الصنف")
    ws.cell(row=16, column=2, value="السعر")
    ws.cell(row=17, column=1, value="قلم")
    ws.cell(row=17, column=2, value=2)
    wb.save(path)


def instructions_first(path):
    wb, ws = book()
    ws.title = "تعليمات"
    ws["A1"] = "اكتب الأصناف في الورقة الثانية"
    items = wb.create_sheet("الأصناف")
    items.append(["الاسم", "السعر شامل الضريبة"])
    items.append(["دفتر", 7.5])
    wb.save(path)


def headers(path):
    # English in any case, Arabic with diacritics and tatweel, a second price column, columns in
    # any order, a "price (SAR)" column that names nothing.
    wb, ws = book()
    ws.append(["Barcode", "PRICE", "Product Name", "الـسِّعر", "Price (SAR)", "QTY", "Category"])
    ws.append(["abc-123", 12, "Pen", 99, 77, 3, "Office"])
    wb.save(path)


def rows(path):
    # Row by row: every reading rule of a data row (the test names them by row number).
    wb, ws = book()
    ws.append(["اسم الصنف", "الباركود", "السعر", "الكمية", "الموديل", "المقاس", "الطول", "اللون", "التصنيف",
               "الاسم بالإنجليزي"])
    ws.append(["سعر عربي", None, "١٢٫٥٠ ر.س"])                         # 2
    ws.append(["سعر بفاصلة", None, "1,250"])                           # 3
    ws.append(["سعر سالب", None, -5])                                   # 4
    ws.append(["سعر نصي", None, "abc"])                                 # 5
    ws.append(["بدون سعر", None, None])                                 # 6
    ws.append(["سعر معادلة", None, "=1+1"])                             # 7
    ws.append(["=CONCAT(\"a\",\"b\")", None, 5])                       # 8 a name by formula
    ws.append(["باركود رقمي", 6281000000011, 5])                       # 9
    ws.append(["باركود قصير", "ab", 5])                                 # 10
    ws.append(["مكرر أول", "DUP-1", 5])                                 # 11
    ws.append(["مكرر ثان", "DUP-1", 5])                                 # 12
    ws.append([None, None, 5, None, "موديل بلا قيم"])                   # 13
    ws.append(["اسم يغلب", None, 5, None, "موديل آخر"])                 # 14
    ws.append([None, None, 5, 2.5, "عباية", 54, None, "أسود"])           # 15
    ws.append([None, None, 5, None, "م" * 101, "٥٦"])                  # 16
    ws.append(["ن" * 121, None, 5])                                     # 17
    ws.append(["ن" * 120, None, 5])                                     # 18
    ws.append([None])                                                   # 19 empty
    ws.append([])                                                       # 20 empty
    ws.append(["بعد الفراغ", " ٦٢٨ ١١٠٠ ", 3.005, "", None, None, None, None, "ت" * 61, "After"])  # 21
    ws.append(["كمية نصية", None, 1, "كثير"])                            # 22
    ws.append(["قيمة طويلة", None, 1, None, "موديل", "س" * 31])         # 23
    wb.save(path)


CASES = {
    "header_row10.xlsx": header_row10,
    "header_row16.xlsx": header_row16,
    "instructions_first.xlsx": instructions_first,
    "headers.xlsx": headers,
    "rows.xlsx": rows,
}


def repack(src, dst):
    with zipfile.ZipFile(src) as zin, zipfile.ZipFile(dst, "w", zipfile.ZIP_DEFLATED) as zout:
        for item in zin.infolist():
            data = zin.read(item.filename)
            if item.filename == "xl/_rels/workbook.xml.rels":
                data = re.sub(rb'Target="(?!/)', b'Target="/xl/', data)
            elif item.filename.startswith("xl/worksheets/") and item.filename.endswith(".xml"):
                # An empty inline-string cell after the first cell of every row, both forms.
                data = re.sub(rb"(<row[^>]*>)", rb'\1<c r="Z1" t="inlineStr"/>', data, count=1)
                data = data.replace(b"</sheetData>", b'<row r="999"><c r="A999" t="inlineStr">  </c></row></sheetData>')
            zout.writestr(item, data)


def check_template(path):
    wb = openpyxl.load_workbook(path)
    problems = []
    if wb.sheetnames != ["الأصناف", "تعليمات"]:
        problems.append("sheets %r" % wb.sheetnames)
    items, help_ = wb["الأصناف"], wb["تعليمات"]
    if wb.active.title != "الأصناف":
        problems.append("opens on %s" % wb.active.title)
    for ws in (items, help_):
        if not ws.sheet_view.rightToLeft:
            problems.append("%s is not right to left" % ws.title)
    want = ["اسم الصنف", "الاسم بالإنجليزي", "الباركود", "السعر شامل الضريبة", "التصنيف", "الكمية", "الموديل",
            "المقاس", "اللون"]
    got = [items.cell(row=1, column=c).value for c in range(1, 10)]
    if got != want:
        problems.append("headers %r" % got)
    for c in range(1, 10):
        cell = items.cell(row=1, column=c)
        if not cell.font.b:
            problems.append("header %d not bold" % c)
        if cell.fill.fill_type != "solid" or cell.fill.fgColor.rgb != "FFE8EFFF":
            problems.append("header %d fill %s %s" % (c, cell.fill.fill_type, cell.fill.fgColor.rgb))
    barcode = items["C2"]
    if barcode.data_type != "s" or barcode.value != "6281000000011":
        problems.append("barcode %r %s" % (barcode.value, barcode.data_type))
    if items["D2"].value != 250 or items["F2"].value != 20 or items["H4"].value != "54":
        problems.append("samples %r %r %r" % (items["D2"].value, items["F2"].value, items["H4"].value))
    widths = [32, 26, 20, 20, 18, 12, 22, 12, 14]
    for i, w in enumerate(widths):
        letter = chr(ord("A") + i)
        got = items.column_dimensions[letter].width
        if got is None or abs(got - w) > 1:
            problems.append("width %s %r" % (letter, got))
    if abs((help_.column_dimensions["A"].width or 0) - 110) > 1:
        problems.append("instructions width %r" % help_.column_dimensions["A"].width)
    lines = [help_.cell(row=r, column=1).value for r in range(1, 10)]
    if any(not line for line in lines) or not help_["A1"].font.b or help_["A2"].font.b:
        problems.append("instructions %r" % lines[:2])
    # The instructions name as many example rows to delete as the sheet holds.
    examples = sum(1 for r in range(2, items.max_row + 1) if any(c.value is not None for c in items[r]))
    if examples != 3 or "أسطر المثال الثلاثة" not in (lines[1] or ""):
        problems.append("%d example rows, instructions say %r" % (examples, lines[1]))
    if problems:
        print("\n".join(problems))
        return 1
    print("ok")
    return 0


def main():
    cmd = sys.argv[1]
    if cmd == "make":
        for name, make in CASES.items():
            make(sys.argv[2] + "/" + name)
        return 0
    if cmd == "repack":
        repack(sys.argv[2], sys.argv[3])
        return 0
    if cmd == "check_template":
        return check_template(sys.argv[2])
    return 2


if __name__ == "__main__":
    sys.exit(main())
