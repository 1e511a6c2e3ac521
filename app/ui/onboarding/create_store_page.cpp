/*
 * Builds the store-creation form and runs it from typing to the new store. Picker callbacks change
 * choice_ and push it back with syncPicker(), while each text field carries a problem function
 * that yields its message. submit() refreshes those functions through validate(), then either
 * reveals the first problem or copies the form into a tenant and starts create(), which calls the
 * backend and reloads the session. The rule functions at the top return message keys, which are
 * translated only when shown, so a change of language can redraw them. setBusy() and
 * setVatRegistered() may be called again with an unchanged value to refresh texts and colours.
 */
#include "ui/onboarding/create_store_page.h"

#include "core/l10n.h"
#include "core/theme.h"
#include "state/providers.h"
#include "ui/widgets/common.h"
#include "ui/widgets/snack.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dm {

namespace r = reactive;

// A missing number counts as an empty one, and spaces around it are ignored. The pattern wants 3,
// thirteen digits and 3, so 300000000000003 passes while 30000000000003, one digit short, gives
// s_vat_bad. Only the digits 0 to 9 match; Arabic-Indic digits are refused.
std::optional<QString> vatNumberProblem(bool registered, const std::optional<QString>& number) {
  if (!registered) return std::nullopt;
  const QString n = number.value_or(QString()).trimmed();
  if (n.isEmpty()) return QStringLiteral("s_vat_needed");
  static const QRegularExpression form(QStringLiteral("^3[0-9]{13}3$"));
  if (!form.match(n).hasMatch()) return QStringLiteral("s_vat_bad");
  return std::nullopt;
}

// Trimming comes before counting, so " A " has length 1 and is refused, while "Al" passes.
std::optional<QString> ownerNameProblem(const QString& name) {
  if (name.trimmed().size() < 2) return QStringLiteral("required");
  return std::nullopt;
}

std::optional<QString> storeAddressProblem(bool vatRegistered, const QString& address) {
  if (vatRegistered && address.trimmed().size() < 3) return QStringLiteral("s_addr_needed");
  return std::nullopt;
}

// Drops repeats as well as the main activity, keeping the first place of each key: a, b, a, c with
// main activity b becomes a, c. Without a main activity only the repeats go.
QStringList secondaryToSend(const QStringList& secondary, const std::optional<QString>& primary) {
  QStringList out;
  for (const QString& key : secondary) {
    if (primary && key == *primary) continue;
    if (!out.contains(key)) out << key;
  }
  return out;
}

// ---- ToggleSwitch ---------------------------------------------------------------------------

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
  // Being checkable gives the switch its state: a click or the space bar flips it and emits
  // toggled, with no event code here.
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setFixedSize(sizeHint());
}

// At 46 by 26 the track is 44 by 24 after the 1-pixel inset, which leaves room for the focus
// outline. The radius is then 12 and the knob 18 wide; its left edge is at 4 on the left side and
// at 45 - 3 - 18 = 24 on the right.
void ToggleSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
  const double radius = track.height() / 2;
  const bool on = isChecked();
  QColor fill = on ? shadeColor(Shade::Brand) : QColor::fromRgba(ink::line);
  if (!isEnabled()) fill.setAlpha(110);
  p.setPen(hasFocus() ? QPen(shadeColor(Shade::Accent), 1.5) : Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(track, radius, radius);
  // On sits at the end of the reading direction: the right in English, the left in Arabic.
  const bool atRight = on != (layoutDirection() == Qt::RightToLeft);
  const double knob = track.height() - 6;
  const double x = atRight ? track.right() - 3 - knob : track.left() + 3;
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(x, track.top() + 3, knob, knob));
}

// ---- CreateStorePage ------------------------------------------------------------------------

