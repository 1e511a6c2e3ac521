/*
 * Edits a store's invoice terms as a column of text fields and saves them as one list. The fields
 * themselves hold the working text: items_ gives the order, texts() reads it out, and nothing is
 * sent before save(). Whatever changes items_ has to call relayout() afterwards, which puts the
 * rows in order and renews their numbers, object names and button states. save() checks the fields
 * and starts run(), which writes the list and then invalidates the store's context and settings.
 * Without "settings.manage" the fields are disabled and the buttons are not created, so their
 * pointers stay null.
 */
#include "ui/settings/terms_card.h"

#include "core/l10n.h"
#include "data/management_api.h"
#include "state/providers.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/snack.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QTextEdit>
#include <QTextOption>
#include <QPainter>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>

namespace dm {

// The separator keeps ["ab", "c"] and ["a", "bc"] from joining to the same string. The count is
// mixed in because an empty list and a list of one empty text both join to an empty string; their
// counts, 0 and 1, tell them apart.
size_t termsKey(const QStringList& terms) { return qHash(terms.join(QChar(0x1F))) ^ size_t(terms.size()); }

namespace detail {

namespace {
namespace r = reactive;

// One to four lines high, as the text needs.
void fitHeight(QTextEdit* edit) {
  const int line = edit->fontMetrics().lineSpacing();
  const double margins = 2 * edit->document()->documentMargin();
  // Adding 0.5 rounds to the nearest line. With a line of 20 and margins of 8 in all, a document
  // 48 high gives (48 - 8) / 20 = 2 lines; an empty one still gets 1, and anything above 4 stays
  // at 4.
  const int lines = std::clamp(int((edit->document()->size().height() - margins) / line + 0.5), 1, 4);
  edit->setFixedHeight(int(lines * line + margins) + 2 * edit->frameWidth() + 16);
}

// A term is written in the screen's direction, whatever script it starts with.
void followDirection(QTextEdit* edit) {
  const auto apply = [edit] {
    QTextOption option = edit->document()->defaultTextOption();
    option.setTextDirection(Language::instance().direction());
    edit->document()->setDefaultTextOption(option);
  };
  apply();
  // The field is the connection's context, so the handler goes away with a removed term and never
  // touches a deleted field.
  QObject::connect(&Language::instance(), &Language::changed, edit, apply);
}

// The chevrons of the move buttons.
QIcon chevron(bool up) { return makeIcon(up ? Icon::ChevronUp : Icon::ChevronDown, Ink(ink::secondary)); }

}  // namespace

TermsCard::TermsCard(r::Container& container, StoreContext store, QStringList terms, QWidget* parent)
    : SectionCard(QString(), parent), container_(container), store_(std::move(store)) {
  setObjectName(QStringLiteral("terms_card"));
  body()->setSpacing(12);
  setIcon(Icon::Receipt);
  subtitle_ = makeLabel(QString(), "secondary");
  subtitle_->setWordWrap(true);
  body()->addWidget(subtitle_);
  empty_ = makeLabel(QString(), "muted");
  empty_->setObjectName(QStringLiteral("terms_empty"));
  empty_->setWordWrap(true);
  body()->addWidget(empty_);
  list_ = new QWidget;
  auto* col = new QVBoxLayout(list_);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(10);
  body()->addWidget(list_);
  // narrow_ is still false here, so the rows start in the wide arrangement; showEvent corrects
  // them once the card has a window.
  for (const QString& text : terms) items_.push_back(makeItem(text));

  if (can()) {
    auto* controls = new QHBoxLayout;
    controls->setSpacing(10);
    add_ = makeButton(QString(), "outlined", Icon::Add);
    add_->setObjectName(QStringLiteral("terms_add"));
    save_ = makeButton(QString(), "filled", Icon::Check);
    save_->setObjectName(QStringLiteral("terms_save"));
    max_ = makeLabel(QString(), "muted");
    max_->setObjectName(QStringLiteral("terms_max"));
    controls->addWidget(add_);
    controls->addWidget(max_);
    controls->addStretch(1);
    controls->addWidget(save_);
    body()->addLayout(controls);
    connect(add_, &QPushButton::clicked, this, [this] { add(); });
    connect(save_, &QPushButton::clicked, this, [this] { save(); });
  }
  connect(&Language::instance(), &Language::changed, this, [this] { retranslate(); });
  retranslate();
  relayout();
}

bool TermsCard::can() const { return store_.can(QStringLiteral("settings.manage")); }

namespace {

// A term's number on a square of the brand colour, read when it is painted, so that it follows
// a new palette at once.
class NumberBadge : public QLabel {
public:
  explicit NumberBadge(QWidget* parent) : QLabel(parent) {
    setFixedSize(28, 28);
    setFont(textFont(13, 700));
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Ink(Shade::Brand).color());
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, text());
  }
};

}  // namespace

