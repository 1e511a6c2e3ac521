/*
 * Shows a store's details as one form and saves them together in a single request. The constructor
 * fills the fields from the settings and keeps them in fields_ by key; save() validates them, and
 * run() collects them through values(), sends them and has the store context and the session read
 * again. registered_ mirrors the VAT switch, and the VAT number and address rules read it at the
 * moment they are checked, so flipping the switch changes what is required. Without
 * "settings.manage" the same card appears with its fields locked and no save button.
 */
#include "ui/settings/business_card.h"

#include "core/l10n.h"
#include "data/management_api.h"
#include "router.h"
#include "state/providers.h"
#include "ui/onboarding/create_store_page.h"
#include "ui/onboarding/national_address_fields.h"
#include "ui/settings/settings_form.h"
#include "ui/widgets/snack.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

namespace dm {

// The number is optional, so an empty text is no problem. Otherwise it must be exactly ten digits
// once trimmed: " 1010123456 " passes, "10101" gives "s_cr_bad".
std::optional<QString> crNumberProblem(const QString& text) {
  const QString t = text.trimmed();
  static const QRegularExpression form(QStringLiteral("^[0-9]{10}$"));
  if (t.isEmpty() || form.match(t).hasMatch()) return std::nullopt;
  return QStringLiteral("s_cr_bad");
}

// Spaces alone count as no address. A store that is not registered may leave it empty.
std::optional<QString> settingsAddressProblem(bool vatRegistered, const QString& address) {
  if (vatRegistered && address.trimmed().isEmpty()) return QStringLiteral("s_addr_needed");
  return std::nullopt;
}

// Unlike the two checks above, a result here is not always a problem: it is "s_vat_ok" for a good
// number and "s_vat_bad" for a bad one. Nothing is returned when there is nothing to judge.
std::optional<QString> vatNumberVerdict(bool vatRegistered, const QString& number) {
  if (!vatRegistered || number.trimmed().isEmpty()) return std::nullopt;
  return vatNumberProblem(true, number) ? QStringLiteral("s_vat_bad") : QStringLiteral("s_vat_ok");
}

namespace detail {

namespace {
namespace r = reactive;

// values() looks each of these up in fields_ and uses the pointer untested, so a key added here
// also needs an addField() in the constructor.
const QStringList kTextKeys{QStringLiteral("name"),          QStringLiteral("name_en"), QStringLiteral("vat_number"),
                            QStringLiteral("cr_number"),     QStringLiteral("address"), QStringLiteral("phone"),
                            QStringLiteral("invoice_footer")};

// The checks return text keys while a field's "problem" returns the text to show. Translating at
// that moment gives the message in the language then in use.
std::optional<QString> keyText(const std::optional<QString>& key) {
  if (!key) return std::nullopt;
  return t(*key);
}

}  // namespace

BusinessCard::BusinessCard(r::Container& container, StoreContext store, StoreSettings settings,
                           std::optional<QString> focus, bool fromSetup, QWidget* parent)
    : SectionCard(QString(), parent),
      container_(container),
      store_(std::move(store)),
      focus_(std::move(focus)),
      fromSetup_(fromSetup),
      registered_(settings.vatRegistered) {
  setObjectName(QStringLiteral("businessCard"));
  body()->setSpacing(12);
  setIcon(Icon::Store);
  const bool editable = can();

  FormField* name = addField(QStringLiteral("name"), QStringLiteral("s_name"));
  name->setText(settings.name);
  name->problem = [name] { return storeNameProblem(name->text()); };
  FormField* nameEn = addField(QStringLiteral("name_en"), QStringLiteral("s_name_en"));
  nameEn->setLeftToRight();
  nameEn->setText(settings.nameEn.value_or(QString()));
  body()->addWidget(new PairRow(name, nameEn));

  // The VAT registration: only the switch moves here; nothing is saved until "save".
  auto* vatRow = new QWidget;
  auto* vatLayout = new QHBoxLayout(vatRow);
  vatLayout->setContentsMargins(0, 6, 0, 2);
  vatLayout->setSpacing(12);
  auto* vatTexts = new QVBoxLayout;
  vatTexts->setSpacing(2);
  vatTitle_ = makeLabel(QString());
  vatTitle_->setFont(textFont(14, 600));
  vatTitle_->setWordWrap(true);
  vatLine_ = makeLabel(QString(), "muted");
  vatLine_->setObjectName(QStringLiteral("vatLine"));
  vatLine_->setWordWrap(true);
  vatTexts->addWidget(vatTitle_);
  vatTexts->addWidget(vatLine_);
  vatLayout->addLayout(vatTexts, 1);
  vatSwitch_ = new ToggleSwitch;
  vatSwitch_->setObjectName(QStringLiteral("vatSwitch"));
  // Set before toggled is connected. Otherwise a registered store would call setRegistered() here,
  // which uses the address field and the verdict label before they exist.
  vatSwitch_->setChecked(registered_);
  vatSwitch_->setEnabled(editable);
  vatLayout->addWidget(vatSwitch_, 0, Qt::AlignVCenter);
  body()->addWidget(vatRow);
  connect(vatSwitch_, &ToggleSwitch::toggled, this, [this](bool on) { setRegistered(on); });

  vatBox_ = new QWidget;
  auto* vatCol = new QVBoxLayout(vatBox_);
  vatCol->setContentsMargins(0, 0, 0, 0);
  vatCol->setSpacing(4);
  FormField* vat = addField(QStringLiteral("vat_number"), QStringLiteral("s_vat"));
  vat->setDigitsOnly(15);
  vat->setText(settings.vatNumber.value_or(QString()));
  // Captures the card and not the present value of registered_, so a later flip of the switch
  // counts without setting the check again.
  vat->problem = [this, vat] { return keyText(vatNumberProblem(registered_, vat->text())); };
  vatCol->addWidget(vat);
  vatVerdict_ = makeLabel(QString(), "caption");
  vatVerdict_->setObjectName(QStringLiteral("vatVerdict"));
  vatVerdict_->setWordWrap(true);
  vatCol->addWidget(vatVerdict_);
  // Connected after the stored number was put in, so it covers later changes only; the
  // setRegistered() at the end of the constructor judges the first value.
  connect(vat->edit(), &QLineEdit::textChanged, this, [this] { judgeVat(); });
  FormField* cr = addField(QStringLiteral("cr_number"), QStringLiteral("s_cr"));
  cr->setDigitsOnly(10);
  cr->setText(settings.crNumber.value_or(QString()));
  cr->problem = [cr] { return keyText(crNumberProblem(cr->text())); };
  body()->addWidget(new PairRow(vatBox_, cr));

  FormField* address = addField(QStringLiteral("address"), QStringLiteral("s_addr"));
  address->setText(settings.address.value_or(QString()));
  address->problem = [this, address] { return keyText(settingsAddressProblem(registered_, address->text())); };
  FormField* phone = addField(QStringLiteral("phone"), QStringLiteral("s_phone"));
  phone->setLeftToRight();
  phone->edit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  phone->setText(settings.phone.value_or(QString()));
  body()->addWidget(new PairRow(address, phone));

  // The national address folds away; it starts open when any part is filled in.
  Json national = Json::object();
  bool anyNational = false;
  for (auto it = settings.nationalAddress.cbegin(); it != settings.nationalAddress.cend(); ++it) {
    // A part without a value becomes a JSON null, while one made of spaces is passed on as it is.
    // Only a part with something besides spaces opens the section.
    national[str(it.key())] = it.value() ? Json(str(*it.value())) : Json();
    anyNational |= it.value() && !it.value()->trimmed().isEmpty();
  }
  nationalToggle_ = makeButton(QString(), "text", Icon::ChevronDown);
  nationalToggle_->setObjectName(QStringLiteral("nationalToggle"));
  nationalToggle_->setFont(textFont(14, 600));
  body()->addWidget(nationalToggle_, 0, Qt::AlignLeft);
  nationalBody_ = new QWidget;
  nationalBody_->setObjectName(QStringLiteral("nationalSection"));
  auto* nationalCol = new QVBoxLayout(nationalBody_);
  nationalCol->setContentsMargins(0, 0, 0, 6);
  nationalCol->setSpacing(8);
  nationalHint_ = makeLabel(QString(), "muted");
  nationalHint_->setWordWrap(true);
  nationalCol->addWidget(nationalHint_);
  national_ = new NationalAddressFields(nationalAddressControllers(national), editable, false);
  nationalCol->addWidget(national_);
  nationalBody_->setVisible(anyNational);
  body()->addWidget(nationalBody_);
  // A click can only happen while the card is on screen, so isVisible() here gives the section's
  // own state.
  connect(nationalToggle_, &QPushButton::clicked, this,
          [this] { nationalBody_->setVisible(!nationalBody_->isVisible()); });

  FormField* footer = addField(QStringLiteral("invoice_footer"), QStringLiteral("footer_msg"));
  // The limit holds for text set by code as well, so a stored footer of 230 characters appears cut
  // to its first 200.
  footer->edit()->setMaxLength(200);
  footer->setText(settings.invoiceFooter.value_or(QString()));
  body()->addWidget(footer);

  // Without the permission save_ stays unset, so later code tests it before use.
  if (editable) {
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    save_ = makeButton(QString(), "filled", Icon::Check);
    save_->setObjectName(QStringLiteral("saveDetails"));
    actions->addWidget(save_);
    body()->addLayout(actions);
    connect(save_, &QPushButton::clicked, this, [this] { save(); });
  }
  for (FormField* f : fields_) {
    f->setEditable(editable);
    if (editable) connect(f->edit(), &QLineEdit::returnPressed, this, [this] { save(); });
  }
  connect(&Language::instance(), &Language::changed, this, [this] { retranslate(); });
  retranslate();
  // Comes last because it needs the address and VAT fields and the verdict label. It gives the VAT
  // box its first visibility.
  setRegistered(registered_);
}

// Creates and registers the field but does not place it; the caller puts it into a row.
FormField* BusinessCard::addField(const QString& key, const QString& labelKey) {
  auto* f = new FormField(QStringLiteral("field_") + key, labelKey);
  fields_.insert(key, f);
  return f;
}

bool BusinessCard::can() const { return store_.can(QStringLiteral("settings.manage")); }

// Runs for the switch and once from the constructor. registered_ is set first because the checks
// below read it. Switching off hides the VAT number but keeps its text, so it is back when the
// switch returns, and values() still includes it.
void BusinessCard::setRegistered(bool on) {
  registered_ = on;
  if (vatSwitch_->isChecked() != on) vatSwitch_->setChecked(on);
  vatBox_->setVisible(on);
  vatLine_->setText(t(on ? QStringLiteral("s_vat_registered_on") : QStringLiteral("s_vat_registered_off")));
  // The address requirement follows the switch; a message already shown is judged again.
  if (!fields_.value(QStringLiteral("address"))->errorText().isEmpty())
    fields_.value(QStringLiteral("address"))->validate();
  judgeVat();
}

// Only informs: what stops a save is the field's own check in save(). A hidden verdict keeps its
// old text, which is replaced before it shows again.
void BusinessCard::judgeVat() {
  const auto verdict = vatNumberVerdict(registered_, fields_.value(QStringLiteral("vat_number"))->text());
  vatVerdict_->setVisible(verdict.has_value());
  if (!verdict) return;
  const bool ok = *verdict == u"s_vat_ok";
  vatVerdict_->setText((ok ? QStringLiteral("✓ ") : QStringLiteral("⚠ ")) + t(*verdict));
  vatVerdict_->setStyleSheet(
      QStringLiteral("color: %1;").arg(ok ? QStringLiteral("#15803D") : QStringLiteral("#B45309")));
}

void BusinessCard::retranslate() {
  setTitle(t(QStringLiteral("biz")));
  vatTitle_->setText(t(QStringLiteral("s_vat_registered")));
  vatLine_->setText(t(registered_ ? QStringLiteral("s_vat_registered_on") : QStringLiteral("s_vat_registered_off")));
  nationalToggle_->setText(t(QStringLiteral("na_title")));
  nationalHint_->setText(t(QStringLiteral("na_store_hint")));
  if (save_) save_->setText(t(QStringLiteral("save")));
  judgeVat();
}

// Every key is always present, and a cleared form field goes out as an empty text instead of being
// left out.
QMap<QString, std::optional<QString>> BusinessCard::values() const {
  QMap<QString, std::optional<QString>> out;
  for (const QString& key : kTextKeys) out.insert(key, fields_.value(key)->text());
  const NationalAddressTexts texts = national_->texts();
  for (const QString& key : nationalAddressKeys()) out.insert(key, texts.value(key));
  return out;
}

void BusinessCard::showEvent(QShowEvent* e) {
  SectionCard::showEvent(e);
  // A widget is shown again each time its page returns; the flag keeps the focus from jumping
  // after the first time, and it is set even when no field was asked for.
  if (focused_) return;
  focused_ = true;
  // The setup checklist sends the owner to one field; it takes the focus once drawn.
  if (!focus_ || !(*focus_ == u"address" || *focus_ == u"vat_number" || *focus_ == u"phone")) return;
  QPointer<BusinessCard> self(this);
  const QString key = *focus_;
  // A zero timer waits for the next pass of the event loop, when the showing is done. The VAT
  // number may sit in a hidden box, and isVisibleTo() then leaves the focus where it is.
  QTimer::singleShot(0, this, [self, key] {
    if (!self) return;
    FormField* f = self->fields_.value(key);
    if (f && f->isVisibleTo(self)) f->edit()->setFocus(Qt::OtherFocusReason);
  });
}

void BusinessCard::save() {
  if (!can() || saving_) return;
  bool ok = true;
  FormField* first = nullptr;
  // Goes through all four instead of stopping at the first failure, so each bad field shows its
  // message at once. The order of the list decides which one gets the focus.
  for (const QString& key :
       {QStringLiteral("name"), QStringLiteral("vat_number"), QStringLiteral("cr_number"), QStringLiteral("address")}) {
    FormField* f = fields_.value(key);
    // The hidden number must not block the save. Clearing its message keeps an old one from
    // reappearing when the switch is turned on again.
    if (key == u"vat_number" && !registered_) {
      f->clearError();
      continue;
    }
    if (!f->validate()) {
      ok = false;
      if (!first) first = f;
    }
  }
  // A message inside the folded section would go unseen, so the section is opened. If only this
  // part fails, the focus does not move.
  if (!national_->validate()) {
    ok = false;
    nationalBody_->show();
  }
  if (!ok) {
    if (first) first->edit()->setFocus(Qt::OtherFocusReason);
    return;
  }
  // The pointer is passed as a parameter and not captured: a coroutine keeps its parameters, but
  // the captures die with this temporary lambda. The task starts at once, so run() sets saving_
  // before save() returns and a second click is turned away.
  [](QPointer<BusinessCard> self) -> QCoro::Task<void> {
    if (self) co_await self->run();
  }(this);
}

QCoro::Task<void> BusinessCard::run() {
  QPointer<BusinessCard> self(this);
  saving_ = true;
  if (save_) save_->setEnabled(false);
  // The card may be destroyed during the wait, and its members with it. What is needed afterwards
  // is therefore held in locals, the container included.
  r::Container* c = &container_;
  const ManagementApi m(c->read(apiProvider));
  const QString tenant = store_.tenantId;
  const auto fields = values();
  const bool registered = registered_;
  // The coroutine reads its captures from this function object, so the object has to stay a named
  // local that lives until the wait below is over.
  const std::function<QCoro::Task<void>()> action = [m, tenant, fields, registered]() -> QCoro::Task<void> {
    QCoro::Task<void> call = m.saveStoreSettings(tenant, fields, registered);
    co_await std::move(call);
  };
  QCoro::Task<bool> running = runAction(this, action, t(QStringLiteral("settings_saved")));
  const bool ok = co_await std::move(running);
  // Saved is saved: the store's details are read again even when the card has gone meanwhile.
  if (ok) {
    c->invalidate(storeContextProvider);
    c->invalidate(sessionProvider);
  }
  // From here on members are used again, which is allowed only while the card still exists.
  if (!self) co_return;
  saving_ = false;
  if (save_) save_->setEnabled(true);
  // After a failure the form keeps what was typed and the button works again, so the user can try
  // once more. Only a successful save goes on to the home page, and only when the card was opened
  // from the setup.
  if (!ok) co_return;
  if (fromSetup_) c->read(routerProvider)->go(QStringLiteral("/home"));
}

}  // namespace detail
}  // namespace dm
