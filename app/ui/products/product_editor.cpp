/*
 * Shows the dialog that creates or edits one product, and writes it to the server together with
 * its picture, barcode and opening stock. The form's widgets hold what was typed; a draft read
 * from them is checked first and then sent in steps, and each finished step is recorded so that a
 * retry can go on from there. Server calls are coroutines that can outlast the dialog, so they
 * keep a guarded pointer to it and test it after waiting, before using its members. The opening
 * functions wait for the dialog to close and turn the way it closed into their result; the one for
 * a new product loads the categories and active branches first.
 */
#include "ui/products/product_editor.h"

#include "core/format.h"
#include "core/l10n.h"
#include "data/management_api.h"
#include "data/sales_api.h"
#include "products/product_form.h"
#include "state/providers.h"
#include "ui/products/catalogue_form.h"
#include "ui/widgets/icons.h"
#include "ui/products/labels_dialog.h"
#include "ui/products/product_editor_parts.h"
#include "ui/products/stock_change_dialog.h"
#include "ui/onboarding/create_store_page.h"
#include "ui/products/stock_history.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/product_photo.h"
#include "ui/widgets/snack.h"
#include "ui/widgets/combo_box.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <map>
#include <memory>

namespace dm {
namespace r = reactive;
namespace {

QString twoDecimals(double v) { return QString::number(v, 'f', 2); }

// What a save already wrote, so that a save tried again after a later step failed goes on from
// there: the new product is updated (never inserted twice), its stored picture kept, and only
// the steps still missing run.
struct SaveProgress {
  // Decides between insert and update: empty means the next save inserts. For an existing product
  // it is filled from the start.
  std::optional<QString> productId;
  std::optional<QString> storedImage;  // the image_path the server's row has
  bool barcodeDone = false;
  // Ids of branches whose opening stock needs no more work, including those where it was zero and
  // nothing was sent.
  QSet<QString> stockDone;
};

// Works in two modes, fixed at construction by whether a product was passed in. A new one can be
// saved repeatedly and takes opening quantities; an existing one shows its stock and changes it
// through separate dialogs that write at once, apart from the save button. A variant is an
// existing product whose names cannot be edited here.
class ProductDialog : public CatalogueDialog {
public:
  ProductDialog(QWidget* context, r::Container& container, StoreContext store, std::optional<ProductRecord> product,
                std::vector<Category> categories, std::vector<BranchInfo> branches, std::optional<QString> barcode)
      : CatalogueDialog(context, QStringLiteral("productDialog"), 520), container_(container), store_(std::move(store)),
        product_(std::move(product)), categories_(std::move(categories)), branches_(std::move(branches)) {
    // The mode, the rights and the quantities have to be set before buildForm(), which reads them
    // to choose, enable and fill the widgets. refresh() comes last because it uses the buttons
    // made at the end of buildForm().
    isNew_ = !product_;
    isVariant_ = product_ && product_->modelId;
    canManage_ = store_.can(QStringLiteral("products.manage"));
    // Someone who may create products may also enter their opening stock without the separate
    // stock right. This flag is used for new products only; the change button of an existing one
    // asks for the stock right itself.
    canStock_ = store_.can(QStringLiteral("inventory.adjust")) || (isNew_ && canManage_);
    if (product_) {
      progress_.productId = product_->id;
      progress_.storedImage = product_->imagePath;
      service_ = product_->isService;
      imagePath_ = product_->imagePath;
      for (const BranchInfo& b : branches_) onHand_[b.id] = product_->stockIn(b.id);
    }
    buildForm(barcode);
    refresh();
  }

  // Shared with openProductDialog(), which reads it after the dialog has closed and may already be
  // deleted.
  std::shared_ptr<bool> result = std::make_shared<bool>(false);
  void focusName() {
    if (isNew_) name_->edit()->setFocus();
  }

private:
  // Without a branch in the store context, each branch counts as the user's own.
  bool ownBranch(const BranchInfo& b) const { return !store_.branchId || *store_.branchId == b.id; }

  // ---- building ----

