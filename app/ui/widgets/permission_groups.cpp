/*
 * Supplies the shared parts of a permission editor: rows sorted into groups, discount limits that
 * are checked and capped, marks for pending changes, and yes/no questions. A typed limit goes from
 * LimitField::commit through readLimit, and only an accepted value that differs from the stored
 * one reaches onChange. UnsavedTint fades a single row, while UnsavedChanges floats a bar over the
 * page whose visibility, texts and buttons follow the count and saving flag given to setState.
 * Widgets holding translated text set it again when the Language singleton reports a change. The
 * questions are coroutines, so the caller's event loop keeps running until the dialog finishes.
 */
#include "ui/widgets/permission_groups.h"

#include "core/format.h"
#include "core/l10n.h"
#include "data/store_context.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace dm {

QString fmtNum(double value) {
  // The bound of 9e15 lies just below 2^53 (about 9.007e15), so a value taking this branch is an
  // exact integer and fits qint64. Infinity and NaN fail isfinite and never reach the cast, which
  // would be undefined for them.
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9e15)
    return QString::number(qint64(value));
  return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

// ---- groups ---------------------------------------------------------------------------------

const std::vector<QString>& permissionGroupKeys() {
  // Built once on first use, so the returned reference stays valid for the life of the program.
  static const std::vector<QString> keys{
      QStringLiteral("sales"),    QStringLiteral("returns"), QStringLiteral("invoices"), QStringLiteral("customers"),
      QStringLiteral("products"), QStringLiteral("reports"), QStringLiteral("store")};
  return keys;
}

// Scans all the rows once per group, which keeps the groups in key order and the indexes
// ascending. For rows "store", "sales", "store" the result is "sales" with 0, then "store" with 0
// and 2 replaced by its own places, 0 and 2, while "sales" holds 1.
std::vector<std::pair<QString, std::vector<int>>> groupedRows(const std::vector<QString>& rowGroups) {
  std::vector<std::pair<QString, std::vector<int>>> out;
  for (const QString& group : permissionGroupKeys()) {
    std::vector<int> rows;
    for (int i = 0; i < int(rowGroups.size()); ++i)
      if (rowGroups[std::size_t(i)] == group) rows.push_back(i);
    if (!rows.empty()) out.emplace_back(group, std::move(rows));
  }
  return out;
}

namespace {

// The picture of a group: the kind of thing its permissions touch.
Icon groupIcon(const QString& key) {
  if (key == u"sales") return Icon::Till;
  if (key == u"returns") return Icon::Undo;
  if (key == u"invoices") return Icon::LongReceipt;
  if (key == u"customers") return Icon::People;
  if (key == u"products") return Icon::Box;
  if (key == u"reports") return Icon::ChartBar;
  if (key == u"store") return Icon::Store;
  return Icon::Circle;
}

class GroupIcon : public QWidget {
 public:
  GroupIcon(const QString& key, QWidget* parent) : QWidget(parent), key_(key) { setFixedSize(22, 22); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The colour and layout direction are read on each paint, so a repaint picks up a change in
    // either.
    paintIcon(p, QRectF(rect()), groupIcon(key_), shadeColor(Shade::Brand), layoutDirection());
  }

 private:
  QString key_;
};

}  // namespace

GroupHeader::GroupHeader(const QString& groupKey, QWidget* parent) : QWidget(parent), key_(groupKey) {
  setObjectName(QStringLiteral("group_") + groupKey);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 14, 4, 6);
  row->setSpacing(8);
  row->addWidget(new GroupIcon(groupKey, this));
  title_ = makeLabel(text(), "title");
  title_->setFont(textFont(15, 700));
  row->addWidget(title_, 1);
  // Passing this as the context ends the connection when the header is destroyed, so the lambda
  // never touches a deleted label.
  QObject::connect(&Language::instance(), &Language::changed, this, [this] { title_->setText(text()); });
}

QString GroupHeader::text() const { return t(QStringLiteral("g_") + key_); }

// ---- limits ---------------------------------------------------------------------------------

std::optional<double> viewerCeiling(const StoreContext& store, const QString& permissionKey) {
  // The owner test comes first, so a limit stored for an owner has no effect here.
  if (store.isOwner) return std::nullopt;
  return store.limitOf(permissionKey);
}

// An empty optional means unlimited on either side, so it has to be handled before std::min.
// Carried 30 under a ceiling of 20 gives 20, nothing carried under 20 also gives 20, and 30
// without a ceiling stays 30.
std::optional<double> grantLimit(std::optional<double> carried, std::optional<double> ceiling) {
  if (!ceiling) return carried;
  if (!carried) return ceiling;
  return std::min(*carried, *ceiling);
}