CreateStorePage::CreateStorePage(r::Container& container, QWidget* parent)
    : QWidget(parent), container_(container) {
  setObjectName(QStringLiteral("create_store_page"));
  // A plain QWidget subclass does not paint a style sheet background unless this attribute is set.
  setAttribute(Qt::WA_StyledBackground);
  setRole(this, "page");

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll_);

  auto* canvas = new QWidget;
  auto* centre = new QVBoxLayout(canvas);
  centre->setContentsMargins(16, 24, 16, 24);
  centre->addStretch(1);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  card_ = new QFrame(canvas);
  card_->setObjectName(QStringLiteral("create_store_card"));
  setRole(card_, "card");
  card_->setMaximumWidth(kCardWidth);
  card_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // The stretch of 1000 against 1 on each side gives the card nearly the whole width of a narrow
  // window. Once it reaches kCardWidth, the two side stretches share what is left and keep it
  // centred.
  row->addWidget(card_, 1000);
  row->addStretch(1);
  centre->addLayout(row);
  centre->addStretch(1);
  scroll_->setWidget(canvas);

  auto* col = new QVBoxLayout(card_);
  col->setContentsMargins(24, 24, 24, 24);
  col->setSpacing(14);

  col->addWidget(new IconBadge(Icon::Store, Ink(Shade::Brand), Ink(Shade::BrandSoft), 52, card_), 0,
                 Qt::AlignLeading);
  title_ = makeLabel(QString(), "titleLarge", card_);
  title_->setObjectName(QStringLiteral("onb_title"));
  title_->setWordWrap(true);
  col->addWidget(title_);

  storeName_ = makeField(QStringLiteral("store_name"), QStringLiteral("store_name"), {});
  col->addWidget(storeName_.box);

  picker_ = new ActivityPicker(
      container_, QStringLiteral("onb_activity"), QStringLiteral("onb_activity_sub"),
      ActivityPicker::Callbacks{
          [this](const QString& key) {
            choice_.selected = key;
            // A new main activity leaves the secondary list, so the same key is not held in both
            // roles after this choice.
            choice_.secondary.removeAll(key);
            choice_.showError = false;
            syncPicker();
          },
          [this](const QString& key) {
            if (choice_.secondary.contains(key)) {
              choice_.secondary.removeAll(key);
            } else {
              choice_.secondary << key;
            }
            syncPicker();
          },
          [this] {
            choice_.showOthers = true;
            syncPicker();
          },
          [this](const std::optional<IsicActivity>& code) {
            choice_.isic = code;
            syncPicker();
          }},
      card_);
  col->addWidget(picker_);

  ownerName_ = makeField(QStringLiteral("owner_name"), QStringLiteral("your_name"), {});
  col->addWidget(ownerName_.box);
  branchName_ = makeField(QStringLiteral("branch_name"), QStringLiteral("branch_name"), QStringLiteral("branch_hint"));
  col->addWidget(branchName_.box);

  // The VAT switch, with the line that says what it means.
  auto* vatRow = new QHBoxLayout;
  vatRow->setSpacing(12);
  auto* vatTexts = new QVBoxLayout;
  vatTexts->setSpacing(2);
  vatTitle_ = makeLabel(QString(), nullptr, card_);
  vatTitle_->setFont(textFont(14, 600));
  vatTitle_->setWordWrap(true);
  vatLine_ = makeLabel(QString(), "muted", card_);
  vatLine_->setObjectName(QStringLiteral("vat_line"));
  vatLine_->setWordWrap(true);
  vatTexts->addWidget(vatTitle_);
  vatTexts->addWidget(vatLine_);
  vatRow->addLayout(vatTexts, 1);
  vatSwitch_ = new ToggleSwitch(card_);
  vatSwitch_->setObjectName(QStringLiteral("vat_registered"));
  // Set before the connection below: toggled would otherwise call setVatRegistered() while
  // vatNumber_.box is still null.
  vatSwitch_->setChecked(vatRegistered_);
  connect(vatSwitch_, &QAbstractButton::toggled, this, [this](bool on) { setVatRegistered(on); });
  vatRow->addWidget(vatSwitch_, 0, Qt::AlignTop);
  col->addLayout(vatRow);

  vatNumber_ = makeField(QStringLiteral("vat_number"), QStringLiteral("s_vat"), {});
  // A VAT number reads left to right by its own digits; the field follows the screen.
  vatNumber_.edit->setInputMethodHints(Qt::ImhDigitsOnly);
  // The input hint above only guides on-screen keyboards and stops no other typing, so
  // vatNumberProblem() still has to check the digits.
  vatNumber_.edit->setMaxLength(15);
  col->addWidget(vatNumber_.box);

  address_ = makeField(QStringLiteral("address"), QStringLiteral("s_addr"), QStringLiteral("onb_addr_hint"));
  connect(address_.edit, &QLineEdit::returnPressed, this, [this] { submit(); });
  col->addWidget(address_.box);

  col->addSpacing(4);
  createButton_ = makeButton(QString(), "filled", std::nullopt, card_);
  createButton_->setObjectName(QStringLiteral("create_store"));
  createButton_->setMinimumHeight(48);
  // The spinner is laid out inside the button, where the label normally stands; setBusy() empties
  // the label whenever it shows the spinner.
  auto* spinnerRow = new QHBoxLayout(createButton_);
  spinnerRow->setContentsMargins(0, 0, 0, 0);
  spinner_ = new Spinner(20, createButton_, Ink(Qt::white));
  spinner_->setObjectName(QStringLiteral("create_store_spinner"));
  spinner_->hide();
  spinnerRow->addWidget(spinner_, 0, Qt::AlignCenter);
  connect(createButton_, &QPushButton::clicked, this, [this] { submit(); });
  col->addWidget(createButton_);

  signOutButton_ = makeButton(QString(), "text", std::nullopt, card_);
  signOutButton_->setObjectName(QStringLiteral("sign_out"));
  connect(signOutButton_, &QPushButton::clicked, this, [this] {
    QCoro::Task<void> running = signOut();
    Q_UNUSED(running);
  });
  col->addWidget(signOutButton_, 0, Qt::AlignHCenter);

  connect(&Language::instance(), &Language::changed, this, [this] { retranslate(); });
  // The busy style sheet holds the brand colour as fixed text, so it must be written again when
  // the palette changes.
  connect(&ThemeEvents::instance(), &ThemeEvents::paletteChanged, this, [this] { setBusy(busy_); });
  // These calls need every widget above to exist. The first one changes no state; it sets the
  // visibility of the number field to match the switch.
  setVatRegistered(vatRegistered_);
  syncPicker();
  retranslate();
}

