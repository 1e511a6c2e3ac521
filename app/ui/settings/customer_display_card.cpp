/*
 * Lets a user edit the store's customer-display options and writes them back in one call. The card
 * works on s_, a copy of the stored settings: switches, slider and theme chips write into it at
 * once, while the three texts stay in their fields until current() joins the two. Edits end in
 * refresh(), which compares that result with store_.customerDisplay and so decides whether Save is
 * enabled. save() sends a snapshot and then invalidates the store context; it does not update
 * store_ here, but relies on the new context to bring a new card.
 */
#include "ui/settings/customer_display_card.h"

#include "core/l10n.h"
#include "data/management_api.h"
#include "state/providers.h"
#include "ui/settings/customer_display_preview.h"
#include "ui/widgets/snack.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <initializer_list>

namespace dm {

namespace detail {

// Starts from a full copy, so a setting without a control on the card goes back as it was stored.
// In a store without VAT registration, for example, showVat has no switch and passes through
// unchanged.
DisplaySettings editedDisplay(const DisplaySettings& s, const QString& welcome, const QString& thanks,
                              const QString& footer) {
  DisplaySettings e = s;
  e.welcome = welcome;
  e.thanks = thanks;
  e.footer = footer;
  return e;
}

// Nothing records that an edit took place; only the two results are compared. A switch turned on
// and off again therefore leaves nothing to save.
bool displayDirty(const DisplaySettings& edited, const DisplaySettings& stored) {
  return edited.toJson() != stored.toJson();
}

}  // namespace detail

namespace {

// An on/off switch: a rounded track with a knob at its end while on (the start while off).
class Toggle : public QAbstractButton {
public:
  // Being checkable makes a click or the space key flip the state and emit toggled().
  // QAbstractButton draws nothing itself, so the whole look comes from paintEvent().
  explicit Toggle(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
  }
  QSize sizeHint() const override { return {46, 26}; }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor on = shadeColor(Shade::Brand);
    QColor off = QColor::fromRgba(ink::line);
    // Fades the track only; the knob stays white. This is how the switches look while a save runs,
    // when refresh() disables them.
    if (!isEnabled()) {
      on.setAlphaF(0.45f);
      off.setAlphaF(0.6f);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? on : off);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The knob keeps 3 pixels of track on each side. At the hinted size of 46 x 26 the track is 44
    // x 24 and the knob 18 across, so its left edge is at 4 on the left side and at 45 - 3 - 18 =
    // 24 on the right.
    const double d = track.height() - 6;
    // On lies towards the end of the reading direction.
    const bool atRight = isChecked() != (layoutDirection() == Qt::RightToLeft);
    const double x = atRight ? track.right() - 3 - d : track.left() + 3;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 3, d, d));
    // Without this ring a keyboard user could not tell which switch the space key would flip.
    if (hasFocus()) {
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(shadeColor(Shade::Accent), 1.5));
      p.drawRoundedRect(track.adjusted(-0.5, -0.5, 0.5, 0.5), track.height() / 2, track.height() / 2);
    }
  }
};

// The length limit holds for typing and pasting alike, so what current() reads from a field is at
// most kMaxText long.
QLineEdit* textField(QWidget* parent, const char* name) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(QString::fromLatin1(name));
  field->setMaxLength(CustomerDisplayCard::kMaxText);
  return field;
}

}  // namespace

CustomerDisplayCard::CustomerDisplayCard(reactive::Container& container, StoreContext store, QWidget* parent)
    : SectionCard(QString(), parent), container_(container), store_(std::move(store)), s_(store_.customerDisplay) {
  setObjectName(QStringLiteral("customerDisplayCard"));
  setIcon(Icon::Devices);
  // The order matters: retranslate() and refresh() use the widgets that build() creates, without
  // checking for null.
  build();
  retranslate();
  refresh();
  // A language change needs both calls, because the line with the thanks seconds gets its text in
  // refresh(), not in retranslate().
  connect(&Language::instance(), &Language::changed, this, [this] {
    retranslate();
    refresh();
  });
}

// Adds one labelled row for the setting that `field` points to, so a single handler serves all the
// switches. The parent must already have a layout. The label stays empty until retranslate() looks
// up its key.
QAbstractButton* CustomerDisplayCard::addSwitch(QWidget* parent, const char* name, const char* key,
                                                bool DisplaySettings::*field) {
  auto* row = new QWidget(parent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 2, 0, 2);
  auto* label = makeLabel(QString(), nullptr, row);
  label->setWordWrap(true);
  auto* toggle = new Toggle(row);
  toggle->setObjectName(QString::fromLatin1(name));
  // Set before the signal is connected: otherwise a stored "on" would call refresh() in the middle
  // of build(), while slider, chips and Save button are still null.
  toggle->setChecked(s_.*field);
  h->addWidget(label, 1);
  h->addWidget(toggle, 0, Qt::AlignVCenter);
  parent->layout()->addWidget(row);
  connect(toggle, &QAbstractButton::toggled, this, [this, field](bool on) {
    s_.*field = on;
    refresh();
  });
  // Only the pointer to the key is kept, so callers must pass text that outlives the card, such as
  // a string literal.
  switches_.push_back({label, toggle, key});
  return toggle;
}

