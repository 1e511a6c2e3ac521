#include "dm/docs/pdf_document.h"

#include "pdf_finish.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>

namespace dm::docs {

namespace {

// Fine enough that glyph advances land where the fonts put them; the file holds vectors anyway.
constexpr int kResolution = 1200;
constexpr double kEpsilon = 0.01;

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

}  // namespace

struct PdfDocument::Impl {
  DocumentInfo info;
  QByteArray bytes;
  QBuffer buffer{&bytes};
  std::unique_ptr<QPdfWriter> writer;
  std::unique_ptr<QPainter> painter;
  Context ctx;
  std::vector<QSizeF> sizes;  // points, as asked
  int pages = 0;
  bool finished = false;

  void beginPage(double width, double height) {
    if (finished) throw std::logic_error("pdf: the document is finished");
    writer->setPageLayout(layoutOf(width, height));
    if (!painter) {
      painter = std::make_unique<QPainter>();
      if (!painter->begin(writer.get())) throw std::runtime_error("pdf: the writer cannot start");
    } else {
      writer->newPage();
    }
    painter->resetTransform();
    painter->scale(ctx.unit, ctx.unit);
    // The writer measures the page from a height rounded to whole points, while the finished file
    // has the exact one (finishPages): the content moves by the difference to stay at the top.
    painter->translate(0, writer->pageLayout().fullRectPoints().height() - height);
    sizes.push_back(QSizeF(width, height));
    ++pages;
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
int PdfDocument::pageCount() const { return d_->pages; }

void PdfDocument::addPage(const PageFormat& format, const NodePtr& content) {
  const QMarginsF& m = format.margins;
  const double w = format.width - m.left() - m.right();
  const double h = content ? content->height(d_->ctx, w) : 0;
  const double pageHeight = format.height > 0 ? format.height : h + m.top() + m.bottom();
  d_->beginPage(format.width, pageHeight);
  if (content) content->paint(*d_->painter, d_->ctx, QRectF(m.left(), m.top(), w, h));
}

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
      for (int from = 0; from < lines;) {
        int to = from;
        while (to < lines && y + text->linesHeight(ctx, w, from, to + 1) <= body + kEpsilon) ++to;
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
    if (y > 0) nextPage();
    if (h > body + kEpsilon) throw LayoutError("pdf: a block is taller than the page");
    pages.back().push_back({b, y, h});
    y += h;
  }

  const int count = int(pages.size());
  for (int p = 0; p < count; ++p) {
    d_->beginPage(format.width, format.height);
    QPainter& painter = *d_->painter;
    for (const Piece& piece : pages[p]) {
      const QRectF at(m.left(), m.top() + piece.y, w, piece.height);
      if (piece.from >= 0)
        static_cast<const TextNode&>(*blocks[piece.block].node).paintLines(painter, ctx, at, piece.from, piece.to);
      else
        blocks[piece.block].node->paint(painter, ctx, at);
    }
    if (footer) {
      const NodePtr f = footer(p + 1, count);
      const double fh = f->height(ctx, w);
      f->paint(painter, ctx, QRectF(m.left(), format.height - m.bottom() - fh, w, fh));
    }
  }
}

QByteArray PdfDocument::finish() {
  if (!d_->finished) {
    if (!d_->painter) d_->beginPage(595.28, 841.89);  // a file always has a page
    d_->painter->end();
    d_->writer.reset();
    d_->buffer.close();
    d_->finished = true;
  }
  const QByteArray pages = finishPages(d_->bytes, d_->sizes);
  return withInfo(pages, d_->info.title, d_->info.author, QStringLiteral("Dunmora"), QStringLiteral("Dunmora"));
}

}  // namespace dm::docs
