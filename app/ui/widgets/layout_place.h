#pragma once

// Where a widget or a layout stands among the nested layouts of a widget: the layout that holds
// it and its index there. Forms read their lines in that order (the label over a field, the
// error text under it).

#include <optional>

class QLayout;

namespace dm {

struct LayoutPlace {
  QLayout* layout;
  int index;
};

// The place of `item` (a QWidget* or a QLayout*) in `root` or the layouts nested in it.
std::optional<LayoutPlace> placeIn(QLayout* root, const void* item);

}  // namespace dm
