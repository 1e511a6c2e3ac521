/*
 * Creates or extends a product model whose options, each with a list of values, combine into
 * variants, and lists a model's existing variants. The dialog holds one editor per option; each
 * editor reports changes through a callback, and the dialog then recounts the combinations and
 * updates its notice and buttons. Saving validates the fields, takes in half-typed values, stores
 * the model and then deals with the photo. What a partly failed save achieved stays in the
 * dialog's fields, so pressing save again continues from there. The opening function tells a
 * dismissed dialog from one closed by its buttons.
 */
#include "ui/products/model_editor.h"

#include "core/format.h"
#include "core/l10n.h"
#include "data/management_api.h"
#include "products/model_form.h"
#include "state/providers.h"
#include "ui/products/catalogue_form.h"
#include "ui/widgets/icons.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/product_photo.h"
#include "ui/widgets/snack.h"
#include "ui/widgets/combo_box.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace dm {
namespace r = reactive;
namespace {

const QRgb kViolet = 0xFF7A4E8C;

// One option while it is edited: its name, its values and the field new values are typed in.
class OptionEditor : public QWidget {
public:
  // In editing mode the name is a fixed label and there is no remove button, so nameField_ and
  // remove_ stay null. The callbacks are assigned after construction, which is why each call tests
  // them first.
  OptionEditor(const QString& name, QStringList values, QStringList existing, bool editing, QWidget* parent)
      : QWidget(parent), values_(std::move(values)), existing_(std::move(existing)), editing_(editing) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 4, 0, 4);
    col->setSpacing(6);
    auto* head = new QHBoxLayout;
    if (editing_) {
      fixedName_ = makeLabel(name);
      fixedName_->setFont(textFont(14, 700));
      head->addWidget(fixedName_, 1);
    } else {
      nameField_ = new CatalogueField(QStringLiteral("optionName"), t(QStringLiteral("model_option_name")));
      // Set before the signal is connected: the handler rebuilds the chips, and their layout does
      // not exist yet at this point.
      nameField_->setText(name);
      // Suggestions are looked up by option name, so each edit of the name can change which ones
      // are offered.
      connect(nameField_->edit(), &QLineEdit::textChanged, this, [this] {
        rebuildChips();
        if (onChanged) onChanged();
      });
      head->addWidget(nameField_, 1);
      remove_ = new QToolButton;
      remove_->setObjectName(QStringLiteral("removeOption"));
      remove_->setToolTip(t(QStringLiteral("delete")));
      remove_->setIcon(makeIcon(Icon::Close));
      connect(remove_, &QToolButton::clicked, this, [this] {
        if (onRemove) onRemove(this);
      });
      head->addWidget(remove_, 0, Qt::AlignBottom);
    }
    col->addLayout(head);
    chipsBox_ = new QWidget;
    chips_ = new FlowLayout(chipsBox_, 6, 6);
    col->addWidget(chipsBox_);
    entry_ = new QLineEdit;
    entry_->setObjectName(QStringLiteral("valuesEntry"));
    entry_->setPlaceholderText(t(QStringLiteral("model_values_hint")));
    connect(entry_, &QLineEdit::returnPressed, this, [this] { takeEntry(); });
    col->addWidget(entry_);
    rebuildChips();
  }

  // Returned as typed, untrimmed; validation and saving trim it themselves.
  QString name() const { return editing_ ? fixedName_->text() : nameField_->text(); }
  const QStringList& values() const { return values_; }
  CatalogueField* nameField() const { return nameField_; }
  QLineEdit* entry() const { return entry_; }
  void setRemovable(bool on) {
    if (remove_) remove_->setVisible(on);
  }
  // Values typed without Enter count too.
  void takeEntry() {
    values_ = addValues(values_, entry_->text());
    entry_->clear();
    rebuildChips();
    if (onChanged) onChanged();
  }
  std::function<void()> onChanged;
  std::function<void(OptionEditor*)> onRemove;