// The two optionals mean different things: an empty outer one is a refusal, and a filled outer one
// holding an empty inner one is an accepted "no limit". Callers must test the outer one before
// reading the inner.
std::optional<std::optional<double>> readLimit(const QString& typed, std::optional<double> ceiling) {
  const QString text = typed.trimmed();
  if (text.isEmpty()) {
    // "No limit" is more than a member with a limit of their own can give.
    if (ceiling) return std::nullopt;
    // The inner type is spelled out because returning std::nullopt here would build an empty outer
    // optional, which means refused.
    return std::optional<double>();
  }
  // A plain decimal number, in Latin or Arabic-Indic digits (the Arabic keyboard types those).
  static const QRegularExpression plain(
      QStringLiteral("^[0-9\u0660-\u0669]+([.\u066B][0-9\u0660-\u0669]+)?$|^[.\u066B][0-9\u0660-\u0669]+$"));
  // The pattern admits "12.5" and ".5" but refuses "5.", "-3", "1e2" and grouped digits, so
  // parseAmount only sees unsigned plain decimals.
  if (!plain.match(text).hasMatch()) return std::nullopt;
  const std::optional<double> read = parseAmount(text);
  if (!read) return std::nullopt;
  const double v = *read;
  // Both ends are inclusive: under a ceiling of 20, a typed 20 is accepted and 20.5 is refused.
  if (v < 0 || v > 100 || (ceiling && v > *ceiling)) return std::nullopt;
  return std::optional<double>(v);
}

LimitField::LimitField(std::optional<double> value, bool enabled, std::optional<double> ceiling, QWidget* parent)
    : QWidget(parent), value_(value), ceiling_(ceiling) {
  setObjectName(QStringLiteral("limitField"));
  setFixedWidth(150);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(2);
  label_ = makeLabel(t(QStringLiteral("max_discount")), "fieldLabel");
  col->addWidget(label_);
  edit_ = new QLineEdit;
  edit_->setObjectName(QStringLiteral("limitEdit"));
  // A left-to-right field keeps the number at the left in an Arabic interface too, where Qt would
  // otherwise mirror AlignLeft.
  edit_->setLayoutDirection(Qt::LeftToRight);
  edit_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  edit_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  edit_->setPlaceholderText(t(QStringLiteral("no_limit")));
  edit_->setEnabled(enabled);
  auto* percent = new QLabel(QStringLiteral("%"));
  percent->setObjectName(QStringLiteral("limitSuffix"));
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  row->setDirection(QBoxLayout::LeftToRight);
  row->addWidget(edit_, 1);
  row->addWidget(percent);
  col->addLayout(row);
  label_->setBuddy(edit_);
  showValue();
  QObject::connect(edit_, &QLineEdit::editingFinished, this, [this] { commit(); });
  QObject::connect(&Language::instance(), &Language::changed, this, [this] {
    label_->setText(t(QStringLiteral("max_discount")));
    edit_->setPlaceholderText(t(QStringLiteral("no_limit")));
  });
}

// Every path ends with showValue, so the field never keeps a text that was refused. value_ is
// updated before onChange runs, so a callback that asks for value() gets the new limit.
void LimitField::commit() {
  const auto read = readLimit(edit_->text(), ceiling_);
  if (!read) {
    showValue();  // refused: the field shows the value it had
    return;
  }
  // Enter followed by leaving the field can commit twice; the second pass ends here, so onChange
  // isn't called again for the same value.
  if (*read == value_) {
    showValue();
    return;
  }
  value_ = *read;
  showValue();
  if (onChange) onChange(*read);
}

// Doesn't call onChange, so a callback can push a value back without starting a loop. If the field
// has the focus, the next commit compares the typed text with this new value.
void LimitField::setValue(std::optional<double> value) {
  value_ = value;
  // While the user types, the typed text stays.
  if (!edit_->hasFocus()) showValue();
}

void LimitField::showValue() { edit_->setText(value_ ? fmtNum(*value_) : QString()); }

// ---- pending changes ------------------------------------------------------------------------