// Builds one row and wires its signals, but gives it no place in the column and no number. The
// caller has to put the result in items_ and call relayout(); label and tooltips are filled in
// later too. The row's widgets are owned by Qt through list_, so copying an Item copies only
// pointers.
TermsCard::Item TermsCard::makeItem(const QString& text) {
  Item it;
  it.row = new QWidget(list_);
  auto* row = new QHBoxLayout(it.row);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  it.badge = new NumberBadge(it.row);
  row->addWidget(it.badge, 0, Qt::AlignTop);
  auto* main = new QBoxLayout(narrow_ ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  it.main = main;
  main->setSpacing(8);
  auto* field = new QVBoxLayout;
  field->setSpacing(3);
  it.label = makeLabel(QString(), "fieldLabel");
  it.edit = new QTextEdit(it.row);
  it.edit->setAcceptRichText(false);
  it.edit->setPlainText(text);
  it.edit->setTabChangesFocus(true);
  it.edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  followDirection(it.edit);
  it.edit->setEnabled(can());
  fitHeight(it.edit);
  it.counter = makeLabel(QString(), "muted");
  it.counter->setAlignment(Qt::AlignTrailing);
  it.error = makeLabel(QString(), "fieldError");
  it.error->hide();
  field->addWidget(it.label);
  field->addWidget(it.edit);
  auto* under = new QHBoxLayout;
  under->addWidget(it.error, 1);
  under->addWidget(it.counter);
  field->addLayout(under);
  main->addLayout(field, 1);
  if (can()) {
    it.buttons = new QWidget(it.row);
    auto* b = new QHBoxLayout(it.buttons);
    b->setContentsMargins(0, 0, 0, 0);
    b->setSpacing(2);
    it.up = makeButton(QString(), "text");
    it.down = makeButton(QString(), "text");
    it.remove = makeButton(QString(), "text");
    it.up->setIcon(chevron(true));
    it.down->setIcon(chevron(false));
    it.remove->setStyleSheet(QStringLiteral("QPushButton { color: #C0392B; }"));
    it.remove->setIcon(makeIcon(Icon::Delete, Ink(ink::error)));
    for (QPushButton* button : {it.up, it.down, it.remove}) b->addWidget(button);
    main->addWidget(it.buttons, 0, narrow_ ? Qt::AlignRight : Qt::AlignTop);
    // The handlers know their row by its field, because an index captured here would be out of
    // date as soon as rows were moved or removed.
    QTextEdit* edit = it.edit;
    connect(it.up, &QPushButton::clicked, this, [this, edit] {
      for (int i = 0; i < count(); ++i)
        if (items_[std::size_t(i)].edit == edit) move(i, -1);
    });
    connect(it.down, &QPushButton::clicked, this, [this, edit] {
      for (int i = 0; i < count(); ++i)
        if (items_[std::size_t(i)].edit == edit) move(i, +1);
    });
    connect(it.remove, &QPushButton::clicked, this, [this, edit] {
      for (int i = 0; i < count(); ++i)
        if (items_[std::size_t(i)].edit == edit) remove(i);
    });
  }
  row->addLayout(main, 1);
  QTextEdit* edit = it.edit;
  QLabel* counter = it.counter;
  QLabel* error = it.error;
  // Connected after the first text was set, so that text does not pass through this handler; the
  // counter is therefore filled once by hand below.
  connect(edit, &QTextEdit::textChanged, this, [edit, counter, error] {
    QString text = edit->toPlainText();
    if (text.size() > kMaxTermChars) {
      // Past the limit the text is cut, as a field with a maximum length would refuse it.
      const QSignalBlocker block(edit);
      // With signals blocked, setting the shortened text does not run this handler again. A paste
      // that brings the text to 310 characters leaves the first 300. Setting the text puts the
      // cursor at the start, so it is moved to the end for typing to go on.
      text.truncate(kMaxTermChars);
      edit->setPlainText(text);
      QTextCursor cursor = edit->textCursor();
      cursor.movePosition(QTextCursor::End);
      edit->setTextCursor(cursor);
    }
    counter->setText(QStringLiteral("%1/%2").arg(text.size()).arg(kMaxTermChars));
    // Typing can only take the error away; save() is what raises it. A text of nothing but spaces
    // still counts as empty.
    if (!text.trimmed().isEmpty()) error->hide();
    fitHeight(edit);
  });
  counter->setText(QStringLiteral("%1/%2").arg(text.size()).arg(kMaxTermChars));
  return it;
}

QStringList TermsCard::texts() const {
  QStringList out;
  for (const Item& it : items_) out << it.edit->toPlainText();
  return out;
}

// An index out of range throws here and in termError(), whereas remove() and move() ignore one.
QTextEdit* TermsCard::term(int index) const { return items_.at(std::size_t(index)).edit; }

QString TermsCard::termError(int index) const {
  const Item& it = items_.at(std::size_t(index));
  // isHidden() tells whether the label itself was hidden, so the error is also reported while the
  // card is not on screen.
  return it.error->isHidden() ? QString() : it.error->text();
}

void TermsCard::add() {
  if (count() >= kMaxTerms || saving_) return;
  items_.push_back(makeItem(QString()));
  relayout();
  QPointer<QTextEdit> edit(items_.back().edit);
  // Focus waits for the next turn of the event loop, after the new row has been laid out. The term
  // may be removed before then, hence the guarded pointer.
  QTimer::singleShot(0, this, [edit] {
    if (edit) edit->setFocus(Qt::OtherFocusReason);
  });
}

void TermsCard::remove(int index) {
  if (index < 0 || index >= count()) return;
  QWidget* row = items_[std::size_t(index)].row;
  items_.erase(items_.begin() + index);
  // Deletion comes later, so the row is hidden now to disappear at once; it has already left
  // items_ and gets no new place in the column.
  row->hide();
  row->deleteLater();  // released once the event that removed it has been handled
  relayout();
}

// A target outside the list is ignored. Erasing first makes "to" the final index: with A, B, C,
// move(2, -1) takes out C and inserts it at 1, giving A, C, B.
void TermsCard::move(int index, int step) {
  const int to = index + step;
  if (index < 0 || index >= count() || to < 0 || to >= count()) return;
  const Item it = items_[std::size_t(index)];
  items_.erase(items_.begin() + index);
  items_.insert(items_.begin() + to, it);
  relayout();
}

void TermsCard::relayout() {
  auto* col = static_cast<QVBoxLayout*>(list_->layout());
  // The rows stay; only their places in the column are made anew.
  while (col->count() > 0) delete col->takeAt(0);
  for (int i = 0; i < count(); ++i) {
    Item& it = items_[std::size_t(i)];
    col->addWidget(it.row);
    // Badges count from 1 for the reader, while object names count from 0 like items_; both follow
    // the position, so a moved row changes its name.
    it.badge->setText(QString::number(i + 1));
    it.badge->setObjectName(QStringLiteral("term_badge_") + QString::number(i));
    it.label->setText(t(QStringLiteral("terms_item"), {{QStringLiteral("n"), i + 1}}));
    it.edit->setObjectName(QStringLiteral("term_") + QString::number(i));
    if (it.remove) {
      it.remove->setObjectName(QStringLiteral("term_remove_") + QString::number(i));
      it.up->setEnabled(i > 0);
      it.down->setEnabled(i + 1 < count());
    }
  }
  empty_->setVisible(items_.empty());
  list_->setVisible(!items_.empty());
  // At 20 terms the button is disabled and the note on the limit appears; during a save the button
  // is disabled without the note.
  if (add_) {
    add_->setEnabled(count() < kMaxTerms && !saving_);
    max_->setVisible(count() >= kMaxTerms);
  }
}

void TermsCard::showEvent(QShowEvent* event) {
  SectionCard::showEvent(event);
  // The window is known for certain only once the card is shown, and it may differ at a later
  // showing, so the filter moves from the old window to the new one.
  if (watched_ != window()) {
    if (watched_) watched_->removeEventFilter(this);
    watched_ = window();
    watched_->installEventFilter(this);
  }
  // A null event stands for "measure now", since the window may have reached its size before the
  // filter was installed.
  eventFilter(watched_, nullptr);
}

bool TermsCard::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watched_ && (!event || event->type() == QEvent::Resize)) {
    // From 640 on the buttons stand beside their field; below it under the field, at its end.
    const bool narrow = window()->width() < kNarrowWidth;
    if (narrow != narrow_) {
      narrow_ = narrow;
      for (Item& it : items_) {
        it.main->setDirection(narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
        // The alignment has to change with the direction: in a row the buttons keep to the top of
        // the field, in a column to the right edge.
        if (it.buttons) it.main->setAlignment(it.buttons, narrow ? Qt::AlignRight : Qt::AlignTop);
      }
    }
  }
  // The null event from showEvent must not reach the base class. Real events are only observed
  // here, and the base class decides whether they go on.
  return event ? SectionCard::eventFilter(watched, event) : false;
}

