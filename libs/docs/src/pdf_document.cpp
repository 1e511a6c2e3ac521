/*
 * Lays out nodes on pages, draws them into an in-memory PDF and records each drawing so the same
 * pages can be painted again later. Pages and flows both go through Impl, which starts a page,
 * draws into the writer and notes node, box and line range. finish() comes last: it closes the
 * file, has it corrected, turns the record into a PageSet and keeps both in a short mutex-guarded
 * list, where pagesOf() finds the pages from the bytes alone.
 */
#include "dm/docs/pdf_document.h"

#include "pdf_finish.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>

namespace dm::docs {

namespace {

// Fine enough that glyph advances land where the fonts put them; the file holds vectors anyway.
constexpr int kResolution = 1200;
// In points: slack for rounding in summed heights, so blocks adding up to 700.005 still fit a body
// of 700.
constexpr double kEpsilon = 0.01;

// The size is given in portrait form and the orientation turns it: 300 by 200 becomes 200 by 300
// plus Landscape. ExactMatch keeps an odd size from snapping to a standard one.
QPageLayout layoutOf(double width, double height) {
  const bool landscape = width > height;
  const QSizeF portrait(std::min(width, height), std::max(width, height));
  return QPageLayout(QPageSize(portrait, QPageSize::Point, QString(), QPageSize::ExactMatch),
                     landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(), QPageLayout::Point);
}

// One placed part of a flow: a whole block, or lines [from, to) of a splittable text.
struct Piece {
  size_t block = 0;
  double y = 0, height = 0;
  int from = -1, to = -1;
};

// Documents finished lately, by their bytes. A handful: a document is printed or pictured
// moments after it is made.
constexpr size_t kKeptDocuments = 8;

struct Finished {
  QByteArray bytes;
  std::shared_ptr<const PageSet> pages;
};

std::mutex& finishedLock() {
  static std::mutex m;
  return m;
}

std::deque<Finished>& finishedDocuments() {
  static std::deque<Finished> d;
  return d;
}

}  // namespace

// One drawing of a page: a node (or some lines of a text) in its box, in points.
struct PageSet::Page {
  struct Item {
    NodePtr node;
    QRectF box;
    int from = -1, to = -1;  // lines of a split text
  };
  QSizeF size;
  std::vector<Item> items;
};

struct PdfDocument::Impl {
  DocumentInfo info;
  QByteArray bytes;
  // Writes straight into bytes, so bytes is declared first. Members die in reverse order: painter,
  // writer, buffer, then bytes, each before what it uses.
  QBuffer buffer{&bytes};
  std::unique_ptr<QPdfWriter> writer;
  std::unique_ptr<QPainter> painter;
  Context ctx;
  std::vector<QSizeF> sizes;  // points, as asked
  std::vector<PageSet::Page> laid;
  std::shared_ptr<const PageSet> pageSet;
  bool finished = false;

  void beginPage(double width, double height) {
    if (finished) throw std::logic_error("pdf: the document is finished");
    writer->setPageLayout(layoutOf(width, height));
    // begin() opens the first page itself, so newPage() is for later ones only. Both use the
    // layout set just above.
    if (!painter) {
      painter = std::make_unique<QPainter>();
      if (!painter->begin(writer.get())) throw std::runtime_error("pdf: the writer cannot start");
    } else {
      writer->newPage();
    }
    // The painter lives across pages; without the reset, the scale and shift of the previous page
    // would add up.
    painter->resetTransform();
    painter->scale(ctx.unit, ctx.unit);
    // The writer measures the page from a height rounded to whole points, while the finished file
    // has the exact one (finishPages): the content moves by the difference to stay at the top.
    painter->translate(0, writer->pageLayout().fullRectPoints().height() - height);
    sizes.push_back(QSizeF(width, height));
    laid.push_back({QSizeF(width, height), {}});
  }

