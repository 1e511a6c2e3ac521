/*
 * Lets the user create or edit a customer in a dialog. The widgets are filled once from a
 * CustomerDraft; saving reads them back into a draft, checks it, converts it to a CustomerInput
 * and runs the write, and only a successful write accepts the dialog. The single-line inputs live
 * in fields_ under names that the validation problems also use, so an error finds its input by
 * name. The country text decides whether the form is in its foreign mode, which changes the
 * identity row and the address part. openCustomerForm waits for the dialog and turns its result
 * code into the caller's answer.
 */
#include "ui/customers/customer_form.h"

#include "core/l10n.h"
#include "data/management_api.h"
#include "data/sales_api.h"
#include "state/providers.h"
#include "ui/onboarding/national_address_fields.h"
#include "ui/widgets/action_row.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/snack.h"
#include "ui/widgets/combo_box.h"
#include "ui/widgets/common.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace dm {

namespace {
// The order is that of the combo box, and the first entry is the one selected when a draft's
// scheme is not in the list. Each code also ends a translation key, id_scheme_ plus the code, so a
// new one needs its text as well.
const QStringList kSchemes = {QStringLiteral("OTH"), QStringLiteral("PAS"), QStringLiteral("GCC"),
                              QStringLiteral("TIN")};
}  // namespace

