#pragma once

// The last touches on the file our PDF writer makes, which it cannot be told to do itself:
// - each page's MediaBox at the size that was asked, in fractions of a point (the writer rounds
//   to whole points: an 80 mm roll came out 227 pt wide instead of 226.77);
// - embedded fonts named as the subsets they are ("ABCDEF+Name" in the font, its descendant and
//   its descriptor), as viewers and checkers expect of a cut-down font.
// A file laid out another way is left as it is (with a warning).

#include <QByteArray>
#include <QSizeF>

#include <vector>

namespace dm::docs {

QByteArray finishPages(const QByteArray& pdf, const std::vector<QSizeF>& pageSizes);

}  // namespace dm::docs
