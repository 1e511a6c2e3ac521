/*
 * Two widgets share one round trip: the card shows the stored activity profile and toggles
 * modules, while the dialog edits a private copy of the selection, asks the server what it would
 * change and then applies it. Each class funnels its state through a `sync()` that redraws from
 * members, so handlers change a member and call it instead of touching widgets. In the dialog a
 * preview must exist before `apply()` will run, and picking something else drops it. A successful
 * apply invalidates the store context, which other screens read. The `busy_` flags keep a second
 * request from starting while one is running.
 */
#include "ui/settings/activity_card.h"

#include "core/l10n.h"
#include "data/management_api.h"
#include "state/providers.h"
#include "ui/settings/settings_form.h"
#include "ui/settings/store_setting.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/snack.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace dm {

namespace r = reactive;

// The order matters beyond display: the card builds its switch rows in this order and later finds
// a row by its index in this list.
const QStringList& optionalModules() {
  static const QStringList keys{QStringLiteral("variants"), QStringLiteral("quotes"), QStringLiteral("reminders"),
                                QStringLiteral("recurring")};
  return keys;
}

// A linear search that takes the first match. An empty catalogue simply finds nothing, so names
// drawn before it has loaded use the fallback until the next `sync()`.
QString activityName(const std::vector<BusinessActivity>& catalogue, const std::optional<QString>& key) {
  if (key)
    for (const BusinessActivity& a : catalogue)
      if (a.key == *key) return l10n().pick(a.nameAr, a.nameEn);
  return t(QStringLiteral("activity_other"));
}

// Also drops duplicates: secondary b, a, b, c with primary c gives a, b. Both `preview()` and
// `apply()` build their list here, so the same selection is sent identically whatever order the
// user clicked in.
QStringList othersToSend(const QStringList& secondary, const std::optional<QString>& primary) {
  QStringList out;
  for (const QString& k : secondary)
    if ((!primary || k != *primary) && !out.contains(k)) out << k;
  std::sort(out.begin(), out.end());
  return out;
}

// Compares the finished display texts, so two values that read the same count as unchanged.
// Otherwise the current language's direction is handed on to arrange the pair.
QString previewValue(const QString& before, const QString& after) {
  if (before == after) return after + QStringLiteral(" · ") + t(QStringLiteral("activity_same"));
  return fromTo(before, after, Language::instance().direction());
}