  void buildForm(const std::optional<QString>& barcode) {
    setTitle(t(isNew_ ? QStringLiteral("new_product") : QStringLiteral("edit_product")));
    added_ = Pill::good({});
    added_->setObjectName(QStringLiteral("addedPill"));
    titleRow()->addWidget(added_, 0, Qt::AlignVCenter);

    name_ = new CatalogueField(QStringLiteral("name"), t(QStringLiteral("p_name")));
    name_->setText(product_ ? product_->name : QString());
    // The bound a name has, here and in an imported sheet; a longer stored name is never cut.
    name_->edit()->setMaxLength(std::max(kMaxProductNameLength, int(name_->text().size())));
    name_->edit()->setEnabled(canManage_ && !isVariant_);
    if (isVariant_) name_->setHelp(t(QStringLiteral("variant_name_hint")));
    body()->addWidget(name_);

    auto* pair = new QHBoxLayout;
    pair->setSpacing(12);
    price_ = new CatalogueField(QStringLiteral("price"), t(QStringLiteral("price_incl")));
    price_->setLeftToRight();
    price_->setSuffix(t(QStringLiteral("sar")));
    price_->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    price_->setText(product_ ? twoDecimals(product_->price) : QString());
    price_->edit()->setEnabled(canManage_);
    barcode_ = new CatalogueField(QStringLiteral("barcode"), t(QStringLiteral("barcode")));
    barcode_->setLeftToRight();
    barcode_->edit()->addAction(makeIcon(Icon::Barcode, Ink(ink::muted)), QLineEdit::LeadingPosition);
    barcode_->setText(product_ ? product_->barcode.value_or(QString()) : barcode.value_or(QString()));
    barcode_->edit()->setEnabled(canManage_);
    if (canManage_) {
      QAction* make = barcode_->edit()->addAction(makeIcon(Icon::Qr, Ink(Shade::Brand)),
                                                  QLineEdit::TrailingPosition);
      make->setObjectName(QStringLiteral("barcodeMake"));
      make->setToolTip(t(QStringLiteral("barcode_make")));
      connect(make, &QAction::triggered, this, [this] {
        // A QCoro task starts when called and runs on after its handle is dropped, so nobody has
        // to wait for it here. The other handlers that discard a task rely on the same.
        auto making = makeBarcode();
        Q_UNUSED(making);
      });
      makeBarcodeAction_ = make;
    }
    // `textEdited` reports only the user's edits, not setText(), so writing the filtered text back
    // does not call this handler again.
    connect(barcode_->edit(), &QLineEdit::textEdited, this, [this](const QString& typed) {
      // Anything but 0-9, A-Z, a-z and "-" is dropped, typed or pasted.
      const QString kept = barcodeInput(typed);
      if (kept != typed) {
        // setText() moves the cursor to the end, so its place is worked out first. Typing "#" into
        // "123" after the 2 gives "12#3" with the cursor at 3; one character is dropped and the
        // cursor returns to 2.
        const int cursor = barcode_->edit()->cursorPosition() - int(typed.size() - kept.size());
        barcode_->edit()->setText(kept);
        barcode_->edit()->setCursorPosition(std::max(0, cursor));
      }
      // A code typed by hand replaces the request to have one made on saving. Emptying the field
      // again does not bring the request back.
      if (!kept.isEmpty()) barcodeOnSave_ = false;
      refresh();
    });
    pair->addWidget(price_, 1);
    pair->addWidget(barcode_, 1);
    body()->addLayout(pair);

    stockBox_ = new QWidget;
    stockLayout_ = new QVBoxLayout(stockBox_);
    stockLayout_->setContentsMargins(0, 4, 0, 4);
    stockLayout_->setSpacing(8);
    body()->addWidget(stockBox_);
    reorder_ = new CatalogueField(QStringLiteral("reorder"), t(QStringLiteral("ro_point_field")));
    reorder_->setLeftToRight();
    reorder_->setHelp(t(QStringLiteral("ro_point_help")));
    reorder_->edit()->addAction(makeIcon(Icon::Bell, Ink(ink::muted)), QLineEdit::LeadingPosition);
    reorder_->setText(product_ && product_->reorderLevel ? fmtQty(*product_->reorderLevel) : QString());
    // Made for an existing product too, where the fields stay hidden: draft() looks up each branch
    // with at(), which throws for a missing one.
    for (const BranchInfo& b : branches_) {
      auto* field = new QLineEdit(QStringLiteral("0"));
      field->setObjectName(QStringLiteral("opening_") + b.id);
      field->setFixedWidth(120);
      field->setAlignment(Qt::AlignCenter);
      field->setLayoutDirection(Qt::LeftToRight);
      field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
      opening_[b.id] = field;
    }
    buildStock();

    body()->addWidget(makeLabel(t(QStringLiteral("category")), "fieldLabel"));
    category_ = new ComboBox;
    category_->setObjectName(QStringLiteral("category"));
    fillCategories(category_, categories_, product_ ? product_->categoryId : std::nullopt);
    category_->setEnabled(canManage_);
    // `photo_` is created further down. This is fine because `activated` comes from a user's
    // choice, which cannot happen before the form is built.
    connect(category_, &QComboBox::activated, this, [this] { photo_->setIcon(photoIcon()); });
    body()->addWidget(category_);

    more_ = new FoldSection(QStringLiteral("more"), t(QStringLiteral("product_more")), t(QStringLiteral("product_more_sub")),
                            !isNew_);
    body()->addWidget(more_);
    // Picking a picture only keeps its bytes; the upload waits for the save. Removing it clears
    // both the bytes and the path, so the save then writes the product without a picture and
    // deletes the stored file.
    photo_ = new ProductPhotoField(
        container_, imagePath_, photoBytes_, canManage_,
        [this](QByteArray jpeg) { photoBytes_ = std::move(jpeg); },
        [this] {
          photoBytes_.reset();
          imagePath_.reset();
        },
        photoIcon(), isVariant_ ? std::optional<QString>(t(QStringLiteral("photo_variant_sub"))) : std::nullopt);
    more_->body()->addWidget(photo_);
    nameEn_ = new CatalogueField(QStringLiteral("nameEn"), t(QStringLiteral("p_name_en")));
    nameEn_->setLeftToRight();
    nameEn_->setText(product_ ? product_->nameEn.value_or(QString()) : QString());
    nameEn_->edit()->setMaxLength(std::max(kMaxProductNameLength, int(nameEn_->text().size())));
    nameEn_->edit()->setEnabled(canManage_ && !isVariant_);
    more_->body()->addWidget(nameEn_);
    cost_ = new CatalogueField(QStringLiteral("cost"), t(QStringLiteral("cost_price")));
    cost_->setLeftToRight();
    cost_->setSuffix(t(QStringLiteral("sar")));
    cost_->setHelp(t(QStringLiteral("cost_hint")));
    cost_->setText(product_ && product_->cost ? twoDecimals(*product_->cost) : QString());
    cost_->setVisible(canManage_);
    more_->body()->addWidget(cost_);
    tones_ = new ToneSwatches(product_ ? product_->color.value_or(QStringLiteral("blue")) : QStringLiteral("blue"),
                              canManage_);
    tones_->onChanged = [this](const QString&) { photo_->setIcon(photoIcon()); };
    more_->body()->addWidget(tones_);
    // `vat_` stays null for a store that is not registered for VAT, so each use of it elsewhere is
    // behind a null check.
    if (store_.vatRegistered) {
      vat_ = new VatSection(product_ ? product_->vatCategory : QStringLiteral("S"),
                            product_ ? product_->vatExemptionCode : std::nullopt,
                            product_ ? product_->vatExemptionNote.value_or(QString()) : QString(),
                            product_ && product_->needsTaxReview, store_.vatSuggest, canManage_);
      more_->body()->addWidget(vat_);
    }
    serviceSwitch_ = new SwitchLine(QStringLiteral("isService"), t(QStringLiteral("is_service")));
    serviceSwitch_->setOn(service_);
    serviceSwitch_->setEnabled(canManage_);
    // Connected only after the initial state is set. Otherwise setting it could run refresh()
    // while the action buttons it uses do not exist yet.
    connect(serviceSwitch_->toggle(), &QAbstractButton::toggled, this, [this](bool on) {
      service_ = on;
      buildStock();
      refresh();
    });
    more_->body()->addWidget(serviceSwitch_);
    activeSwitch_ = new SwitchLine(QStringLiteral("isActive"), t(QStringLiteral("is_active")));
    activeSwitch_->setOn(product_ ? product_->isActive : true);
    activeSwitch_->setEnabled(canManage_);
    more_->body()->addWidget(activeSwitch_);
    body()->addStretch(1);

    // Enter in one of these fields acts as submit(): for a new product that is save and start the
    // next one, for an existing one save and close.
    for (CatalogueField* f : {name_, price_, barcode_, nameEn_, cost_, reorder_})
      connect(f->edit(), &QLineEdit::returnPressed, this, [this] { submit(); });
    for (auto& [id, field] : opening_) connect(field, &QLineEdit::returnPressed, this, [this] { submit(); });

    labels_ = addAction(QStringLiteral("labels"), t(QStringLiteral("labels_btn")), "outlined");
    labels_->setIcon(makeIcon(Icon::Qr));
    connect(labels_, &QPushButton::clicked, this, [this] {
      auto showing = showLabels();
      Q_UNUSED(showing);
    });
    cancel_ = addAction(QStringLiteral("cancel"), t(QStringLiteral("cancel")));
    connect(cancel_, &QPushButton::clicked, this, [this] { finish(); });
    // Stays null in the other cases, which refresh() allows for.
    if (isNew_ && canManage_) {
      saveAndNew_ = addAction(QStringLiteral("saveAndNew"), t(QStringLiteral("save_and_new")), "outlined");
      connect(saveAndNew_, &QPushButton::clicked, this, [this] { startSave(true); });
    }
    save_ = addAction(QStringLiteral("save"), t(QStringLiteral("save")), "filled");
    connect(save_, &QPushButton::clicked, this, [this] { startSave(false); });
  }

