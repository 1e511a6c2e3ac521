/*
 * Decides what the shell offers from the store context and the session, and returns plain data for
 * the widgets to show. Nearly all permission checks go through can(), which refuses everything
 * while there is no store context. itemsFor() builds the destination list, and selectedIndex()
 * answers with a position in that same list, so the two must be used together.
 * accountMenuEntries() repeats some of the same checks for its own rows. Only toggleLocale()
 * changes state; the other functions just compute from their arguments.
 */
#include "ui/shell/shell_nav.h"

#include "ui/widgets/bidi.h"

#include <QTextBoundaryFinder>

namespace dm {
namespace r = reactive;

namespace detail {

namespace {
bool can(const std::optional<StoreContext>& c, const char* key) { return c && c->can(QString::fromLatin1(key)); }
}  // namespace

bool stockWork(const std::optional<StoreContext>& c) {
  return can(c, "purchases.manage") || can(c, "inventory.transfer") || can(c, "inventory.count");
}

// Each row carries its own condition, worked out as the table is built, and the row order is the
// display order. A member with only "pos.sell" gets /home and /pos. Without a context only
// /platform can remain, since it depends on the operator flag alone.
std::vector<NavItem> itemsFor(const std::optional<StoreContext>& c, bool platformOperator) {
  struct Row {
    const char* route;
    const char* label;
    Icon icon;
    bool shown;
  };
  const Row rows[] = {
      {"/home", "nav_home", Icon::Dashboard, c.has_value()},
      {"/pos", "nav_pos", Icon::Till, can(c, "pos.sell")},
      {"/invoices", "nav_invoices", Icon::LongReceipt, can(c, "invoices.view")},
      {"/products", "nav_products", Icon::Box, can(c, "products.manage") || can(c, "inventory.adjust")},
      {"/inventory", "nav_inventory", Icon::Warehouse, stockWork(c)},
      {"/customers", "nav_customers", Icon::People, can(c, "customers.view")},
      {"/whatsapp", "nav_whatsapp", Icon::Chat, can(c, "whatsapp.chat") || can(c, "whatsapp.link")},
      {"/staff", "nav_staff", Icon::AdminShield, can(c, "staff.manage")},
      {"/reports", "nav_reports", Icon::Insights, can(c, "reports.dashboard")},
      {"/review", "nav_review", Icon::Flag, can(c, "invoices.review")},
      {"/activity", "nav_activity", Icon::History, c && c->isOwner},
      {"/settings", "nav_settings", Icon::Tune, can(c, "settings.manage") || can(c, "branches.manage")},
      {"/platform", "nav_platform", Icon::Hub, platformOperator},
  };
  std::vector<NavItem> out;
  for (const Row& row : rows)
    if (row.shown) out.push_back({QString::fromLatin1(row.route), QString::fromLatin1(row.label), row.icon});
  return out;
}

int selectedIndex(const std::vector<NavItem>& items, const QString& path) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    const QString& route = items[i].route;
    // The slash is added before the prefix test so that a route matches only at a segment border.
    // The index is valid just for the list passed in; a list built for other permissions may place
    // the route elsewhere.
    if (path == route || path.startsWith(route + QLatin1Char('/'))) return int(i);
  }
  return -1;
}

// These are the four routes that accountMenuEntries() can add, so the two lists must change
// together, or a narrow window could lose a destination or show it twice.
bool isSecondaryRoute(const QString& route) {
  return route == QLatin1String("/review") || route == QLatin1String("/activity") ||
         route == QLatin1String("/reports") || route == QLatin1String("/inventory");
}

QString shortLabel(const QString& key, const QString& text) {
  if (key != QLatin1String("nav_staff")) return text;
  // Looks for a space followed by the Arabic letter waw, the "and" that is written joined to the
  // next word. Text without it, such as the English label, comes back whole, and a match at
  // position 0 is ignored because it would leave an empty label.
  const qsizetype at = text.indexOf(QStringLiteral(" \u0648"));
  return at > 0 ? text.left(at) : text;
}

