/*
 * Builds the supplier dialog and waits for it to finish. The fields sit in a SupplierForm shared
 * between the signal handlers and the saveForm() coroutine, which checks the draft, sends it and
 * closes the dialog only when the save succeeded. The saved id travels through a shared optional
 * that saveForm() fills before accepting, and showSupplierDialog() returns it once the dialog has
 * finished.
 */
#include "ui/inventory/supplier_dialog.h"

#include "core/l10n.h"
#include "data/inventory_api.h"
#include "state/providers.h"
#include "ui/inventory/inventory_shared.h"
#include "ui/inventory/supplier_rules.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/snack.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace dm {
namespace {

// Stacks a label over its field and adds both to the column; `limit` is the longest text the field
// accepts, and `ltr` keeps numbers reading from left to right when the rest of the window runs the
// other way.
QLineEdit* addField(QVBoxLayout* col, const QString& label, const char* name, int limit, bool ltr) {
  auto* box = new QVBoxLayout;
  box->setSpacing(4);
  QLabel* l = makeLabel(label, "fieldLabel");
  auto* field = new QLineEdit;
  field->setObjectName(QString::fromLatin1(name));
  field->setMaxLength(limit);
  if (ltr) field->setLayoutDirection(Qt::LeftToRight);
  l->setBuddy(field);
  box->addWidget(l);
  box->addWidget(field);
  col->addLayout(box);
  return field;
}

// The pointers are borrowed: the widgets belong to the dialog and die with it, while the form
// itself can live on in a running saveForm(). After a wait, check that the dialog still exists
// before using them.
struct SupplierForm {
  QDialog* dialog = nullptr;
  QLineEdit *name = nullptr, *vat = nullptr, *phone = nullptr, *address = nullptr, *note = nullptr;
  QLabel* vatError = nullptr;
  QCheckBox* active = nullptr;
  QPushButton *cancel = nullptr, *save = nullptr;
  bool saving = false;

  SupplierDraft draft() const {
    SupplierDraft d;
    d.name = name->text();
    d.vat = vat->text();
    d.phone = phone->text();
    d.address = address->text();
    d.note = note->text();
    // A new supplier has no checkbox, so `active` is null and the draft counts as active.
    d.active = !active || active->isChecked();
    return d;
  }
  // Save needs a name that is more than spaces, and both buttons are off while a save runs. Call
  // it after each change of `saving`, which has no signal of its own.
  void refresh() const {
    cancel->setEnabled(!saving);
    save->setEnabled(!saving && !name->text().trimmed().isEmpty());
  }
};


// "save": the VAT number's form first (nothing is sent when it is wrong), then the save through
// runAction; the dialog closes with the id on success and stays as it was on failure.
QCoro::Task<void> saveForm(std::shared_ptr<SupplierForm> f, std::shared_ptr<std::optional<QString>> out, Api api,
                           QString tenant, std::optional<QString> id, bool editing) {
  // The dialog deletes itself on close, even during the save; this pointer is null from then on.
  QPointer<QDialog> dialog(f->dialog);
  // Read once before the wait, so the check and the save see the same text even if the fields are
  // edited meanwhile.
  const SupplierDraft draft = f->draft();
  if (const auto problem = supplierVatProblem(draft)) {
    f->vatError->setText(t(*problem));
    f->vatError->show();
    // A style sheet does not follow a changed property by itself, hence the repolish after each
    // change.
    f->vat->setProperty("error", true);
    repolish(f->vat);
    co_return;
  }
  // Set before the first wait, so a second click finds the button disabled.
  f->saving = true;
  f->vatError->hide();
  f->vat->setProperty("error", false);
  repolish(f->vat);
  f->refresh();
  const Json fields = supplierFields(draft, editing);
  // runAction answers only whether the action succeeded, so the id comes out through this shared
  // string. The action holds copies of all it needs and does not touch the form.
  auto saved = std::make_shared<QString>();
  std::function<QCoro::Task<void>()> save = [api, tenant, id, fields, saved]() -> QCoro::Task<void> {
    const InventoryApi inventory(api);
    *saved = co_await inventory.saveSupplier(tenant, id, fields);
  };
  const bool ok = co_await runAction(dialog, std::move(save), t(QStringLiteral("saved")));
  if (!dialog) co_return;
  if (ok) {
    *out = *saved;
    // The id must be in `out` before this call, because accepting ends the wait in
    // showSupplierDialog(), which then reads it.
    dialog->accept();
    co_return;
  }
  f->saving = false;
  f->refresh();
}

}  // namespace

