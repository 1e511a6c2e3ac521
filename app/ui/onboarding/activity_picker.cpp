/*
 * Lets a user choose a business activity by tapping a chip or by searching for an activity code.
 * The picker itself decides nothing: it reports taps through callbacks, and `sync` redraws the
 * widgets from the choice its owner last set. `build` takes the list of activities from the
 * provider and makes the chips anew; with an empty list the whole picker is hidden. The search box
 * waits for a pause in typing before it asks, and a counter lets it drop answers that later typing
 * or a pick has overtaken. Picking a code reports its activity first and then the code.
 */
#include "ui/onboarding/activity_picker.h"

#include "core/l10n.h"
#include "core/theme.h"
#include "state/providers.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/common.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/icons.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIconEngine>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace dm {

namespace r = reactive;

const r::FutureProvider<std::vector<BusinessActivity>> businessActivitiesProvider(
    [](r::Ref& ref) -> QCoro::Task<std::vector<BusinessActivity>> {
      const Api api = ref.watch(apiProvider);
      try {
        auto task = api.businessActivities();
        std::vector<BusinessActivity> list = co_await std::move(task);
        co_return list;
      } catch (const r::BuildSuperseded&) {
        // A superseded build is not a failed request: without this clause the one below would turn
        // it into an empty list.
        throw;
      } catch (...) {
        // Without the list no activity is asked for: the store is created without one.
        co_return std::vector<BusinessActivity>{};
      }
    },
    r::Lifetime::AutoDispose, "businessActivitiesProvider");

// ---- Icons ------------------------------------------------------------------------------------

Icon activityIcon(const QString& key) {
  static const std::map<QString, Icon> icons{
      {QStringLiteral("grocery"), Icon::Cart},
      {QStringLiteral("food_service"), Icon::Restaurant},
      {QStringLiteral("fashion"), Icon::Hanger},
      {QStringLiteral("pharmacy_beauty"), Icon::Pharmacy},
      {QStringLiteral("electronics"), Icon::Mobile},
      {QStringLiteral("building_hw"), Icon::Handyman},
      {QStringLiteral("auto"), Icon::Taxi},
      {QStringLiteral("services"), Icon::Scissors},
      {QStringLiteral("contracting"), Icon::Engineer},
      {QStringLiteral("wholesale"), Icon::Truck},
  };
  const auto it = icons.find(key);
  return it == icons.end() ? Icon::Store : it->second;
}


// ---- Activity-code search --------------------------------------------------------------------

namespace detail {

namespace {

// One result: the Arabic name over the code. Clicked, or Enter / Space while it has the focus.
class IsicRow : public QFrame {
public:
  IsicRow(const IsicActivity& row, std::function<void()> onClick, QWidget* parent)
      : QFrame(parent), onClick_(std::move(onClick)) {
    setObjectName(QStringLiteral("isic_") + row.code);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(12, 8, 12, 8);
    col->setSpacing(2);
    // The Arabic name and the code start on the screen's side in both languages; the code reads
    // left to right.
    auto* name = new DirectedLabel(QString(), this);
    name->setWordWrap(true);
    // At most two lines: the name is cut with an ellipsis after the second.
    const QFontMetrics fm(name->font());
    // With a line spacing of 17 this allows 36 pixels. The font is measured once, here, so a
    // different font has to be set before this point.
    name->setMaximumHeight(fm.lineSpacing() * 2 + 2);
    name->setFullText(isolated(row.nameAr));
    name->setToolTip(row.nameAr);
    auto* code = new DirectedLabel(ltrRun(row.code), this);
    setRole(code, "caption");
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    code->setFont(mono);
    // The labels let the mouse through, so the row itself receives the press and the release over
    // its whole area.
    for (QLabel* l : {name, code}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    col->addWidget(name);
    col->addWidget(code);
  }

protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    QFrame::mouseReleaseEvent(e);
    if (rect().contains(e->position().toPoint())) click();
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) {
      click();
      return;
    }
    QFrame::keyPressEvent(e);
  }
  void enterEvent(QEnterEvent* e) override {
    QFrame::enterEvent(e);
    setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(cssColor(QColor::fromRgba(ink::page))));
  }
  void leaveEvent(QEvent* e) override {
    QFrame::leaveEvent(e);
    setStyleSheet(QString());
  }

private:
  void click() {
    // The handler empties the list this row belongs to: keep a copy of what to call.
    const auto fn = onClick_;
    if (fn) fn();
  }
  std::function<void()> onClick_;
};

}  // namespace

