/*
 * Imports products from an Excel file in three steps: instructions with a template, a review of
 * the rows read, and a summary. The step is not stored but follows from the parsed sheet, the
 * totals and the busy flag, and render() rebuilds the whole content from them. pick() fills the
 * sheet, and runImport() sends its valid rows in batches and adds up the counts. Code that changes
 * this state must call render() afterwards. The import can outlast the dialog, so what it needs
 * after a wait is held in copies or shared pointers.
 */
#include "ui/products/import_dialog.h"
#include "ui/inventory/list_reload.h"

#include "core/failure.h"
#include "core/format.h"
#include "core/l10n.h"
#include "data/management_api.h"
#include "products/product_sheet.h"
#include "state/providers.h"
#include "ui/products/catalogue_form.h"
#include "ui/widgets/icons.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/file_saving.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/snack.h"
#include "ui/widgets/combo_box.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace dm {
namespace r = reactive;
namespace {

// A brand circle with a step's number.
class StepNumber : public QWidget {
public:
  explicit StepNumber(int n) : n_(n) { setFixedSize(28, 28); }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(shadeColor(Shade::Brand));
    // Drawn one pixel inside the widget, so that the smoothed edge is not cut off.
    p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    p.setPen(shadeColor(Shade::OnDark));
    p.setFont(textFont(13, 700));
    p.drawText(rect(), Qt::AlignCenter, QString::number(n_));
  }

private:
  int n_;
};

// Green with a check mark for a good result, the error colours for a bad one; the caller places
// the notice in a layout.
Notice* box(const QString& text, bool good, const QString& name) {
  auto* n = good ? new Notice(text, Icon::CheckCircle, Ink(0xFF15803D), Ink(0xFFDCFCE7))
                 : new Notice(text, Icon::Error, Ink(ink::error), Ink(0xFFFBE4E0));
  n->setObjectName(name);
  return n;
}

// Totals present and not busy gives the summary; otherwise no sheet gives the start and a sheet
// gives the review. The four action buttons live as long as the dialog, while everything inside
// content_ is thrown away at each render().
class ImportDialog : public CatalogueDialog {
public:
  ImportDialog(QWidget* context, r::Container& container, StoreContext store, std::vector<BranchInfo> branches)
      : CatalogueDialog(context, QStringLiteral("importDialog"), 560), container_(container), store_(std::move(store)),
        branches_(std::move(branches)) {
    setTitle(t(QStringLiteral("import_title")));
    // The store's own branch comes first, then the first of the list. With neither, no branch is
    // set and the import is sent without one.
    if (store_.branchId) branch_ = store_.branchId;
    else if (!branches_.empty()) branch_ = branches_.front().id;
    content_ = new QWidget;
    body()->addWidget(content_);
    body()->addStretch(1);
    cancel_ = addAction(QStringLiteral("cancel"), t(QStringLiteral("cancel")));
    other_ = addAction(QStringLiteral("importOther"), t(QStringLiteral("import_other")), "outlined");
    // Has no text yet: setActions() writes it with the number of valid rows once there is a sheet.
    import_ = addAction(QStringLiteral("importDo"), QString(), "filled");
    close_ = addAction(QStringLiteral("close"), t(QStringLiteral("close")), "filled");
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(close_, &QPushButton::clicked, this, [this] {
      *result = true;
      accept();
    });
    connect(other_, &QPushButton::clicked, this, [this] { startPick(); });
    connect(import_, &QPushButton::clicked, this, [this] {
      auto importing = runImport();
      Q_UNUSED(importing);
    });
    // Comes last, since it needs content_ and all four buttons.
    render();
  }

  // Shared with openImportDialog(), which reads it after the dialog has closed and may have been
  // deleted.
  std::shared_ptr<bool> result = std::make_shared<bool>(false);

private:
  void startPick() {
    auto picking = pick();
    Q_UNUSED(picking);
  }

