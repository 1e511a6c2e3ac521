/*
 * Loads a store's low-stock rows, reduces them to two product counts and shows these in a warning
 * panel. Each build drops the old panel and makes a new one, or hides the widget when the member
 * lacks the permission or nothing is low. Watching the provider ties the banner to the same rows
 * that other watchers of that store use, so invalidating them updates it.
 */
#include "ui/inventory/low_stock_banner.h"

#include "core/l10n.h"
#include "data/inventory_api.h"
#include "state/providers.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/attention_panel.h"

#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace dm {

const reactive::FutureProviderFamily<std::vector<Json>, QString> lowStockProvider(
    [](reactive::Ref& ref, const QString& tenantId) -> QCoro::Task<std::vector<Json>> {
      const InventoryApi inventory(ref.watch(apiProvider));
      co_return co_await inventory.lowStock(tenantId);
    },
    reactive::Lifetime::AutoDispose);

// Rows A (suggested 4, on hand 0), A (suggested 2, on hand 3) and B (suggested 0, on hand 0) give
// n = 1 and out = 1: B is dropped before its stock is looked at.
LowStockCounts lowStockCounts(const std::vector<Json>& rows) {
  QSet<QString> low, out;
  for (const Json& row : rows) {
    if (num0(field::at(row, "suggested")) <= 0) continue;
    const Json& id = field::at(row, "product_id");
    const QString product = id.is_string() ? qstr(id.get<std::string>()) : qstr(id.dump());
    low.insert(product);
    if (num0(field::at(row, "on_hand")) <= 0) out.insert(product);
  }
  return {int(low.size()), int(out.size())};
}

LowStockBanner::LowStockBanner(reactive::Container& container, StoreContext store, std::function<void()> onTap,
                               QWidget* parent)
    : ConsumerWidget(container, parent), store_(std::move(store)), onTap_(std::move(onTap)) {
  setObjectName(QStringLiteral("lowStockBanner"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  // The texts are translated while building, so a new language needs a rebuild.
  connect(&Language::instance(), &Language::changed, this, [this] { rebuildNow(); });
}

void LowStockBanner::build(reactive::WidgetRef& ref) {
  // Deleted first so that panels do not pile up in the layout, and nulled because the early
  // returns below leave no panel.
  delete panel_;
  panel_ = nullptr;
  // Checked before the watch below, so a build without the permission does not ask for the list.
  if (!store_.can(QStringLiteral("purchases.manage"))) {
    hide();
    return;
  }
  const auto rows = ref.watch(lowStockProvider(store_.tenantId));
  // Nothing loaded yet, or a failure before any answer: as if nothing were running out.
  const LowStockCounts counts = rows.valueOrNull() ? lowStockCounts(*rows.valueOrNull()) : LowStockCounts{};
  if (counts.n == 0) {
    hide();
    return;
  }
  const ToneInk tone = toneInk(Tone::Warning);
  panel_ = new AttentionPanel(tone, new IconView(Icon::Box, tone.color, 22));
  panel_->setObjectName(QStringLiteral("panel"));
  panel_->setLines({counts.out > 0 ? t(QStringLiteral("ro_banner_out"),
                                       {{QStringLiteral("n"), counts.n}, {QStringLiteral("o"), counts.out}})
                                   : t(QStringLiteral("ro_banner"), {{QStringLiteral("n"), counts.n}})});
  auto* button = makeButton(t(QStringLiteral("ro_banner_btn")), "filled");
  button->setObjectName(QStringLiteral("order"));
  connect(button, &QPushButton::clicked, this, [this] {
    if (onTap_) onTap_();
  });
  panel_->setTrailing(button);
  panel_->setOnTap(onTap_);
  layout()->addWidget(panel_);
  show();
}

}  // namespace dm