// With n = 3, "abcd" stops at position 3 and becomes "abc…", while "abc" also stops at 3, which is
// its end, and stays as it is. Cutting at grapheme borders keeps a letter together with its
// combining marks.
QString firstGraphemes(const QString& text, int n) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int count = 0;
  qsizetype pos = 0;
  while (count < n) {
    const qsizetype next = finder.toNextBoundary();
    // The finder answers -1 once the text is used up: there are fewer than `n` characters, so
    // nothing is cut.
    if (next < 0) return text;
    pos = next;
    ++count;
  }
  if (pos >= text.size()) return text;
  return text.left(pos) + QChar(0x2026);
}

QString storeTitle(const StoreContext& c, bool arabic) {
  if (!arabic && c.nameEn && !c.nameEn->trimmed().isEmpty()) return *c.nameEn;
  return c.name;
}

QString memberLine(const StoreContext& c, const L10n& tr) {
  const QString role = tr.roleName(c.roleKey.value_or(QString()), c.roleName);
  const QString member = c.memberName.trimmed();
  if (member.isEmpty()) return isolated(role);
  // The plain names are compared, before isolation, so that a member named like the role is shown
  // once.
  if (member == role) return isolated(member);
  return isolated(member) + QStringLiteral(" · ") + isolated(role);
}

// Both the session and the context may be absent; the menu then still has a heading, a divider,
// the language and sign-out. With two stores and none of the extra permissions it has seven
// entries: heading, divider, two stores, divider, language, sign-out.
std::vector<MenuEntry> accountMenuEntries(const AppSession* s, const std::optional<StoreContext>& c, const L10n& tr) {
  std::vector<MenuEntry> out;
  const auto add = [&out](MenuEntry::Kind kind, const QString& text = {}, const QString& value = {}) {
    MenuEntry e;
    e.kind = kind;
    e.text = text;
    e.value = value;
    out.push_back(e);
    // The pointer is good only until the next add(), since the vector may then move its elements.
    return &out.back();
  };
  if (c)
    add(MenuEntry::Heading, isolated(c->memberName) + QStringLiteral(" · ") +
                                isolated(tr.roleName(c->roleKey.value_or(QString()), c->roleName)));
  else
    add(MenuEntry::Heading, s && s->user && !s->user->email.isEmpty() ? ltrRun(s->user->email) : QString());
  if (s && s->tenants.size() > 1) {
    add(MenuEntry::Divider);
    for (const TenantSummary& t : s->tenants) {
      // The "t:" prefix keeps a store id apart from the routes, which begin with a slash, and from
      // "lang" and "out".
      MenuEntry* e = add(MenuEntry::Choice, t.name, QStringLiteral("t:") + t.tenantId);
      e->checkable = true;
      e->checked = s->tenantId == t.tenantId;
    }
  }
  const bool stock = stockWork(c);
  // The conditions are gathered first so that the divider appears only when at least one row
  // follows it.
  const bool reports = can(c, "reports.dashboard"), review = can(c, "invoices.review"), owner = c && c->isOwner;
  if (stock || reports || review || owner) {
    add(MenuEntry::Divider);
    if (stock) add(MenuEntry::Choice, tr.t(QStringLiteral("nav_inventory")), QStringLiteral("/inventory"));
    if (reports) add(MenuEntry::Choice, tr.t(QStringLiteral("nav_reports")), QStringLiteral("/reports"));
    if (review) add(MenuEntry::Choice, tr.t(QStringLiteral("nav_review")), QStringLiteral("/review"));
    if (owner) add(MenuEntry::Choice, tr.t(QStringLiteral("nav_activity")), QStringLiteral("/activity"));
  }
  add(MenuEntry::Divider);
  add(MenuEntry::Choice, tr.t(QStringLiteral("language")), QStringLiteral("lang"));
  add(MenuEntry::Choice, tr.t(QStringLiteral("sign_out")), QStringLiteral("out"));
  return out;
}

void toggleLocale(r::Container& c) {
  auto& locale = c.read(localeProvider.notifier());
  // Any locale other than "ar" switches to "ar".
  locale.setState(locale.state() == QLatin1String("ar") ? QStringLiteral("en") : QStringLiteral("ar"));
}

}  // namespace detail
}  // namespace dm
