// The layout kernel: where rows and columns put their items, how a flow fills pages (blocks
// whole, a splittable paragraph between its lines, a footer that knows the page count), roll
// pages as tall as their content, and the document information every file carries.

#include "docs_fixture.h"

#include <QImage>
#include <QPainter>
#include <QProcess>

#include <vector>

namespace dm::docs::test {
namespace {

// Records where it was painted; measures as given.
class Probe : public Node {
public:
  Probe(double natural, double height, std::vector<QRectF>* log) : natural_(natural), height_(height), log_(log) {}
  double naturalWidth(const Context&) const override { return natural_; }
  double height(const Context&, double) const override { return height_; }
  void paint(QPainter&, const Context&, const QRectF& box) const override { log_->push_back(box); }

private:
  double natural_, height_;
  std::vector<QRectF>* log_;
};

struct Canvas {
  QImage image{600, 600, QImage::Format_ARGB32};
  Context ctx{&image, 1};
  std::vector<QRectF> log;
  NodePtr probe(double natural, double height) { return std::make_shared<Probe>(natural, height, &log); }
  void paint(const NodePtr& n, double width) {
    QPainter p(&image);
    n->paint(p, ctx, QRectF(0, 0, width, n->height(ctx, width)));
  }
};

TEST(Layout, RowsStartAtTheRightAndShareTheRest) {
  Canvas c;
  // A table row: 22 fixed, the rest flexible, a natural amount, 40 fixed, 10 apart.
  const NodePtr r = row({fixed(c.probe(5, 10), 22), flex(c.probe(5, 30)), natural(c.probe(50, 10)), fixed(c.probe(5, 10), 40)},
                        VAlign::Center, 10);
  EXPECT_DOUBLE_EQ(r->height(c.ctx, 300), 30);
  c.paint(r, 300);
  ASSERT_EQ(c.log.size(), 4u);
  EXPECT_EQ(c.log[0], QRectF(278, 10, 22, 10));   // first item at the right edge, centred
  EXPECT_EQ(c.log[1], QRectF(110, 0, 158, 30));   // 300 - 3 gaps - 22 - 50 - 40
  EXPECT_EQ(c.log[2], QRectF(50, 10, 50, 10));
  EXPECT_EQ(c.log[3], QRectF(0, 10, 40, 10));

  c.log.clear();
  // Without a flexible item the room left stays at the left end; alignment picks a side.
  c.paint(column({row({natural(c.probe(30, 5)), natural(c.probe(20, 5))}), align(c.probe(40, 7), Qt::AlignLeft),
                  align(c.probe(40, 7), Qt::AlignHCenter), pad(c.probe(0, 4), {10, 2, 20, 3})},
                 1),
          100);
  ASSERT_EQ(c.log.size(), 5u);
  EXPECT_EQ(c.log[0], QRectF(70, 0, 30, 5));
  EXPECT_EQ(c.log[1], QRectF(50, 0, 20, 5));
  EXPECT_EQ(c.log[2], QRectF(0, 6, 40, 7));
  EXPECT_EQ(c.log[3], QRectF(30, 14, 40, 7));
  EXPECT_EQ(c.log[4], QRectF(10, 24, 70, 4));
}

TEST(Layout, TextWrapsOrKeepsToOneLine) {
  Canvas c;
  const QString longName = QStringLiteral("عباءة سوداء مطرزة بخيوط ذهبية مع حزام جلدي وأكمام واسعة");
  const auto wrapped = std::static_pointer_cast<const TextNode>(text(longName, plain()));
  const auto cut = text(longName, plain().oneLine());
  EXPECT_GT(wrapped->lineCount(c.ctx, 80), 2);
  EXPECT_DOUBLE_EQ(cut->height(c.ctx, 80), wrapped->linesHeight(c.ctx, 80, 0, 1));
  // The natural width holds the whole text on one line.
  EXPECT_EQ(wrapped->lineCount(c.ctx, wrapped->naturalWidth(c.ctx)), 1);
}

struct Flow : ::testing::Test {
  const PageFormat a4{595.28, 841.89, {39.69, 34.02, 39.69, 34.02}};
  // Numbers stand in texts of their own: shaped inside an Arabic run, Plex gives digits forms
  // that readers cannot map back to characters.
  static NodePtr footer(int page, int pages) {
    return row({natural(text(QStringLiteral("صفحة "), plain(7.4))), natural(text(QString::number(page), plain(7.4))),
                natural(text(QStringLiteral(" من "), plain(7.4))), natural(text(QString::number(pages), plain(7.4)))});
  }
};

TEST_F(Flow, BlocksMoveWholeAndEveryPageCountsThePages) {
  PdfDocument doc({QStringLiteral("flow"), std::nullopt});
  std::vector<Block> blocks;
  const auto tag = [](int i) { return QStringLiteral("L%1").arg(i, 3, 10, QLatin1Char('0')); };
  for (int i = 1; i <= 70; ++i) blocks.push_back({text(QStringLiteral("سطر رقم ") + ltr(tag(i)), plain(12))});
  // Twenty lines that must stay together.
  std::vector<NodePtr> together;
  for (int i = 1; i <= 20; ++i) together.push_back(text(QStringLiteral("محفوظ ") + ltr(QStringLiteral("KEEP-%1").arg(i)), plain(12)));
  blocks.push_back({column(together)});
  doc.addFlow(a4, blocks, &Flow::footer);
  const dm::test::PdfFile pdf(doc.finish());
  const int pages = pdf.pages();
  ASSERT_GE(pages, 2);
  EXPECT_EQ(doc.pageCount(), pages);
  QString all;
  for (int p = 1; p <= pages; ++p) {
    const QString page = pdf.compactText(p);
    EXPECT_TRUE(page.contains(QStringLiteral("صفحة%1من%2").arg(p).arg(pages))) << "page " << p;
    EXPECT_EQ(page.contains(QStringLiteral("KEEP-1م")), page.contains(QStringLiteral("KEEP-20")))
        << "the kept block was split on page " << p;
    all += page;
  }
  for (int i = 1; i <= 70; ++i) EXPECT_EQ(all.count(tag(i)), 1) << tag(i).toStdString();
}

TEST_F(Flow, ASplittableParagraphContinuesOnTheNextPage) {
  PdfDocument doc({QStringLiteral("split"), std::nullopt});
  std::vector<Block> blocks{{space(700)}};
  QStringList words;
  for (int i = 1; i <= 400; ++i) words << QStringLiteral("W%1").arg(i, 3, 10, QLatin1Char('0'));
  blocks.push_back({text(words.join(u' '), plain(10).ltr().aligned(Qt::AlignLeft)), true});
  doc.addFlow(a4, blocks);
  const dm::test::PdfFile pdf(doc.finish());
  ASSERT_EQ(pdf.pages(), 2);
  EXPECT_TRUE(pdf.text(1).contains(QStringLiteral("W001")));
  EXPECT_TRUE(pdf.text(2).contains(QStringLiteral("W400")));
  const QString all = dm::test::PdfFile::squeezed(pdf.text(1) + pdf.text(2));
  EXPECT_TRUE(all.contains(words.join(QString())));  // every word once, in order
}

TEST_F(Flow, ABlockTallerThanAPageCannotBePlaced) {
  PdfDocument doc({QStringLiteral("tall"), std::nullopt});
  EXPECT_THROW(doc.addFlow(a4, {{space(10)}, {space(900)}}), LayoutError);
}

TEST(Pages, RollPageTakesItsContentsHeightAndEveryFileItsInformation) {
  const QString title = QStringLiteral("فاتورة (1) \\ INV-B1-000001");
  PdfDocument doc({title, QStringLiteral("أسواق النخلة")});
  doc.addPage({226.77, 0, {11.34, 11.34, 11.34, 11.34}}, column({space(100), text(QStringLiteral("شكرًا"), plain())}));
  doc.addPage({141.73, 85.04, {}}, text(QStringLiteral("label"), plain()));
  const dm::test::PdfFile pdf(doc.finish());

  QProcess check;
  check.start(QStringLiteral("pdfinfo"), QStringList{QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("-f"),
                                          QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("2"), pdf.path()});
  check.closeWriteChannel();
  ASSERT_TRUE(check.waitForFinished(30000));
  EXPECT_EQ(check.readAllStandardError(), QByteArray());  // the rewritten file reads cleanly
  const QString out = QString::fromUtf8(check.readAllStandardOutput());
  const auto info = pdf.info();
  EXPECT_EQ(info.value(QStringLiteral("Title")), title);
  EXPECT_EQ(info.value(QStringLiteral("Author")), QStringLiteral("أسواق النخلة"));
  EXPECT_EQ(info.value(QStringLiteral("Creator")), QStringLiteral("Dunmora"));
  EXPECT_EQ(info.value(QStringLiteral("Producer")), QStringLiteral("Dunmora"));
  EXPECT_FALSE(info.value(QStringLiteral("CreationDate")).isEmpty());
  EXPECT_EQ(info.value(QStringLiteral("Pages")), QStringLiteral("2"));

  // 100 pt of space, one line of 9 pt text and the margins; the sizes as asked, to the hundredth
  // (the writer alone rounds them to whole points: 227 and 142 x 85).
  const QRegularExpression size(QStringLiteral(R"(Page\s+(\d) size:\s+([\d.]+) x ([\d.]+) pts)"));
  std::vector<QSizeF> sizes;
  for (auto it = size.globalMatch(out); it.hasNext();) {
    const auto m = it.next();
    sizes.push_back(QSizeF(m.captured(2).toDouble(), m.captured(3).toDouble()));
  }
  ASSERT_EQ(sizes.size(), 2u) << out.toStdString();
  EXPECT_NEAR(sizes[0].width(), 226.77, 0.005);
  EXPECT_GT(sizes[0].height(), 100 + 22.68 + 9);
  EXPECT_LT(sizes[0].height(), 100 + 22.68 + 20);
  EXPECT_NEAR(sizes[1].width(), 141.73, 0.005);
  EXPECT_NEAR(sizes[1].height(), 85.04, 0.005);
  // The roll's content still starts at its top margin: nothing above the first 11 pt.
  const QImage page = pdf.render(1, 288);  // 4 pixels a point
  ASSERT_FALSE(page.isNull());
  EXPECT_NEAR(page.width(), 226.77 * 4, 1);
  for (int y = 0; y < 11 * 4; ++y)
    for (int x = 0; x < page.width(); ++x) ASSERT_EQ(page.pixelColor(x, y), QColor(Qt::white)) << x << "," << y;

  // Cut-down fonts are named as subsets: "ABCDEF+" and the font's name.
  EXPECT_TRUE(pdf.fonts().contains(QStringLiteral("IBMPlexSansArabic-Regular yes")));
  const QStringList subsets = pdf.fontSubsets();
  ASSERT_FALSE(subsets.isEmpty());
  for (const QString& f : subsets)
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Z]{6}\\+IBMPlexSansArabic-Regular yes$")).match(f).hasMatch())
        << f.toStdString();
}

// Copying or searching a page gives Arabic as it was written: the tanween stays after its letter
// and words stay whole, beside Latin words too. Written in the shaper's order, the first line
// came back as "شكًرا لز يارتكم".
TEST(Pages, ArabicTextIsExtractedInReadingOrder) {
  const QStringList lines = {
      QStringLiteral("شكرًا لزيارتكم"),
      QStringLiteral("فاتورة ضريبية مبسطة"),
      QStringLiteral("شكرًا كثيرًا ومرحبًا"),
      QStringLiteral("Thank you شكرًا"),
  };
  PdfDocument doc({QStringLiteral("order"), std::nullopt});
  std::vector<NodePtr> column_;
  for (const QString& l : lines) column_.push_back(text(l, plain(10)));
  doc.addPage({226.77, 0, {11.34, 11.34, 11.34, 11.34}}, column(column_));
  const dm::test::PdfFile pdf(doc.finish());
  const QString extracted = pdf.compactText(1);
  for (const QString& l : lines)
    EXPECT_TRUE(extracted.contains(dm::test::PdfFile::squeezed(l))) << l.toStdString() << "\n" << extracted.toStdString();
}

// The box holding every pixel darker than mid-grey.
QRect inkOf(const QImage& image) {
  QRect ink;
  const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
  for (int y = 0; y < gray.height(); ++y) {
    const uchar* row = gray.constScanLine(y);
    for (int x = 0; x < gray.width(); ++x)
      if (row[x] < 128) ink |= QRect(x, y, 1, 1);
  }
  return ink;
}

TEST(Pages, AFinishedDocumentDrawsItsPagesAgainAsTheFileShowsThem) {
  PdfDocument doc({QStringLiteral("receipt"), std::nullopt});
  doc.addPage({226.77, 0, {11.34, 11.34, 11.34, 11.34}},
              column({text(QStringLiteral("أسواق النخلة"), plain(14)), space(40), text(ltr(QStringLiteral("190.00 SAR")), plain())}));
  doc.addPage({141.73, 85.04, {}}, text(QStringLiteral("label"), plain()));
  const QByteArray bytes = doc.finish();
  const auto pages = pagesOf(bytes);
  ASSERT_TRUE(pages);
  EXPECT_EQ(pages, doc.pages());
  ASSERT_EQ(pages->count(), 2);
  EXPECT_NEAR(pages->pointSize(1).width(), 141.73, 0.01);

  // Poppler's picture of the file and the kernel's own drawing put the ink in the same place.
  const dm::test::PdfFile pdf(bytes);
  for (int page = 0; page < 2; ++page) {
    const QImage drawn = pages->image(page, 144);
    const QImage read = pdf.render(page + 1, 144);
    ASSERT_FALSE(read.isNull());
    EXPECT_LE(std::abs(drawn.width() - read.width()), 2);
    EXPECT_LE(std::abs(drawn.height() - read.height()), 2);
    const QRect a = inkOf(drawn), b = inkOf(read);
    ASSERT_FALSE(a.isEmpty()) << "page " << page;
    EXPECT_LE(std::abs(a.left() - b.left()) + std::abs(a.right() - b.right()), 6) << "page " << page;
    EXPECT_LE(std::abs(a.top() - b.top()) + std::abs(a.bottom() - b.bottom()), 6) << "page " << page;
  }
  EXPECT_TRUE(pages->image(2, 144).isNull());
}

TEST(Pages, OnlyDocumentsFinishedLatelyAreFoundByTheirBytes) {
  EXPECT_FALSE(pagesOf(QByteArray("%PDF-1.4 not ours")));
  std::vector<QByteArray> made;
  for (int i = 0; i < 10; ++i) {
    PdfDocument doc({QStringLiteral("doc %1").arg(i), std::nullopt});
    doc.addPage({100, 0, {}}, text(QString::number(i), plain()));
    made.push_back(doc.finish());
  }
  EXPECT_FALSE(pagesOf(made.front()));  // gone: only the last few are kept
  EXPECT_TRUE(pagesOf(made.back()));
  QByteArray changed = made.back();
  changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 1);
  EXPECT_FALSE(pagesOf(changed));
}

}  // namespace
}  // namespace dm::docs::test
