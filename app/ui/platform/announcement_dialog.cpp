/*
 * Shows a dialog that creates or edits an announcement, with a calendar picker for its end day.
 * The constructor builds the form and takes its starting values from the announcement, if one is
 * given. level_ and endsAt_ hold the choices made; an empty endsAt_ means no end, and showEnd()
 * brings the controls in line with it. pickEnd() and save() are coroutines started by clicks, so
 * the dialog can be gone when they resume, and both look at a QPointer before touching it. save()
 * checks the title, sends copies of the fields and closes the dialog only on success.
 */
#include "ui/platform/announcement_dialog.h"

#include "core/format.h"
#include "core/l10n.h"
#include "dm/clock.h"
#include "ui/platform/announcements_state.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/snack.h"

#include <QButtonGroup>
#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace dm {

// Opens the calendar without blocking and resumes once it has finished; cancelling gives nothing.
// first must not be later than last, as std::clamp requires.
QCoro::Task<std::optional<QDate>> pickDate(QWidget* parent, QDate initial, QDate first, QDate last) {
  auto* dialog = new QDialog(parent);
  dialog->setObjectName(QStringLiteral("datePicker"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* col = new QVBoxLayout(dialog);
  auto* calendar = new QCalendarWidget(dialog);
  calendar->setObjectName(QStringLiteral("calendar"));
  calendar->setMinimumDate(first);
  calendar->setMaximumDate(last);
  // An end outside the range still gives a valid start: with first on 10 March, an initial day of
  // 1 March selects 10 March.
  calendar->setSelectedDate(std::clamp(initial, first, last));
  calendar->setGridVisible(false);
  calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  col->addWidget(calendar);
  // The picker's own buttons, in Qt's wording of the language in force.
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  buttons->setObjectName(QStringLiteral("buttons"));
  col->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  // Double-clicking a day, or pressing Enter on it, accepts without the OK button.
  QObject::connect(calendar, &QCalendarWidget::activated, dialog, &QDialog::accept);
  // The day is copied out while the calendar exists. The dialog deletes itself on close, so
  // reading the calendar after the co_await could reach a destroyed widget; the shared pointer
  // outlives both.
  auto picked = std::make_shared<QDate>();
  QObject::connect(dialog, &QDialog::accepted, dialog, [picked, calendar] { *picked = calendar->selectedDate(); });
  dialog->open();
  DialogFinished finished(dialog);
  const int result = co_await finished;
  if (result != QDialog::Accepted || !picked->isValid()) co_return std::nullopt;
  co_return std::optional<QDate>(*picked);
}

AnnouncementDialog::AnnouncementDialog(Api api, std::optional<Announcement> announcement, QWidget* parent)
    : QDialog(parent), api_(api), announcement_(std::move(announcement)) {
  setObjectName(QStringLiteral("announcementDialog"));
  setAttribute(Qt::WA_DeleteOnClose);
  const QDateTime now = defaultClock().now().toLocalTime();
  endsAt_ = detail::startingEnd(announcement_, now);
  level_ = announcement_ ? announcement_->level : QStringLiteral("info");
  // Any level but warn counts as info, so one of the two chips below is checked from the start.
  if (level_ != QLatin1String("warn")) level_ = QStringLiteral("info");
  const bool editing = announcement_.has_value();
  setWindowTitle(t(editing ? QStringLiteral("an_edit") : QStringLiteral("an_new")));

  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(22, 20, 22, 18);
  col->setSpacing(10);
  QLabel* heading = makeLabel(windowTitle(), "titleLarge", this);
  heading->setObjectName(QStringLiteral("dialogTitle"));
  col->addWidget(heading);

  auto* content = new QWidget(this);
  content->setFixedWidth(460);
  auto* form = new QVBoxLayout(content);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(6);
  QLabel* titleLabel = makeLabel(t(QStringLiteral("an_f_title")), "fieldLabel", content);
  form->addWidget(titleLabel);
  title_ = new QLineEdit(announcement_ ? announcement_->title : QString(), content);
  title_->setObjectName(QStringLiteral("title"));
  title_->setMaxLength(kTitleMax);
  titleLabel->setBuddy(title_);
  form->addWidget(title_);
  auto* under = new QHBoxLayout;
  titleError_ = makeLabel(QString(), nullptr, content);
  titleError_->setObjectName(QStringLiteral("titleError"));
  titleError_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(QColor::fromRgba(ink::error))));
  titleError_->hide();
  counter_ = makeLabel(QString(), "muted", content);
  counter_->setObjectName(QStringLiteral("titleCounter"));
  under->addWidget(titleError_, 1);
  under->addStretch(1);
  under->addWidget(counter_);
  form->addLayout(under);
  const auto count = [this] {
    counter_->setText(ltrRun(QString::number(title_->text().size()) + u'/' + QString::number(kTitleMax)));
  };
  connect(title_, &QLineEdit::textChanged, this, count);
  // The starting title was set before the connection, so the counter needs this first call.
  count();

  QLabel* bodyLabel = makeLabel(t(QStringLiteral("an_f_body")), "fieldLabel", content);
  form->addWidget(bodyLabel);
  body_ = new QPlainTextEdit(announcement_ ? announcement_->body.value_or(QString()) : QString(), content);
  body_->setObjectName(QStringLiteral("body"));
  body_->setTabChangesFocus(true);
  const int line = body_->fontMetrics().lineSpacing();
  // Space around the text lines, so that the box is 2 to 5 lines high. With a margin of 4 and a
  // frame width of 1 it is 8 + 2 + 8 = 18; at a line spacing of 16 the height runs from 50 to 98.
  const int frame = 2 * int(body_->document()->documentMargin()) + 2 * body_->frameWidth() + 8;
  body_->setMinimumHeight(2 * line + frame);
  body_->setMaximumHeight(5 * line + frame);
  // At most 1000 characters: what is typed or pasted beyond is cut.
  connect(body_, &QPlainTextEdit::textChanged, this, [this] {
    const QString text = body_->toPlainText();
    if (text.size() <= kBodyMax) return;
    QTextCursor cursor = body_->textCursor();
    // setPlainText() puts the cursor back at the start, so its place is kept and limited to the
    // cut text: 200 stays 200, 1003 becomes 1000.
    const int position = std::min(cursor.position(), kBodyMax);
    // Without this, setPlainText() would emit textChanged and enter this handler again.
    const QSignalBlocker block(body_);
    body_->setPlainText(text.left(kBodyMax));
    cursor = body_->textCursor();
    cursor.setPosition(position);
    body_->setTextCursor(cursor);
  });
  form->addWidget(body_);
  form->addSpacing(6);

  auto* levels = new QHBoxLayout;
  levels->setSpacing(0);
  levels_ = new QButtonGroup(this);
  levels_->setExclusive(true);
  const struct {
    const char* value;
    const char* key;
    Icon glyph;
  } kLevels[] = {{"info", "an_level_info", Icon::Megaphone}, {"warn", "an_level_warn", Icon::Warning}};
  for (const auto& lv : kLevels) {
    QPushButton* b = makeButton(t(QString::fromLatin1(lv.key)), "chip", std::nullopt, content);
    b->setObjectName(QStringLiteral("level:") + QString::fromLatin1(lv.value));
    b->setIcon(makeIcon(lv.glyph, Ink(ink::text)));
    b->setCheckable(true);
    b->setChecked(level_ == QLatin1String(lv.value));
    levels_->addButton(b);
    // A copy for the handler, since lv refers to an array that is gone once the constructor
    // returns.
    const QString value = QString::fromLatin1(lv.value);
    connect(b, &QPushButton::toggled, this, [this, value](bool on) {
      // A switch toggles both chips; only the one turned on sets the level, so the order of the
      // two signals does not matter.
      if (on) level_ = value;
    });
    levels->addWidget(b);
  }
  levels->addStretch(1);
  form->addLayout(levels);
  form->addSpacing(6);

  auto* endRow = new QHBoxLayout;
  endButton_ = makeButton(QString(), "outlined", std::nullopt, content);
  endButton_->setObjectName(QStringLiteral("pickEnd"));
  endButton_->setIcon(makeIcon(Icon::Calendar));
  // A QCoro task starts at once and goes on after its task object is destroyed, so the handler can
  // return while the picker is still open.
  connect(endButton_, &QPushButton::clicked, this, [this] { QCoro::Task<void> running = pickEnd(); });
  noEnd_ = makeButton(t(QStringLiteral("an_no_end")), "chip", std::nullopt, content);
  noEnd_->setObjectName(QStringLiteral("noEnd"));
  noEnd_->setCheckable(true);
  connect(noEnd_, &QPushButton::toggled, this, [this](bool on) {
    // Unticking gives an end a week from this moment (not 23:59): the dialog never leaves an
    // announcement without an end by accident.
    endsAt_ = on ? std::nullopt : std::optional<QDateTime>(detail::defaultEnd(defaultClock().now()));
    showEnd();
  });
  endRow->addWidget(endButton_);
  endRow->addWidget(noEnd_);
  endRow->addStretch(1);
  form->addLayout(endRow);
  col->addWidget(content);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancel_ = makeButton(t(QStringLiteral("cancel")), "outlined");
  cancel_->setObjectName(QStringLiteral("cancel"));
  save_ = makeButton(t(editing ? QStringLiteral("save") : QStringLiteral("an_publish")), "filled");
  save_->setObjectName(QStringLiteral("save"));
  // Push buttons in a dialog are auto-default, so Enter pressed elsewhere could trigger them; with
  // this off, Enter in the title does not cancel or publish.
  cancel_->setAutoDefault(false);
  save_->setAutoDefault(false);
  buttons->addWidget(cancel_);
  buttons->addWidget(save_);
  col->addLayout(buttons);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(save_, &QPushButton::clicked, this, [this] { QCoro::Task<void> running = save(); });
  // Comes last because it needs both end controls; it also ticks the no-end chip when endsAt_
  // starts empty.
  showEnd();
}

