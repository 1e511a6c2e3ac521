/*
 * Runs one write for a card and brackets it with the card's busy flag, redrawing the card before
 * and after.
 */
#include "ui/settings/store_setting.h"

#include "core/l10n.h"
#include "state/providers.h"
#include "ui/widgets/snack.h"

#include <QPointer>
#include <QWidget>

namespace dm {

QCoro::Task<void> saveStoreSetting(QWidget* card, reactive::Container& container, bool* busy,
                                   std::function<void()> sync, std::function<QCoro::Task<void>(const ManagementApi&)> write) {
  QPointer<QWidget> self(card);
  *busy = true;
  sync();
  reactive::Container* c = &container;
  const ManagementApi m(c->read(apiProvider));
  const std::function<QCoro::Task<void>()> action = [m, write]() -> QCoro::Task<void> {
    QCoro::Task<void> call = write(m);
    co_await std::move(call);
  };
  QCoro::Task<bool> running = runAction(card, action, t(QStringLiteral("saved")));
  const bool ok = co_await std::move(running);
  // This comes before the check on the card, so the reload also happens when the card is gone; the
  // flag and the redraw belong to the card and come after it.
  if (ok) c->invalidate(storeContextProvider);
  if (!self) co_return;
  *busy = false;
  sync();
}

}  // namespace dm
