#pragma once

// The shell's rules without a window: which destinations a member gets and in which order,
// which one a location marks, the bottom bar's short labels, the names in the header and the
// entries of the account menu.

#include "core/l10n.h"
#include "data/store_context.h"
#include "dm/reactive/reactive.h"
#include "state/providers.h"
#include "ui/widgets/icons.h"

#include <QString>

#include <optional>
#include <vector>

namespace dm {

// One destination: where it leads, the message key of its label, its glyph.
struct NavItem {
  QString route;
  QString label;
  Icon icon;
  bool operator==(const NavItem& o) const { return route == o.route && label == o.label && icon == o.icon; }
};

namespace detail {

// The member can buy stock, move it between branches or count it.
bool stockWork(const std::optional<StoreContext>& context);
// The destinations the member may open, in their one fixed order.
std::vector<NavItem> itemsFor(const std::optional<StoreContext>& context, bool platformOperator);
// The first destination whose route is the path or a parent of it ("/products/42" selects
// "/products", "/productsx" nothing); -1 when none.
int selectedIndex(const std::vector<NavItem>& items, const QString& path);
// "/review", "/activity", "/reports", "/inventory": offered in the account menu of the narrow
// layout instead of its bottom bar.
bool isSecondaryRoute(const QString& route);
// The bottom-bar label: the Arabic "staff and permissions" shortened to its first word.
QString shortLabel(const QString& key, const QString& text);
// The first `n` user-perceived characters, with an ellipsis when cut.
QString firstGraphemes(const QString& text, int n);
// The store's name in the header: the English name in English when it is not blank.
QString storeTitle(const StoreContext& context, bool arabic);
// The header's second line: member, " · ", role (either alone when the other adds nothing),
// each isolated so that a name in the other script does not turn the line around.
QString memberLine(const StoreContext& context, const L10n& tr);

// An entry of the account menu: a heading, a divider, or a choice with a value ("t:<store>",
// a route, "lang", "out").
struct MenuEntry {
  enum Kind { Heading, Divider, Choice } kind = Choice;
  QString text;
  QString value;
  bool checkable = false;
  bool checked = false;
};
std::vector<MenuEntry> accountMenuEntries(const AppSession* session, const std::optional<StoreContext>& context,
                                          const L10n& tr);

// "ar" <-> "en".
void toggleLocale(reactive::Container& c);

}  // namespace detail

}  // namespace dm
