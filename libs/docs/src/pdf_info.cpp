#include "dm/docs/pdf_document.h"

#include <QRegularExpression>
#include <QtDebug>

namespace dm::docs {

namespace {

// A PDF text string in UTF-16BE with its byte-order mark, written in hexadecimal: no character
// of a title can end the string early or need escaping.
QByteArray pdfString(const QString& s) {
  QByteArray out("<FEFF");
  for (const QChar c : s) out += QByteArray::number(c.unicode() | 0x10000, 16).mid(1).toUpper();
  return out + '>';
}

// "startxref\n<offset>" at the end of the file.
qsizetype lastXref(const QByteArray& pdf) {
  const qsizetype at = pdf.lastIndexOf("startxref");
  if (at < 0) return -1;
  bool ok = false;
  const qsizetype offset = pdf.mid(at + 9, 24).trimmed().split('\n').value(0).trimmed().toLongLong(&ok);
  return ok ? offset : -1;
}

}  // namespace

// Our writer puts one cross-reference table with one section from object 0, and a trailer that
// names the Info object; the Info object is rewritten in place and every later offset moved.
QByteArray withInfo(const QByteArray& pdf, const QString& title, const std::optional<QString>& author,
                    const QString& creator, const QString& producer) {
  const auto unchanged = [&](const char* why) {
    qWarning("pdf: the document information was left as written: %s", why);
    return pdf;
  };
  const qsizetype xref = lastXref(pdf);
  if (xref <= 0 || !pdf.mid(xref, 4).startsWith("xref")) return unchanged("no cross-reference table");
  const qsizetype trailer = pdf.indexOf("trailer", xref);
  if (trailer < 0) return unchanged("no trailer");
  static const QRegularExpression infoRef(QStringLiteral(R"(/Info\s+(\d+)\s+0\s+R)"));
  const auto ref = infoRef.match(QString::fromLatin1(pdf.mid(trailer, 512)));
  if (!ref.hasMatch()) return unchanged("no Info object");
  const int infoObject = ref.captured(1).toInt();

  // "xref\n0 N\n" then N entries of 20 bytes.
  const qsizetype head = pdf.indexOf('\n', xref) + 1;
  const qsizetype headEnd = pdf.indexOf('\n', head);
  const QList<QByteArray> section = pdf.mid(head, headEnd - head).trimmed().split(' ');
  if (section.size() != 2 || section[0] != "0") return unchanged("an unexpected cross-reference section");
  const int entries = section[1].toInt();
  const qsizetype first = headEnd + 1;
  if (infoObject <= 0 || infoObject >= entries || first + qsizetype(entries) * 20 > trailer)
    return unchanged("an unexpected cross-reference table");
  const auto offsetOf = [&](int object) { return pdf.mid(first + qsizetype(object) * 20, 10).toLongLong(); };

  const qsizetype start = offsetOf(infoObject);
  const QByteArray opening = QByteArray::number(infoObject) + " 0 obj";
  if (!pdf.mid(start, opening.size()).startsWith(opening)) return unchanged("the Info object is not where it is listed");
  const qsizetype endobj = pdf.indexOf("endobj", start);
  if (endobj < 0 || endobj > xref) return unchanged("the Info object does not end");
  const qsizetype end = endobj + 6;

  static const QRegularExpression created(QStringLiteral(R"(/CreationDate\s*(\([^)]*\)))"));
  const auto date = created.match(QString::fromLatin1(pdf.mid(start, end - start)));
  QByteArray info = opening + "\n<<\n/Title " + pdfString(title) + "\n";
  if (author) info += "/Author " + pdfString(*author) + "\n";
  info += "/Creator " + pdfString(creator) + "\n/Producer " + pdfString(producer) + "\n";
  if (date.hasMatch()) info += "/CreationDate " + date.captured(1).toLatin1() + "\n";
  info += ">>\nendobj";
  const qsizetype delta = info.size() - (end - start);

  QByteArray out = pdf.left(start) + info + pdf.mid(end, first - end);
  for (int object = 0; object < entries; ++object) {
    QByteArray entry = pdf.mid(first + qsizetype(object) * 20, 20);
    const qsizetype offset = entry.left(10).toLongLong();
    if (entry.at(17) == 'n' && offset > start)
      entry.replace(0, 10, QByteArray::number(offset + delta).rightJustified(10, '0'));
    out += entry;
  }
  const qsizetype tail = first + qsizetype(entries) * 20;
  QByteArray rest = pdf.mid(tail);
  const qsizetype sx = rest.lastIndexOf("startxref");
  rest = rest.left(sx) + "startxref\n" + QByteArray::number(xref + delta) + "\n%%EOF\n";
  return out + rest;
}

}  // namespace dm::docs
