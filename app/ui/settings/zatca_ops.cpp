#include "ui/settings/zatca_ops.h"

#include "core/l10n.h"
#include "data/zatca_api.h"
#include "router.h"
#include "ui/widgets/attention_panel.h"
#include "ui/widgets/icons.h"

#include <QVBoxLayout>

#include <cmath>

namespace dm {

namespace {

// The integer part of a JSON number; anything else counts as 0.
long long countOf(const Json& alerts, const char* key) {
  const Json& v = field::at(alerts, key);
  return v.is_number() ? (long long)std::trunc(v.get<double>()) : 0;
}

}  // namespace

std::vector<AlertLine> zatcaAlertLines(const std::optional<Json>& alerts) {
  std::vector<AlertLine> out;
  if (!alerts || !alerts->is_object()) return out;
  const struct {
    const char* key;
    bool error;
  } counts[] = {{"overdue", true},       {"expired", true},       {"due_soon", false},
                {"expiring", false},     {"renew_failed", false}, {"problems", false}};
  for (const auto& c : counts) {
    const long long n = countOf(*alerts, c.key);
    if (n > 0) out.push_back({t(QStringLiteral("za_") + QString::fromLatin1(c.key), {{QStringLiteral("n"), n}}), c.error});
  }
  const Json& incident = field::at(*alerts, "open_incident");
  if (incident.is_boolean() && incident.get<bool>()) out.push_back({t(QStringLiteral("za_open_incident")), false});
  return out;
}

ZatcaHomeBanner::ZatcaHomeBanner(reactive::Container& container, StoreContext store, std::function<void()> onTap,
                                 QWidget* parent)
    : ConsumerWidget(container, parent), store_(std::move(store)), onTap_(std::move(onTap)) {
  setObjectName(QStringLiteral("zatcaHomeBanner"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  connect(&Language::instance(), &Language::changed, this, [this] { rebuildNow(); });
}

void ZatcaHomeBanner::build(reactive::WidgetRef& ref) {
  delete panel_;
  panel_ = nullptr;
  // No permission or no environment: no alerts call at all.
  if (!store_.can(QStringLiteral("zatca.manage")) || !store_.zatcaEnv) {
    hide();
    return;
  }
  const auto alerts = ref.watch(zatcaAlertsProvider(store_.tenantId));
  const std::optional<Json>* value = alerts.valueOrNull();
  const std::vector<AlertLine> lines = value && !alerts.hasError() ? zatcaAlertLines(*value) : std::vector<AlertLine>{};
  if (lines.empty()) {
    hide();
    return;
  }
  const bool error = std::any_of(lines.begin(), lines.end(), [](const AlertLine& l) { return l.error; });
  const ToneInk tone = toneInk(error ? Tone::Bad : Tone::Warning);
  panel_ = new AttentionPanel(tone, new IconView(Icon::Warning, tone.color, 22));
  panel_->setObjectName(QStringLiteral("panel"));
  panel_->setTitle(t(QStringLiteral("za_title")));
  QStringList texts;
  for (const AlertLine& l : lines) texts << QStringLiteral("• ") + l.text;
  panel_->setLines(texts);
  panel_->setTrailing(new IconView(Icon::ChevronForward, tone.color, 20));
  reactive::Container* c = &container();
  std::function<void()> tap = onTap_ ? onTap_ : std::function<void()>([c] { c->read(routerProvider)->go(QStringLiteral("/zatca")); });
  panel_->setOnTap(tap);
  layout()->addWidget(panel_);
  show();
}

}  // namespace dm
