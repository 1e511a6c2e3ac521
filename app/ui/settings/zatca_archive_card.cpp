/*
 * Exports the archived e-invoicing documents of a chosen range of dates as one zip file. The range
 * lives in first_ and last_, set by the constructor, the dialog or setRange(), and redraw() turns
 * it, busy_ and fetched_ into the state of the buttons. exportRange() collects the pages in
 * memory, builds the zip and then offers it for saving. Both coroutines hold a guarded pointer,
 * because the card may be destroyed while they wait.
 */
#include "ui/settings/zatca_archive_card.h"

#include "core/failure.h"
#include "core/format.h"
#include "core/l10n.h"
#include "data/zatca_api.h"
#include "dm/clock.h"
#include "state/providers.h"
#include "ui/settings/zatca_rules.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/file_saving.h"
#include "ui/widgets/snack.h"

#include <QDateEdit>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace dm {

namespace {

// The lower bound of both date fields in the range dialog; today is the upper one.
const QDate kEarliest(2023, 1, 1);

QDate today() { return defaultClock().now().toLocalTime().date(); }

}  // namespace

ZatcaArchiveCard::ZatcaArchiveCard(reactive::Container& container, StoreContext store, QWidget* parent)
    : QWidget(parent), container_(container), store_(std::move(store)) {
  setObjectName(QStringLiteral("zatcaArchiveCard"));
  // The range starts as the current month so far: opened on 17 March, it runs from 1 to 17 March.
  last_ = today();
  first_ = QDate(last_.year(), last_.month(), 1);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  auto* card = new SectionCard(t(QStringLiteral("zx_title")));
  card->setSubtitle(t(QStringLiteral("zx_sub")));
  card->setIcon(Icon::Download);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  range_ = makeButton(QString(), "outlined", Icon::Edit);
  range_->setObjectName(QStringLiteral("range"));
  range_->setLayoutDirection(Qt::LeftToRight);  // a range of dates reads left to right
  connect(range_, &QPushButton::clicked, this, [this] { chooseRange(); });
  row->addWidget(range_);
  spinner_ = new Spinner(16);
  spinner_->hide();
  row->addWidget(spinner_);
  export_ = makeButton(QString(), "filled", Icon::Download);
  export_->setObjectName(QStringLiteral("zx_btn"));
  connect(export_, &QPushButton::clicked, this, [this] { exportRange(); });
  row->addWidget(export_);
  row->addStretch(1);
  card->body()->addLayout(row);
  auto* hint = makeLabel(t(QStringLiteral("zx_hint")), "muted");
  hint->setWordWrap(true);
  card->body()->addWidget(hint);
  col->addWidget(card);
  redraw();
}

// Dates are taken as given, without ordering or limiting them; redraw() then disables the export
// if archiveRangeAllowed() refuses the range.
void ZatcaArchiveCard::setRange(QDate first, QDate last) {
  first_ = first;
  last_ = last;
  redraw();
}

void ZatcaArchiveCard::redraw() {
  range_->setText(ltrRun(fmtDate(first_) + QStringLiteral(" – ") + fmtDate(last_)));
  range_->setEnabled(!busy_);
  spinner_->setVisible(busy_);
  // While busy the button shows the number of documents fetched so far, which is why each page
  // calls redraw().
  export_->setText(busy_ ? t(QStringLiteral("zx_busy"), {{QStringLiteral("n"), fetched_}}) : t(QStringLiteral("zx_btn")));
  export_->setIcon(busy_ ? QIcon() : makeIcon(Icon::Download, Ink(Qt::white)));
  export_->setEnabled(!busy_ && archiveRangeAllowed(first_, last_));
}

QCoro::Task<void> ZatcaArchiveCard::chooseRange() {
  QPointer<ZatcaArchiveCard> self(this);
  auto* dialog = new QDialog(window());
  dialog->setObjectName(QStringLiteral("rangePicker"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(t(QStringLiteral("zx_title")));
  auto* col = new QVBoxLayout(dialog);
  const auto dateField = [&](const QDate& value, const char* name) {
    auto* e = new QDateEdit(value);
    e->setObjectName(QString::fromLatin1(name));
    e->setCalendarPopup(true);
    e->setDateRange(kEarliest, today());
    e->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    e->setLayoutDirection(Qt::LeftToRight);
    col->addWidget(e);
    return e;
  };
  QDateEdit* from = dateField(first_, "from");
  QDateEdit* to = dateField(last_, "to");
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* cancel = makeButton(t(QStringLiteral("cancel")), "outlined");
  auto* ok = makeButton(t(QStringLiteral("save")), "filled");
  row->addWidget(cancel);
  row->addWidget(ok);
  col->addLayout(row);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  // The dialog deletes itself on closing and takes its fields along, so the dates are copied out
  // on acceptance into a pair that outlives it. They are put in order there: from 20 May to 3 May
  // becomes 3 May to 20 May.
  auto chosen = std::make_shared<std::pair<QDate, QDate>>();
  QObject::connect(dialog, &QDialog::accepted, dialog, [chosen, from, to] {
    *chosen = std::minmax(from->date(), to->date());
  });
  dialog->open();
  DialogFinished finished(dialog);
  const int result = co_await finished;
  // A cancelled dialog leaves the range as it was.
  if (!self || result != QDialog::Accepted) co_return;
  setRange(chosen->first, chosen->second);
}

QCoro::Task<void> ZatcaArchiveCard::exportRange() {
  QPointer<ZatcaArchiveCard> self(this);
  busy_ = true;
  fetched_ = 0;
  redraw();
  // Shared with the page callback, so pages can still be added when the card has gone.
  auto rows = std::make_shared<std::vector<Json>>();
  const ZatcaApi zatca(container_.read(apiProvider));
  const QString tenant = store_.tenantId;
  // Fixed for the whole export: setRange() could change the members during the wait, and the file
  // name has to match the documents fetched.
  const QDate first = first_, last = last_;
  // Each page moves the count on the button; the card may be gone meanwhile.
  ZatcaApi::ArchivePage onPage = [self, rows](const std::vector<Json>& page) {
    rows->insert(rows->end(), page.begin(), page.end());
    if (self) {
      // The count is the running total: pages of 100 and 40 documents show 100, then 140.
      self->fetched_ = int(rows->size());
      self->redraw();
    }
    return true;
  };
  // Named: GCC 12 destroys a temporary inside a co_await expression twice.
  std::function<QCoro::Task<void>()> action = [zatca, tenant, first, last, onPage]() -> QCoro::Task<void> {
    co_await zatca.zatcaArchive(tenant, first, last, onPage);
  };
  const bool read = co_await runAction(this, action);
  if (!self) co_return;
  // Cleared before the result is looked at, so the buttons come back after a failed read as well.
  busy_ = false;
  redraw();
  if (!read) co_return;
  // A range without documents ends with a message and no file.
  if (rows->empty()) {
    showSnack(this, t(QStringLiteral("zx_empty")));
    co_return;
  }
  const QByteArray zip = buildZatcaArchive(*rows);
  const QString name = QStringLiteral("zatca-xml-") + fmtDate(first) + u'-' + fmtDate(last) + QStringLiteral(".zip");
  // The exception is kept so that the message can be shown after the try block, and only if the
  // card is still there once saving has ended.
  std::exception_ptr failed;
  try {
    const FileTypeGroup type = FileTypeGroup::zip();
    co_await saveBytes(this, zip, name, type);
  } catch (...) {
    failed = std::current_exception();
  }
  if (failed && self) showSnack(this, friendlyError(l10n(), failed), true);
}

}  // namespace dm
