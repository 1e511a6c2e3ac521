#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "ui/widgets/icons.h"
#include "ui/widgets/line_svg.h"

namespace dm {
namespace {

using svg::parse;
using svg::parsePathData;

// The path's elements as (x, y) pairs, curves' control points included.
std::vector<QPointF> points(const QPainterPath &p) {
  std::vector<QPointF> out;
  for (int i = 0; i < p.elementCount(); ++i)
    out.emplace_back(p.elementAt(i).x, p.elementAt(i).y);
  return out;
}

void expectNear(const std::vector<QPointF> &got,
                const std::vector<QPointF> &want, const char *d) {
  ASSERT_EQ(got.size(), want.size()) << d;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x(), want[i].x(), 1e-3) << d << " point " << i;
    EXPECT_NEAR(got[i].y(), want[i].y(), 1e-3) << d << " point " << i;
  }
}

TEST(LineSvgPathData, CommandsAbsoluteRelativeAndPacked) {
  struct Case {
    const char *d;
    std::vector<QPointF> want;
  };
  const Case cases[] = {
      {"M5 12l14 0", {{5, 12}, {19, 12}}},
      {"M0 0H10V10h-5v-5z",
       {{0, 0}, {10, 0}, {10, 10}, {5, 10}, {5, 5}, {0, 0}}},
      // Numbers after a move are lines; a relative move after a close starts
      // from the subpath's start.
      {"M1 1 2 2 3 3", {{1, 1}, {2, 2}, {3, 3}}},
      {"M10 10h5z m1 1 l2 0",
       {{10, 10}, {15, 10}, {10, 10}, {11, 11}, {13, 11}}},
      {"m1 1 2 2", {{1, 1}, {3, 3}}},
      // Packed numbers, commas and exponents.
      {"M.5.5-1-1", {{.5, .5}, {-1, -1}}},
      {"M1e1,0 L 2E-1 -3.5e+0", {{10, 0}, {0.2, -3.5}}},
      // A smooth cubic reflects the previous control point; after a line it
      // starts at the current point.
      {"M0 0C0 10 10 10 10 0S20 -10 20 0",
       {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {10, -10}, {20, -10}, {20, 0}}},
      {"M0 0L10 0s10 10 20 0", {{0, 0}, {10, 0}, {10, 0}, {20, 10}, {30, 0}}},
      // Quadratics become cubics (control points at two thirds); T reflects Q's
      // control point.
      {"M0 0Q6 9 12 0T24 0",
       {{0, 0}, {4, 6}, {8, 6}, {12, 0}, {16, -6}, {20, -6}, {24, 0}}},
      {"M0 0q6 9 12 0t12 0",
       {{0, 0}, {4, 6}, {8, 6}, {12, 0}, {16, -6}, {20, -6}, {24, 0}}},
  };
  for (const Case &c : cases)
    expectNear(points(parsePathData(QString::fromLatin1(c.d))), c.want, c.d);
}