private:
  // Recreates all chips from values_ and the suggestions for the current name. Anything that
  // changes either must call this, as the chips hold no state of their own.
  void rebuildChips() {
    while (QLayoutItem* item = chips_->takeAt(0)) {
      // Later, not at once: the chip whose click led here is among them.
      if (QWidget* w = item->widget()) {
        w->hide();
        w->deleteLater();
      }
      // takeAt() hands over the layout item but not its widget, so the two are disposed of
      // separately.
      delete item;
    }
    for (const QString& v : values_) {
      auto* chip = makeButton(v, "chip");
      chip->setObjectName(QStringLiteral("value_") + v);
      chip->setCheckable(true);
      chip->setChecked(true);
      // A value the model's variants already have stays; a new one can be taken away.
      if (!existing_.contains(v)) {
        chip->setIcon(makeIcon(Icon::Close));
        connect(chip, &QPushButton::clicked, this, [this, v] {
          values_.removeAll(v);
          rebuildChips();
          if (onChanged) onChanged();
        });
      } else {
        // A click toggles a checkable button, so the handler checks it again and the locked value
        // keeps looking selected.
        connect(chip, &QPushButton::clicked, chip, [chip] { chip->setChecked(true); });
      }
      chips_->addWidget(chip);
    }
    for (const QString& s : suggestedValues(name())) {
      // A value already chosen is shown above as a chip. Skipping it here also means that clicking
      // a suggestion cannot add a duplicate.
      if (values_.contains(s)) continue;
      auto* chip = makeButton(s, "chip", Icon::Add);
      chip->setObjectName(QStringLiteral("suggest_") + s);
      connect(chip, &QPushButton::clicked, this, [this, s] {
        values_ << s;
        rebuildChips();
        if (onChanged) onChanged();
      });
      chips_->addWidget(chip);
    }
  }

  // values_ is the current selection in display order; existing_ holds those among them that
  // cannot be removed.
  QStringList values_, existing_;
  bool editing_;
  QLabel* fixedName_ = nullptr;
  CatalogueField* nameField_ = nullptr;
  QToolButton* remove_ = nullptr;
  QWidget* chipsBox_;
  FlowLayout* chips_;
  QLineEdit* entry_;
};