  QCoro::Task<void> saveTemplate() {
    const QPointer<ImportDialog> self(this);
    // Errors are caught here because this path does not go through runAction(); nothing waits for
    // the task that could report them.
    try {
      auto saving = saveBytes(this, buildProductTemplate(), QStringLiteral("dunmora-products.xlsx"), FileTypeGroup::excel());
      const bool saved = co_await std::move(saving);
      // False from saveBytes() gives no message, neither of success nor of error.
      if (saved && self) showSnack(this, t(QStringLiteral("import_saved_template")));
    } catch (...) {
      if (self) showSnack(this, friendlyError(l10n(), std::current_exception()), true);
    }
  }

  QCoro::Task<void> pick() {
    const QPointer<ImportDialog> self(this);
    std::optional<QString> file;
    try {
      auto choosing = fileSelector().openFileName({FileTypeGroup::excel().filter()});
      file = co_await std::move(choosing);
    } catch (...) {
      if (self) showSnack(this, friendlyError(l10n(), std::current_exception()), true);
      co_return;
    }
    // No file means the choice was cancelled; the step on screen stays as it is.
    if (!file || !self) co_return;
    busy_ = true;
    render();
    QFile f(*file);
    // A file that cannot be read at all shows as one that is no workbook.
    const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    // A problem with the file does not end the method: it arrives in the sheet's error field, and
    // renderReview() shows it.
    sheet_ = readProductSheet(bytes);
    fileName_ = QFileInfo(*file).fileName();
    // Must be cleared along with the new sheet, because render() shows the summary whenever totals
    // are set and nothing is running.
    totals_.reset();
    sent_ = 0;
    busy_ = false;
    render();
  }

  QCoro::Task<void> runImport() {
    // Keeps a second run from starting while one is under way.
    if (busy_ || !sheet_) co_return;
    // A copy of the rows, which the action captures in turn, so the run does not depend on sheet_
    // staying the same.
    const std::vector<ImportRow> valid = sheet_->valid();
    if (valid.empty()) co_return;
    const QPointer<ImportDialog> self(this);
    busy_ = true;
    sent_ = 0;
    render();
    const ManagementApi m(container_.read(apiProvider));
    const QString tenant = store_.tenantId;
    // A branch matters only for stock, so a sheet without a quantity column is sent with none,
    // even if one is selected.
    const std::optional<QString> branch = sheet_->hasQuantity ? branch_ : std::nullopt;
    // Both counters are shared with the action, so they can be read after the wait even if the
    // dialog and its members are gone.
    auto totals = std::make_shared<ImportCounts>();
    auto batchesDone = std::make_shared<int>(0);
    std::function<QCoro::Task<void>()> action = [self, m, tenant, branch, valid, totals,
                                                 batchesDone]() -> QCoro::Task<void> {
      for (std::size_t at = 0; at < valid.size(); at += kImportBatch) {
        std::vector<Json> batch;
        // The last batch may be shorter. If the batch size were 100, 250 rows would go as 0 to 99,
        // 100 to 199 and 200 to 249.
        const std::size_t end = std::min(valid.size(), at + std::size_t(kImportBatch));
        for (std::size_t i = at; i < end; ++i) batch.push_back(valid[i].toJson());
        auto importing = m.importProducts(tenant, branch, batch);
        // A failure throws out of the loop here, before the counts are added, so the totals cover
        // only batches that were answered.
        const ImportCounts counts = co_await std::move(importing);
        totals->created += counts.created;
        totals->updated += counts.updated;
        totals->stock += counts.stock;
        ++*batchesDone;
        // Without the dialog the loop still goes on with the remaining batches; only the display
        // is left out.
        if (self) {
          // Counts rows sent, whatever became of them; created, updated and stock are counted
          // apart.
          self->sent_ += int(end - at);
          self->totals_ = *totals;
          // busy_ is still true, so this moves the progress bar and does not yet show the summary.
          self->render();
        }
      }
    };
    // Taken before the wait, because container_ is a member and cannot be reached once the dialog
    // is deleted. The container itself must outlive the import.
    r::Container* c = &container_;
    auto running = runAction(this, std::move(action));
    const bool ok = co_await std::move(running);
    // What went through is in the catalogue now, also when the dialog was closed meanwhile.
    if (*batchesDone > 0) reloadChanged(*c, tenant, {Changed::Catalogue, Changed::Stock});
    if (!self) co_return;
    busy_ = false;
    // Batches that went through stay imported: the done step says how far it got.
    if (ok || sent_ > 0) totals_ = *totals;
    else totals_.reset();
    render();
  }

