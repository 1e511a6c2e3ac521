#include "ui/reports/z_report.h"

#include "core/format.h"
#include "core/l10n.h"
#include "data/report_api.h"
#include "state/providers.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/snack.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace dm {

// The report is loaded as the full one will be; until its layout and printing are in place it
// shows the session's figures as the backend names them.
QCoro::Task<void> showZReport(QWidget* context, reactive::Container& container, QString cashSessionId) {
  QPointer<QWidget> owner(context);
  const ReportApi reports(container.read(apiProvider));
  auto report = std::make_shared<Json>();
  std::function<QCoro::Task<void>()> load = [reports, cashSessionId, report]() -> QCoro::Task<void> {
    *report = co_await reports.cashSessionReport(cashSessionId);
  };
  const bool ok = co_await runAction(context, std::move(load));
  if (!ok || !owner) co_return;
  auto* dialog = new QDialog(owner->window());
  dialog->setObjectName(QStringLiteral("zReport"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* col = new QVBoxLayout(dialog);
  col->setContentsMargins(20, 18, 20, 16);
  for (auto it = report->begin(); it != report->end(); ++it) {
    if (!it.value().is_number() && !it.value().is_string()) continue;
    const QString value = it.value().is_number() ? n2(it.value().get<double>()) : qstr(it.value().get<std::string>());
    auto* line = makeLabel(qstr(it.key()) + QStringLiteral(": ") + value);
    line->setLayoutDirection(Qt::LeftToRight);
    col->addWidget(line);
  }
  auto* close = makeButton(t(QStringLiteral("close")), "filled");
  close->setObjectName(QStringLiteral("close"));
  QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
  col->addWidget(close, 0, Qt::AlignTrailing);
  dialog->open();
  DialogFinished finished(dialog);
  co_await finished;
}

}  // namespace dm
