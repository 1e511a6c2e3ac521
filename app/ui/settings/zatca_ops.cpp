/*
 * Turns a store's alerts map into short lines of text and shows them in two places: a card built
 * once from a given map, and a banner that builds itself again when the alerts it watches change.
 * Both take their lines from zatcaAlertLines, hide when it gives none, and use the bad tone as
 * soon as one line is an error. The certificate line stands apart: it draws what certificateFacts
 * reads from a unit at the current time.
 */
#include "ui/settings/zatca_ops.h"

#include "core/l10n.h"
#include "data/zatca_api.h"
#include "router.h"
#include "dm/clock.h"
#include "core/format.h"
#include "ui/settings/zatca_rules.h"
#include "ui/widgets/attention_panel.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/icons.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace dm {

namespace {

// The integer part of a JSON number; anything else counts as 0.
long long countOf(const Json& alerts, const char* key) {
  const Json& v = field::at(alerts, key);
  // Cut toward zero: 2.7 counts as 2, and 0.9 as 0, which gives no line. A count that arrives as
  // text, such as "2", is not a number and gives 0 too.
  return v.is_number() ? (long long)std::trunc(v.get<double>()) : 0;
}

}  // namespace

std::vector<AlertLine> zatcaAlertLines(const std::optional<Json>& alerts) {
  std::vector<AlertLine> out;
  if (!alerts || !alerts->is_object()) return out;
  // The order here is the order on screen. Each key also names its text, "overdue" giving
  // "za_overdue", so a new entry needs a translation under that name.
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
  // The type is tested before the value is read, so a 1 or the text "true" adds no line.
  if (incident.is_boolean() && incident.get<bool>()) out.push_back({t(QStringLiteral("za_open_incident")), false});
  return out;
}

ZatcaAlertsCard::ZatcaAlertsCard(const std::optional<Json>& alerts, std::function<void()> onNewIncident, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("zatcaAlertsCard"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  const std::vector<AlertLine> lines = zatcaAlertLines(alerts);
  // No lines: nothing, and no room taken.
  if (lines.empty()) {
    // card_ stays null on this path, so users of card() have to allow for null.
    hide();
    return;
  }
  const bool error = std::any_of(lines.begin(), lines.end(), [](const AlertLine& l) { return l.error; });
  const ToneInk tone = toneInk(error ? Tone::Bad : Tone::Warning);
  card_ = new SectionCard(t(QStringLiteral("za_title")));
  card_->setIcon(Icon::Warning, tone.color, tone.background);
  for (const AlertLine& l : lines) {
    auto* text = makeLabel(QStringLiteral("• ") + l.text);
    text->setWordWrap(true);
    if (l.error) text->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(tone.color.color())));
    card_->body()->addWidget(text);
  }
  // Reading through alerts is valid here: without a map there are no lines, and the constructor
  // has already returned. The hint and the button hang on these two counts alone, so {"expired":
  // 1} gives a red card without them.
  const bool late = countOf(*alerts, "overdue") >= 1 || countOf(*alerts, "due_soon") >= 1;
  if (late) {
    auto* hint = makeLabel(t(QStringLiteral("za_24h_hint")), "muted");
    hint->setWordWrap(true);
    card_->body()->addWidget(hint);
    auto* report = makeButton(t(QStringLiteral("zi_new")), "outlined", Icon::Warning);
    report->setObjectName(QStringLiteral("zi_new"));
    // The callback is copied into the lambda because the parameter is gone by the time of a click.
    // It may be empty, hence the test.
    QObject::connect(report, &QPushButton::clicked, this, [onNewIncident] {
      if (onNewIncident) onNewIncident();
    });
    card_->body()->addWidget(report, 0, Qt::AlignLeading);
  }
  col->addWidget(card_);
}

QWidget* unitCertificateLine(const Json& unit, QWidget* parent) {
  auto* line = new QWidget(parent);
  line->setObjectName(QStringLiteral("certificateLine"));
  const std::optional<CertificateFacts> facts = certificateFacts(unit, defaultClock().now());
  // The caller still gets a widget, hidden, and can put it in a layout without a null check.
  if (!facts) {
    line->hide();
    return line;
  }
  auto* flow = new FlowLayout(line, 8, 6);
  flow->setContentsMargins(0, 0, 0, 0);
  auto* until = makeLabel(t(QStringLiteral("zu_cert_until"), {{QStringLiteral("d"), ltrRun(fmtDate(facts->until))}}), "muted");
  until->setObjectName(QStringLiteral("zu_cert_until"));
  flow->addWidget(until);
  // Expired wins over the days left, so at most one of these two pills shows. The renewal pills
  // below are independent of them: an expired certificate whose renewal failed gets two bad pills.
  if (facts->expired) {
    flow->addWidget(Pill::bad(t(QStringLiteral("zu_cert_expired"))));
  } else if (facts->daysLeft) {
    flow->addWidget(Pill::warn(t(QStringLiteral("zu_cert_days"), {{QStringLiteral("n"), *facts->daysLeft}})));
  }
  if (facts->renewing) flow->addWidget(Pill::brand(t(QStringLiteral("zu_renewing")), Icon::Refresh));
  if (facts->renewFailed) flow->addWidget(Pill::bad(t(QStringLiteral("zu_renew_failed"))));
  return line;
}

ZatcaHomeBanner::ZatcaHomeBanner(reactive::Container& container, StoreContext store, std::function<void()> onTap,
                                 QWidget* parent)
    : ConsumerWidget(container, parent), store_(std::move(store)), onTap_(std::move(onTap)) {
  setObjectName(QStringLiteral("zatcaHomeBanner"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  // The texts are translated while the panel is built, so a change of language needs a new panel.
  connect(&Language::instance(), &Language::changed, this, [this] { rebuildNow(); });
}

void ZatcaHomeBanner::build(reactive::WidgetRef& ref) {
  // The old panel goes before any early return, which keeps panel() null whenever the banner
  // hides.
  delete panel_;
  panel_ = nullptr;
  // No permission or no environment: no alerts call at all.
  if (!store_.can(QStringLiteral("zatca.manage")) || !store_.zatcaEnv) {
    hide();
    return;
  }
  const auto alerts = ref.watch(zatcaAlertsProvider(store_.tenantId));
  const std::optional<Json>* value = alerts.valueOrNull();
  // An error counts as no lines, even if a value is there beside it.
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
  // The default tap holds a plain pointer, so the container must outlive the panel.
  reactive::Container* c = &container();
  std::function<void()> tap = onTap_ ? onTap_ : std::function<void()>([c] { c->read(routerProvider)->go(QStringLiteral("/zatca")); });
  panel_->setOnTap(tap);
  layout()->addWidget(panel_);
  // Undoes the hide() of an earlier build that had no lines.
  show();
}

}  // namespace dm