// Builds label, input, optional note and error line in one box, which the caller must still place
// in a layout. The label and note are translation keys, while the hint is shown as it stands. A
// maxLength of 0 leaves the input's default limit.
CustomerForm::Field& CustomerForm::addField(QWidget* parent, const QString& name, const QString& label,
                                            const QString& hint, const QString& note, bool ltr, int maxLength) {
  Field f;
  f.name = name;
  f.box = new QWidget(parent);
  auto* column = new QVBoxLayout(f.box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* title = makeLabel(t(label), "fieldLabel");
  column->addWidget(title);
  f.edit = new QLineEdit;
  f.edit->setObjectName(QStringLiteral("field_") + name);
  title->setBuddy(f.edit);
  if (!hint.isEmpty()) f.edit->setPlaceholderText(hint);
  // Keeps numbers and codes running left to right when the interface itself runs right to left.
  if (ltr) f.edit->setLayoutDirection(Qt::LeftToRight);
  if (maxLength > 0) f.edit->setMaxLength(maxLength);
  column->addWidget(f.edit);
  if (!note.isEmpty()) {
    auto* n = makeLabel(t(note), "muted");
    n->setWordWrap(true);
    column->addWidget(n);
  }
  f.error = makeLabel(QString(), "fieldError");
  f.error->setObjectName(QStringLiteral("error_") + name);
  // Wrapped, so that a long message never widens the form beyond its dialog.
  f.error->setWordWrap(true);
  // Whether this label is hidden is the record of whether the field has a problem; problemOf()
  // reads it back.
  f.error->hide();
  column->addWidget(f.error);
  // The map holds a copy of the struct, whose pointers lead to the same widgets. The reference
  // returned is to that entry, not to the local f. Names must be unique, as a second use would
  // replace the first entry.
  fields_[name] = f;
  return fields_[name];
}

// The order matters: build the widgets, fill them, connect the signals, then call updateForeign()
// once. Filling before connecting keeps the handlers from running on a half-filled form.
CustomerForm::CustomerForm(QWidget* context, Api api, StoreContext store, std::optional<Customer> customer)
    : GuardedDialog(context), api_(api), store_(std::move(store)), customer_(std::move(customer)) {
  setObjectName(QStringLiteral("customerForm"));
  const QString title = t(customer_ ? QStringLiteral("edit") : QStringLiteral("new_customer"));
  setWindowTitle(title);
  // Without a customer, draftOf gets a null pointer and supplies the starting values for a new
  // one.
  const CustomerDraft start = draftOf(customer_ ? &*customer_ : nullptr);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(22, 20, 22, 16);
  outer->setSpacing(12);
  auto* heading = makeLabel(title, "titleLarge");
  heading->setObjectName(QStringLiteral("title"));
  outer->addWidget(heading);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 6, 0);
  column->setSpacing(10);

  column->addWidget(addField(body, QStringLiteral("name"), QStringLiteral("cust_name")).box);
  column->addWidget(
      addField(body, QStringLiteral("phone"), QStringLiteral("phone"), QStringLiteral("05xxxxxxxx"), {}, true).box);
  column->addWidget(addField(body, QStringLiteral("vat_number"), QStringLiteral("vat_opt"),
                             QStringLiteral("3xxxxxxxxxxxxx3"), {}, true)
                        .box);
  column->addWidget(
      addField(body, QStringLiteral("cr_number"), QStringLiteral("cr_opt"), QStringLiteral("10xxxxxxxx"), {}, true)
          .box);
  column->addWidget(addField(body, QStringLiteral("national_id"), QStringLiteral("nid_opt"),
                             QStringLiteral("1xxxxxxxxx"), QStringLiteral("nid_hint"), true, 10)
                        .box);
  // These hints guide on-screen keyboards only. They do not filter what a hardware keyboard types,
  // so the draft may still hold other characters.
  fields_[QStringLiteral("phone")].edit->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  for (const char* n : {"vat_number", "cr_number", "national_id"})
    fields_[QString::fromLatin1(n)].edit->setInputMethodHints(Qt::ImhDigitsOnly);

  auto* addressLabel = makeLabel(t(QStringLiteral("address")), "fieldLabel");
  column->addWidget(addressLabel);
  addressText_ = new QPlainTextEdit;
  addressText_->setObjectName(QStringLiteral("field_address"));
  addressText_->setFixedHeight(56);
  // Tab moves on to the next input instead of putting a tab character into the address.
  addressText_->setTabChangesFocus(true);
  column->addWidget(addressText_);
  auto* addressNote = makeLabel(t(QStringLiteral("b2b_details_hint")), "muted");
  addressNote->setWordWrap(true);
  column->addWidget(addressNote);

  Field& country = addField(body, QStringLiteral("country"), QStringLiteral("cust_country"), {},
                            QStringLiteral("cust_country_hint"), true, 2);
  country.edit->setInputMethodHints(Qt::ImhUppercaseOnly);
  column->addWidget(country.box);

  foreignRow_ = new QWidget;
  auto* foreignLayout = new QHBoxLayout(foreignRow_);
  foreignLayout->setContentsMargins(0, 0, 0, 0);
  foreignLayout->setSpacing(10);
  auto* schemeBox = new QWidget;
  auto* schemeColumn = new QVBoxLayout(schemeBox);
  schemeColumn->setContentsMargins(0, 0, 0, 0);
  schemeColumn->setSpacing(4);
  schemeColumn->addWidget(makeLabel(t(QStringLiteral("cust_id_type")), "fieldLabel"));
  scheme_ = new ComboBox;
  scheme_->setObjectName(QStringLiteral("scheme"));
  // The code is stored as item data beside the translated text, so draft() reads the same value in
  // every language.
  for (const QString& code : kSchemes) scheme_->addItem(t(QStringLiteral("id_scheme_") + code), code);
  scheme_->setFixedWidth(150);
  schemeColumn->addWidget(scheme_);
  schemeColumn->addStretch(1);
  foreignLayout->addWidget(schemeBox, 0, Qt::AlignTop);
  Field& other = addField(foreignRow_, QStringLiteral("other_id"), QStringLiteral("cust_other_id"), {},
                          QStringLiteral("cust_other_id_hint"), true, 50);
  foreignLayout->addWidget(other.box, 1);
  column->addWidget(foreignRow_);
  otherIdWarning_ = Notice::warn(QString());
  otherIdWarning_->setObjectName(QStringLiteral("warn_other_id"));
  otherIdWarning_->hide();
  column->addWidget(otherIdWarning_);

  // The national address, a tile that opens and closes.
  auto* tile = new QFrame;
  setRole(tile, "card");
  auto* tileColumn = new QVBoxLayout(tile);
  tileColumn->setContentsMargins(12, 8, 12, 10);
  auto* tileHeader = new QHBoxLayout;
  auto* tileTexts = new QVBoxLayout;
  addressTitle_ = makeLabel(QString(), "title");
  addressHint_ = makeLabel(QString(), "muted");
  addressHint_->setWordWrap(true);
  tileTexts->addWidget(addressTitle_);
  tileTexts->addWidget(addressHint_);
  tileHeader->addLayout(tileTexts, 1);
  addressToggle_ = new QToolButton;
  addressToggle_->setObjectName(QStringLiteral("addressToggle"));
  addressToggle_->setCheckable(true);
  addressToggle_->setAutoRaise(true);
  addressToggle_->setIcon(makeIcon(Icon::ChevronDown, Ink(ink::secondary)));
  tileHeader->addWidget(addressToggle_);
  tileColumn->addLayout(tileHeader);
  // Gets its starting values here, unlike the other inputs, which are filled further down.
  national_ = new NationalAddressFields(start.nationalAddress, true, isForeignCountry(start.country));
  national_->setObjectName(QStringLiteral("nationalAddress"));
  tileColumn->addWidget(national_);
  column->addWidget(tile);
  column->addStretch(1);
  scroll->setWidget(body);
  outer->addWidget(scroll, 1);

  save_ = makeButton(t(QStringLiteral("save")), "filled");
  save_->setObjectName(QStringLiteral("save"));
  cancel_ = addActionRow(outer, save_);

  // Fill the fields, then follow the country.
  fields_[QStringLiteral("name")].edit->setText(start.name);
  fields_[QStringLiteral("phone")].edit->setText(start.phone);
  fields_[QStringLiteral("vat_number")].edit->setText(start.vatNumber);
  fields_[QStringLiteral("cr_number")].edit->setText(start.crNumber);
  fields_[QStringLiteral("national_id")].edit->setText(start.nationalId);
  fields_[QStringLiteral("country")].edit->setText(start.country);
  fields_[QStringLiteral("other_id")].edit->setText(start.otherId);
  addressText_->setPlainText(start.address);
  // indexOf gives -1 for an unknown or missing scheme, which max turns into 0, the first entry. A
  // stored "GCC" gives 2.
  scheme_->setCurrentIndex(std::max(0, int(kSchemes.indexOf(start.otherScheme))));
  foreign_ = isForeignCountry(start.country);
  // Open when the customer already has a street; otherwise exactly when the customer is foreign.
  const bool hasStreet = !start.nationalAddress.value(QStringLiteral("street")).trimmed().isEmpty();
  addressToggle_->setChecked(hasStreet || foreign_);
  // Needed because the toggle is connected only on the next line, so the setChecked above has not
  // reached the address fields.
  national_->setVisible(addressToggle_->isChecked());
  connect(addressToggle_, &QToolButton::toggled, national_, &QWidget::setVisible);
  connect(fields_[QStringLiteral("country")].edit, &QLineEdit::textChanged, this, [this] { updateForeign(); });
  connect(fields_[QStringLiteral("other_id")].edit, &QLineEdit::textChanged, this, [this] { updateOtherIdWarning(); });
  connect(scheme_, &QComboBox::currentIndexChanged, this, [this] { updateOtherIdWarning(); });
  // Accepted is 1 and Rejected is 0, so this gives 2, a code of its own by which openCustomerForm
  // tells the Cancel button from a dialog dismissed in another way.
  connect(cancel_, &QPushButton::clicked, this, [this] { done(QDialog::Rejected + 2); });
  connect(save_, &QPushButton::clicked, this, [this] { save(); });
  // While a write runs, neither button can be pressed, so the form is not cancelled or saved a
  // second time from them.
  connect(this, &GuardedDialog::busyChanged, this, [this](bool busy) {
    cancel_->setEnabled(!busy);
    save_->setEnabled(!busy);
  });
  // Sets the texts and visibility that depend on the country, which no signal has done so far.
  updateForeign();
  resize(420, 700);
}