  // Draws into the file and keeps the drawing for the page set.
  void place(const NodePtr& node, const QRectF& box, int from = -1, int to = -1) {
    // Only addFlow() passes a line range, and only for nodes it has found to be a TextNode, which
    // the static_cast relies on.
    if (from >= 0)
      static_cast<const TextNode&>(*node).paintLines(*painter, ctx, box, from, to);
    else
      node->paint(*painter, ctx, box);
    laid.back().items.push_back({node, box, from, to});
  }
};

PdfDocument::PdfDocument(DocumentInfo info) : d_(std::make_unique<Impl>()) {
  d_->info = std::move(info);
  d_->buffer.open(QIODevice::WriteOnly);
  d_->writer = std::make_unique<QPdfWriter>(&d_->buffer);
  d_->writer->setResolution(kResolution);
  d_->writer->setTitle(d_->info.title);
  d_->writer->setCreator(QStringLiteral("Dunmora"));
  d_->ctx = Context{d_->writer.get(), kResolution / 72.0};
}

PdfDocument::~PdfDocument() {
  if (d_->painter && d_->painter->isActive()) d_->painter->end();
}

const Context& PdfDocument::context() const { return d_->ctx; }
// finish() moves laid away, so from then on the count comes from the page set.
int PdfDocument::pageCount() const { return d_->pageSet ? d_->pageSet->count() : int(d_->laid.size()); }
std::shared_ptr<const PageSet> PdfDocument::pages() const { return d_->pageSet; }

void PdfDocument::addPage(const PageFormat& format, const NodePtr& content) {
  const QMarginsF& m = format.margins;
  const double w = format.width - m.left() - m.right();
  const double h = content ? content->height(d_->ctx, w) : 0;
  // Without a positive height the page grows to its content: 300 points of content with margins of
  // 10 above and below make 320.
  const double pageHeight = format.height > 0 ? format.height : h + m.top() + m.bottom();
  d_->beginPage(format.width, pageHeight);
  if (content) d_->place(content, QRectF(m.left(), m.top(), w, h));
}

// Works in two passes: blocks are first cut into pieces per page, then drawn, because a footer
// needs the total page count. The layout errors thrown here all come before a page is begun.
void PdfDocument::addFlow(const PageFormat& format, const std::vector<Block>& blocks, const Footer& footer) {
  const Context& ctx = d_->ctx;
  const QMarginsF& m = format.margins;
  const double w = format.width - m.left() - m.right();
  // Footers are one line whatever the numbers; the first one gives the room they take.
  const double footerHeight = footer ? footer(1, 1)->height(ctx, w) : 0;
  const double body = format.height - m.top() - m.bottom() - footerHeight;
  if (body <= 0) throw LayoutError("pdf: the page has no room for content");

  std::vector<std::vector<Piece>> pages(1);
  double y = 0;
  const auto nextPage = [&] {
    pages.emplace_back();
    y = 0;
  };
  for (size_t b = 0; b < blocks.size(); ++b) {
    const NodePtr& node = blocks[b].node;
    if (!node) continue;
    const double h = node->height(ctx, w);
    if (y + h <= body + kEpsilon) {
      pages.back().push_back({b, y, h});
      y += h;
      continue;
    }
    const auto* text = blocks[b].splittable ? dynamic_cast<const TextNode*>(node.get()) : nullptr;
    if (text) {
      const int lines = text->lineCount(ctx, w);
      // Takes as many lines as fit, then turns the page. With a body of 100, y at 70 and ten lines
      // of 12, lines [0, 2) take 24 points here and [2, 10) take 96 on the next page, where the
      // following block starts at y = 96.
      for (int from = 0; from < lines;) {
        int to = from;
        while (to < lines && y + text->linesHeight(ctx, w, from, to + 1) <= body + kEpsilon) ++to;
        // Not even one line fits in the rest of the page. On a fresh page it never would, so
        // throwing there also keeps the loop from running forever.
        if (to == from) {
          if (y == 0) throw LayoutError("pdf: a line is taller than the page");
          nextPage();
          continue;
        }
        const double part = text->linesHeight(ctx, w, from, to);
        pages.back().push_back({b, y, part, from, to});
        y += part;
        from = to;
        if (from < lines) nextPage();
      }
      continue;
    }
    // A block that is not split moves whole to a new page; at y = 0 the page is still empty and is
    // used as it is.
    if (y > 0) nextPage();
    if (h > body + kEpsilon) throw LayoutError("pdf: a block is taller than the page");
    pages.back().push_back({b, y, h});
    y += h;
  }

  const int count = int(pages.size());
  for (int p = 0; p < count; ++p) {
    d_->beginPage(format.width, format.height);
    for (const Piece& piece : pages[p])
      d_->place(blocks[piece.block].node, QRectF(m.left(), m.top() + piece.y, w, piece.height), piece.from, piece.to);
    if (footer) {
      const NodePtr f = footer(p + 1, count);
      const double fh = f->height(ctx, w);
      d_->place(f, QRectF(m.left(), format.height - m.bottom() - fh, w, fh));
    }
  }
}

QByteArray PdfDocument::finish() {
  if (!d_->finished) {
    if (!d_->painter) d_->beginPage(595.28, 841.89);  // a file always has a page
    // The painter has to end while its writer still exists; this completes the file in the buffer,
    // which finishPages() needs whole.
    d_->painter->end();
    d_->writer.reset();
    d_->buffer.close();
    d_->finished = true;
    d_->bytes = withInfo(finishPages(d_->bytes, d_->sizes), d_->info.title, d_->info.author, QStringLiteral("Dunmora"),
                         QStringLiteral("Dunmora"));
    d_->pageSet = std::make_shared<const PageSet>(std::move(d_->laid));
    const std::lock_guard lock(finishedLock());
    auto& kept = finishedDocuments();
    // Stores the final bytes, after finishPages() and withInfo(), because pagesOf() compares them
    // with what callers were given.
    kept.push_back({d_->bytes, d_->pageSet});
    while (kept.size() > kKeptDocuments) kept.pop_front();
  }
  return d_->bytes;
}

// ---- PageSet ---------------------------------------------------------------------------------

PageSet::PageSet(std::vector<Page> pages) : pages_(std::move(pages)), measure_(std::make_unique<QImage>(1, 1, QImage::Format_ARGB32)) {
  // A device of the writer's resolution: text measures and breaks as it did in the file.
  const int dotsPerMeter = qRound(kResolution / 0.0254);
  measure_->setDotsPerMeterX(dotsPerMeter);
  measure_->setDotsPerMeterY(dotsPerMeter);
  ctx_ = Context{measure_.get(), kResolution / 72.0};
}

PageSet::~PageSet() = default;

int PageSet::count() const { return int(pages_.size()); }

QSizeF PageSet::pointSize(int page) const {
  return page >= 0 && page < count() ? pages_[size_t(page)].size : QSizeF();
}

// Draws in points, so the caller scales the painter first, as image() does. Nodes get ctx_ rather
// than a context for the painter's own device, so text breaks the same at any resolution.
void PageSet::paint(int page, QPainter& painter) const {
  if (page < 0 || page >= count()) return;
  for (const Page::Item& item : pages_[size_t(page)].items) {
    if (item.from >= 0)
      static_cast<const TextNode&>(*item.node).paintLines(painter, ctx_, item.box, item.from, item.to);
    else
      item.node->paint(painter, ctx_, item.box);
  }
}

QImage PageSet::image(int page, double dpi) const {
  if (page < 0 || page >= count() || dpi <= 0) return QImage();
  const QSizeF pt = pointSize(page);
  // At 96 dpi a page of 595.28 by 841.89 points gives 794 by 1123 pixels. qMax keeps a tiny page
  // from rounding to an empty image.
  QImage picture(qMax(1, qRound(pt.width() / 72 * dpi)), qMax(1, qRound(pt.height() / 72 * dpi)), QImage::Format_RGB888);
  const int dotsPerMeter = qRound(dpi / 0.0254);
  picture.setDotsPerMeterX(dotsPerMeter);
  picture.setDotsPerMeterY(dotsPerMeter);
  picture.fill(Qt::white);
  QPainter painter(&picture);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
  painter.scale(dpi / 72, dpi / 72);
  paint(page, painter);
  painter.end();
  return picture;
}

// Compares whole contents, newest first; bytes that were changed, or dropped from the list by
// later documents, give null. The shared pointer keeps the pages alive after their entry is gone.
std::shared_ptr<const PageSet> pagesOf(const QByteArray& pdf) {
  const std::lock_guard lock(finishedLock());
  const auto& kept = finishedDocuments();
  for (auto it = kept.rbegin(); it != kept.rend(); ++it)
    if (it->bytes == pdf) return it->pages;
  return nullptr;
}

}  // namespace dm::docs
