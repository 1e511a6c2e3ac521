/*
 * Searches nested layouts depth first for a widget or layout, comparing addresses, and gives the
 * layout directly holding it with its index, or nothing.
 */
#include "ui/widgets/layout_place.h"

#include <QLayout>

namespace dm {

std::optional<LayoutPlace> placeIn(QLayout* root, const void* item) {
  for (int i = 0; i < root->count(); ++i) {
    QLayoutItem* it = root->itemAt(i);
    if (static_cast<const void*>(it->widget()) == item || static_cast<const void*>(it->layout()) == item)
      return LayoutPlace{root, i};
    if (QLayout* inner = it->layout())
      if (auto found = placeIn(inner, item)) return found;
  }
  return std::nullopt;
}

}  // namespace dm
