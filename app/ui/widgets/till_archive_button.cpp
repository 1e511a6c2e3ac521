/*
 * Follows the chosen store to show or hide a download button, and on a click runs a coroutine that
 * exports that store's archive, has the ZIP saved and reports problems in a snack. build keeps
 * tenantId_ current for the click handler. busy_ spans the whole export, so a second click cannot
 * start another while the first waits. The widget may be destroyed during either co_await, so the
 * coroutine checks a QPointer before it uses the widget again.
 */
#include "ui/widgets/till_archive_button.h"

#include "core/failure.h"
#include "core/format.h"
#include "core/l10n.h"
#include "dm/clock.h"
#include "offline/support_folder.h"
#include "offline/till_archive.h"
#include "state/providers.h"
#include "ui/widgets/common.h"
#include "ui/widgets/file_saving.h"
#include "ui/widgets/snack.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace dm {

TillArchiveButton::TillArchiveButton(reactive::Container& container, QWidget* parent) : ConsumerWidget(container, parent) {
  setObjectName(QStringLiteral("tillArchiveButton"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  spinner_ = new Spinner(16);
  spinner_->setObjectName(QStringLiteral("spinner"));
  spinner_->hide();
  button_ = makeButton(QString(), "text", Icon::Download);
  button_->setObjectName(QStringLiteral("ta_btn"));
  row->addWidget(spinner_);
  row->addWidget(button_);
  connect(button_, &QPushButton::clicked, this, [this] {
    if (!busy_ && !tenantId_.isEmpty()) exportArchive(tenantId_);
  });
  // The label is set inside build, so a change of language has to run build again.
  connect(&Language::instance(), &Language::changed, this, [this] { rebuildNow(); });
}

void TillArchiveButton::build(reactive::WidgetRef& ref) {
  const reactive::AsyncValue<std::optional<StoreContext>> store = ref.watch(storeContextProvider);
  const std::optional<StoreContext>* value = store.valueOrNull();
  tenantId_ = value && *value ? (*value)->tenantId : QString();
  // No store chosen yet: nothing, and no room taken.
  setVisible(!tenantId_.isEmpty());
  button_->setText(t(QStringLiteral("ta_btn")));
}

void TillArchiveButton::setBusy(bool busy) {
  busy_ = busy;
  button_->setEnabled(!busy);
  spinner_->setVisible(busy);
  button_->setIcon(busy ? QIcon() : makeIcon(Icon::Download, Ink(Shade::Brand)));
}

// Takes the id by value: build may change tenantId_ while the export waits, and this run must keep
// the store it began with.
QCoro::Task<void> TillArchiveButton::exportArchive(QString tenantId) {
  QPointer<TillArchiveButton> self(this);
  setBusy(true);
  const std::shared_ptr<TillArchive> archive = createTillArchive(container().read(supportFolderProvider));
  std::exception_ptr failed;
  try {
    const TillArchiveExport out = co_await exportTillArchive(archive, tenantId);
    if (!self) co_return;
    // Only 0 and 0 counts as empty. With 0 files and 2 missing the ZIP is still offered, and the
    // warning after saving reports the 2.
    if (out.files == 0 && out.missing == 0) {
      showSnack(this, t(QStringLiteral("ta_empty")));
    } else {
      const QString name = QStringLiteral("zatca-xml-device-") + fmtDate(defaultClock().now().toLocalTime()) + QStringLiteral(".zip");
      const FileTypeGroup zip = FileTypeGroup::zip();
      const bool saved = co_await saveBytes(this, out.zip, name, zip);
      if (saved && self && (out.altered > 0 || out.missing > 0))
        showSnack(this, t(QStringLiteral("ta_damaged"), {{QStringLiteral("a"), out.altered}, {QStringLiteral("m"), out.missing}}),
                  true);
    }
  } catch (...) {
    failed = std::current_exception();
  }
  if (!self) co_return;
  if (failed) showSnack(this, friendlyError(l10n(), failed), true);
  // Reached after a failure too, because the catch above keeps the exception instead of letting it
  // out; otherwise the button would stay disabled.
  setBusy(false);
}

}  // namespace dm