// Works in two modes fixed at construction: with a model it edits, keeping option names and
// existing values; without one it creates. In both, the price and cost fields apply to the
// variants about to be made.
class ModelDialog : public CatalogueDialog {
public:
  ModelDialog(QWidget* context, r::Container& container, StoreContext store, std::vector<Category> categories,
              std::optional<ProductModelInfo> model, std::vector<ProductRecord> variants)
      : CatalogueDialog(context, QStringLiteral("modelDialog"), 560), container_(container), store_(std::move(store)),
        categories_(std::move(categories)), model_(std::move(model)), variants_(std::move(variants)) {
    editing_ = model_.has_value();
    if (model_) {
      modelId_ = model_->id;
      imagePath_ = model_->imagePath;
      storedImage_ = model_->imagePath;
    }
    setTitle(t(editing_ ? QStringLiteral("edit_model") : QStringLiteral("new_model")));
    QLabel* hint = makeLabel(t(QStringLiteral("model_hint")), "secondary");
    hint->setWordWrap(true);
    body()->addWidget(hint);
    // The field reports through callbacks and the dialog keeps the outcome. Picking a photo stores
    // its bytes and leaves imagePath_ alone; removing it clears both, which saving later
    // recognises as a removal because imagePath_ then differs from storedImage_.
    photo_ = new ProductPhotoField(
        container_, imagePath_, photoBytes_, true,
        [this](QByteArray jpeg) { photoBytes_ = std::move(jpeg); },
        [this] {
          photoBytes_.reset();
          imagePath_.reset();
        },
        [] { return new IconView(Icon::Grid, Ink(kViolet), 34); },
        t(QStringLiteral("photo_model_sub")), t(QStringLiteral("photo_model_title")));
    body()->addWidget(photo_);
    name_ = new CatalogueField(QStringLiteral("modelName"), t(QStringLiteral("model_name")));
    name_->edit()->setPlaceholderText(QStringLiteral("عباية نيدا"));
    name_->setText(model_ ? model_->name : QString());
    body()->addWidget(name_);
    nameEn_ = new CatalogueField(QStringLiteral("nameEn"), t(QStringLiteral("p_name_en")));
    nameEn_->setLeftToRight();
    nameEn_->setText(model_ ? model_->nameEn.value_or(QString()) : QString());
    body()->addWidget(nameEn_);
    body()->addWidget(makeLabel(t(QStringLiteral("category")), "fieldLabel"));
    category_ = new ComboBox;
    category_->setObjectName(QStringLiteral("category"));
    fillCategories(category_, categories_, model_ ? model_->categoryId : std::nullopt);
    body()->addWidget(category_);

    auto* optionsBox = new QWidget;
    optionsLayout_ = new QVBoxLayout(optionsBox);
    optionsLayout_->setContentsMargins(0, 0, 0, 0);
    optionsLayout_->setSpacing(8);
    body()->addWidget(optionsBox);
    if (editing_) {
      for (int i = 0; i < model_->optionNames.size(); ++i) {
        // The values come from the variants themselves, by option position. They are passed twice,
        // as the starting selection and as the locked set, so at first no chip can be removed.
        const QStringList existing = existingValues(variants_, i);
        addOption(model_->optionNames[i], existing, existing);
      }
    } else {
      addOption(QStringLiteral("المقاس"), {}, {});
      addOption(QStringLiteral("اللون"), {}, {});
    }
    addOptionButton_ = makeButton(t(QStringLiteral("model_add_option")), "text", Icon::Add);
    addOptionButton_->setObjectName(QStringLiteral("addOption"));
    connect(addOptionButton_, &QPushButton::clicked, this, [this] {
      // The names in use are collected so that the next one is chosen with them in view.
      QStringList names;
      for (OptionEditor* o : options_) names << o->name();
      addOption(nextOptionName(names), {}, {});
      refresh();
    });
    body()->addWidget(addOptionButton_, 0, Qt::AlignLeading);

    body()->addWidget(rowDivider());
    QLabel* priceHint = makeLabel(t(editing_ ? QStringLiteral("model_new_variants_price") : QStringLiteral("model_price_hint")),
                                  "secondary");
    priceHint->setWordWrap(true);
    body()->addWidget(priceHint);
    auto* pair = new QHBoxLayout;
    price_ = new CatalogueField(QStringLiteral("price"), t(QStringLiteral("price_incl")));
    price_->setLeftToRight();
    price_->setSuffix(t(QStringLiteral("sar")));
    cost_ = new CatalogueField(QStringLiteral("cost"), t(QStringLiteral("cost_price")));
    cost_->setLeftToRight();
    cost_->setSuffix(t(QStringLiteral("sar")));
    // Prices for new variants start from the first variant, and the cost from the first variant
    // that has one. With costs of none, 12.5 and 14, the field shows 12.50. A new model starts
    // with both fields empty.
    if (!variants_.empty()) price_->setText(QString::number(variants_.front().price, 'f', 2));
    for (const ProductRecord& v : variants_)
      if (v.cost) {
        cost_->setText(QString::number(*v.cost, 'f', 2));
        break;
      }
    pair->addWidget(price_, 1);
    pair->addWidget(cost_, 1);
    body()->addLayout(pair);
    barcodes_ = new SwitchLine(QStringLiteral("barcodes"), t(QStringLiteral("model_barcodes")),
                              t(QStringLiteral("model_barcodes_sub")));
    barcodes_->setOn(true);
    body()->addWidget(barcodes_);
    notice_ = new Notice({}, Icon::Info, Ink(ink::secondary), Ink(ink::neutralSoft));
    notice_->setObjectName(QStringLiteral("willCreate"));
    body()->addWidget(notice_);
    body()->addStretch(1);

    cancel_ = addAction(QStringLiteral("cancel"), t(QStringLiteral("cancel")));
    save_ = addAction(QStringLiteral("save"), t(QStringLiteral("save")), "filled");
    // Cancel accepts with a false result instead of rejecting, so the opener can tell it from a
    // dialog that was dismissed another way.
    connect(cancel_, &QPushButton::clicked, this, [this] {
      *result = false;
      accept();
    });
    connect(save_, &QPushButton::clicked, this, [this] {
      auto saving = save();
      Q_UNUSED(saving);
    });
    refresh();
  }