void CustomerDisplayCard::build() {
  hint_ = makeLabel(QString(), "muted");
  hint_->setObjectName(QStringLiteral("hint"));
  hint_->setWordWrap(true);
  body()->addWidget(hint_);

  // The main switch sits outside options_, which refresh() hides while the display is off; inside
  // it, the switch would vanish with the rest and could not be turned on again.
  auto* top = new QWidget(this);
  top->setLayout(new QVBoxLayout);
  top->layout()->setContentsMargins(0, 0, 0, 0);
  body()->addWidget(top);
  addSwitch(top, "enabled", "cd_enabled", &DisplaySettings::enabled);

  // What the display shows: only while the display is in use.
  options_ = new QWidget(this);
  options_->setObjectName(QStringLiteral("options"));
  auto* col = new QVBoxLayout(options_);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(6);
  auto* divider = new QFrame(options_);
  setRole(divider, "divider");
  divider->setFixedHeight(1);
  col->addWidget(divider);
  addSwitch(options_, "showLogo", "cd_show_logo", &DisplaySettings::showLogo);
  addSwitch(options_, "showPhotos", "cd_show_photos", &DisplaySettings::showPhotos);
  // The VAT rows mean nothing in a store that charges none; the stored choice is kept as it is.
  if (store_.vatRegistered) addSwitch(options_, "showVat", "cd_show_vat", &DisplaySettings::showVat);
  addSwitch(options_, "showChange", "cd_show_change", &DisplaySettings::showChange);
  addSwitch(options_, "showQr", "cd_show_qr", &DisplaySettings::showQr);
  addSwitch(options_, "showCashier", "cd_show_cashier", &DisplaySettings::showCashier);

  // Creates a label and a text field and stores them in the members passed by reference. The text
  // is set before the connection for the same reason as in addSwitch(): refresh() must not run
  // before build() is done.
  const auto field = [&](QLabel*& label, QLineEdit*& edit, const char* name, const QString& value) {
    label = makeLabel(QString(), "secondary", options_);
    edit = textField(options_, name);
    edit->setText(value.left(kMaxText));
    col->addSpacing(4);
    col->addWidget(label);
    col->addWidget(edit);
    connect(edit, &QLineEdit::textChanged, this, [this] { refresh(); });
  };
  field(welcomeLabel_, welcome_, "welcome", s_.welcome);
  field(thanksLabel_, thanks_, "thanks", s_.thanks);
  field(footerLabel_, footer_, "footer", s_.footer);

  seconds_ = makeLabel(QString(), nullptr, options_);
  seconds_->setObjectName(QStringLiteral("seconds"));
  col->addSpacing(6);
  col->addWidget(seconds_);
  slider_ = new QSlider(Qt::Horizontal, options_);
  slider_->setObjectName(QStringLiteral("thanksSeconds"));
  slider_->setRange(3, 30);
  slider_->setSingleStep(1);
  slider_->setPageStep(1);
  // A stored time above 30 shows at the slider's end and stays as it is until the slider moves.
  slider_->setValue(std::clamp(s_.thanksSeconds, 3, 30));
  // Connected after setValue(), so the clamped start value is not written back. With a stored 45
  // the handle stands at 30, while s_ and the seconds line keep 45.
  connect(slider_, &QSlider::valueChanged, this, [this](int v) {
    s_.thanksSeconds = v;
    refresh();
  });
  col->addWidget(slider_);

  auto* themeRow = new QHBoxLayout;
  themeLabel_ = makeLabel(QString(), nullptr, options_);
  themeRow->addWidget(themeLabel_, 1);
  // A button group is exclusive by default, so clicking the chosen chip again cannot leave both
  // unchecked.
  auto* group = new QButtonGroup(this);
  const auto chip = [&](const char* name, const QString& value) {
    QPushButton* b = makeButton(QString(), "chip", std::nullopt, options_);
    b->setObjectName(QString::fromLatin1(name));
    b->setCheckable(true);
    group->addButton(b);
    themeRow->addWidget(b);
    // Listens to clicked, not toggled: refresh() checks the chips from code, which must not write
    // the theme. A stored theme other than "light" shows as dark yet keeps its value until a chip
    // is clicked.
    connect(b, &QPushButton::clicked, this, [this, value] {
      s_.theme = value;
      refresh();
    });
    return b;
  };
  dark_ = chip("themeDark", QStringLiteral("dark"));
  light_ = chip("themeLight", QStringLiteral("light"));
  col->addSpacing(4);
  col->addLayout(themeRow);
  body()->addWidget(options_);

  auto* actions = new QHBoxLayout;
  actions->setSpacing(10);
  save_ = makeButton(QString(), "filled", Icon::Check, this);
  save_->setObjectName(QStringLiteral("save"));
  preview_ = makeButton(QString(), "outlined", Icon::Eye, this);
  preview_->setObjectName(QStringLiteral("preview"));
  actions->addWidget(save_);
  actions->addWidget(preview_);
  actions->addStretch(1);
  body()->addSpacing(6);
  body()->addLayout(actions);
  // The returned task is dropped here. A QCoro task starts at once and runs on without its handle,
  // so the save still completes.
  connect(save_, &QPushButton::clicked, this, [this] { save(); });
  connect(preview_, &QPushButton::clicked, this, [this] { preview(); });
}