// Gives a null pointer for an unknown name. draft() uses the result unchecked, so the names it
// asks for must match those added in the constructor.
QLineEdit* CustomerForm::field(const QString& name) const {
  const auto it = fields_.find(name);
  return it == fields_.end() ? nullptr : it->second.edit;
}

bool CustomerForm::addressOpen() const { return addressToggle_->isChecked(); }

QString CustomerForm::problemOf(const QString& name) const {
  const auto it = fields_.find(name);
  // Tests isHidden rather than isVisible, because a label also counts as not visible while its
  // dialog has not been shown.
  return it == fields_.end() || it->second.error->isHidden() ? QString() : it->second.error->text();
}

// Takes the texts exactly as typed, without trimming. The foreign ID and its scheme are included
// even while their row is hidden.
CustomerDraft CustomerForm::draft() const {
  CustomerDraft d;
  d.name = field(QStringLiteral("name"))->text();
  d.phone = field(QStringLiteral("phone"))->text();
  d.vatNumber = field(QStringLiteral("vat_number"))->text();
  d.crNumber = field(QStringLiteral("cr_number"))->text();
  d.nationalId = field(QStringLiteral("national_id"))->text();
  d.address = addressText_->toPlainText();
  d.country = field(QStringLiteral("country"))->text();
  d.otherScheme = scheme_->currentData().toString();
  d.otherId = field(QStringLiteral("other_id"))->text();
  d.nationalAddress = national_->texts();
  return d;
}