QCoro::Task<std::optional<QString>> showSupplierDialog(QWidget* context, reactive::Container& container,
                                                       StoreContext store, std::optional<Json> supplier) {
  // Read before the wait; the container is not used after the dialog opens.
  const Api api = container.read(apiProvider);
  const bool editing = supplier.has_value();
  auto form = std::make_shared<SupplierForm>();
  auto* dialog = new QDialog(context ? context->window() : nullptr);
  form->dialog = dialog;
  dialog->setObjectName(QStringLiteral("supplierDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  const QString title = t(editing ? QStringLiteral("sup_edit") : QStringLiteral("sup_new"));
  dialog->setWindowTitle(title);
  dialog->setFixedWidth(440);
  auto* col = new QVBoxLayout(dialog);
  col->setContentsMargins(22, 20, 22, 18);
  col->setSpacing(12);
  col->addWidget(makeLabel(title, "titleLarge"));
  form->name = addField(col, t(QStringLiteral("sup_name")), "name", 150, false);
  form->vat = addField(col, t(QStringLiteral("vat_number")), "vat", 15, true);
  form->vat->setInputMethodHints(Qt::ImhDigitsOnly);
  auto* help = makeLabel(t(QStringLiteral("sup_vat_help")), "caption");
  col->addWidget(help);
  form->vatError = makeLabel(QString(), "fieldError");
  form->vatError->setObjectName(QStringLiteral("vatError"));
  form->vatError->hide();
  col->addWidget(form->vatError);
  form->phone = addField(col, t(QStringLiteral("phone")), "phone", 30, true);
  form->phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  form->address = addField(col, t(QStringLiteral("address")), "address", 300, false);
  form->note = addField(col, t(QStringLiteral("inv_note")), "note", 300, false);
  if (editing) {
    form->active = new QCheckBox(t(QStringLiteral("sup_active")));
    form->active->setObjectName(QStringLiteral("active"));
    const Json& isActive = field::at(*supplier, "is_active");
    // A null flag ticks the box, as true does; false or a value of another type leaves it clear.
    form->active->setChecked(isActive.is_null() || (isActive.is_boolean() && isActive.get<bool>()));
    col->addWidget(form->active);
    form->name->setText(textOf(*supplier, "name"));
    form->vat->setText(textOf(*supplier, "vat_number"));
    form->phone->setText(textOf(*supplier, "phone"));
    form->address->setText(textOf(*supplier, "address"));
    form->note->setText(textOf(*supplier, "note"));
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  form->cancel = makeButton(t(QStringLiteral("cancel")), "outlined");
  form->cancel->setObjectName(QStringLiteral("cancel"));
  form->save = makeButton(t(QStringLiteral("save")), "filled");
  form->save->setObjectName(QStringLiteral("save"));
  // Otherwise Enter in a text field would press one of these buttons.
  for (QPushButton* b : {form->cancel, form->save}) b->setAutoDefault(false);
  buttons->addWidget(form->cancel);
  buttons->addWidget(form->save);
  col->addLayout(buttons);
  // Runs after the fields are filled, so Save starts enabled for a supplier that has a name and
  // disabled for a new one.
  form->refresh();

  auto answer = std::make_shared<std::optional<QString>>();
  QObject::connect(form->name, &QLineEdit::textChanged, dialog, [form] { form->refresh(); });
  QObject::connect(form->cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  const QString tenant = store.tenantId;
  const std::optional<QString> id = editing ? std::optional<QString>(textOf(*supplier, "id")) : std::nullopt;
  // The returned task is dropped: a QCoro task starts at once and runs on without being awaited.
  QObject::connect(form->save, &QPushButton::clicked, dialog,
                   [form, answer, api, tenant, id, editing] { saveForm(form, answer, api, tenant, id, editing); });
  dialog->open();
  if (!editing) form->name->setFocus();
  DialogFinished finished(dialog);
  const int result = co_await finished;
  // Closing by Cancel or Escape gives nothing, whatever `answer` holds.
  co_return result == QDialog::Accepted ? *answer : std::nullopt;
}

}  // namespace dm
