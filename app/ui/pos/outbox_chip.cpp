#include "ui/pos/outbox_chip.h"

#include "core/l10n.h"
#include "offline/local_store.h"
#include "offline/outbox.h"
#include "ui/widgets/common.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace dm {

std::optional<OutboxChipFace> outboxChipFace(const OutboxState& state, bool online) {
  if (online && state.items.empty()) return std::nullopt;
  if (const int failed = state.failed(); failed > 0)
    return OutboxChipFace{t(QStringLiteral("outbox_failed_chip"), {{QStringLiteral("n"), failed}}), true};
  if (const int pending = state.pending(); pending >= 1)
    return OutboxChipFace{t(QStringLiteral("outbox_chip"), {{QStringLiteral("n"), pending}}), false};
  return OutboxChipFace{t(QStringLiteral("offline_chip")), false};
}

OutboxChip::OutboxChip(reactive::Container& container, QWidget* parent) : ConsumerWidget(container, parent) {
  setObjectName(QStringLiteral("outboxChip"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  button_ = makeButton(QString(), "chip");
  button_->setObjectName(QStringLiteral("chip"));
  row->addWidget(button_);
  connect(&LocalStore::online(), &OnlineState::changed, this, [this] { rebuildNow(); });
  connect(&Language::instance(), &Language::changed, this, [this] { rebuildNow(); });
}

// The chip follows the online flag and the outbox; the list of queued sales opens from it once
// sales can be queued on this device.
void OutboxChip::build(reactive::WidgetRef& ref) {
  const OutboxState& state = ref.watch(outboxProvider);
  const auto face = outboxChipFace(state, LocalStore::online().value());
  setVisible(face.has_value());
  if (!face) return;
  const ToneInk tone = toneInk(face->red ? Tone::Bad : Tone::Warning);
  button_->setText(face->text);
  button_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; font-weight: 600; }")
                             .arg(cssColor(tone.color.color()), cssColor(tone.background.color())));
}

}  // namespace dm