  // Returns a factory, not a widget, so the photo field can make the icon when it needs one. The
  // icon name and the ink are captured by value; after a change of category or colour a new
  // factory has to be handed over.
  std::function<QWidget*()> photoIcon() const {
    std::optional<QString> icon;
    const std::optional<QString> chosen = chosenCategory(category_);
    for (const Category& c : categories_)
      if (chosen && c.id == *chosen) icon = c.icon;
    const Ink ink = toneColors(tones_ ? tones_->tone() : QStringLiteral("blue")).first;
    return [icon, ink] { return new IconView(categoryIcon(icon), ink, 34); };
  }

  // The stock section, built again when the service switch changes.
  void buildStock() {
    // The fields live on (they hold what was typed); the rows around them are made again.
    for (auto& [id, field] : opening_) {
      // Moving each field up to `stockBox_` takes it out of its row. The rows are deleted below,
      // and a field still inside one would be deleted with it and leave a dangling pointer in
      // `opening_`.
      field->hide();
      field->setParent(stockBox_);
    }
    reorder_->hide();
    reorder_->setParent(stockBox_);
    // These buttons belong to the rows about to be deleted, so the list is emptied first to keep
    // refresh() from touching them.
    stockButtons_.clear();
    while (QLayoutItem* item = stockLayout_->takeAt(0)) {
      // takeAt() hands over the layout item but not its widget, so both are deleted here.
      // `reorder_` sits directly in this layout, not in a row, and has to be spared.
      if (QWidget* w = item->widget(); w && w != reorder_) delete w;
      delete item;
    }
    // A service has no stock. Its section is only hidden, so quantities typed before the switch
    // was turned on are there again when it is turned off.
    const bool shown = !service_ && !branches_.empty();
    stockBox_->setVisible(shown);
    if (!shown) return;
    QLabel* heading = makeLabel(t(isNew_ ? QStringLiteral("stock_opening") : QStringLiteral("stock_by_branch")));
    heading->setFont(textFont(14, 700));
    stockLayout_->addWidget(heading);
    // The user's own branches come first and each group keeps its given order: A, B, C with B as
    // the user's branch gives B, A, C.
    std::vector<BranchInfo> ordered;
    for (const BranchInfo& b : branches_)
      if (ownBranch(b)) ordered.push_back(b);
    for (const BranchInfo& b : branches_)
      if (!ownBranch(b)) ordered.push_back(b);
    for (const BranchInfo& b : ordered) {
      auto* row = new QWidget;
      row->setObjectName(QStringLiteral("openingRow_") + b.id);
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(0, 0, 0, 0);
      auto* name = new ElidedLabel;
      name->setFullText(l10n().pick(b.name, b.nameEn.value_or(QString())));
      name->setStyleSheet(QStringLiteral("color: %1;").arg(ownBranch(b) ? QStringLiteral("#10251D") : QStringLiteral("#8E9A93")));
      line->addWidget(name, 1);
      if (isNew_) {
        QLineEdit* field = opening_.at(b.id);
        // Other branches are shown but locked; saveSteps() skips them by the same test.
        field->setEnabled(canStock_ && ownBranch(b));
        line->addWidget(field);
        field->show();
      } else {
        auto* qty = makeLabel(fmtQty(onHand_[b.id]));
        qty->setObjectName(QStringLiteral("onHand_") + b.id);
        qty->setFont(textFont(15, 700));
        // Copied because `b` refers into the local `ordered`, which is gone by the time the link
        // is clicked. The change button below captures the whole branch by value for the same
        // reason.
        const QString branchId = b.id;
        line->addWidget(new StockQtyLink(qty, [this, branchId] {
          auto showing = showHistory(branchId);
          Q_UNUSED(showing);
        }));
        if (store_.can(QStringLiteral("inventory.adjust")) && ownBranch(b)) {
          auto* change = makeButton(t(QStringLiteral("stock_change_btn")), "outlined");
          change->setIcon(makeIcon(Icon::Swap));
          change->setObjectName(QStringLiteral("stockChange_") + b.id);
          // The service switch can rebuild this section while a save is running, so a new button
          // has to start from the current busy state.
          change->setEnabled(!busy_);
          connect(change, &QPushButton::clicked, this, [this, b] {
            auto adjusting = adjust(b);
            Q_UNUSED(adjusting);
          });
          stockButtons_.push_back(change);
          line->addWidget(change);
        }
      }
      stockLayout_->addWidget(row);
    }
    // validate() checks the reorder level under the same condition; keep the two together, or a
    // hidden field could block the save.
    if (canManage_) {
      stockLayout_->addWidget(reorder_);
      reorder_->show();
    }
  }