  // Shared with the opener, which reads it after the dialog has closed. It becomes true only at
  // the end of a successful save.
  std::shared_ptr<bool> result = std::make_shared<bool>(false);

private:
  void addOption(const QString& name, const QStringList& values, const QStringList& existing) {
    auto* o = new OptionEditor(name, values, existing, editing_, nullptr);
    o->setObjectName(QStringLiteral("option_%1").arg(options_.size()));
    o->onChanged = [this] { refresh(); };
    // Runs inside the click handler of the row's own button, so the row is only scheduled for
    // deletion. It leaves options_ at once, and the count and buttons are then worked out without
    // it.
    o->onRemove = [this](OptionEditor* gone) {
      options_.erase(std::find(options_.begin(), options_.end(), gone));
      gone->deleteLater();
      renumber();
      refresh();
    };
    options_.push_back(o);
    optionsLayout_->addWidget(o);
  }

  // Keeps names equal to positions. With rows 0, 1 and 2, removing row 1 leaves two rows; without
  // renumbering they would be 0 and 2, and the next one added, named after the size, would be a
  // second option_2.
  void renumber() {
    for (std::size_t i = 0; i < options_.size(); ++i) options_[i]->setObjectName(QStringLiteral("option_%1").arg(i));
  }

  std::vector<QStringList> optionValues() const {
    std::vector<QStringList> out;
    for (const OptionEditor* o : options_) out.push_back(o->values());
    return out;
  }

  // Recomputes everything that depends on the options or on busy_. A new model keeps at least one
  // option, since the remove buttons disappear when a single row is left, and the add button hides
  // once kMaxModelOptions is reached.
  void refresh() {
    for (OptionEditor* o : options_) o->setRemovable(!editing_ && options_.size() > 1);
    addOptionButton_->setVisible(!editing_ && int(options_.size()) < kMaxModelOptions);
    const MessageArgs args{{QStringLiteral("n"), combinations(optionValues())},
                           {QStringLiteral("e"), qlonglong(variants_.size())}};
    notice_->setText(t(variants_.empty() ? QStringLiteral("model_will_create") : QStringLiteral("model_will_add"), args));
    cancel_->setEnabled(!busy_);
    save_->setEnabled(!busy_);
  }

  // Marks every failing field in one pass rather than stopping at the first, and clears the error
  // on those that are now good. Option values are not looked at here; save() checks them after
  // taking in typed text.
  bool validate() {
    bool ok = true;
    const auto check = [&ok](CatalogueField* f, bool good) {
      f->setError(good ? std::nullopt : std::optional<QString>(QStringLiteral("required")));
      ok &= good;
    };
    check(name_, !name_->text().trimmed().isEmpty());
    // Only a new model has editable option names; in editing mode nameField() is null.
    if (!editing_)
      for (OptionEditor* o : options_) check(o->nameField(), !o->name().trimmed().isEmpty());
    const auto price = parseAmount(price_->text());
    check(price_, price && *price >= 0);
    const auto cost = parseAmount(cost_->text());
    // An empty cost is allowed, but one that is filled in must parse and not be negative. The
    // price, by contrast, is required, and zero is accepted.
    check(cost_, cost_->text().trimmed().isEmpty() || (cost && *cost >= 0));
    return ok;
  }