TEST(LineSvgPathData, Arcs) {
  struct Case {
    const char *d;
    QRectF bounds;
    QPointF end;
  };
  const Case cases[] = {
      // Half circles of radius 10 between (0,10) and (20,10): the sweep flag
      // picks the side.
      {"M0 10a10 10 0 0 1 20 0", {0, 0, 20, 10}, {20, 10}},
      {"M0 10A10 10 0 0 0 20 10", {0, 10, 20, 10}, {20, 10}},
      // Radii too small to reach grow to the half circle.
      {"M0 10A1 1 0 0 1 20 10", {0, 0, 20, 10}, {20, 10}},
      // The large flag takes the long way round a circle of radius 10 through
      // (0,0) and (10,0).
      {"M0 0a10 10 0 1 0 10 0", {-5, 0, 20, 18.66}, {10, 0}},
      // Packed flags, as minified files write them; a turned ellipse keeps its
      // end point.
      {"M0 0a5 5 0 01 10 0", {0, -5, 10, 5}, {10, 0}},
      {"M0 0a10 5 45 0 1 10 10", {}, {10, 10}},
      // A zero radius is a straight line.
      {"M0 0a0 5 0 0 1 10 10", {0, 0, 10, 10}, {10, 10}},
  };
  for (const Case &c : cases) {
    const QPainterPath p = parsePathData(QString::fromLatin1(c.d));
    EXPECT_NEAR(p.currentPosition().x(), c.end.x(), 1e-6) << c.d;
    EXPECT_NEAR(p.currentPosition().y(), c.end.y(), 1e-6) << c.d;
    if (c.bounds.isNull())
      continue;
    const QRectF b = p.boundingRect();
    EXPECT_NEAR(b.left(), c.bounds.left(), 0.05) << c.d;
    EXPECT_NEAR(b.top(), c.bounds.top(), 0.05) << c.d;
    EXPECT_NEAR(b.width(), c.bounds.width(), 0.05) << c.d;
    EXPECT_NEAR(b.height(), c.bounds.height(), 0.05) << c.d;
  }
  // Every point of a circle drawn as two arcs lies on it.
  const QPainterPath ring =
      parsePathData(u"M3 12a9 9 0 1 0 18 0a9 9 0 1 0 -18 0");
  for (double t = 0; t <= 1.0; t += 0.05) {
    const QPointF pt = ring.pointAtPercent(t);
    EXPECT_NEAR(std::hypot(pt.x() - 12, pt.y() - 12), 9, 0.01) << t;
  }
}

TEST(LineSvgPathData, RefusesWhatItCannotRead) {
  for (const char *d : {"L1 1", "M1", "M1 1 X", "M0 0A1 1 0 2 1 2 2",
                        "M0 0z 1 1", "M0 0 L1 -", "M0 0 L1e 2 3"})
    EXPECT_THROW(parsePathData(QString::fromLatin1(d)), std::invalid_argument)
        << d;
  EXPECT_TRUE(parsePathData(u"  ").isEmpty());
}

TEST(LineSvgDocument, ShapesAndInheritedStyle) {
  const svg::Drawing d = parse(
      R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none"
      stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">
    <path stroke="none" d="M0 0h24v24H0z" fill="none"/>
    <line x1="1" y1="2" x2="3" y2="4"/>
    <polyline points="1,1 5,1 5,5"/>
    <polygon points="1 1 5 1 5 5"/>
    <circle cx="12" cy="12" r="3" fill="currentColor" stroke="none"/>
    <ellipse cx="12" cy="12" rx="4" ry="2" stroke-width="1.5"/>
    <rect x="2" y="4" width="20" height="10" rx="2" stroke-linecap="square" stroke-linejoin="bevel"/>
  </svg>)svg");
  EXPECT_EQ(d.viewBox, QRectF(0, 0, 24, 24));
  ASSERT_EQ(d.parts.size(), 6u); // the invisible frame is dropped
  EXPECT_EQ(points(d.parts[0].path), (std::vector<QPointF>{{1, 2}, {3, 4}}));
  EXPECT_EQ(d.parts[1].path.elementCount(), 3);
  EXPECT_EQ(d.parts[2].path.elementCount(), 4); // closed
  EXPECT_TRUE(d.parts[0].stroke);
  EXPECT_FALSE(d.parts[0].fill);
  EXPECT_EQ(d.parts[0].strokeWidth, 2);
  EXPECT_EQ(d.parts[0].cap, Qt::RoundCap);
  EXPECT_EQ(d.parts[0].join, Qt::RoundJoin);
  EXPECT_TRUE(d.parts[3].fill);
  EXPECT_FALSE(d.parts[3].stroke);
  EXPECT_EQ(d.parts[3].path.boundingRect(), QRectF(9, 9, 6, 6));
  EXPECT_EQ(d.parts[4].strokeWidth, 1.5);
  EXPECT_EQ(d.parts[4].path.boundingRect(), QRectF(8, 10, 8, 4));
  EXPECT_EQ(d.parts[5].path.boundingRect(), QRectF(2, 4, 20, 10));
  EXPECT_EQ(d.parts[5].cap, Qt::SquareCap);
  EXPECT_EQ(d.parts[5].join, Qt::BevelJoin);
  EXPECT_GT(d.parts[5].path.elementCount(), 5); // rounded corners are curves
  // Without fill or stroke on the root, shapes are filled, as in SVG.
  EXPECT_TRUE(
      parse(R"svg(<svg viewBox="0 0 24 24"><path d="M0 0h1v1z"/></svg>)svg")
          .parts.at(0)
          .fill);
}