  // ---- state ----

  ProductDraft draft() const {
    // Carries the texts exactly as typed; reading them as numbers is left to the checks and to the
    // step that writes them. Without a VAT section the draft keeps its default VAT values.
    ProductDraft d;
    d.name = name_->text();
    d.nameEn = nameEn_->text();
    d.barcode = barcode_->text();
    d.price = price_->text();
    d.cost = cost_->text();
    d.reorder = reorder_->text();
    d.category = chosenCategory(category_);
    d.service = service_;
    d.active = activeSwitch_->isOn();
    d.color = tones_->tone();
    if (vat_) {
      d.vatCat = vat_->category();
      d.vatCode = vat_->code();
      d.vatNote = vat_->note();
    }
    for (const BranchInfo& b : branches_) d.opening.emplace_back(b.id, opening_.at(b.id)->text());
    return d;
  }

  // Brings the buttons and hints in line with the state fields. It does not watch them, so call it
  // after changing `busy_`, `savedCount_`, `barcodeOnSave_` or `service_`.
  void refresh() {
    added_->setText(t(QStringLiteral("products_added_n"), {{QStringLiteral("n"), savedCount_}}));
    added_->setVisible(isNew_ && savedCount_ > 0);
    barcode_->setHelp(barcodeOnSave_ && barcode_->text().trimmed().isEmpty() ? t(QStringLiteral("barcode_on_save"))
                                                                              : QString());
    labels_->setVisible(!isNew_ && !service_);
    labels_->setEnabled(!busy_);
    // Once something has been saved, closing no longer undoes anything, so the button stops saying
    // "cancel".
    cancel_->setText(t(savedCount_ == 0 ? QStringLiteral("cancel") : QStringLiteral("close")));
    cancel_->setEnabled(!busy_);
    if (saveAndNew_) saveAndNew_->setEnabled(!busy_);
    save_->setEnabled(!busy_);
    for (QPushButton* b : stockButtons_) b->setEnabled(!busy_);
  }