void CustomerDisplayCard::retranslate() {
  setTitle(t(QStringLiteral("cd_card")));
  hint_->setText(t(QStringLiteral("cd_card_hint")));
  for (const Switch& s : switches_) s.label->setText(t(QString::fromLatin1(s.key)));
  welcomeLabel_->setText(t(QStringLiteral("cd_welcome")));
  thanksLabel_->setText(t(QStringLiteral("cd_thanks")));
  footerLabel_->setText(t(QStringLiteral("cd_footer")));
  welcome_->setPlaceholderText(t(QStringLiteral("cd_welcome_default")));
  thanks_->setPlaceholderText(t(QStringLiteral("cd_thanks_default")));
  footer_->setPlaceholderText(t(QStringLiteral("cd_footer_hint")));
  themeLabel_->setText(t(QStringLiteral("cd_theme")));
  dark_->setText(t(QStringLiteral("cd_theme_dark")));
  light_->setText(t(QStringLiteral("cd_theme_light")));
  save_->setText(t(QStringLiteral("cd_save")));
  preview_->setText(t(QStringLiteral("cd_preview")));
}

DisplaySettings CustomerDisplayCard::current() const {
  return detail::editedDisplay(s_, welcome_->text(), thanks_->text(), footer_->text());
}

bool CustomerDisplayCard::dirty() const { return detail::displayDirty(current(), store_.customerDisplay); }

// Brings the controls in line with s_ and saving_. It writes no setting, so it can be called after
// any change.
void CustomerDisplayCard::refresh() {
  // Hiding the options does not reset them: their values stay in s_ and are saved along with
  // enabled = false.
  options_->setVisible(s_.enabled);
  seconds_->setText(t(QStringLiteral("cd_thanks_seconds"), {{QStringLiteral("n"), s_.thanksSeconds}}));
  dark_->setChecked(s_.theme != u"light");
  light_->setChecked(s_.theme == u"light");
  // Locks the inputs during a save, so the fields cannot drift from the snapshot being sent. The
  // preview button is left out and stays usable.
  for (const Switch& s : switches_) s.toggle->setEnabled(!saving_);
  for (QWidget* w : std::initializer_list<QWidget*>{welcome_, thanks_, footer_, slider_, dark_, light_})
    w->setEnabled(!saving_);
  save_->setEnabled(!saving_ && dirty());
}

QCoro::Task<void> CustomerDisplayCard::save() {
  // Also stops a second click: saving_ is set before the first suspension, so another call returns
  // here.
  if (saving_ || !dirty()) co_return;
  // The card may be destroyed while the call is pending. Whatever is needed afterwards is
  // therefore held in locals: the container's address, and copies of the tenant and the settings.
  QPointer<CustomerDisplayCard> self(this);
  reactive::Container* container = &container_;
  const ManagementApi api(container->read(apiProvider));
  const QString tenantId = store_.tenantId;
  const DisplaySettings settings = current();
  saving_ = true;
  refresh();
  // Named before the co_await: GCC 12 destroys a temporary lambda inside a co_await expression
  // twice, and with it the texts it copied.
  const std::function<QCoro::Task<void>()> action = [api, tenantId, settings] {
    return api.setCustomerDisplay(tenantId, settings);
  };
  const bool saved = co_await runAction(this, action, t(QStringLiteral("saved")));
  // The new context brings the new settings to the till, the settings page and a new card.
  if (saved) container->invalidate(storeContextProvider);
  // Comes after the invalidation, so the rest of the application gets the saved settings even if
  // this card has gone. From here on members are used. After a failure this unlocks the fields
  // with the edits still in them.
  if (!self) co_return;
  saving_ = false;
  refresh();
}

// Passes current(), so unsaved edits are shown. A missing or empty logo path gives no logo
// address. open() returns at once, and the dialog deletes itself when closed, so no pointer to it
// is kept.
void CustomerDisplayCard::preview() {
  std::optional<QString> logo;
  if (store_.logoPath && !store_.logoPath->isEmpty())
    logo = ManagementApi(container_.read(apiProvider)).logoUrl(*store_.logoPath);
  auto* dialog = new CustomerDisplayPreview(current(), store_.name, logo, window());
  dialog->open();
}

}  // namespace dm