IsicSearch::IsicSearch(r::Container& container, std::function<void(const IsicActivity&)> onPick, QWidget* parent)
    : QWidget(parent), container_(container), onPick_(std::move(onPick)) {
  setObjectName(QStringLiteral("isic_search_box"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(6);

  label_ = makeLabel(QString(), "fieldLabel", this);
  label_->setWordWrap(true);
  col->addWidget(label_);
  field_ = new QLineEdit(this);
  field_->setObjectName(QStringLiteral("isic_search"));
  label_->setBuddy(field_);
  field_->addAction(makeIcon(Icon::Search, Ink(ink::secondary)), QLineEdit::LeadingPosition);
  field_->setStyleSheet(QStringLiteral("padding-top: 8px; padding-bottom: 8px;"));  // dense
  field_->setClearButtonEnabled(false);
  col->addWidget(field_);

  list_ = new QFrame(this);
  list_->setObjectName(QStringLiteral("isic_results"));
  setRole(list_, "card");
  listRows_ = new QVBoxLayout(list_);
  listRows_->setContentsMargins(6, 6, 6, 6);
  listRows_->setSpacing(0);
  list_->hide();
  col->addWidget(list_);

  none_ = makeLabel(QString(), "muted", this);
  none_->setObjectName(QStringLiteral("isic_none"));
  none_->setWordWrap(true);
  none_->hide();
  col->addWidget(none_);

  connect(field_, &QLineEdit::textChanged, this, [this] { changed(); });
  retranslate();
}

// Sets the fixed texts; the constructor leaves them empty and calls this last. Later calls come
// from the picker's own `retranslate`. Result rows are left alone, as they show Arabic names in
// both languages.
void IsicSearch::retranslate() {
  label_->setText(t(QStringLiteral("isic_search")));
  field_->setPlaceholderText(t(QStringLiteral("isic_search_hint")));
  field_->setAccessibleName(t(QStringLiteral("isic_search")));
  none_->setText(t(QStringLiteral("isic_none")));
}

void IsicSearch::changed() {
  // Each change of the text gets its own number, which makes earlier ones stale, even a search
  // already sent. Typing "ab" quickly gives 1 and then 2: the wait of 1 is replaced, and if its
  // request had gone out, its answer is dropped in `search`.
  const int request = ++counter_;
  const QString text = field_->text();
  // A newer keystroke replaces the wait of the older one, so a burst of typing makes one search.
  pause_ = defaultClock().start(std::chrono::milliseconds(kPauseMs), [this, request, text] {
    if (request != counter_) return;
    // Runs on by itself; it checks that this field still exists before it shows anything.
    QCoro::Task<void> running = search(request, text);
    Q_UNUSED(running);
  });
}

// A coroutine keeps running after its caller is gone, so the text is taken by value: a reference
// into the timer's callback could dangle after the first wait.
QCoro::Task<void> IsicSearch::search(int request, QString text) {
  const QPointer<IsicSearch> self(this);
  const Api api = container_.read(apiProvider);
  std::vector<IsicActivity> rows;
  try {
    auto task = api.searchIsic(text);
    rows = co_await std::move(task);
  } catch (...) {
    rows.clear();  // a failed search shows as no rows
  }
  // Checked before a member is touched: the box may have been destroyed while the request was
  // under way.
  if (!self) co_return;
  ++answers_;
  if (request != counter_) co_return;  // the text has changed since: a newer search owns the list
  // A text of one character, spaces trimmed, does not count as a search: if it finds nothing, the
  // "none" notice stays hidden, whereas "ab" without a match shows it.
  show(std::move(rows), text.trimmed().size() > 1);
}

void IsicSearch::show(std::vector<IsicActivity> rows, bool searched) {
  rows_ = std::move(rows);
  searched_ = searched;
  while (QLayoutItem* item = listRows_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Hidden at once, because `deleteLater` waits for the event loop and the old row, no longer
      // in a layout, would stay visible over the new ones.
      w->hide();
      w->deleteLater();  // may be the row whose click got us here
    }
    delete item;
  }
  for (const IsicActivity& row : rows_) {
    listRows_->addWidget(new IsicRow(row, [this, row] { pick(row); }, list_));
  }
  list_->setVisible(!rows_.empty());
  none_->setVisible(rows_.empty() && searched_);
}

void IsicSearch::pick(const IsicActivity& row) {
  // Copied first: `show` below empties `rows_`, and the argument may refer to a row in it.
  const IsicActivity chosen = row;
  ++counter_;  // a search still on its way no longer counts
  // The counter above discards a request already sent; this cancels one that is still waiting out
  // the pause.
  pause_.reset();
  {
    // Clearing the field would otherwise emit `textChanged` and start a search for an empty text.
    const QSignalBlocker quiet(field_);
    field_->clear();
  }
  show({}, false);
  if (onPick_) onPick_(chosen);
}

}  // namespace detail