  bool validate() {
    // Tells the rules which parts of the form are on show, so that a problem is not reported in a
    // field the user cannot see. Opening stock, for instance, is checked only for a new product
    // that is not a service.
    ProductFormShown shown;
    shown.stock = isNew_ && !service_ && !branches_.empty();
    shown.reorder = canManage_ && !service_ && !branches_.empty();
    shown.vat = store_.vatRegistered;
    const std::vector<Problem> problems = productProblems(draft(), shown);
    // Gives the first problem of a field, or none. Passing none to setError() also clears the
    // message of an earlier attempt.
    const auto keyOf = [&](const QString& field) -> std::optional<QString> {
      for (const Problem& p : problems)
        if (p.field == field) return p.key;
      return std::nullopt;
    };
    name_->setError(keyOf(QStringLiteral("name")));
    price_->setError(keyOf(QStringLiteral("price")));
    barcode_->setError(keyOf(QStringLiteral("barcode")));
    cost_->setError(keyOf(QStringLiteral("cost")));
    reorder_->setError(keyOf(QStringLiteral("reorder")));
    for (auto& [id, field] : opening_) {
      field->setProperty("error", keyOf(QStringLiteral("opening:") + id).has_value());
      // Qt does not reapply style sheet rules when a dynamic property changes, so the field is
      // polished again to show or drop its error look.
      repolish(field);
    }
    if (vat_) {
      vat_->setReasonError(keyOf(QStringLiteral("vat_reason")));
      vat_->noteField()->setError(keyOf(QStringLiteral("vat_note")));
    }
    if (problems.empty()) return true;
    // The first problem in the form's order gets the focus; a closed section opens for it.
    const QString first = problems.front().field;
    if (first == QLatin1String("cost") || first.startsWith(QLatin1String("vat_"))) more_->setOpen(true);
    // Opening fields are keyed by branch, and mid(8) cuts the prefix: "opening:b1" leads to the
    // field of "b1". What matches no other name falls to the VAT reason box, if there is one.
    if (first == QLatin1String("name")) name_->edit()->setFocus();
    else if (first == QLatin1String("price")) price_->edit()->setFocus();
    else if (first == QLatin1String("barcode")) barcode_->edit()->setFocus();
    else if (first == QLatin1String("reorder")) reorder_->edit()->setFocus();
    else if (first == QLatin1String("cost")) cost_->edit()->setFocus();
    else if (first.startsWith(QLatin1String("opening:"))) opening_.at(first.mid(8))->setFocus();
    else if (first == QLatin1String("vat_note")) vat_->noteField()->edit()->setFocus();
    else if (vat_) vat_->reasonBox()->setFocus();
    return false;
  }

