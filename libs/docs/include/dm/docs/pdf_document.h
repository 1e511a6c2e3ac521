#pragma once

// A PDF made of pages of given formats: single pages as tall as their content (receipts,
// labels) and flows of blocks that fill as many pages as they need, each page with a footer
// that knows its number and the number of pages (drawn once every page is known).
//
//   PdfDocument doc({.title = "INV-B1-000123", .author = "أسواق النخلة"});
//   doc.addPage({.width = 226.77, .margins = {11.34, 11.34, 11.34, 11.34}}, receipt);  // height 0: content
//   doc.addFlow(a4, blocks, [](int page, int pages) { return footerOf(page, pages); });
//   QByteArray pdf = doc.finish();
//
// Fonts are embedded from the application's font database; every file carries the maker's title
// and author, and "Dunmora" as creator and producer.
//
// The pages of a finished file can be drawn again, on a printer at its own resolution or into a
// picture, from the same nodes (PageSet, pagesOf): nothing ever has to read a PDF back.

#include "dm/docs/layout.h"

#include <QByteArray>
#include <QImage>
#include <QMarginsF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace dm::docs {

// Points. A height of 0 makes the page as tall as its content and margins.
struct PageFormat {
  double width = 0;
  double height = 0;
  QMarginsF margins;
};

// A block of a flow: moved whole to the next page when it does not fit where it would start,
// except a splittable text, which continues between its lines.
struct Block {
  NodePtr node;
  bool splittable = false;
};

// The footer of page `page` (from 1) of `pages`.
using Footer = std::function<NodePtr(int page, int pages)>;

struct DocumentInfo {
  QString title;
  std::optional<QString> author;
};

// A single block taller than a page's printable height cannot be placed.
struct LayoutError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class PageSet;

class PdfDocument {
public:
  explicit PdfDocument(DocumentInfo info);
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  // Where nodes of this document are measured.
  const Context& context() const;

  // One page; the content is placed at the top of the printable area.
  void addPage(const PageFormat& format, const NodePtr& content);
  // Blocks from the top of a page down; a new page when the next block does not fit.
  void addFlow(const PageFormat& format, const std::vector<Block>& blocks, const Footer& footer = {});

  int pageCount() const;
  // The finished file. The document cannot take more pages afterwards.
  QByteArray finish();
  // Its pages, to draw again (empty before finish()).
  std::shared_ptr<const PageSet> pages() const;

private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

// The pages of a finished document as the kernel laid them out: each page's size and what is
// drawn where on it. Text is shaped at the document's own resolution whatever the device, so a
// page drawn on a 203 dpi printer breaks its lines where the file does.
class PageSet {
public:
  struct Page;
  explicit PageSet(std::vector<Page> pages);
  ~PageSet();

  int count() const;
  QSizeF pointSize(int page) const;
  // Draws `page` (from 0) with `painter`, whose transform must map points to the device.
  void paint(int page, QPainter& painter) const;
  // `page` at `dpi` on white, without alpha; a null image for a page that does not exist.
  QImage image(int page, double dpi) const;

private:
  std::vector<Page> pages_;
  std::unique_ptr<QImage> measure_;  // the device text is shaped for
  Context ctx_;
};

// The pages of `pdf` when a PdfDocument of this process finished exactly these bytes lately (the
// last few documents are kept), else null: how a printer or a picture gets a document's pages
// from the bytes the application hands around.
std::shared_ptr<const PageSet> pagesOf(const QByteArray& pdf);

// The PDF with its Info dictionary replaced: title, author (when given), creator and producer,
// the creation date kept. Files not laid out the way our writer lays them out come back unchanged.
QByteArray withInfo(const QByteArray& pdf, const QString& title, const std::optional<QString>& author,
                    const QString& creator, const QString& producer);

}  // namespace dm::docs