  // Checks input, then runs saveSteps() through runAction. On failure the dialog stays open with
  // its input and can be saved again; on success it reports the count and closes.
  QCoro::Task<void> save() {
    if (busy_ || !validate()) co_return;
    // Has to precede the two checks below, so that a value typed without Enter counts both against
    // an empty option and towards the combination limit.
    for (OptionEditor* o : options_)
      if (!o->entry()->text().trimmed().isEmpty()) o->takeEntry();
    // Every option needs a value, because a variant takes one from each: two sizes with an empty
    // colour option would give no complete pair.
    for (const QStringList& v : optionValues())
      if (v.isEmpty()) {
        showSnack(this, t(QStringLiteral("model_values_needed")), true);
        co_return;
      }
    if (combinations(optionValues()) > kMaxCombinations) {
      showSnack(this, t(QStringLiteral("err_model_too_many")), true);
      co_return;
    }
    busy_ = true;
    refresh();
    const QPointer<ModelDialog> self(this);
    std::function<QCoro::Task<void>()> action = [self]() -> QCoro::Task<void> {
      auto running = self->saveSteps();
      co_await std::move(running);
    };
    auto running = runAction(this, std::move(action));
    const bool ok = co_await std::move(running);
    if (!self) co_return;
    busy_ = false;
    refresh();
    if (!ok) co_return;
    showSnack(this, t(QStringLiteral("model_saved"), {{QStringLiteral("n"), created_}}));
    *result = true;
    accept();
  }

  // Stores the model first, since a photo can only be attached to a known id. Progress is written
  // to the fields as soon as each stage succeeds, and the dialog is checked again after each wait
  // before its fields are touched.
  QCoro::Task<void> saveSteps() {
    const QPointer<ModelDialog> self(this);
    const ManagementApi m(container_.read(apiProvider));
    const QString tenant = store_.tenantId;
    std::vector<ModelOption> options;
    for (const OptionEditor* o : options_) options.push_back({o->name().trimmed(), o->values()});
    // A blank cost is sent as no cost at all, which differs from a cost of zero.
    const auto cost = cost_->text().trimmed().isEmpty() ? std::nullopt : parseAmount(cost_->text());
    // A model made by an earlier try that failed later keeps its id: the retry extends it
    // instead of making a second model with every combination.
    auto saving = m.saveProductModel(tenant, modelId_, name_->text(), nameEn_->text(), chosenCategory(category_), options,
                                     parseAmount(price_->text()).value_or(0), cost, barcodes_->isOn());
    const SavedModel saved = co_await std::move(saving);
    if (!self) co_return;
    modelId_ = saved.modelId;
    // Added up across attempts: if a first try makes 6 variants and then fails on the photo, and
    // the retry makes none, the message still says 6.
    created_ += saved.created;

    // Neither a new photo nor a removal, so the image is left as it is. After a removal imagePath_
    // is empty while storedImage_ still holds the old path, and the steps below run with no path.
    if (!photoBytes_ && imagePath_ == storedImage_) co_return;
    std::optional<QString> path = imagePath_;
    bool uploaded = false;
    if (photoBytes_) {
      auto uploading = m.uploadProductImage(tenant, *photoBytes_);
      path = co_await std::move(uploading);
      uploaded = true;
      if (!self) co_return;
    }
    // The exception is held until after the catch block because co_await is not allowed inside a
    // handler, and the clean-up has to wait for a server call.
    std::exception_ptr failed;
    try {
      auto setting = m.setModelImage(saved.modelId, path);
      co_await std::move(setting);
    } catch (...) {
      failed = std::current_exception();
    }
    if (failed) {
      // The model does not refer to the file just uploaded, so it is deleted. storedImage_ and
      // photoBytes_ are unchanged, and a retry uploads the photo again.
      if (uploaded) {
        auto removing = m.removeProductImageFile(*path);
        co_await std::move(removing);
      }
      std::rethrow_exception(failed);
    }
    if (!self) co_return;
    // The old file goes last, once the model points elsewhere, so a failure earlier on never
    // leaves the model with a deleted image. The fields are updated before that call; should the
    // deletion fail, a retry finds no photo work left.
    const std::optional<QString> old = storedImage_;
    storedImage_ = path;
    imagePath_ = path;
    photoBytes_.reset();
    if (old && old != path) {
      auto removing = m.removeProductImageFile(*old);
      co_await std::move(removing);
    }
  }