  // ---- actions ----

  void submit() { startSave(isNew_ && canManage_); }

  // `again` keeps the dialog open for another product after a successful save.
  void startSave(bool again) {
    auto saving = save(again);
    Q_UNUSED(saving);
  }

  // Accepts even for "cancel". The result tells the cases apart: true if a product was saved or
  // stock was changed while the dialog was open, false if neither happened. Closing it some other
  // way does not come through here.
  void finish() {
    *result = savedCount_ >= 1 || stockChanged_;
    accept();
  }

  QCoro::Task<void> save(bool again) {
    if (busy_ || !validate()) co_return;
    // Set before the first wait, so a second Enter or click during the save returns at the check
    // above instead of writing twice.
    busy_ = true;
    refresh();
    const QPointer<ProductDialog> self(this);
    std::function<QCoro::Task<void>()> action = [self]() -> QCoro::Task<void> {
      auto running = self->saveSteps();
      co_await std::move(running);
    };
    auto running = runAction(this, std::move(action));
    const bool ok = co_await std::move(running);
    // The dialog may have been destroyed during the wait, so this test must come before any member
    // is touched, `busy_` included.
    if (!self) co_return;
    if (!ok) {
      busy_ = false;  // everything stays as typed, the picked picture included
      refresh();
      co_return;
    }
    ++savedCount_;
    // `busy_` stays set on this path, so no other save can start while the dialog closes.
    if (!again) {
      finish();
      co_return;
    }
    busy_ = false;
    startOver();
    refresh();
  }

  // The save action; each step once, in order, one call at a time.
  QCoro::Task<void> saveSteps() {
    const QPointer<ProductDialog> self(this);
    const ManagementApi m(container_.read(apiProvider));
    const QString tenant = store_.tenantId;
    // The pointer and the tenant are copied to locals because the product lists are refreshed
    // after a wait, before it is known whether the dialog still exists.
    r::Container* c = &container_;
    if (canManage_) {
      std::optional<QString> picture = imagePath_;
      bool uploaded = false;
      if (photoBytes_) {
        auto uploading = m.uploadProductImage(tenant, *photoBytes_);
        picture = co_await std::move(uploading);
        uploaded = true;
        if (!self) co_return;
      }
      // Remembered now because `progress_.storedImage` is overwritten once the product is written,
      // and the old path is still needed to delete its file.
      const std::optional<QString> stored = progress_.storedImage;
      QString id;
      // C++ does not allow `co_await` inside a catch block, so the exception is kept, the uploaded
      // file removed outside the block, and the exception then thrown on to the caller.
      std::exception_ptr failed;
      try {
        const Json fields = productFields(draft(), picture, stored, store_.vatRegistered);
        auto saving = m.saveProduct(tenant, fields, progress_.productId);
        id = co_await std::move(saving);
      } catch (...) {
        failed = std::current_exception();
      }
      if (failed) {
        // The picture of a product that was not written is taken away again.
        if (uploaded) {
          auto removing = m.removeProductImageFile(*picture);
          co_await std::move(removing);
        }
        std::rethrow_exception(failed);
      }
      // The lists that show products take this one as saved, whatever becomes of the dialog.
      refreshProducts(*c, tenant, {id});
      if (!self) co_return;
      // The product now exists with this picture: a retry updates it and uploads nothing again.
      progress_.productId = id;
      progress_.storedImage = picture;
      photoBytes_.reset();
      imagePath_ = picture;
      // The old file goes only after the product points to the new picture. With "a.jpg" stored
      // and "b.jpg" uploaded, "a.jpg" is removed; it is also removed if the picture was cleared,
      // and kept if nothing changed.
      if (stored && stored != picture) {
        auto removing = m.removeProductImageFile(*stored);
        co_await std::move(removing);
        if (!self) co_return;
      }
      // Needs the id of the written product, so it cannot come earlier. `barcodeDone` keeps a
      // retry after a failed stock step from asking for a second code.
      if (barcodeOnSave_ && barcode_->text().trimmed().isEmpty() && !progress_.barcodeDone) {
        auto assigning = m.assignStoreBarcode(id);
        co_await std::move(assigning);
        if (!self) co_return;
        progress_.barcodeDone = true;
      }
    }
    // The id is tested because the step above is skipped for a user who may not manage products,
    // and then there is nothing to attach stock to.
    if (isNew_ && canStock_ && !service_ && progress_.productId) {
      for (const BranchInfo& b : branches_) {
        if (!ownBranch(b) || progress_.stockDone.contains(b.id)) continue;
        // A text that cannot be read as an amount counts as 0, and 0 is not sent.
        const double value = parseAmount(opening_.at(b.id)->text()).value_or(0);
        if (value != 0) {
          auto setting = m.setStock(tenant, b.id, *progress_.productId, value);
          co_await std::move(setting);
          if (!self) co_return;
        }
        // Marked branch by branch: if A succeeds and B fails, the retry skips A and goes on with
        // B.
        progress_.stockDone.insert(b.id);
      }
      // The lists were already refreshed when the product was written, before its stock existed,
      // so they are told again.
      refreshProducts(*c, tenant, {*progress_.productId});
    }
  }