namespace detail {

namespace {

QString moduleOnOff(bool on) { return t(on ? QStringLiteral("module_on") : QStringLiteral("module_off")); }

}  // namespace

// ---- ActivityCard -----------------------------------------------------------------------------

ActivityCard::ActivityCard(r::Container& container, StoreContext store, QWidget* parent)
    : ConsumerWidget(container, parent), store_(std::move(store)) {
  setObjectName(QStringLiteral("activityCard"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  card_ = new SectionCard;
  badge_ = new PaintedBadge({});
  card_->setTrailing(badge_);
  outer->addWidget(card_);
  card_->body()->setSpacing(10);
  pills_ = new QWidget;
  pills_->setObjectName(QStringLiteral("activityPills"));
  new FlowLayout(pills_, 6, 6);
  card_->body()->addWidget(pills_);
  code_ = new DirectedLabel;
  setRole(code_, "muted");
  code_->setObjectName(QStringLiteral("activityCode"));
  card_->body()->addWidget(code_);
  change_ = makeButton(QString(), "outlined", Icon::Refresh);
  change_->setObjectName(QStringLiteral("activityChange"));
  auto* line = new QHBoxLayout;
  line->addWidget(change_);
  line->addStretch(1);
  card_->body()->addLayout(line);
  // The returned task is dropped on purpose: a QCoro task starts at once and runs on without an
  // owner.
  connect(change_, &QPushButton::clicked, this, [this] { changeActivity(); });
  // One row per module, pushed in list order; `moduleRow()` and `sync()` rely on `modules_`
  // matching `optionalModules()` index for index.
  for (const QString& module : optionalModules()) {
    auto* row = new SwitchRow(QStringLiteral("module_") + module, QString(), QString());
    row->toggle()->onRequest = [this, module](bool on) { setModule(module, on); };
    modules_.push_back(row);
    card_->body()->addWidget(row);
  }
  connect(&Language::instance(), &Language::changed, this, [this] { sync(); });
  sync();
}

// An unknown module gives index -1 and therefore null, so callers must check the result.
SwitchRow* ActivityCard::moduleRow(const QString& module) const {
  const int i = int(optionalModules().indexOf(module));
  return i < 0 ? nullptr : modules_[std::size_t(i)];
}

void ActivityCard::setStore(const StoreContext& store) {
  store_ = store;
  sync();
}

// Watching the provider brings control back here when the catalogue changes. With no value yet,
// the catalogue is empty and the pills show the fallback name.
void ActivityCard::build(r::WidgetRef& ref) {
  const auto catalogue = ref.watch(businessActivitiesProvider);
  catalogue_ = catalogue.valueOr({});
  sync();
}

void ActivityCard::sync() {
  card_->setTitle(t(QStringLiteral("activity_card")));
  const QString primaryKey = store_.primaryActivity.value_or(QString());
  // The key is captured by value because the painter runs later, after this call's locals are gone
  // and possibly after `store_` was replaced.
  badge_->setPainter([primaryKey](QPainter& p, const QRectF& box, const QColor& ink) {
    paintIcon(p, box, activityIcon(primaryKey), ink);
  });
  QLayout* flow = pills_->layout();
  // `takeAt()` hands over the layout item but not its widget, so both are released here.
  // `deleteLater()` leaves the old pill alive until control returns to the event loop.
  while (QLayoutItem* item = flow->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  auto* primary = Pill::brand(activityName(catalogue_, store_.primaryActivity));
  primary->setObjectName(QStringLiteral("primaryPill"));
  flow->addWidget(primary);
  for (const QString& key : store_.secondaryActivities)
    flow->addWidget(new Pill(activityName(catalogue_, key), Tone::Neutral));
  code_->setVisible(store_.isic.has_value());
  if (store_.isic)
    code_->setFullText(ltrRun(*store_.isic) + QStringLiteral(" · ") + isolated(store_.isicName.value_or(QString())));
  change_->setText(t(QStringLiteral("activity_change")));
  for (int i = 0; i < int(modules_.size()); ++i) {
    const QString& module = optionalModules()[i];
    SwitchRow* row = modules_[std::size_t(i)];
    row->setTexts(t(QStringLiteral("module_") + module),
                  t(QStringLiteral("module_") + module + QStringLiteral("_hint")));
    // The switch shows the saved state; it moves once the store context has reloaded.
    row->toggle()->setChecked(store_.uses(module));
    // One flag covers the whole card, so saving one module locks all the switches.
    row->toggle()->setEnabled(!busy_);
  }
}

// `module` is taken by value since a coroutine may outlive the caller's string. The tenant is
// copied too, so the request doesn't depend on `store_`, which `setStore()` can replace while the
// save is under way.
QCoro::Task<void> ActivityCard::setModule(QString module, bool on) {
  if (busy_) co_return;
  const QString tenant = store_.tenantId;
  QCoro::Task<void> saving = saveStoreSetting(
      this, container(), &busy_, [this] { sync(); },
      [tenant, module, on](const ManagementApi& m) { return m.setTenantModule(tenant, module, on); });
  co_await std::move(saving);
}

// `open()` returns immediately and the coroutine waits for the dialog to finish. Nothing is read
// from it afterwards, as it deletes itself on closing; a change reaches the screens through the
// store context that `apply()` invalidates.
QCoro::Task<void> ActivityCard::changeActivity() {
  auto* dialog = new ChangeActivityDialog(container(), store_, window());
  dialog->open();
  DialogFinished finished(dialog);
  co_await finished;
}

// ---- PreviewLine ------------------------------------------------------------------------------

PreviewLine::PreviewLine(const QString& label, const QString& before, const QString& after, const QString& note,
                         QWidget* parent)
    : QWidget(parent) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 2, 0, 2);
  col->setSpacing(1);
  col->addWidget(makeLabel(label, "muted"));
  value_ = new DirectedLabel(previewValue(before, after));
  value_->setObjectName(QStringLiteral("value"));
  value_->setWordWrap(true);
  value_->setFont(textFont(14, 600));
  // An unchanged value is drawn in the paler grey, so the lines that really change stand out.
  value_->setStyleSheet(
      QStringLiteral("color: %1;").arg(before == after ? QStringLiteral("#5C6C64") : QStringLiteral("#10251D")));
  col->addWidget(value_);
  note_ = makeLabel(note, "muted");
  note_->setObjectName(QStringLiteral("note"));
  note_->setWordWrap(true);
  note_->setFont(textFont(12));
  note_->setVisible(!note.isEmpty());
  col->addWidget(note_);
}

QString PreviewLine::value() const { return value_->fullText(); }
// `isHidden()` reflects the explicit `setVisible(false)` of an empty note. `isVisible()` would
// also be false while the parent window isn't shown yet.
QString PreviewLine::note() const { return note_->isHidden() ? QString() : note_->text(); }

// ---- ChangeActivityDialog ---------------------------------------------------------------------

ChangeActivityDialog::ChangeActivityDialog(r::Container& container, StoreContext store, QWidget* parent)
    : QDialog(parent), container_(container), store_(std::move(store)) {
  setObjectName(QStringLiteral("changeActivity"));
  // The dialog can vanish while a request is pending, which is why the coroutines below hold a
  // `QPointer` to it.
  setAttribute(Qt::WA_DeleteOnClose);
  // The selection starts from the saved profile, with the list of other activities already open
  // when the store has some. The activity code is carried over only together with a primary
  // activity, because the entry needs both.
  choice_.selected = store_.primaryActivity;
  choice_.secondary = store_.secondaryActivities;
  choice_.showOthers = !store_.secondaryActivities.isEmpty();
  if (store_.isic && store_.primaryActivity)
    choice_.isic = IsicActivity{*store_.isic, store_.isicName.value_or(QString()), *store_.primaryActivity};

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(24, 20, 24, 18);
  outer->setSpacing(12);
  title_ = makeLabel(QString(), "titleLarge");
  outer->addWidget(title_);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget;
  content->setFixedWidth(560);
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(0, 0, 8, 0);
  col->setSpacing(14);
  ActivityPicker::Callbacks callbacks;
  // The new primary leaves the secondary list, keeping the two disjoint. With primary c and
  // secondary a, b, picking a gives primary a and secondary b; c is not moved to the secondary
  // ones.
  callbacks.onPrimary = [this](const QString& key) {
    changed([this, key] {
      choice_.selected = key;
      choice_.secondary.removeAll(key);
    });
  };
  // Acts as a toggle: a key already chosen is removed, another one is appended.
  callbacks.onSecondary = [this](const QString& key) {
    changed([this, key] {
      if (choice_.secondary.contains(key))
        choice_.secondary.removeAll(key);
      else
        choice_.secondary << key;
    });
  };
  callbacks.onMore = [this] {
    choice_.showOthers = true;  // opening the list keeps the preview
    sync();
  };
  // An empty optional clears the code, and the requests then carry none.
  callbacks.onIsic = [this](const std::optional<IsicActivity>& code) {
    changed([this, code] { choice_.isic = code; });
  };
  picker_ = new ActivityPicker(container_, QStringLiteral("activity_change_q"), QStringLiteral("activity_change_sub"),
                               callbacks);
  col->addWidget(picker_);
  previewBox_ = new QFrame;
  previewBox_->setObjectName(QStringLiteral("activityPreview"));
  previewBox_->setStyleSheet(QStringLiteral("#activityPreview { background: %1; border-radius: 14px; }")
                                 .arg(cssColor(shadeColor(Shade::BrandSoft))));
  new QVBoxLayout(previewBox_);
  col->addWidget(previewBox_);
  col->addStretch(1);
  scroll->setWidget(content);
  scroll->setMinimumWidth(590);
  outer->addWidget(scroll, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancel_ = makeButton(QString(), "outlined");
  cancel_->setObjectName(QStringLiteral("cancel"));
  action_ = makeButton(QString(), "filled");
  action_->setObjectName(QStringLiteral("action"));
  // Push buttons in a `QDialog` are auto-default, so Enter pressed in the picker could otherwise
  // trigger one of them.
  cancel_->setAutoDefault(false);
  action_->setAutoDefault(false);
  buttons->addWidget(cancel_);
  buttons->addWidget(action_);
  outer->addLayout(buttons);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  // One button serves both steps; whether `preview_` is set decides the action here and the
  // caption in `sync()`.
  connect(action_, &QPushButton::clicked, this, [this] {
    if (preview_)
      apply();
    else
      preview();
  });
  connect(&Language::instance(), &Language::changed, this, [this] { retranslate(); });
  resize(640, 720);
  // Must come last: it fills in the texts and runs `sync()`, which touches the picker, both
  // buttons and the preview box.
  retranslate();
}

void ChangeActivityDialog::changed(const std::function<void()>& mutation) {
  mutation();
  preview_.reset();
  sync();
}

// `seed_` holds the choice even while no checkbox exists; an existing box is only brought into
// line with it.
void ChangeActivityDialog::setSeed(bool on) {
  seed_ = on;
  if (seedBox_ && seedBox_->isChecked() != on) seedBox_->setChecked(on);
}

void ChangeActivityDialog::retranslate() {
  title_->setText(t(QStringLiteral("activity_change")));
  setWindowTitle(title_->text());
  cancel_->setText(t(QStringLiteral("cancel")));
  sync();
}

// Rebuilds the preview box on each call, so widgets inside it must not be kept across a `sync()`.
void ChangeActivityDialog::sync() {
  picker_->setChoice(choice_);
  cancel_->setEnabled(!busy_);
  action_->setText(t(preview_ ? QStringLiteral("activity_apply") : QStringLiteral("activity_preview_btn")));
  action_->setEnabled(!busy_ && (preview_ || choice_.selected.has_value()));
  showPreview();
}

void ChangeActivityDialog::showPreview() {
  QLayout* box = previewBox_->layout();
  while (QLayoutItem* item = box->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  // The old checkbox was just scheduled for deletion, and `setSeed()` would otherwise reach a dead
  // widget.
  seedBox_ = nullptr;
  previewBox_->setVisible(preview_.has_value());
  if (!preview_) return;
  const ActivityChangePreview& p = *preview_;
  const auto catalogue = picker_->activities();
  auto* heading = makeLabel(t(QStringLiteral("activity_preview_title")));
  heading->setFont(textFont(15, 700));
  box->addWidget(heading);
  // The left side is the saved activity and the right side the one in the server's answer, not the
  // current picker selection.
  box->addWidget(new PreviewLine(t(QStringLiteral("activity_card")), activityName(catalogue, store_.primaryActivity),
                                 activityName(catalogue, p.primary)));
  const QString variants = QStringLiteral("variants");
  box->addWidget(new PreviewLine(
      t(QStringLiteral("module_variants")), moduleOnOff(p.before(variants)), moduleOnOff(p.after(variants)),
      p.keptByHand.contains(variants) ? t(QStringLiteral("activity_kept_by_hand")) : QString()));
  box->addWidget(new PreviewLine(t(QStringLiteral("activity_csr")), p.csrBefore, p.csrAfter,
                                 p.csrBefore != p.csrAfter ? t(QStringLiteral("activity_csr_note")) : QString()));
  auto* nothing = makeLabel(t(QStringLiteral("activity_nothing_deleted")), "muted");
  nothing->setWordWrap(true);
  box->addWidget(nothing);
  // Without starter items there is no checkbox, and `apply()` sends false whatever `seed_` says.
  if (p.starterItems > 0) {
    seedBox_ = new QCheckBox(t(QStringLiteral("activity_seed"),
                               {{QStringLiteral("n"), p.starterItems},
                                {QStringLiteral("c"), t(QStringLiteral("categories_n"), {{QStringLiteral("n"), p.starterCategories}})}}));
    seedBox_->setObjectName(QStringLiteral("seed"));
    // Restored from `seed_`, so the user's tick survives the rebuilds that a language switch or a
    // busy change causes.
    seedBox_->setChecked(seed_);
    seedBox_->setEnabled(!busy_);
    connect(seedBox_, &QCheckBox::toggled, this, [this](bool on) { seed_ = on; });
    box->addWidget(seedBox_);
    auto* hint = makeLabel(t(QStringLiteral("activity_seed_hint")), "muted");
    hint->setWordWrap(true);
    box->addWidget(hint);
  }
}

QCoro::Task<void> ChangeActivityDialog::preview() {
  QPointer<ChangeActivityDialog> self(this);
  if (busy_ || !choice_.selected) co_return;
  busy_ = true;
  sync();
  const Api api = container_.read(apiProvider);
  const QString tenant = store_.tenantId;
  std::optional<QString> isic;
  if (choice_.isic) isic = choice_.isic->code;
  const QString primary = *choice_.selected;
  const QStringList others = othersToSend(choice_.secondary, choice_.selected);
  // Shared with the action so that the answer has a place to go even if the dialog is destroyed
  // during the call.
  auto result = std::make_shared<std::optional<ActivityChangePreview>>();
  // The inner coroutine reads its captures from this function object, so it has to stay a local
  // that lives across the await below.
  const std::function<QCoro::Task<void>()> action = [api, tenant, isic, primary, others,
                                                     result]() -> QCoro::Task<void> {
    QCoro::Task<ActivityChangePreview> call = api.previewActivityChange(tenant, isic, primary, others);
    *result = co_await std::move(call);
  };
  QCoro::Task<bool> running = runAction(this, action);
  co_await std::move(running);
  // Past this point members are used, which is valid only while the dialog still exists.
  if (!self) co_return;
  // If the call brought no answer this stays empty, and the button goes on offering the preview.
  preview_ = *result;
  busy_ = false;
  sync();
}

QCoro::Task<void> ChangeActivityDialog::apply() {
  QPointer<ChangeActivityDialog> self(this);
  if (busy_ || !preview_ || !choice_.selected) co_return;
  busy_ = true;
  sync();
  // Held in a local because it is needed after the await, when `this` may be gone; the container
  // itself must outlive the request.
  r::Container* c = &container_;
  const Api api = c->read(apiProvider);
  const QString tenant = store_.tenantId;
  std::optional<QString> isic;
  if (choice_.isic) isic = choice_.isic->code;
  const QString primary = *choice_.selected;
  const QStringList others = othersToSend(choice_.secondary, choice_.selected);
  // A tick left over from an earlier preview counts only if this preview offers items: `seed_`
  // true with 0 items sends false.
  const bool seed = seed_ && preview_->starterItems > 0;
  auto added = std::make_shared<int>(0);
  const std::function<QCoro::Task<void>()> action = [api, tenant, isic, primary, others, seed,
                                                     added]() -> QCoro::Task<void> {
    QCoro::Task<int> call = api.applyActivityChange(tenant, isic, primary, others, seed);
    *added = co_await std::move(call);
  };
  QCoro::Task<bool> running = runAction(this, action);
  const bool ok = co_await std::move(running);
  // The store's profile changed on the server: every screen follows it, also when the dialog has
  // gone meanwhile.
  if (ok) c->invalidate(storeContextProvider);
  if (!self) co_return;
  busy_ = false;
  // On failure the selection and preview are kept, so the button offers to apply again.
  if (!ok) {
    sync();
    co_return;
  }
  // Shown before `accept()`, which closes the dialog and thereby leads to its deletion. A count of
  // 0 gives the plain message, 12 the one that names the number of items added.
  showSnack(this, *added < 1 ? t(QStringLiteral("activity_changed"))
                             : t(QStringLiteral("activity_changed_seeded"), {{QStringLiteral("n"), *added}}));
  accept();
}

}  // namespace detail
}  // namespace dm
