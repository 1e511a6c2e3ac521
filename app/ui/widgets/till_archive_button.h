#pragma once

// The button that takes this till's e-invoice archive away as one ZIP file: it exports the
// chosen store's archive, asks where to save it, and warns when files were changed or lost
// since they were saved. It stands in the outbox dialog and on the e-invoicing console, under
// this till's own unit. Without a chosen store it shows nothing.

#include "dm/reactive/consumer.h"

#include <QCoro/QCoroTask>
#include <QPointer>

class QPushButton;

namespace dm {

class Spinner;

class TillArchiveButton : public reactive::ConsumerWidget {
public:
  explicit TillArchiveButton(reactive::Container& container, QWidget* parent = nullptr);
  QPushButton* button() const { return button_; }
  bool busy() const { return busy_; }

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  QCoro::Task<void> exportArchive(QString tenantId);
  void setBusy(bool busy);

  QPushButton* button_;
  Spinner* spinner_;
  QString tenantId_;
  bool busy_ = false;
};

}  // namespace dm