  // After "save_and_new": the next product starts with the kept choices.
  void startOver() {
    // An empty progress makes the next save insert a new product instead of updating the last one.
    // Category, colour, VAT, the switches and the fold state are left alone; those are the kept
    // choices.
    progress_ = SaveProgress();
    barcodeOnSave_ = false;
    photoBytes_.reset();
    imagePath_.reset();
    photo_->setPhoto(std::nullopt, std::nullopt);
    for (CatalogueField* f : {name_, nameEn_, barcode_, price_, cost_, reorder_}) {
      f->setText(QString());
      f->setError(std::nullopt);
    }
    for (auto& [id, field] : opening_) field->setText(QStringLiteral("0"));
    name_->edit()->setFocus();
  }

  // A new product has no id to assign a code to, so the request is only noted and saveSteps()
  // carries it out. An existing product gets its code on the server at once, and cancelling the
  // dialog afterwards does not take it back.
  QCoro::Task<void> makeBarcode() {
    if (isNew_) {
      barcodeOnSave_ = true;
      barcode_->setText(QString());
      refresh();
      co_return;
    }
    const QPointer<ProductDialog> self(this);
    const ManagementApi m(container_.read(apiProvider));
    const QString id = product_->id;
    // Held in shared memory so that the action can write the code without touching the dialog,
    // which may close during the call.
    auto code = std::make_shared<QString>();
    std::function<QCoro::Task<void>()> action = [m, id, code]() -> QCoro::Task<void> {
      auto assigning = m.assignStoreBarcode(id);
      *code = co_await std::move(assigning);
    };
    auto running = runAction(this, std::move(action));
    const bool ok = co_await std::move(running);
    if (ok && self && !code->isEmpty()) barcode_->setText(*code);
  }

  // Takes the branch by value because the coroutine goes on after the button's handler has
  // returned.
  QCoro::Task<void> adjust(BranchInfo branch) {
    const QPointer<ProductDialog> self(this);
    auto changing = openStockChange(this, container_, branch, store_, product_->id,
                                    l10n().pick(product_->name, product_->nameEn.value_or(QString())), onHand_[branch.id]);
    const std::optional<double> now = co_await std::move(changing);
    if (!now || !self) co_return;
    // Both the map and the label are updated: the map feeds the next rebuild and the next change
    // dialog, the label what is on screen now. `stockChanged_` makes finish() report a change even
    // without a save.
    onHand_[branch.id] = *now;
    stockChanged_ = true;
    if (auto* label = findChild<QLabel*>(QStringLiteral("onHand_") + branch.id)) label->setText(fmtQty(*now));
  }

  // Reads `product_` without a check; the links that lead here are built only for an existing
  // product.
  QCoro::Task<void> showHistory(QString branchId) {
    auto showing = showStockHistory(this, container_, branchId, branches_, product_->id,
                                    l10n().pick(product_->name, product_->nameEn.value_or(QString())), store_.tenantId);
    co_await std::move(showing);
  }