// Follows each change of the country text. It leaves the address tile open or closed as it is;
// only the constructor derives that state from the country.
void CustomerForm::updateForeign() {
  foreign_ = isForeignCountry(field(QStringLiteral("country"))->text());
  foreignRow_->setVisible(foreign_);
  national_->setForeign(foreign_);
  addressTitle_->setText(t(foreign_ ? QStringLiteral("na_title_abroad") : QStringLiteral("na_title")));
  addressHint_->setText(t(foreign_ ? QStringLiteral("na_abroad_hint") : QStringLiteral("na_customer_hint")));
  // The warning is worked out from the whole draft, country included, so it has to be refreshed
  // here too.
  updateOtherIdWarning();
}

QString CustomerForm::otherIdWarningText() const { return otherIdWarning_->isHidden() ? QString() : otherIdWarning_->text(); }

// Shown while typing, not only on save: the ID is accepted, but the user should know before the
// first invoice that the authority will question it.
void CustomerForm::updateOtherIdWarning() {
  // The result is a translation key, not finished text; no key means that there is nothing to warn
  // about.
  const std::optional<QString> key = otherIdWarning(draft());
  otherIdWarning_->setText(key ? t(*key) : QString());
  otherIdWarning_->setVisible(key.has_value());
}

// Goes through every field, not just those with a problem, so that errors from an earlier attempt
// disappear once corrected. If a field has several problems, the last one in the list is shown.
void CustomerForm::showProblems(const std::vector<FieldProblem>& problems) {
  QLineEdit* first = nullptr;
  for (auto& [name, f] : fields_) {
    QString key;
    for (const FieldProblem& p : problems)
      if (p.field == name) key = p.key;
    f.error->setText(key.isEmpty() ? QString() : t(key));
    f.error->setVisible(!key.isEmpty());
    f.edit->setProperty("error", !key.isEmpty());
    // Qt does not restyle a widget when a dynamic property changes, so without this the error look
    // would not appear or go away.
    repolish(f.edit);
  }
  // Focus follows the order of the problem list, not that of the map. A problem whose name has no
  // input gives null, and the loop moves on to the next.
  for (const FieldProblem& p : problems)
    if (!first) first = field(p.field);
  if (first) first->setFocus();
}

void CustomerForm::save() {
  if (busy()) return;
  const std::vector<FieldProblem> problems = customerProblems(draft());
  // Shown before the address is validated and before any return, so that one press of Save reveals
  // the problems of both parts together.
  showProblems(problems);
  // The address rules apply while its tile is open; a closed tile keeps and writes its values.
  const bool addressOk = !addressOpen() || national_->validate();
  if (!problems.empty() || !addressOk) return;
  // A QCoro task starts running when called and continues after its handle is dropped, so the
  // write goes on once save() has returned.
  QCoro::Task<void> running = run();
  Q_UNUSED(running);
}

// Copies everything the write needs into locals first, so the lambda does not capture the dialog.
// Whether there is a customer id decides between updating and adding.
QCoro::Task<void> CustomerForm::run() {
  const CustomerInput input = customerInputOf(draft());
  const Api api = api_;
  const QString tenant = store_.tenantId;
  const std::optional<QString> id = customer_ ? std::optional<QString>(customer_->id) : std::nullopt;
  const std::function<QCoro::Task<void>()> write = [api, input, tenant, id]() -> QCoro::Task<void> {
    if (id) {
      const ManagementApi management(api);
      const QString customerId = *id;
      QCoro::Task<void> call = management.updateCustomer(customerId, input);
      co_await std::move(call);
    } else {
      const SalesApi sales(api);
      QCoro::Task<Customer> call = sales.addCustomer(tenant, input);
      co_await std::move(call);
    }
  };
  QCoro::Task<bool> running = runWrite(write);
  const bool ok = co_await std::move(running);
  // After a failed write the dialog is not accepted, so openCustomerForm does not report a save.
  if (ok) accept();
}

// Returns true after a successful save, false when Cancel was pressed, and nullopt when the dialog
// was closed in any other way.
QCoro::Task<std::optional<bool>> openCustomerForm(QWidget* context, reactive::Container& container, StoreContext store,
                                                  std::optional<Customer> customer) {
  auto* form = new CustomerForm(context, container.read(apiProvider), std::move(store), std::move(customer));
  form->open();
  form->field(QStringLiteral("name"))->setFocus();
  DialogFinished finished(form);
  const int result = co_await finished;
  if (result == QDialog::Accepted) co_return true;
  if (result == QDialog::Rejected + 2) co_return false;
  co_return std::nullopt;
}

}  // namespace dm
