/*
 * Parses a completed PDF into objects, corrects page sizes and font names in their text, and
 * writes it out again. finishPages() drives this: page objects are reached through the trailer,
 * the root and the Kids list, and paired with the requested sizes by position. Then nameSubsets()
 * gives CID fonts a tagged name and carries it to their descriptors and parent fonts. Edits go
 * through PdfObjects, which works out new offsets on writing.
 */
#include "pdf_finish.h"

#include "pdf_objects.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QtDebug>

#include <map>
#include <optional>

namespace dm::docs {

namespace {

// A number as PDF writes it: up to four decimals, no trailing zeros.
QByteArray pdfNumber(double v) {
  // Four fixed decimals guarantee a point for the trimming to stop at: 226.7700 becomes 226.77,
  // and 100.0000 becomes 100, not 1.
  QByteArray s = QByteArray::number(v, 'f', 4);
  while (s.endsWith('0')) s.chop(1);
  if (s.endsWith('.')) s.chop(1);
  return s;
}

// Latin-1 maps each byte to one character and back, so edits made on the string leave the other
// bytes as they were.
QString latin(const QByteArray& b) { return QString::fromLatin1(b); }

// ---- Page sizes ---------------------------------------------------------------------------------

std::vector<int> pageObjects(const PdfObjects& objects) {
  const int root = PdfObjects::reference(objects.trailer(), "Root");
  const int pages = root > 0 ? PdfObjects::reference(objects.body(root), "Pages") : -1;
  if (pages <= 0) return {};
  static const QRegularExpression kids(QStringLiteral(R"(/Kids\s*\[([^\]]*)\])"));
  static const QRegularExpression ref(QStringLiteral(R"((\d+)\s+0\s+R)"));
  const auto list = kids.match(latin(objects.body(pages)));
  std::vector<int> out;
  if (!list.hasMatch()) return out;
  // The order of Kids is kept, since finishPages() pairs pages with sizes by index.
  for (auto it = ref.globalMatch(list.captured(1)); it.hasNext();) out.push_back(it.next().captured(1).toInt());
  return out;
}

void setMediaBox(PdfObjects& objects, int page, const QSizeF& size) {
  static const QRegularExpression box(QStringLiteral(R"(/MediaBox\s*\[[^\]]*\])"));
  QString body = latin(objects.body(page));
  body.replace(box, QStringLiteral("/MediaBox [0 0 %1 %2]")
                        .arg(latin(pdfNumber(size.width())), latin(pdfNumber(size.height()))));
  objects.setBody(page, body.toLatin1());
}

// ---- Font names ---------------------------------------------------------------------------------

QRegularExpression nameAfter(const char* key) {
  return QRegularExpression(QStringLiteral(R"(/%1\s*/([^\s/\[\]<>()]+))").arg(QLatin1String(key)));
}

std::optional<QString> nameOf(const QByteArray& dictionary, const char* key) {
  const auto m = nameAfter(key).match(latin(dictionary));
  if (!m.hasMatch()) return std::nullopt;
  return m.captured(1);
}

QByteArray withName(const QByteArray& dictionary, const char* key, const QString& name) {
  QString s = latin(dictionary);
  s.replace(nameAfter(key), QStringLiteral("/%1 /%2").arg(QLatin1String(key), name));
  return s.toLatin1();
}

bool tagged(const QString& name) {
  static const QRegularExpression re(QStringLiteral("^[A-Z]{6}\\+"));
  return re.match(name).hasMatch();
}

QString untagged(const QString& name) { return tagged(name) ? name.mid(7) : name; }

// Six capitals from the embedded font program: the same subset gets the same tag, another
// subset of the same font almost surely another.
QString tagFor(const QByteArray& fontProgram) {
  const QByteArray h = QCryptographicHash::hash(fontProgram, QCryptographicHash::Sha256);
  QString tag;
  // quint8 keeps bytes above 127 from giving a negative remainder. A byte of 30 gives 30 % 26 = 4,
  // an E.
  for (int i = 0; i < 6; ++i) tag += QChar(u'A' + char16_t(quint8(h[i]) % 26));
  return tag;
}

// Two passes, since a Type0 font may be listed before its descendant: the first names the CID
// fonts, the second copies those names to the fonts that refer to them.
void nameSubsets(PdfObjects& objects) {
  std::map<int, QString> descendants;  // CID font object -> its tagged name
  for (const int n : objects.numbers()) {
    const QByteArray body = objects.body(n);
    if (!body.contains("/CIDFontType2") && !body.contains("/CIDFontType0")) continue;
    const std::optional<QString> base = nameOf(body, "BaseFont");
    const int descriptor = PdfObjects::reference(body, "FontDescriptor");
    if (!base || descriptor <= 0) continue;
    const QByteArray d = objects.body(descriptor);
    const std::optional<QString> fontName = nameOf(d, "FontName");
    QString tag;
    // A tag already present is reused so the names agree: descriptor QWERTY+Foo with base font Foo
    // gives QWERTY+Foo for both. When two fonts share a descriptor, the second finds the tag set
    // by the first.
    if (fontName && tagged(*fontName)) {
      tag = fontName->left(6);
    } else {
      // TrueType programs sit in FontFile2, CFF ones in FontFile3. With neither, the descriptor
      // text itself is hashed.
      int file = PdfObjects::reference(d, "FontFile2");
      if (file <= 0) file = PdfObjects::reference(d, "FontFile3");
      tag = tagFor(file > 0 ? objects.body(file) : d);
    }
    // untagged() prevents a second prefix on a base name that already has one.
    const QString name = tag + u'+' + untagged(*base);
    objects.setBody(n, withName(body, "BaseFont", name));
    if (fontName) objects.setBody(descriptor, withName(d, "FontName", name));
    descendants[n] = name;
  }
  static const QRegularExpression descendant(QStringLiteral(R"(/DescendantFonts\s*\[\s*(\d+)\s+0\s+R)"));
  for (const int n : objects.numbers()) {
    const QByteArray body = objects.body(n);
    if (!body.contains("/Type0")) continue;
    const auto m = descendant.match(latin(body));
    if (!m.hasMatch()) continue;
    const auto it = descendants.find(m.captured(1).toInt());
    if (it != descendants.end()) objects.setBody(n, withName(body, "BaseFont", it->second));
  }
}

}  // namespace

QByteArray finishPages(const QByteArray& pdf, const std::vector<QSizeF>& pageSizes) {
  std::optional<PdfObjects> objects = PdfObjects::read(pdf);
  if (!objects) return pdf;
  const std::vector<int> pages = pageObjects(*objects);
  // Pairing by position holds only with equal counts; otherwise the sizes stay and just the fonts
  // are renamed.
  if (pages.size() == pageSizes.size()) {
    for (size_t i = 0; i < pages.size(); ++i) setMediaBox(*objects, pages[i], pageSizes[i]);
  } else {
    qWarning("pdf: %d pages were drawn but the file lists %d; their sizes stay rounded", int(pageSizes.size()),
             int(pages.size()));
  }
  nameSubsets(*objects);
  return objects->write();
}

}  // namespace dm::docs
