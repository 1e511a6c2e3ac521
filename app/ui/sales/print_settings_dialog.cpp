#include "ui/sales/print_settings_dialog.h"

#include "core/l10n.h"
#include "print/print_settings.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace dm {

// The paper and automatic printing; the printer list joins them with the printing service.
QCoro::Task<void> showPrintSettingsDialog(QWidget* context, reactive::Container& container) {
  QPointer<QWidget> owner(context);
  const PrintSettings current = co_await container.future(printSettingsProvider);
  if (context && !owner) co_return;
  auto* dialog = new QDialog(owner ? owner->window() : nullptr);
  dialog->setObjectName(QStringLiteral("printSettingsDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(t(QStringLiteral("print_settings")));
  auto* col = new QVBoxLayout(dialog);
  col->setContentsMargins(22, 20, 22, 18);
  col->setSpacing(12);
  QWidget* title = makeLabel(t(QStringLiteral("print_settings")), "titleLarge");
  col->addWidget(title);
  auto* paper = new QComboBox;
  paper->setObjectName(QStringLiteral("paper"));
  for (PaperSize p : {PaperSize::roll80, PaperSize::roll58, PaperSize::a4})
    paper->addItem(t(QStringLiteral("paper_") + paperName(p)), int(p));
  paper->setCurrentIndex(int(current.paper));
  col->addWidget(paper);
  auto* autoPrint = new QCheckBox(t(QStringLiteral("auto_print")));
  autoPrint->setObjectName(QStringLiteral("autoPrint"));
  autoPrint->setChecked(current.autoPrint);
  col->addWidget(autoPrint);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = makeButton(t(QStringLiteral("cancel")), "outlined");
  cancel->setObjectName(QStringLiteral("cancel"));
  auto* save = makeButton(t(QStringLiteral("save")), "filled");
  save->setObjectName(QStringLiteral("save"));
  buttons->addWidget(cancel);
  buttons->addWidget(save);
  col->addLayout(buttons);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  auto chosen = std::make_shared<PrintSettings>(current);
  QObject::connect(save, &QPushButton::clicked, dialog, [=] {
    *chosen = current.copyWith({.paper = PaperSize(paper->currentData().toInt()), .autoPrint = autoPrint->isChecked()});
    dialog->accept();
  });
  dialog->open();
  DialogFinished finished(dialog);
  const int result = co_await finished;
  if (result != QDialog::Accepted) co_return;
  co_await container.read(printSettingsProvider.notifier()).save(*chosen);
}

}  // namespace dm