// ---- Picker ---------------------------------------------------------------------------------

namespace {

QPushButton* makeChip(const QString& objectName, QWidget* parent) {
  auto* chip = new QPushButton(parent);
  chip->setObjectName(objectName);
  setRole(chip, "chip");
  // A checkable button flips its own mark before `clicked` is emitted, whether or not the owner
  // accepts the choice; the chips' handlers therefore end in `sync`, which puts the mark back to
  // what the choice says.
  chip->setCheckable(true);
  chip->setCursor(Qt::PointingHandCursor);
  chip->setIconSize(QSize(18, 18));
  return chip;
}

}  // namespace

ActivityPicker::ActivityPicker(r::Container& container, QString titleKey, QString subtitleKey, Callbacks callbacks,
                               QWidget* parent)
    : ConsumerWidget(container, parent),
      titleKey_(std::move(titleKey)),
      subtitleKey_(std::move(subtitleKey)),
      callbacks_(std::move(callbacks)) {
  setObjectName(QStringLiteral("activity_picker"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);

  title_ = makeLabel(QString(), nullptr, this);
  QFont tf = textFont(15, 700);
  title_->setFont(tf);
  title_->setWordWrap(true);
  subtitle_ = makeLabel(QString(), nullptr, this);
  subtitle_->setWordWrap(true);
  subtitle_->setStyleSheet(QStringLiteral("color: %1; font-size: 12.5px;").arg(cssColor(QColor::fromRgba(ink::secondary))));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(title_);
  texts->addWidget(subtitle_);
  col->addLayout(texts);

  mainBox_ = new QWidget(this);
  mainFlow_ = new FlowLayout(mainBox_, 8, 8);
  mainFlow_->setContentsMargins(0, 0, 0, 0);
  col->addWidget(mainBox_);

  error_ = makeLabel(QString(), nullptr, this);
  error_->setObjectName(QStringLiteral("activity_error"));
  error_->setWordWrap(true);
  error_->setStyleSheet(QStringLiteral("color: %1; font-size: 12.5px;").arg(cssColor(QColor::fromRgba(ink::error))));
  error_->hide();
  col->addWidget(error_);

  search_ = new detail::IsicSearch(
      container,
      [this](const IsicActivity& code) {
        // The activity goes first, in the same order as in `chooseMain`: an owner that drops the
        // code when the activity changes would otherwise lose the one just picked.
        if (callbacks_.onPrimary) callbacks_.onPrimary(code.groupKey);
        if (callbacks_.onIsic) callbacks_.onIsic(code);
      },
      this);
  col->addWidget(search_);

  chosen_ = new QFrame(this);
  chosen_->setObjectName(QStringLiteral("isic_chosen"));
  // The colour is written into the style sheet as text, so it does not follow the palette; the
  // lambda runs once now and again at each palette change. Tying the connection to `chosen_` ends
  // it with that frame.
  const auto tintChosen = [this] {
    chosen_->setStyleSheet(
        QStringLiteral("QFrame#isic_chosen { background: %1; border: 1px solid %1; border-radius: 10px; }")
            .arg(cssColor(shadeColor(Shade::BrandSoft))));
  };
  tintChosen();
  connect(&ThemeEvents::instance(), &ThemeEvents::paletteChanged, chosen_, tintChosen);
  auto* chosenRow = new QHBoxLayout(chosen_);
  chosenRow->setContentsMargins(10, 4, 4, 4);
  chosenRow->setSpacing(6);
  chosenRow->addWidget(new IconView(Icon::Verified, Ink(Shade::Brand), 18, chosen_));
  chosenText_ = new ElidedLabel(chosen_);
  chosenText_->setObjectName(QStringLiteral("isic_chosen_text"));
  chosenRow->addWidget(chosenText_, 1);
  auto* remove = new QToolButton(chosen_);
  remove->setObjectName(QStringLiteral("isic_chosen_delete"));
  remove->setIcon(makeIcon(Icon::Close, Ink(ink::secondary)));
  remove->setIconSize(QSize(16, 16));
  remove->setCursor(Qt::PointingHandCursor);
  connect(remove, &QToolButton::clicked, this, [this] {
    // Reports that no code is chosen. The frame stays until the owner answers with a new choice.
    if (callbacks_.onIsic) callbacks_.onIsic(std::nullopt);
  });
  chosenRow->addWidget(remove);
  chosen_->hide();
  col->addWidget(chosen_);

  description_ = new DirectedLabel(QString(), this);
  description_->setObjectName(QStringLiteral("activity_description"));
  description_->setWordWrap(true);
  description_->setStyleSheet(
      QStringLiteral("color: %1; font-size: 12.5px;").arg(cssColor(QColor::fromRgba(ink::secondary))));
  description_->hide();
  col->addWidget(description_);

  othersTitle_ = makeLabel(QString(), nullptr, this);
  othersTitle_->setFont(textFont(13, 600));
  othersTitle_->hide();
  col->addWidget(othersTitle_);
  othersBox_ = new QWidget(this);
  othersFlow_ = new FlowLayout(othersBox_, 8, 8);
  othersFlow_->setContentsMargins(0, 0, 0, 0);
  othersBox_->hide();
  col->addWidget(othersBox_);

  more_ = makeButton(QString(), "text", Icon::Add, this);
  more_->setObjectName(QStringLiteral("activity_more"));
  connect(more_, &QPushButton::clicked, this, [this] {
    if (callbacks_.onMore) callbacks_.onMore();
  });
  more_->hide();
  col->addWidget(more_, 0, Qt::AlignLeading);

  connect(&Language::instance(), &Language::changed, this, [this] { retranslate(); });
  // Nothing at all until the list is there.
  setVisible(false);
  // Left to the end, because `build` and the `sync` it calls work on the widgets created above.
  ensureBuilt();
  retranslate();
}

void ActivityPicker::build(r::WidgetRef& ref) {
  const auto value = ref.watch(businessActivitiesProvider);
  const auto* list = value.valueOrNull();
  activities_ = list ? *list : std::vector<BusinessActivity>{};
  makeChips();
  sync();
  // The new chips have no text yet; this names them.
  retranslate();
}

QString ActivityPicker::nameOf(const BusinessActivity& a) const { return l10n().pick(a.nameAr, a.nameEn); }

void ActivityPicker::makeChips() {
  for (auto* flow : {mainFlow_, othersFlow_}) {
    while (QLayoutItem* item = flow->takeAt(0)) {
      if (QWidget* w = item->widget()) {
        w->hide();
        w->deleteLater();
      }
      delete item;
    }
  }
  // The maps hold plain pointers to chips now waiting for deletion, so they are emptied before
  // `sync` can reach them.
  mainChips_.clear();
  otherChips_.clear();
  for (const BusinessActivity& a : activities_) {
    const QString key = a.key;
    auto* chip = makeChip(QStringLiteral("activity_") + key, mainBox_);
    chip->setIcon(makeIcon(activityIcon(a.icon.value_or(key)), Ink(Shade::Brand)));
    connect(chip, &QPushButton::clicked, this, [this, key] { chooseMain(key); });
    mainFlow_->addWidget(chip);
    mainChips_[key] = chip;

    if (key == QLatin1String("other")) continue;  // "other" is never one of the other activities
    auto* other = makeChip(QStringLiteral("activity2_") + key, othersBox_);
    connect(other, &QPushButton::clicked, this, [this, key] {
      if (callbacks_.onSecondary) callbacks_.onSecondary(key);
      sync();  // the owner may keep the choice as it was: show what it holds
    });
    othersFlow_->addWidget(other);
    otherChips_[key] = other;
  }
}

void ActivityPicker::chooseMain(const QString& key) {
  // A chosen code belongs to one activity: choosing another drops it.
  const bool dropCode = choice_.isic && choice_.isic->groupKey != key;
  if (callbacks_.onPrimary) callbacks_.onPrimary(key);
  if (dropCode && callbacks_.onIsic) callbacks_.onIsic(std::nullopt);
  sync();
}

// Goes by the order of `activities_`, which is the order on screen. Null while there are no
// activities.
QWidget* ActivityPicker::firstChip() const {
  if (activities_.empty()) return nullptr;
  const auto it = mainChips_.find(activities_.front().key);
  return it == mainChips_.end() ? nullptr : it->second;
}

void ActivityPicker::setChoice(const ActivityChoice& choice) {
  choice_ = choice;
  sync();
}

// Can be repeated freely: it reads `choice_` and `activities_` and calls no callback. Marking a
// chip emits `toggled`, not `clicked`, so it does not set off the chips' handlers either.
void ActivityPicker::sync() {
  setVisible(!activities_.empty());
  // Stays null when the chosen key is not in the list; the description, the other activities and
  // the "more" button then stay hidden.
  const BusinessActivity* selected = nullptr;
  for (const BusinessActivity& a : activities_) {
    if (choice_.selected && a.key == *choice_.selected) selected = &a;
  }
  for (auto& [key, chip] : mainChips_) chip->setChecked(choice_.selected && key == *choice_.selected);
  for (auto& [key, chip] : otherChips_) {
    const bool on = choice_.secondary.contains(key);
    chip->setChecked(on);
    chip->setIcon(on ? makeIcon(Icon::Check, Ink(Shade::Brand)) : QIcon());
    // The main activity is not offered a second time among the others. Its chip is hidden, but the
    // key is not taken out of `choice_.secondary`.
    chip->setVisible(!(choice_.selected && key == *choice_.selected));
  }
  error_->setVisible(choice_.showError);
  search_->setVisible(!choice_.isic);
  chosen_->setVisible(choice_.isic.has_value());

  QStringList about;
  if (selected) {
    const L10n l = l10n();
    QString text;
    // The English text needs an English screen and must not be empty; otherwise the Arabic one
    // stands in, even there. With neither, no description is added, though the starter sentence
    // still may be.
    if (!l.ar() && selected->descriptionEn && !selected->descriptionEn->isEmpty()) {
      text = *selected->descriptionEn;
    } else {
      text = selected->descriptionAr.value_or(QString());
    }
    if (!text.isEmpty()) about << isolated(text);
    if (selected->hasStarter) about << t(QStringLiteral("onb_activity_starter"));
  }
  description_->setFullText(about.join(u' '));
  description_->setVisible(!about.isEmpty());
  othersTitle_->setVisible(selected && choice_.showOthers);
  othersBox_->setVisible(selected && choice_.showOthers);
  // The button and the opened list exclude each other, and without a main activity neither shows.
  more_->setVisible(selected && !choice_.showOthers);
  if (choice_.isic) chosenText_->setFullText(ltrRun(choice_.isic->code) + QStringLiteral(" · ") + isolated(choice_.isic->nameAr));
}

void ActivityPicker::retranslate() {
  title_->setText(t(titleKey_));
  subtitle_->setText(t(subtitleKey_));
  error_->setText(t(QStringLiteral("onb_activity_needed")));
  othersTitle_->setText(t(QStringLiteral("onb_activity_others")));
  more_->setText(t(QStringLiteral("onb_activity_more")));
  for (const BusinessActivity& a : activities_) {
    // A button would read a plain & in a name as its shortcut mark. The second lookup finds
    // nothing for "other", which has no chip there.
    if (auto it = mainChips_.find(a.key); it != mainChips_.end()) it->second->setText(literalAmpersands(nameOf(a)));
    if (auto it = otherChips_.find(a.key); it != otherChips_.end()) it->second->setText(literalAmpersands(nameOf(a)));
  }
  search_->retranslate();
  // Comes last because the description is chosen by language and is put together in `sync`.
  sync();
}

}  // namespace dm
