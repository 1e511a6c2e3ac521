/*
 * Lets the user choose label size, price display and copies per product, then prints the labels,
 * after first giving store barcodes to products that lack them if the store permits it. Every
 * change goes through refresh(), which recomputes the missing count, the total and which controls
 * are enabled from the product list and the typed counts. Printing and barcode making both run as
 * coroutines under one busy flag, so neither button can start a second run. Barcodes made along
 * the way collect in a shared map, which the opening function returns once the dialog has closed.
 */
#include "ui/products/labels_dialog.h"

#include "core/l10n.h"
#include "data/management_api.h"
#include "print/label_pdf.h"
#include "products/label_rules.h"
#include "state/providers.h"
#include "ui/products/catalogue_form.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/snack.h"
#include "ui/widgets/combo_box.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include <memory>

namespace dm {
namespace {

// Rows are built once, in the constructor, and refresh() only updates them, so the product list
// must keep its size and order for the dialog's lifetime.
class LabelsDialog : public CatalogueDialog {
public:
  LabelsDialog(QWidget* context, reactive::Container& container, StoreContext store, std::vector<ProductRecord> products,
               std::optional<QString> branchId, std::optional<QString> modelName)
      : CatalogueDialog(context, QStringLiteral("labelsDialog"), 480), container_(container), store_(std::move(store)),
        items_(std::move(products)), modelName_(std::move(modelName)) {
    setTitle(t(QStringLiteral("labels_title")));
    body()->addWidget(makeLabel(t(QStringLiteral("labels_size")), "fieldLabel"));
    size_ = new ComboBox;
    size_->setObjectName(QStringLiteral("size"));
    size_->addItem(t(QStringLiteral("labels_50x30")), int(LabelSize::roll50x30));
    size_->addItem(t(QStringLiteral("labels_40x25")), int(LabelSize::roll40x25));
    size_->addItem(t(QStringLiteral("labels_a4")), int(LabelSize::a4Sheet));
    body()->addWidget(size_);
    price_ = new SwitchLine(QStringLiteral("showPrice"), t(QStringLiteral("labels_price")));
    price_->setOn(true);
    body()->addWidget(price_);

    missing_ = new QWidget;
    auto* missingCol = new QVBoxLayout(missing_);
    missingCol->setContentsMargins(0, 0, 0, 0);
    missingNotice_ = Notice::warn({});
    missingNotice_->setObjectName(QStringLiteral("missing"));
    missingCol->addWidget(missingNotice_);
    if (store_.can(QStringLiteral("products.manage"))) {
      make_ = makeButton(t(QStringLiteral("labels_make")), "text");
      make_->setObjectName(QStringLiteral("makeBarcodes"));
      // The returned task is dropped on purpose: a QCoro task starts running when called and
      // carries on after its handle is destroyed.
      connect(make_, &QPushButton::clicked, this, [this] {
        auto making = makeBarcodes();
        Q_UNUSED(making);
      });
      missingCol->addWidget(make_, 0, Qt::AlignLeading);
    }
    body()->addWidget(missing_);
    QLabel* hint = makeLabel(t(QStringLiteral("labels_count_hint")), "caption");
    hint->setWordWrap(true);
    body()->addWidget(hint);

    // One validator serves all count fields. It admits digits only, so no sign or decimal point
    // can be typed, but an empty field still passes.
    auto* validator = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    for (std::size_t i = 0; i < items_.size(); ++i) {
      const ProductRecord& p = items_[i];
      auto* row = new QHBoxLayout;
      auto* caption = new ElidedLabel;
      caption->setObjectName(QStringLiteral("caption_") + p.id);
      caption->setFullText(labelCaption(p, modelName_.has_value()));
      row->addWidget(caption, 1);
      auto* count = new QLineEdit(QString::number(initialLabelCount(p, branchId)));
      count->setObjectName(QStringLiteral("count_") + p.id);
      count->setFixedWidth(80);
      count->setAlignment(Qt::AlignCenter);
      count->setLayoutDirection(Qt::LeftToRight);
      count->setValidator(validator);
      connect(count, &QLineEdit::textChanged, this, [this] { refresh(); });
      row->addWidget(count);
      body()->addLayout(row);
      captions_.push_back(caption);
      counts_.push_back(count);
    }
    body()->addStretch(1);
    auto* cancel = addAction(QStringLiteral("cancel"), t(QStringLiteral("cancel")));
    print_ = addAction(QStringLiteral("print"), QString(), "filled");
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(print_, &QPushButton::clicked, this, [this] {
      auto printing = printNow();
      Q_UNUSED(printing);
    });
    // Must come last, because refresh() writes to the print button, the notice and every row.
    refresh();
  }

  // Shared so that the opener can hold it and read the result even when the dialog itself has been
  // destroyed. Maps product id to new barcode.
  std::shared_ptr<QMap<QString, QString>> made = std::make_shared<QMap<QString, QString>>();

private:
  QStringList countTexts() const {
    QStringList out;
    for (const QLineEdit* c : counts_) out << c->text();
    return out;
  }