UnsavedTint::UnsavedTint(QWidget* child, bool changed, QWidget* parent)
    : QFrame(parent), changed_(changed), strength_(changed ? 1 : 0) {
  // strength_ already holds its final value, 0 or 1, so a row created as changed is tinted at once
  // without a fade.
  setObjectName(QStringLiteral("unsavedTint"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(child);
  setProperty("changed", changed);
}

void UnsavedTint::setChanged(bool changed) {
  if (changed == changed_) return;
  changed_ = changed;
  setProperty("changed", changed);
  // DeleteWhenStopped makes the stopped animation delete itself, and the QPointer prevents a
  // dangling fade_ once a fade has ended.
  if (fade_) fade_->stop();
  fade_ = new QPropertyAnimation(this, "strength", this);
  fade_->setDuration(150);
  // Starting from the current strength avoids a jump when the state flips midway: a fade reversed
  // at 0.4 runs from 0.4 back to 0.
  fade_->setStartValue(strength_);
  fade_->setEndValue(changed ? 1.0 : 0.0);
  fade_->start(QAbstractAnimation::DeleteWhenStopped);
}

void UnsavedTint::setStrength(qreal s) {
  strength_ = s;
  update();
}

void UnsavedTint::paintEvent(QPaintEvent* e) {
  QFrame::paintEvent(e);
  if (strength_ <= 0) return;
  QPainter p(this);
  QColor tint = shadeColor(Shade::BrandSoft);
  // The tint reaches an alpha of 0.75 at full strength and 0.375 halfway, while the edge line goes
  // up to fully opaque.
  tint.setAlphaF(0.75 * strength_);
  p.fillRect(rect(), tint);
  QColor line = shadeColor(Shade::Accent);
  line.setAlphaF(strength_);
  // The start edge: the right one in Arabic, the left one in English.
  const int x = layoutDirection() == Qt::RightToLeft ? width() - 3 : 0;
  p.fillRect(QRect(x, 0, 3, height()), line);
}

namespace {

// The bar's ground in the brand colour in force, read when it paints.
class UnsavedBarGround : public QFrame {
 public:
  explicit UnsavedBarGround(QWidget* parent) : QFrame(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(shadeColor(Shade::Brand));
    p.drawRoundedRect(QRectF(rect()), 16, 16);
  }
};

}  // namespace

UnsavedChanges::UnsavedChanges(QWidget* body, std::function<void()> save, std::function<void()> undo, QWidget* parent)
    : QWidget(parent), body_(body) {
  setObjectName(QStringLiteral("unsavedChanges"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(body);

  // The bar is a child of this widget but isn't added to the layout, so it takes no room from the
  // body and its geometry must be set by hand from barRect.
  bar_ = new UnsavedBarGround(this);
  bar_->setObjectName(QStringLiteral("unsavedBar"));
  auto* row = new QHBoxLayout(bar_);
  row->setContentsMargins(16, 10, 12, 10);
  row->setSpacing(10);
  row->addWidget(new IconView(Icon::Edit, Ink(Shade::OnDark), 20, bar_));
  label_ = makeLabel(QString(), "onBrand");
  label_->setObjectName(QStringLiteral("unsavedText"));
  label_->setFont(textFont(14, 600));
  row->addWidget(label_, 1);
  undo_ = makeButton(QString(), "text");
  undo_->setObjectName(QStringLiteral("undoChanges"));
  undo_->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(cssColor(shadeColor(Shade::OnDark))));
  save_ = makeButton(QString(), "tonal", Icon::Check);
  save_->setObjectName(QStringLiteral("saveChanges"));
  spinner_ = new Spinner(18, bar_);
  spinner_->hide();
  row->addWidget(undo_);
  row->addWidget(spinner_);
  row->addWidget(save_);
  // The callbacks are copied into the lambdas and called without a test, so both save and undo
  // must be set.
  QObject::connect(undo_, &QPushButton::clicked, this, [undo] { undo(); });
  QObject::connect(save_, &QPushButton::clicked, this, [save] { save(); });
  bar_->hide();
  retranslate();
  QObject::connect(&Language::instance(), &Language::changed, this, [this] { retranslate(); });
}

QString UnsavedChanges::text() const { return label_->text(); }

// wasShown has to be read before count_ is overwritten. Going from 0 to 2 slides the bar in, while
// going from 2 to 3 only refreshes it in place.
void UnsavedChanges::setState(int count, bool saving) {
  const bool wasShown = count_ > 0;
  count_ = count;
  saving_ = saving;
  undo_->setEnabled(!saving);
  save_->setEnabled(!saving);
  spinner_->setVisible(saving);
  retranslate();
  if (count > 0) {
    bar_->show();
    bar_->raise();
    place(!wasShown);
  } else {
    if (slide_) slide_->stop();
    bar_->hide();  // gone at once: taps reach the page again
  }
}

// Without narrow margins, a page 1000 wide gives a bar 720 wide at x 140; with them, a page 400
// wide gives 376 at x 12. The hidden position has the same width but starts 4 below the bottom
// edge, so the slide is purely vertical.
QRect UnsavedChanges::barRect(bool shown) const {
  const bool narrow = width() < kNarrowWidth;
  const int side = narrow ? 12 : 28, bottom = narrow ? 12 : 20;
  const int w = std::min(720, width() - 2 * side);
  const int h = bar_->sizeHint().height();
  const int y = shown ? height() - bottom - h : height() + 4;
  return QRect((width() - w) / 2, y, w, h);
}

void UnsavedChanges::place(bool animate) {
  const QRect target = barRect(true);
  if (!animate) {
    // A running slide is left to finish, because the animation itself writes the geometry at each
    // step.
    if (!slide_ || slide_->state() != QAbstractAnimation::Running) bar_->setGeometry(target);
    return;
  }
  // Moves the bar below the edge at once, so it isn't seen at its final place before the first
  // animation step.
  bar_->setGeometry(barRect(false));
  if (slide_) slide_->stop();
  slide_ = new QPropertyAnimation(bar_, "geometry", this);
  slide_->setDuration(180);
  slide_->setEasingCurve(QEasingCurve::OutCubic);
  slide_->setStartValue(barRect(false));
  slide_->setEndValue(target);
  slide_->start(QAbstractAnimation::DeleteWhenStopped);
}

void UnsavedChanges::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (count_ > 0) {
    // The slide's end rectangle was computed for the old size, so it is stopped and the bar goes
    // straight to its new place.
    if (slide_) slide_->stop();
    bar_->setGeometry(barRect(true));
  }
}

// Also called by setState, since the label depends on count_ and the save icon on saving_. The
// geometry is computed last because the new texts can change the bar's size hint.
void UnsavedChanges::retranslate() {
  label_->setText(t(QStringLiteral("unsaved_n"), {{QStringLiteral("n"), count_}}));
  undo_->setText(t(QStringLiteral("undo_changes")));
  save_->setText(t(QStringLiteral("save")));
  save_->setIcon(saving_ ? QIcon() : makeIcon(Icon::Check, Ink(Shade::BrandDark)));
  if (count_ > 0) bar_->setGeometry(barRect(true));
}

// ---- questions ------------------------------------------------------------------------------

QCoro::Task<bool> askYesNo(QWidget* context, QString name, QString title, QString text, QString no, QString yes,
                           bool danger) {
  // The dialog belongs to the top-level window of context; with a null context it has no parent.
  // context isn't used after this line.
  auto* dialog = new QDialog(context ? context->window() : nullptr);
  dialog->setObjectName(name);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(title);
  dialog->setMinimumWidth(400);
  dialog->setMaximumWidth(520);
  auto* col = new QVBoxLayout(dialog);
  col->setContentsMargins(24, 22, 24, 20);
  col->setSpacing(12);
  auto* heading = makeLabel(title, "titleLarge");
  heading->setObjectName(QStringLiteral("title"));
  heading->setWordWrap(true);
  col->addWidget(heading);
  auto* body = makeLabel(text, "secondary");
  body->setObjectName(QStringLiteral("text"));
  body->setWordWrap(true);
  col->addWidget(body);
  col->addSpacing(6);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* noButton = makeButton(no, "outlined");
  noButton->setObjectName(QStringLiteral("no"));
  auto* yesButton = makeButton(yes, danger ? "danger" : "filled");
  yesButton->setObjectName(QStringLiteral("yes"));
  // QDialog buttons are auto-default unless told otherwise, which would let Enter answer the
  // question; turning it off on both avoids that.
  noButton->setAutoDefault(false);
  yesButton->setAutoDefault(false);
  buttons->addWidget(noButton);
  buttons->addWidget(yesButton);
  col->addLayout(buttons);
  QObject::connect(noButton, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(yesButton, &QPushButton::clicked, dialog, &QDialog::accept);
  // open() is window-modal and returns at once, so the wait happens in the co_await below and not
  // in a nested event loop.
  dialog->open();
  DialogFinished finished(dialog);
  const int result = co_await finished;
  // The answer comes from the awaited result and not from the dialog, which deletes itself on
  // close. Escape rejects the dialog and so gives false.
  co_return result == QDialog::Accepted;
}

QCoro::Task<bool> confirmDiscard(QWidget* context) {
  // The texts are translated when the question is asked, so a language change while it is open
  // leaves them as they are.
  QCoro::Task<bool> asking = askYesNo(context, QStringLiteral("confirmDiscard"), t(QStringLiteral("unsaved_title")),
                                      t(QStringLiteral("unsaved_q")), t(QStringLiteral("unsaved_stay")),
                                      t(QStringLiteral("unsaved_leave")), true);
  co_return co_await std::move(asking);
}

}  // namespace dm
