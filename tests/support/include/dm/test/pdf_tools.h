#pragma once

// Independent readers of the PDFs we make: poppler's pdfinfo, pdffonts, pdftotext and pdftoppm,
// and zbarimg for the codes on a page rendered at 300 dpi. Each writes the bytes to a temporary
// file and runs the tool with a time limit.

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace dm::test {

// Runs a program; its standard output, or an empty text when it could not run or failed.
inline QString runTool(const QString& program, const QStringList& args, int* exitCode = nullptr) {
  QProcess p;
  p.start(program, args);
  p.closeWriteChannel();  // the tools read no input: an open one would keep the wine bridge waiting
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    if (exitCode) *exitCode = -1;
    return {};
  }
  if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return QString::fromUtf8(p.readAllStandardOutput());
}

class PdfFile {
public:
  explicit PdfFile(const QByteArray& bytes) : path_(dir_.filePath(QStringLiteral("doc.pdf"))) {
    QFile f(path_);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
  }
  const QString& path() const { return path_; }

  // "Title" -> "INV-1", "Pages" -> "3", "Page size" -> "227 x 400 pts", ...
  QMap<QString, QString> info() const {
    QMap<QString, QString> out;
    const QString text = runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path_});
    for (const QString& line : text.split(u'\n')) {
      const qsizetype colon = line.indexOf(u':');
      if (colon > 0) out.insert(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    return out;
  }
  int pages() const { return info().value(QStringLiteral("Pages")).toInt(); }

  // The font names listed by pdffonts, without a subset tag, with their embedded flag
  // ("IBMPlexSansArabic-Bold yes").
  QStringList fonts() const {
    static const QRegularExpression tag(QStringLiteral("^[A-Z]{6}\\+"));
    QStringList out;
    for (const QStringList& cells : fontRows()) out << QString(cells[0]).remove(tag) + u' ' + cells[cells.size() - 5];
    return out;
  }
  // The fonts as pdffonts names them, each with its subset flag ("ABCDEF+IBMPlexSansArabic-Bold yes").
  QStringList fontSubsets() const {
    QStringList out;
    for (const QStringList& cells : fontRows()) out << cells[0] + u' ' + cells[cells.size() - 4];
    return out;
  }
  // pdffonts' rows, cell by cell: name, type, encoding, emb, sub, uni, object, generation.
  QList<QStringList> fontRows() const {
    QList<QStringList> out;
    const QStringList lines = runTool(QStringLiteral("pdffonts"), {path_}).split(u'\n');
    for (qsizetype i = 2; i < lines.size(); ++i) {
      const QStringList cells = lines[i].simplified().split(u' ');
      if (cells.size() >= 7) out << cells;
    }
    return out;
  }

  // The text of a page (0: every page) in its physical lines, NFKC-normalised (Arabic
  // presentation forms become letters) with the bidi marks poppler adds dropped.
  QString text(int page = 0) const {
    QStringList args{QStringLiteral("-layout")};
    if (page > 0) args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    args << QStringLiteral("-enc") << QStringLiteral("UTF-8") << path_ << QStringLiteral("-");
    QString t = runTool(QStringLiteral("pdftotext"), args).normalized(QString::NormalizationForm_KC);
    static const QRegularExpression marks(QStringLiteral("[\u200e\u200f\u202a-\u202e\u2066-\u2069]"));
    return t.remove(marks);
  }
  // The line of the text (page 0: every page) that holds `key`, squeezed; empty when none does.
  QString lineWith(const QString& key, int page = 0) const {
    for (const QString& line : text(page).split(u'\n'))
      if (squeezed(line).contains(squeezed(key))) return squeezed(line);
    return {};
  }

  // The line that holds `key` with the lines just above and below it, squeezed: an amount beside
  // a label of two lines stands between them.
  QString around(const QString& key, int page = 0) const {
    const QStringList lines = text(page).split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i)
      if (squeezed(lines[i]).contains(squeezed(key)))
        return squeezed(lines.value(i - 1) + lines[i] + lines.value(i + 1));
    return {};
  }

  // The same without any white space: poppler splits Arabic words where it likes.
  QString compactText(int page = 0) const { return squeezed(text(page)); }
  static QString squeezed(QString s) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return s.remove(blanks);
  }

  // The width in points of each word on page `page` (from 1), as pdftotext places them; a word
  // printed twice keeps its last width.
  QMap<QString, double> wordWidths(int page) const {
    QMap<QString, double> out;
    const QString html = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page),
                                                              QStringLiteral("-l"), QString::number(page), path_, QStringLiteral("-")});
    static const QRegularExpression word(QStringLiteral(R"re(<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)</word>)re"));
    for (auto it = word.globalMatch(html); it.hasNext();) {
      const auto m = it.next();
      out.insert(m.captured(3), m.captured(2).toDouble() - m.captured(1).toDouble());
    }
    return out;
  }

  // A page (from 1) as a picture.
  QImage render(int page, int dpi = 300) const {
    const QString base = dir_.filePath(QStringLiteral("page"));
    runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"),
                                         QString::number(page), QStringLiteral("-l"), QString::number(page),
                                         QStringLiteral("-png"), QStringLiteral("-singlefile"), path_, base});
    return QImage(base + QStringLiteral(".png"));
  }

  // Every code zbarimg finds on a page rendered at 300 dpi, as "QR-Code:DMQ:..." or "EAN-13:...".
  // Equal codes on one picture are reported once: count them cell by cell with decode().
  QStringList codes(int page, int dpi = 300) const { return decode(render(page, dpi)); }

  // The codes zbarimg finds in a picture.
  QStringList decode(const QImage& image) const {
    const QString png = dir_.filePath(QStringLiteral("codes.png"));
    image.save(png);
    QStringList out = runTool(QStringLiteral("zbarimg"), {QStringLiteral("-q"), png}).split(u'\n', Qt::SkipEmptyParts);
    out.sort();
    return out;
  }

private:
  QTemporaryDir dir_;
  QString path_;
};

}  // namespace dm::test