void AnnouncementDialog::showEnd() {
  endButton_->setText(endsAt_ ? t(QStringLiteral("an_until"), {{QStringLiteral("d"), fmtDate(*endsAt_)}})
                              : t(QStringLiteral("an_pick_end")));
  // Keeps the tick from running the toggled handler. When a day is picked while no end is ticked,
  // unticking would otherwise replace the picked end with the default one.
  const QSignalBlocker block(noEnd_);
  noEnd_->setChecked(!endsAt_);
}

void AnnouncementDialog::setPickedDay(const QDate& day) {
  endsAt_ = detail::pickedEnd(day);
  showEnd();
}

QCoro::Task<void> AnnouncementDialog::pickEnd() {
  QPointer<AnnouncementDialog> self(this);
  const QDateTime now = defaultClock().now();
  // Starts at the present end, or at the default when there is none. The conversion comes before
  // date() because the day can differ: 21:30 UTC is already 00:30 of the next day at UTC+3.
  const QDate initial = (endsAt_ ? *endsAt_ : detail::defaultEnd(now)).toLocalTime().date();
  const QDate first = detail::firstPickDay(now), last = detail::lastPickDay(now);
  const std::optional<QDate> day = co_await pickDate(this, initial, first, last);
  // self is tested first, as this dialog may have been closed during the wait. Without a day,
  // endsAt_ stays as it was.
  if (!self || !day) co_return;
  setPickedDay(*day);
}