  // Later, not at once: a button of the old content may be the one whose click led here.
  void clear() {
    // A widget holds one layout at a time, so the old one must go before render() sets the next.
    // Deleting a layout leaves its widgets alive, hence the loop.
    delete content_->layout();
    // Direct children are enough: widgets placed through nested row layouts also belong to
    // content_, and deeper ones go with their parents.
    for (QWidget* w : content_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      w->hide();
      // Taken out of content_ now, so the new content does not share it with widgets still waiting
      // to be deleted.
      w->setParent(nullptr);
      w->deleteLater();
    }
  }

  void render() {
    clear();
    auto* col = new QVBoxLayout(content_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    const int validCount = sheet_ ? int(sheet_->valid().size()) : 0;
    // The busy test matters: during a run the totals are already set after the first batch.
    if (totals_ && !busy_) {
      col->addWidget(box(t(QStringLiteral("import_done"), {{QStringLiteral("c"), totals_->created},
                                                           {QStringLiteral("u"), totals_->updated},
                                                           {QStringLiteral("s"), totals_->stock}}),
                         true, QStringLiteral("done")));
      // Fewer rows sent than valid means that a batch failed on the way, so the warning stands
      // beside the totals.
      if (sent_ < validCount) {
        Notice* partial = Notice::warn(t(QStringLiteral("import_partial"),
                                         {{QStringLiteral("a"), sent_}, {QStringLiteral("b"), validCount}}));
        partial->setObjectName(QStringLiteral("partial"));
        col->addWidget(partial);
      }
      setActions(false, false, false, true);
      return;
    }
    if (!sheet_) {
      renderStart(col);
      setActions(true, false, false, false);
      return;
    }
    renderReview(col, validCount);
    // With no valid row only cancel and another file are offered.
    setActions(true, true, validCount > 0, false);
  }

  // The flags choose which buttons the step shows. Independently of them, a running job disables
  // cancel, other and import.
  void setActions(bool cancel, bool other, bool import, bool close) {
    cancel_->setVisible(cancel);
    other_->setVisible(other);
    import_->setVisible(import);
    close_->setVisible(close);
    cancel_->setEnabled(!busy_);
    other_->setEnabled(!busy_);
    import_->setEnabled(!busy_);
    if (sheet_) import_->setText(t(QStringLiteral("import_do"), {{QStringLiteral("n"), qlonglong(sheet_->valid().size())}}));
  }

  void renderStart(QVBoxLayout* col) {
    QLabel* intro = makeLabel(t(QStringLiteral("import_intro")));
    intro->setWordWrap(true);
    col->addWidget(intro);
    for (int n = 1; n <= 3; ++n) {
      auto* row = new QHBoxLayout;
      row->setSpacing(10);
      row->addWidget(new StepNumber(n), 0, Qt::AlignVCenter);
      // Builds the keys import_step1 to import_step3, so all three must exist among the
      // translations.
      QLabel* text = makeLabel(t(QStringLiteral("import_step%1").arg(n)));
      text->setWordWrap(true);
      row->addWidget(text, 1);
      if (n == 1) {
        auto* save = makeButton(t(QStringLiteral("import_template")), "outlined", Icon::Download);
        save->setObjectName(QStringLiteral("importTemplate"));
        connect(save, &QPushButton::clicked, this, [this] {
          auto saving = saveTemplate();
          Q_UNUSED(saving);
        });
        row->addWidget(save);
      } else if (n == 3) {
        auto* pickButton = makeButton(t(QStringLiteral("import_pick")), "filled", Icon::Upload);
        pickButton->setObjectName(QStringLiteral("importPick"));
        pickButton->setEnabled(!busy_);
        if (busy_) pickButton->setIcon(QIcon());
        connect(pickButton, &QPushButton::clicked, this, [this] { startPick(); });
        row->addWidget(pickButton);
        if (busy_) row->addWidget(new Spinner(18));
      }
      col->addLayout(row);
    }
  }

  void renderReview(QVBoxLayout* col, int validCount) {
    if (!fileName_.isEmpty()) {
      auto* line = new QHBoxLayout;
      line->addWidget(new IconView(Icon::FileUpload, Ink(ink::secondary), 20));
      auto* name = new ElidedLabel(fileName_, QColor::fromRgba(ink::text), textFont(13, 600));
      name->setObjectName(QStringLiteral("fileName"));
      // Keeps the name and its extension in reading order on a right-to-left screen.
      name->setLayoutDirection(Qt::LeftToRight);
      line->addWidget(name, 1);
      col->addLayout(line);
    }
    // With a file error there are no rows worth showing, so the counts, errors and preview are
    // left out.
    if (sheet_->error) {
      Notice* failed = Notice::warn(t(*sheet_->error));
      failed->setObjectName(QStringLiteral("fileError"));
      col->addWidget(failed);
      return;
    }
    const std::vector<ImportRow> invalid = sheet_->invalid();
    auto* counts = new QHBoxLayout;
    counts->addWidget(box(t(QStringLiteral("import_rows_ok"), {{QStringLiteral("n"), validCount}}), true,
                          QStringLiteral("rowsOk")), 1);
    if (!invalid.empty())
      counts->addWidget(box(t(QStringLiteral("import_rows_bad"), {{QStringLiteral("n"), qlonglong(invalid.size())}}),
                            false, QStringLiteral("rowsBad")), 1);
    col->addLayout(counts);
    // Asked only when the answer makes a difference: the sheet has quantities and there is more
    // than one branch.
    if (sheet_->hasQuantity && branches_.size() > 1) {
      col->addWidget(makeLabel(t(QStringLiteral("import_branch")), "fieldLabel"));
      auto* branch = new ComboBox;
      branch->setObjectName(QStringLiteral("importBranch"));
      for (const BranchInfo& b : branches_) branch->addItem(l10n().pick(b.name, b.nameEn.value_or(QString())), b.id);
      // findData() gives -1 for an unknown id, which max() turns into the first entry.
      branch->setCurrentIndex(std::max(0, branch->findData(branch_.value_or(QString()))));
      branch->setEnabled(!busy_);
      // activated comes only from the user's choice, not from setCurrentIndex() above. The choice
      // is kept in branch_, since this box is replaced at the next render().
      connect(branch, &QComboBox::activated, this, [this, branch] { branch_ = branch->currentData().toString(); });
      col->addWidget(branch);
    }
    if (!invalid.empty()) {
      QLabel* heading = makeLabel(t(QStringLiteral("import_errors")));
      heading->setFont(textFont(14, 700));
      col->addWidget(heading);
      // Shows at most eight rows and sums up the rest below: 11 bad rows give eight lines and a
      // note about 3 more.
      for (std::size_t i = 0; i < invalid.size() && i < 8; ++i) {
        const ImportRow& row = invalid[i];
        auto* line = new DirectedLabel;
        QString text = t(QStringLiteral("import_line"), {{QStringLiteral("n"), row.rowNumber}});
        // The start of the name is enough to find the row: a long one (or one long word, which
        // cannot wrap) would stretch the line past the dialog.
        if (!row.name.isEmpty())
          text += QStringLiteral(" · ") + isolated(line->fontMetrics().elidedText(row.name, Qt::ElideRight, 240));
        QStringList reasons;
        // The errors are message keys, translated here, and one row can have several.
        for (const QString& key : row.errors) reasons << t(key);
        text += QStringLiteral(": ") + reasons.join(QStringLiteral("، "));
        line->setFullText(text);
        line->setObjectName(QStringLiteral("errorLine"));
        line->setWordWrap(true);
        line->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(QColor::fromRgba(ink::error))));
        col->addWidget(line);
      }
      if (invalid.size() > 8) {
        QLabel* more = makeLabel(t(QStringLiteral("import_more_errors"), {{QStringLiteral("n"), qlonglong(invalid.size() - 8)}}),
                                 "secondary");
        more->setObjectName(QStringLiteral("moreErrors"));
        col->addWidget(more);
      }
      auto* fix = new Notice(t(QStringLiteral("import_fix_hint")), Icon::Info, Ink(ink::secondary), Ink(ink::neutralSoft));
      fix->setObjectName(QStringLiteral("fixHint"));
      col->addWidget(fix);
    }
    if (validCount > 0) {
      QLabel* heading = makeLabel(t(QStringLiteral("import_preview")));
      heading->setFont(textFont(14, 700));
      col->addWidget(heading);
      const std::vector<ImportRow> valid = sheet_->valid();
      // The first five valid rows serve as a sample; the count above gives the full number.
      for (std::size_t i = 0; i < valid.size() && i < 5; ++i) {
        const ImportRow& row = valid[i];
        auto* line = new QHBoxLayout;
        auto* name = new ElidedLabel;
        name->setObjectName(QStringLiteral("previewName"));
        name->setFullText(row.name);
        line->addWidget(name, 1);
        if (row.quantity) {
          const double q = *row.quantity;
          // Whole quantities go through an integer, so 12.0 reads "12" and 1200000.0 does not turn
          // into "1.2e+06". Others, such as 2.5, keep their fraction.
          const QString qty = q == std::trunc(q) ? QString::number(qlonglong(q)) : QString::number(q);
          QLabel* times = makeLabel(ltrRun(QStringLiteral("× ") + qty) + QStringLiteral("   "), "secondary");
          line->addWidget(times);
        }
        // Reads the price without a test, so it relies on valid() returning only rows that have
        // one.
        QLabel* price = makeLabel(n2(*row.price));
        price->setFont(textFont(13, 600));
        line->addWidget(price);
        col->addLayout(line);
      }
    }
    if (busy_ && validCount > 0) {
      auto* bar = new QProgressBar;
      bar->setObjectName(QStringLiteral("progress"));
      // Measured in rows and not in batches, so the bar moves by one batch's rows at a time and is
      // full at validCount.
      bar->setRange(0, validCount);
      bar->setValue(sent_);
      bar->setTextVisible(false);
      bar->setFixedHeight(6);
      col->addWidget(bar);
      QLabel* running = makeLabel(t(QStringLiteral("import_running"), {{QStringLiteral("a"), sent_}, {QStringLiteral("b"), validCount}}),
                                  "secondary");
      running->setObjectName(QStringLiteral("running"));
      col->addWidget(running);
    }
  }

  r::Container& container_;
  StoreContext store_;
  std::vector<BranchInfo> branches_;
  // Where quantities go; outlives the branch box, which is rebuilt at each render().
  std::optional<QString> branch_;
  // Empty until a file has been read; a file that failed to parse still sets it, with its error.
  std::optional<ImportSheet> sheet_;
  QString fileName_;
  std::optional<ImportCounts> totals_;
  // Valid rows sent in the current or last run; drives the progress bar and the partial warning.
  int sent_ = 0;
  bool busy_ = false;
  QWidget* content_;
  QPushButton *cancel_, *other_, *import_, *close_;
};

}  // namespace

QCoro::Task<bool> openImportDialog(QWidget* context, r::Container& container, StoreContext store,
                                   std::vector<BranchInfo> branches) {
  auto* dialog = new ImportDialog(context, container, std::move(store), std::move(branches));
  // A second owner of the result, taken while the dialog is certain to exist.
  const auto result = dialog->result;
  dialog->open();
  DialogFinished finished(dialog);
  co_await finished;
  // True only when the close button of the summary was pressed; any other way out leaves the
  // initial false.
  co_return *result;
}

}  // namespace dm