TEST(LineSvgDocument, RefusesDocumentsOutsideTheSubset) {
  for (
      const char *doc : {
          R"svg(<svg viewBox="0 0 24 24"><g><path d="M0 0h1"/></g></svg>)svg",
          R"svg(<svg viewBox="0 0 24 24"><path fill="#ff0000" d="M0 0h1"/></svg>)svg",
          R"svg(<svg viewBox="0 0 24 24"><path transform="rotate(45)" d="M0 0h1"/></svg>)svg",
          R"svg(<svg viewBox="0 0 24 24"><path d="M0 0h"/></svg>)svg",
          R"svg(<svg viewBox="0 0 24"><path d="M0 0h1"/></svg>)svg",
          R"svg(<svg><path d="M0 0h1"/></svg>)svg",
          R"svg(<svg viewBox="0 0 24 24"><path d="M0 0h1"/>)svg",
          R"svg(<html/>)svg",
          "",
      })
    EXPECT_THROW(parse(doc), std::invalid_argument) << doc;
}

QImage draw(Icon icon, Qt::LayoutDirection dir, QColor color = Qt::black) {
  QImage img(48, 48, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  paintIcon(p, QRectF(0, 0, 48, 48), icon, color, dir);
  return img;
}

TEST(Icons, EveryIconIsShippedAndReadable) {
  for (int i = 0; i < kIconCount; ++i) {
    for (Qt::LayoutDirection dir : {Qt::LeftToRight, Qt::RightToLeft}) {
      const Icon shown = resolveIcon(Icon(i), dir);
      EXPECT_TRUE(QFile::exists(iconResource(shown)))
          << i << " " << iconResource(shown).toStdString();
      EXPECT_FALSE(iconDrawing(shown).isEmpty()) << i;
    }
  }
  // The set's licence travels with its icons.
  QFile licence(QStringLiteral(":/icons/LICENSE"));
  ASSERT_TRUE(licence.open(QIODevice::ReadOnly));
  EXPECT_TRUE(licence.readAll().contains("MIT License"));
}

// How far two pictures of the same size differ: the mean difference of their
// coverage, 0 to 1. Antialiased edges land a little differently when a picture
// is mirrored, so pictures are compared by this rather than pixel for pixel.
double difference(const QImage &a, const QImage &b) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      sum += std::abs(a.pixelColor(x, y).alpha() - b.pixelColor(x, y).alpha());
  return sum / (255.0 * a.width() * a.height());
}

TEST(Icons, InkAndDirection) {
  // Drawn in the ink asked for, and nothing else.
  const QImage red = draw(Icon::Remove, Qt::LeftToRight, Qt::red);
  EXPECT_EQ(red.pixelColor(24, 24), QColor(Qt::red));
  EXPECT_EQ(red.pixelColor(2, 2).alpha(), 0);
  // Send, undo and sign out turn with the reading direction; the others stay as
  // they are.
  for (Icon icon : {Icon::Send, Icon::Undo, Icon::Logout}) {
    const QImage ltr = draw(icon, Qt::LeftToRight),
                 rtl = draw(icon, Qt::RightToLeft);
    EXPECT_LT(difference(rtl, ltr.mirrored(true, false)), 0.01) << int(icon);
    EXPECT_GT(difference(rtl, ltr), 0.03) << int(icon);
  }
  EXPECT_EQ(draw(Icon::Refresh, Qt::RightToLeft),
            draw(Icon::Refresh, Qt::LeftToRight));
  EXPECT_EQ(draw(Icon::ChevronForward, Qt::RightToLeft),
            draw(Icon::ChevronLeft, Qt::LeftToRight));
  EXPECT_EQ(draw(Icon::ArrowBack, Qt::RightToLeft),
            draw(Icon::ArrowRight, Qt::LeftToRight));
}

} // namespace
} // namespace dm