void TermsCard::retranslate() {
  setTitle(t(QStringLiteral("terms_title")));
  subtitle_->setText(t(QStringLiteral("terms_sub")));
  empty_->setText(t(QStringLiteral("terms_empty")));
  for (Item& it : items_) {
    if (it.up) {
      it.up->setToolTip(t(QStringLiteral("terms_up")));
      it.down->setToolTip(t(QStringLiteral("terms_down")));
      it.remove->setToolTip(t(QStringLiteral("terms_remove")));
    }
    // An error already showing is put into the new language; hidden ones get their text when
    // save() runs.
    if (!it.error->isHidden()) it.error->setText(t(QStringLiteral("required")));
  }
  if (add_) {
    add_->setText(t(QStringLiteral("terms_add")));
    save_->setText(t(QStringLiteral("save")));
    max_->setText(t(QStringLiteral("terms_max"), {{QStringLiteral("n"), kMaxTerms}}));
  }
  // The numbered labels are translated in relayout(), so it has to run on a language change too.
  relayout();
}

void TermsCard::save() {
  if (!can() || saving_) return;
  bool ok = true;
  for (Item& it : items_) {
    const bool empty = it.edit->toPlainText().trimmed().isEmpty();
    it.error->setText(t(QStringLiteral("required")));
    it.error->setVisible(empty);
    // Every empty term is marked, but only the first takes the focus, because ok is still true
    // only there. A list without terms passes and is saved as an empty list.
    if (empty && ok) it.edit->setFocus(Qt::OtherFocusReason);
    ok &= !empty;
  }
  if (!ok) return;
  // The card is passed as a parameter because a coroutine keeps its parameters in its own frame,
  // while captures would be lost with this temporary lambda.
  [](QPointer<TermsCard> self) -> QCoro::Task<void> {
    if (self) co_await self->run();
  }(this);
}

QCoro::Task<void> TermsCard::run() {
  QPointer<TermsCard> self(this);
  saving_ = true;
  save_->setEnabled(false);
  relayout();
  // Container, tenant and texts are held as locals because the card may be destroyed during the
  // wait, and the lines after it still need the first two.
  r::Container* c = &container_;
  const ManagementApi m(c->read(apiProvider));
  const QString tenant = store_.tenantId;
  // The texts go out as typed; trimming serves only the check for empty ones.
  const QStringList terms = texts();
  const std::function<QCoro::Task<void>()> action = [m, tenant, terms]() -> QCoro::Task<void> {
    QCoro::Task<void> call = m.saveInvoiceTerms(tenant, terms);
    co_await std::move(call);
  };
  QCoro::Task<bool> running = runAction(this, action, t(QStringLiteral("terms_saved")));
  const bool ok = co_await std::move(running);
  if (self) {
    saving_ = false;
    save_->setEnabled(true);
    relayout();
  }
  // A failed save invalidates nothing, so the terms being edited stay in place. After a successful
  // one both providers reload, even if the card has gone.
  if (!ok) co_return;
  c->invalidate(storeContextProvider);
  c->invalidate(storeSettingsProvider(tenant));
}

}  // namespace detail
}  // namespace dm
