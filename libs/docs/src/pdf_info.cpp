#include "dm/docs/pdf_document.h"

#include "pdf_objects.h"

#include <QRegularExpression>

namespace dm::docs {

namespace {

// A PDF text string in UTF-16BE with its byte-order mark, written in hexadecimal: no character
// of a title can end the string early or need escaping.
QByteArray pdfTextString(const QString& s) {
  QByteArray out("<FEFF");
  for (const QChar c : s) out += QByteArray::number(c.unicode() | 0x10000, 16).mid(1).toUpper();
  return out + '>';
}

}  // namespace

// The trailer names the Info object; it is rewritten with the creation date kept.
QByteArray withInfo(const QByteArray& pdf, const QString& title, const std::optional<QString>& author,
                    const QString& creator, const QString& producer) {
  std::optional<PdfObjects> objects = PdfObjects::read(pdf);
  if (!objects) return pdf;
  const int infoObject = PdfObjects::reference(objects->trailer(), "Info");
  if (infoObject <= 0 || !objects->has(infoObject)) return pdf;
  static const QRegularExpression created(QStringLiteral(R"(/CreationDate\s*(\([^)]*\)))"));
  const auto date = created.match(QString::fromLatin1(objects->body(infoObject)));
  QByteArray info = "<<\n/Title " + pdfTextString(title) + "\n";
  if (author) info += "/Author " + pdfTextString(*author) + "\n";
  info += "/Creator " + pdfTextString(creator) + "\n/Producer " + pdfTextString(producer) + "\n";
  if (date.hasMatch()) info += "/CreationDate " + date.captured(1).toLatin1() + "\n";
  objects->setBody(infoObject, info + ">>\n");
  return objects->write();
}

}  // namespace dm::docs