  // Brings the controls in line with items_, the typed counts and busy_. A product without a
  // barcode gets a muted caption and a disabled count; with three products of which one has a
  // barcode, missing ends at 2 and the notice is shown.
  void refresh() {
    int missing = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      const bool has = hasBarcode(items_[i]);
      missing += !has;
      counts_[i]->setEnabled(has);
      captions_[i]->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(QColor::fromRgba(has ? ink::text : ink::muted))));
    }
    missing_->setVisible(missing > 0);
    missingNotice_->setText(t(QStringLiteral("labels_missing"), {{QStringLiteral("n"), missing}}));
    // Null when the store lacks the permission to manage products.
    if (make_) make_->setEnabled(!busy_);
    const long long total = labelTotal(items_, countTexts());
    print_->setText(t(QStringLiteral("labels_print"), {{QStringLiteral("n"), total}}));
    print_->setEnabled(!busy_ && total != 0);
  }

  // Copies the rows, size, price choice and store name before the first suspension, since the
  // fields stay editable while printing runs and later edits must not alter the job.
  QCoro::Task<void> printNow() {
    const std::vector<LabelItem> list = labelItems(items_, countTexts(), modelName_);
    if (list.empty()) {
      showSnack(this, t(QStringLiteral("labels_none")), true);
      co_return;
    }
    const QPointer<LabelsDialog> self(this);
    busy_ = true;
    refresh();
    const bool showPrice = price_->isOn();
    const auto size = LabelSize(size_->currentData().toInt());
    const QString storeName = store_.name;
    // Tells a completed print from one that ended without an error but printed nothing;
    // runAction's own result covers only the first question, whether the action succeeded.
    auto printed = std::make_shared<bool>(false);
    std::function<QCoro::Task<void>()> action = [list, showPrice, size, storeName, printed]() -> QCoro::Task<void> {
      auto printing = printLabels(list, showPrice, size, storeName);
      *printed = co_await std::move(printing);
    };
    auto running = runAction(this, std::move(action));
    const bool ok = co_await std::move(running);
    if (!self) co_return;
    busy_ = false;
    // Printed: the labels are done. A print dialog closed without printing keeps the choices.
    if (ok && *printed) {
      accept();
      co_return;
    }
    refresh();
  }

  // Assigns barcodes one product at a time, in list order. Running it again after a failure
  // resumes at the first product still without one, because those already done are skipped.
  QCoro::Task<void> makeBarcodes() {
    const QPointer<LabelsDialog> self(this);
    busy_ = true;
    refresh();
    const ManagementApi management(container_.read(apiProvider));
    // Captures the guarded pointer rather than this: cancel stays enabled during the run, so the
    // dialog can go away between two calls.
    std::function<QCoro::Task<void>()> action = [self, management]() -> QCoro::Task<void> {
      for (std::size_t i = 0; self && i < self->items_.size(); ++i) {
        if (hasBarcode(self->items_[i])) continue;
        const QString id = self->items_[i].id;
        auto assigning = management.assignStoreBarcode(id);
        const QString code = co_await std::move(assigning);
        // Kept at once: a later failure leaves the ones made so far, here and on the server.
        if (!self) co_return;
        self->items_[i].barcode = code;
        self->made->insert(id, code);
        // Enables this product's count and lowers the missing number straight away, while busy_
        // keeps both buttons disabled.
        self->refresh();
      }
    };
    auto running = runAction(this, std::move(action));
    co_await std::move(running);
    if (!self) co_return;
    busy_ = false;
    refresh();
  }

  reactive::Container& container_;
  StoreContext store_;
  std::vector<ProductRecord> items_;
  std::optional<QString> modelName_;
  bool busy_ = false;
  QComboBox* size_;
  SwitchLine* price_;
  QWidget* missing_;
  Notice* missingNotice_;
  QPushButton* make_ = nullptr;
  // Parallel to items_: index i in captions_, counts_ and items_ is the same product.
  std::vector<ElidedLabel*> captions_;
  std::vector<QLineEdit*> counts_;
  QPushButton* print_;
};

}  // namespace

QCoro::Task<QMap<QString, QString>> openLabelsDialog(QWidget* context, reactive::Container& container,
                                                     StoreContext store, std::vector<ProductRecord> products,
                                                     std::optional<QString> branchId,
                                                     std::optional<QString> modelName) {
  auto* dialog = new LabelsDialog(context, container, std::move(store), std::move(products), std::move(branchId),
                                  std::move(modelName));
  // Taken before waiting, because the dialog pointer is not used again after it closes. The map is
  // returned however the dialog ended, so barcodes made before a cancel are still reported.
  const auto made = dialog->made;
  dialog->open();
  DialogFinished finished(dialog);
  co_await finished;
  co_return *made;
}

}  // namespace dm