  r::Container& container_;
  StoreContext store_;
  std::vector<Category> categories_;
  std::optional<ProductModelInfo> model_;
  std::vector<ProductRecord> variants_;
  bool editing_ = false, busy_ = false;
  // modelId_ is empty until the model exists on the server. imagePath_ is what the dialog
  // currently wants, storedImage_ what the model was last known to have.
  std::optional<QString> modelId_, imagePath_, storedImage_;
  std::optional<QByteArray> photoBytes_;
  long long created_ = 0;
  std::vector<OptionEditor*> options_;
  ProductPhotoField* photo_;
  CatalogueField *name_, *nameEn_, *price_, *cost_;
  QComboBox* category_;
  QVBoxLayout* optionsLayout_;
  QPushButton* addOptionButton_;
  SwitchLine* barcodes_;
  Notice* notice_;
  QPushButton *cancel_, *save_;
};

// Shows one variant with its values, barcode, price and stock, and keeps its own copy of the
// record to hand to the tap callback.
class VariantRow : public QWidget {
public:
  VariantRow(ProductRecord v, const std::optional<QString>& branch, std::function<void(const ProductRecord&)> onTap)
      : variant_(std::move(v)), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("variant_") + variant_.id);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 8, 4, 8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* values = new ElidedLabel;
    values->setFullText(variant_.options.join(QStringLiteral(" · ")));
    values->setFont(textFont(14, 600));
    texts->addWidget(values);
    if (variant_.barcode && !variant_.barcode->isEmpty()) {
      QLabel* code = makeLabel(*variant_.barcode);
      code->setObjectName(QStringLiteral("barcode"));
      QFont mono(QStringLiteral("monospace"));
      mono.setPixelSize(11);
      code->setFont(mono);
      code->setStyleSheet(QStringLiteral("color: #8E9A93;"));
      texts->addWidget(code, 0, Qt::AlignLeading);
    }
    row->addLayout(texts, 1);
    auto* figures = new QVBoxLayout;
    figures->setSpacing(2);
    figures->addWidget(new Money(variant_.price), 0, Qt::AlignTrailing);
    auto* qty = makeLabel(fmtQty(variant_.stockIn(branch)));
    qty->setObjectName(QStringLiteral("quantity"));
    qty->setFont(textFont(13, 700));
    qty->setStyleSheet(QStringLiteral("color: #5C6C64;"));
    figures->addWidget(qty, 0, Qt::AlignTrailing);
    row->addLayout(figures);
    // The opacity effect dims the entire row, texts and figures alike, but an inactive variant
    // still responds to clicks.
    if (!variant_.isActive) {
      auto* faded = new QGraphicsOpacityEffect(this);
      faded->setOpacity(0.5);
      setGraphicsEffect(faded);
    }
  }

protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Counts as a tap only when the left button is released inside the row, so pressing and then
    // dragging out cancels it.
    if (onTap_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) onTap_(variant_);
  }

private:
  ProductRecord variant_;
  std::function<void(const ProductRecord&)> onTap_;
};

}  // namespace

// Gives true after a save, false after the cancel button, and no value when the dialog was closed
// any other way.
QCoro::Task<std::optional<bool>> openModelDialog(QWidget* context, r::Container& container, StoreContext store,
                                                 std::vector<Category> categories,
                                                 std::optional<ProductModelInfo> model,
                                                 std::vector<ProductRecord> variants) {
  auto* dialog = new ModelDialog(context, container, std::move(store), std::move(categories), std::move(model),
                                 std::move(variants));
  const auto result = dialog->result;
  dialog->open();
  DialogFinished finished(dialog);
  const int closed = co_await finished;
  if (closed != QDialog::Accepted) co_return std::nullopt;
  co_return *result;
}

ModelVariantsList::ModelVariantsList(std::vector<ProductRecord> variants, std::optional<QString> branchId,
                                     std::function<void(const ProductRecord&)> onTap, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("variantsList"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  // Dividers go before every row but the first, so three variants get two and none trails at the
  // end. Each row receives its own copy of the callback, and an empty list leaves the widget
  // blank.
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (i > 0) col->addWidget(rowDivider());
    col->addWidget(new VariantRow(variants[i], branchId, onTap));
  }
}

}  // namespace dm
