/*
 * Splits a PDF with one classic cross-reference table into leading bytes, object bodies and
 * trailer, and joins them again. read() refuses, with a warning, a file whose layout it does not
 * recognise. Bodies may then be replaced by ones of another length, because write() lists fresh
 * offsets while object numbers stay the same, so references still hold.
 */
#include "pdf_objects.h"

#include <QRegularExpression>
#include <QtDebug>

#include <algorithm>

namespace dm::docs {

namespace {

std::optional<PdfObjects> refused(const char* why) {
  qWarning("pdf: the file was left as written: %s", why);
  return std::nullopt;
}

}  // namespace

std::optional<PdfObjects> PdfObjects::read(const QByteArray& pdf) {
  const qsizetype sx = pdf.lastIndexOf("startxref");
  if (sx < 0) return refused("no startxref");
  bool ok = false;
  const qsizetype xref = pdf.mid(sx + 9, 24).trimmed().split('\n').value(0).trimmed().toLongLong(&ok);
  if (!ok || xref <= 0 || !pdf.mid(xref, 4).startsWith("xref")) return refused("no cross-reference table");
  const qsizetype trailer = pdf.indexOf("trailer", xref);
  if (trailer < 0) return refused("no trailer");

  // "xref\n0 N\n" then N entries of 20 bytes.
  const qsizetype head = pdf.indexOf('\n', xref) + 1;
  const qsizetype headEnd = pdf.indexOf('\n', head);
  const QList<QByteArray> section = pdf.mid(head, headEnd - head).trimmed().split(' ');
  if (section.size() != 2 || section[0] != "0") return refused("an unexpected cross-reference section");
  PdfObjects out;
  out.entries_ = section[1].toInt();
  const qsizetype first = headEnd + 1;
  // Also ensures that the 20-byte entries read below lie before the trailer, so at(17) is in
  // range.
  if (out.entries_ <= 0 || first + qsizetype(out.entries_) * 20 > trailer) return refused("an unexpected cross-reference table");

  std::vector<std::pair<qsizetype, int>> starts;
  for (int object = 1; object < out.entries_; ++object) {
    const QByteArray entry = pdf.mid(first + qsizetype(object) * 20, 20);
    // Bytes 0 to 9 hold the offset and byte 17 the kind: n means in use, and other entries are
    // skipped.
    if (entry.at(17) == 'n') starts.push_back({entry.left(10).toLongLong(), object});
  }
  // Sorted by offset, so an object's extent runs to the start of the next, and the last one's to
  // the table.
  std::sort(starts.begin(), starts.end());
  if (starts.empty() || starts.back().first >= xref) return refused("an object past the cross-reference table");
  out.head_ = pdf.left(starts.front().first);
  for (size_t i = 0; i < starts.size(); ++i) {
    const auto [start, object] = starts[i];
    const qsizetype end = i + 1 < starts.size() ? starts[i + 1].first : xref;
    const QByteArray opening = QByteArray::number(object) + " 0 obj";
    if (!pdf.mid(start, opening.size()).startsWith(opening)) return refused("an object is not where it is listed");
    const qsizetype bodyStart = pdf.indexOf('\n', start) + 1;
    // Searched backwards from the end, so the word endobj inside stream data does not cut the body
    // short.
    const qsizetype endobj = pdf.lastIndexOf("endobj", end - 1);
    if (bodyStart <= 0 || endobj < bodyStart) return refused("an object does not end where the next begins");
    // The line break before endobj stays in the body, which is why write() adds none there.
    out.objects_[object] = pdf.mid(bodyStart, endobj - bodyStart);
    out.order_.push_back(object);
  }
  out.trailer_ = pdf.mid(trailer, sx - trailer);
  return out;
}

std::vector<int> PdfObjects::numbers() const { return order_; }

QByteArray PdfObjects::body(int object) const {
  const auto it = objects_.find(object);
  return it == objects_.end() ? QByteArray() : it->second;
}

void PdfObjects::setBody(int object, const QByteArray& body) {
  // Unknown numbers are ignored, so objects_ and order_ keep the same numbers and at() in write()
  // finds each one.
  if (objects_.count(object)) objects_[object] = body;
}

int PdfObjects::reference(const QByteArray& dictionary, const char* key) {
  // The white space required after the key keeps FontFile from matching FontFile2. Only references
  // of generation 0 are recognised; without one the result is -1.
  const QRegularExpression re(QStringLiteral(R"(/%1\s+(\d+)\s+0\s+R)").arg(QLatin1String(key)));
  const auto m = re.match(QString::fromLatin1(dictionary));
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QByteArray PdfObjects::write() const {
  QByteArray out = head_;
  // Numbers left at -1, object 0 among them, are written as free entries.
  std::vector<qsizetype> offsets(size_t(entries_), -1);
  for (const int object : order_) {
    offsets[size_t(object)] = out.size();
    out += QByteArray::number(object) + " 0 obj\n" + objects_.at(object) + "endobj\n";
  }
  const qsizetype xref = out.size();
  out += "xref\n0 " + QByteArray::number(entries_) + "\n";
  for (int object = 0; object < entries_; ++object)
    out += offsets[size_t(object)] < 0 ? QByteArray("0000000000 65535 f \n")
                                       : QByteArray::number(offsets[size_t(object)]).rightJustified(10, '0') + " 00000 n \n";
  // The trailer text is reused as read; its entry count still holds because entries_ has not
  // changed.
  return out + trailer_ + "startxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
}

}  // namespace dm::docs