QCoro::Task<void> AnnouncementDialog::save() {
  // A second click during a running save ends here.
  if (saving_) co_return;
  const auto problem = detail::titleProblem(title_->text());
  titleError_->setText(problem ? t(*problem) : QString());
  titleError_->setVisible(problem.has_value());
  title_->setProperty("error", problem.has_value());
  // A style sheet does not react to a changed property by itself, so the field's style has to be
  // applied again.
  repolish(title_);
  if (problem) {
    title_->setFocus();
    // Leaves before saving_ is set and the buttons are disabled, so the title can be corrected and
    // saved again.
    co_return;
  }
  saving_ = true;
  save_->setEnabled(false);
  cancel_->setEnabled(false);
  // Disabling the buttons does not stop Esc from closing the dialog, which then deletes itself;
  // the code after the wait must find out.
  QPointer<AnnouncementDialog> self(this);
  const Api api = api_;
  // No id for a new announcement, the existing one when editing.
  const std::optional<QString> id = announcement_ ? std::optional<QString>(announcement_->id) : std::nullopt;
  const QString title = title_->text().trimmed();
  const QString body = body_->toPlainText();
  const QString level = level_;
  const std::optional<QDateTime> end = endsAt_;
  // Named values only around co_await: GCC 12 mishandles temporaries with destructors there.
  const std::function<QCoro::Task<void>()> action = [api, id, title, body, level, end]() -> QCoro::Task<void> {
    co_await api.saveAnnouncement(body, end, id, level, title);
  };
  const std::optional<QString> success = t(QStringLiteral("saved"));
  const bool ok = co_await runAction(this, action, success);
  if (!self) co_return;
  saving_ = false;
  save_->setEnabled(true);
  cancel_->setEnabled(true);
  // After a failure the dialog stays open with its input, and the buttons work again for another
  // try.
  if (ok) accept();
}

}  // namespace dm
