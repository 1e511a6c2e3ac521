/*
 * Shows a button in the till while branchForThisTill finds a branch that this device can still
 * register, and runs that registration on a click. build() follows zatcaStatusProvider and saves
 * the branch and environment that registerTill() later uses. A registration that changed something
 * invalidates the provider, which brings build() round again; busy_ keeps a second one from
 * starting meanwhile.
 */
#include "ui/pos/till_unit_chip.h"

#include "core/failure.h"
#include "core/l10n.h"
#include "data/zatca_api.h"
#include "offline/device_unit.h"
#include "ui/settings/zatca_dialogs.h"
#include "ui/settings/zatca_rules.h"
#include "ui/widgets/common.h"
#include "ui/widgets/snack.h"

#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>

namespace dm {

TillUnitChip::TillUnitChip(reactive::Container& container, QString tenantId, QString branchId, QWidget* parent)
    : ConsumerWidget(container, parent), tenantId_(std::move(tenantId)), branchId_(std::move(branchId)) {
  setObjectName(QStringLiteral("tillUnitChip"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  button_ = makeButton(QString(), "outlined", Icon::Devices);
  button_->setObjectName(QStringLiteral("chip"));
  button_->setFocusPolicy(Qt::NoFocus);
  button_->setCursor(Qt::PointingHandCursor);
  row->addWidget(button_);
  // The task starts at once and runs on after the local is dropped; registerTill handles its own
  // errors.
  connect(button_, &QPushButton::clicked, this, [this] {
    QCoro::Task<void> running = registerTill();
    Q_UNUSED(running);
  });
  connect(&Language::instance(), &Language::changed, this, [this] { rebuildNow(); });
}

void TillUnitChip::build(reactive::WidgetRef& ref) {
  const reactive::AsyncValue<Json> status = ref.watch(zatcaStatusProvider(tenantId_));
  const Json* reply = status.valueOrNull();
  // What this device has saved; a record it cannot read counts as none, as on the console.
  const std::optional<Json> branch =
      reply ? branchForThisTill(*reply, branchId_, DeviceUnitStore::readOrNone(tenantId_, branchId_)) : std::nullopt;
  button_->setText(t(QStringLiteral("zatca_till_register_chip")));
  // A rebuild can come during a registration, and must not enable the button again.
  button_->setEnabled(!busy_);
  setVisible(branch.has_value());
  // While no reply is there, or no branch fits, the chip is hidden and the saved values stay as
  // they were. Past this line reply is not null, since a branch can only come from one.
  if (!branch) return;
  branch_ = *branch;
  environment_ = textMember(*reply, "environment").value_or(QString());
}

QCoro::Task<void> TillUnitChip::registerTill() {
  if (busy_) co_return;
  // The chip may be destroyed while the registration is awaited. Nothing after the wait may touch
  // a member until this pointer has been checked.
  QPointer<TillUnitChip> self(this);
  busy_ = true;
  button_->setEnabled(false);
  bool changed = false;
  // Holds the error until that check is done, because showing it needs the living widget.
  std::exception_ptr failed;
  try {
    QCoro::Task<bool> registering = registerThisDevice(this, container(), tenantId_, branch_, environment_);
    changed = co_await std::move(registering);
  } catch (...) {
    failed = std::current_exception();
  }
  if (!self) co_return;
  if (failed) showSnack(this, friendlyError(l10n(), failed), true);
  busy_ = false;
  button_->setEnabled(true);
  // The console's reply tells whether this till now signs offline; the chip follows it.
  if (changed) container().invalidate(zatcaStatusProvider(tenantId_));
}

}  // namespace dm