// Leaves problem empty, which means the field has not been judged yet; the branch name stays that
// way, as validate() gives it no check. The widgets belong to card_ through the box, so copying
// the returned Field copies only pointers to them.
CreateStorePage::Field CreateStorePage::makeField(const QString& name, const QString& labelKey,
                                                  const QString& hintKey) {
  Field f;
  f.labelKey = labelKey;
  f.hintKey = hintKey;
  f.box = new QWidget(card_);
  f.box->setObjectName(name + QStringLiteral("_box"));
  auto* col = new QVBoxLayout(f.box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  f.label = makeLabel(QString(), "fieldLabel", f.box);
  f.edit = new QLineEdit(f.box);
  f.edit->setObjectName(name);
  f.label->setBuddy(f.edit);
  f.error = makeLabel(QString(), "fieldError", f.box);
  f.error->setObjectName(name + QStringLiteral("_error"));
  f.error->setWordWrap(true);
  f.error->hide();
  col->addWidget(f.label);
  col->addWidget(f.edit);
  col->addWidget(f.error);
  return f;
}

void CreateStorePage::showProblem(Field& f) {
  const std::optional<QString> problem = f.problem ? f.problem() : std::nullopt;
  f.error->setText(problem.value_or(QString()));
  f.error->setVisible(problem.has_value());
  // Qt does not apply property selectors again when a dynamic property changes, so the field has
  // to be repolished after this.
  f.edit->setProperty("error", problem.has_value());
  repolish(f.edit);
}

// Both functions capture copies of the text and the switch, and call t() only when run. They can
// thus repeat the same verdict in another language, but must be rebuilt here when the switch
// changes.
void CreateStorePage::judgeVatFields() {
  const bool registered = vatRegistered_;
  const QString vat = vatNumber_.edit->text();
  vatNumber_.problem = [registered, vat]() -> std::optional<QString> {
    if (auto key = vatNumberProblem(registered, vat)) return t(*key);
    return std::nullopt;
  };
  const QString address = address_.edit->text();
  address_.problem = [registered, address]() -> std::optional<QString> {
    if (auto key = storeAddressProblem(registered, address)) return t(*key);
    return std::nullopt;
  };
}

bool CreateStorePage::validate() {
  // Each check keeps the text it judged, so that its message can be shown again in another
  // language without judging newer typing.
  const QString name = storeName_.edit->text();
  storeName_.problem = [name] { return storeNameProblem(name); };
  const QString owner = ownerName_.edit->text();
  ownerName_.problem = [owner]() -> std::optional<QString> {
    if (auto key = ownerNameProblem(owner)) return t(*key);
    return std::nullopt;
  };
  judgeVatFields();
  bool ok = true;
  // The loop goes on after a failure so that each failing field shows its message at once.
  for (Field* f : {&storeName_, &ownerName_, &vatNumber_, &address_}) {
    showProblem(*f);
    if (f->problem()) ok = false;
  }
  return ok;
}

void CreateStorePage::submit() {
  // Disabling the button is not enough: Enter in the address field also leads here while a
  // creation runs.
  if (busy_) return;
  const auto activities = container_.read(businessActivitiesProvider);
  const auto* list = activities.valueOrNull();
  // With no activities on offer (none loaded, or the list failed) none is asked for.
  choice_.showError = list && !list->empty() && !choice_.selected;
  syncPicker();
  // Runs even when the activity is missing, so the field messages appear together with the
  // picker's.
  const bool valid = validate();
  if (!valid || choice_.showError) {
    revealFirstProblem();
    return;
  }

  Api::NewTenant tenant;
  tenant.name = storeName_.edit->text();
  tenant.ownerName = ownerName_.edit->text();
  tenant.branchName = branchName_.edit->text();
  tenant.vatRegistered = vatRegistered_;
  tenant.vatNumber = vatNumber_.edit->text();  // sent only while registered, whatever was typed
  tenant.address = address_.edit->text();
  tenant.activity = choice_.selected;
  tenant.secondary = secondaryToSend(choice_.secondary, choice_.selected);
  if (choice_.isic) tenant.isic = choice_.isic->code;
  // Must come before create(), which starts running at once: if it failed before its first
  // suspension, its setBusy(false) would otherwise be overridden and the page would stay busy.
  setBusy(true);
  // Dropping the task does not cancel it; a QCoro coroutine carries on detached.
  QCoro::Task<void> running = create(std::move(tenant));
  Q_UNUSED(running);
}

QCoro::Task<void> CreateStorePage::create(Api::NewTenant tenant) {
  // The page may be deleted while the calls run, so self is tested before the page is touched
  // again. The action captures the container's address and copies of the rest, never the page; the
  // container must therefore outlive it.
  const QPointer<CreateStorePage> self(this);
  r::Container* container = &container_;
  const Api api = container->read(apiProvider);
  std::function<QCoro::Task<void>()> action = [api, container, tenant]() -> QCoro::Task<void> {
    auto creating = api.createTenant(tenant);
    co_await std::move(creating);
    // The session now lists the store, and the redirect leaves this page for the new store.
    SessionNotifier& session = container->read(sessionProvider.notifier());
    // Reached only after createTenant() has succeeded, since an exception from it leaves the
    // coroutine earlier.
    auto reloading = session.reload();
    co_await std::move(reloading);
  };
  auto running = runAction(this, std::move(action));
  const bool ok = co_await std::move(running);
  // After a success the page stays busy until the redirect replaces it.
  if (!ok && self) self->setBusy(false);
}

// Nothing after the wait touches the page, so no guard pointer is needed here, unlike in create().
QCoro::Task<void> CreateStorePage::signOut() {
  const Api api = container_.read(apiProvider);
  std::function<QCoro::Task<void>()> action = [api]() -> QCoro::Task<void> {
    auto leaving = api.signOut();
    co_await std::move(leaving);
  };
  auto running = runAction(this, std::move(action));
  co_await std::move(running);
}

// The only place that sets the button's label, which is why retranslate() calls it with the
// current state.
void CreateStorePage::setBusy(bool busy) {
  busy_ = busy;
  createButton_->setEnabled(!busy);
  createButton_->setText(busy ? QString() : t(QStringLiteral("create_store")));
  spinner_->setVisible(busy);
  // The button keeps its brand fill while it waits, so the white spinner stays visible on it.
  createButton_->setStyleSheet(busy ? QStringLiteral("QPushButton:disabled { background: %1; border-color: %1; }")
                                          .arg(cssColor(shadeColor(Shade::Brand)))
                                    : QString());
}

void CreateStorePage::setVatRegistered(bool on) {
  // Compared before the state is stored. If setChecked() below emits toggled, the nested call
  // finds the state and the switch already equal and does not toggle again.
  const bool changed = vatRegistered_ != on;
  vatRegistered_ = on;
  if (vatSwitch_->isChecked() != on) vatSwitch_->setChecked(on);
  // Switched off, the number stays as typed and comes back with the switch.
  vatNumber_.box->setVisible(on);
  vatLine_->setText(t(on ? QStringLiteral("onb_vat_on") : QStringLiteral("s_vat_registered_off")));
  // Once the form has shown its problems, the fields the switch decides on are judged again:
  // a store without VAT needs no address, so its message must not stay.
  if (changed && address_.problem) {
    // address_.problem is first set by validate(), so it tells whether the form was ever
    // submitted. With an empty address, switching VAT off then clears s_addr_needed, and switching
    // it on brings the message back.
    judgeVatFields();
    showProblem(vatNumber_);
    showProblem(address_);
  }
}

void CreateStorePage::revealFirstProblem() {
  QWidget* target = nullptr;
  QWidget* focus = nullptr;
  for (Field* f : {&storeName_, &ownerName_, &vatNumber_, &address_}) {
    // The picker stands between the store name and the owner's name, so it is considered at that
    // point of the loop. If the activity and the owner's name are both missing, the picker wins;
    // without a chip the picker itself takes the focus.
    if (f == &ownerName_ && choice_.showError) {
      target = focus = picker_;
      if (QWidget* chip = picker_->firstChip()) focus = chip;
      break;
    }
    // Visibility is asked relative to the card, so the answer does not depend on the window being
    // shown, only on whether the box was hidden inside it.
    if (f->box->isVisibleTo(card_) && f->problem && f->problem()) {
      target = f->box;
      focus = f->edit;
      break;
    }
  }
  if (!target) return;
  focus->setFocus(Qt::OtherFocusReason);
  // The messages just shown moved the fields: lay the page out before scrolling to the field.
  QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  scroll_->ensureWidgetVisible(target, 0, 24);
}

void CreateStorePage::syncPicker() { picker_->setChoice(choice_); }

void CreateStorePage::retranslate() {
  title_->setText(t(QStringLiteral("onb_title")));
  for (Field* f : {&storeName_, &ownerName_, &branchName_, &vatNumber_, &address_}) {
    f->label->setText(t(f->labelKey));
    f->edit->setPlaceholderText(f->hintKey.isEmpty() ? QString() : t(f->hintKey));
    f->edit->setAccessibleName(t(f->labelKey));
    // Judged fields are shown again from the text they captured; fields not yet judged stay
    // without a message.
    if (f->problem) showProblem(*f);
  }
  vatTitle_->setText(t(QStringLiteral("s_vat_registered")));
  vatSwitch_->setAccessibleName(t(QStringLiteral("s_vat_registered")));
  // The value is unchanged, so this only renews the line under the switch and judges nothing
  // again.
  setVatRegistered(vatRegistered_);
  signOutButton_->setText(t(QStringLiteral("sign_out")));
  setBusy(busy_);
}

}  // namespace dm