  // Its button is hidden for a new product, so `product_` has a value here.
  QCoro::Task<void> showLabels() {
    const QPointer<ProductDialog> self(this);
    // The product as it was passed in, not as edited here.
    auto showing = openLabelsDialog(this, container_, store_, {*product_}, store_.branchId);
    const QMap<QString, QString> made = co_await std::move(showing);
    // A barcode made there is the product's now: the field shows it, so saving keeps it.
    if (self && made.contains(product_->id)) {
      barcode_->setText(made.value(product_->id));
      barcodeOnSave_ = false;
      refresh();
    }
  }

  // Held by reference, so the container has to outlive the dialog and any save still running.
  r::Container& container_;
  StoreContext store_;
  // The record as passed in. Saves do not update it; what has been written since is kept in
  // `progress_`.
  std::optional<ProductRecord> product_;
  std::vector<Category> categories_;
  std::vector<BranchInfo> branches_;
  bool isNew_ = true, isVariant_ = false, canManage_ = false, canStock_ = false;
  bool service_ = false, barcodeOnSave_ = false, busy_ = false, stockChanged_ = false;
  int savedCount_ = 0;
  // The path the next save will store. A newly picked picture waits in `photoBytes_` and takes
  // precedence over it until uploaded.
  std::optional<QString> imagePath_;
  std::optional<QByteArray> photoBytes_;
  // Quantities by branch id, filled only for an existing product.
  std::map<QString, double> onHand_;
  std::map<QString, QLineEdit*> opening_;
  SaveProgress progress_;

  // Pointers without an initial value are set in buildForm() and must not be read before it; those
  // starting at null are tested where they may be missing.
  Pill* added_;
  CatalogueField *name_, *price_, *barcode_, *nameEn_, *cost_, *reorder_;
  QAction* makeBarcodeAction_ = nullptr;
  QWidget* stockBox_;
  QVBoxLayout* stockLayout_;
  std::vector<QPushButton*> stockButtons_;
  QComboBox* category_;
  FoldSection* more_;
  ProductPhotoField* photo_;
  ToneSwatches* tones_ = nullptr;
  VatSection* vat_ = nullptr;
  SwitchLine* serviceSwitch_;
  SwitchLine* activeSwitch_;
  QPushButton *labels_, *cancel_, *saveAndNew_ = nullptr, *save_;
};

}  // namespace

// Gives true or false when the dialog was closed through finish(), and none when it was dismissed.
QCoro::Task<std::optional<bool>> openProductDialog(QWidget* context, r::Container& container, StoreContext store,
                                                   std::optional<ProductRecord> product,
                                                   std::vector<Category> categories, std::vector<BranchInfo> branches,
                                                   std::optional<QString> barcode) {
  auto* dialog = new ProductDialog(context, container, std::move(store), std::move(product), std::move(categories),
                                   std::move(branches), std::move(barcode));
  // Copies the shared pointer before waiting, because `dialog` must not be used after it has
  // closed.
  const auto result = dialog->result;
  dialog->open();
  dialog->focusName();
  DialogFinished finished(dialog);
  const int closed = co_await finished;
  if (closed != QDialog::Accepted) co_return std::nullopt;
  co_return *result;
}

QCoro::Task<bool> openNewProductDialog(QWidget* context, r::Container& container, StoreContext store, QString barcode) {
  // The page that asked may be closed while the lists load; the guard is tested before it is used
  // as the dialog's parent.
  const QPointer<QWidget> guard(context);
  const QString tenant = store.tenantId;
  auto loadingCategories = container.future(categoriesProvider(tenant));
  const std::vector<Category> categories = co_await std::move(loadingCategories);
  auto loadingBranches = container.future(branchesProvider(tenant));
  const std::vector<BranchInfo> all = co_await std::move(loadingBranches);
  // Inactive branches are left out, so the form offers no opening stock for them.
  std::vector<BranchInfo> active;
  for (const BranchInfo& b : all)
    if (b.isActive) active.push_back(b);
  if (!guard) co_return false;
  auto editing = openProductDialog(context, container, store, std::nullopt, categories, active,
                                   barcode.isEmpty() ? std::nullopt : std::optional<QString>(barcode));
  const std::optional<bool> saved = co_await std::move(editing);
  // Cancelling and dismissing both come back as false here; callers that need the difference use
  // openProductDialog().
  co_return saved.value_or(false);
}

}  // namespace dm
