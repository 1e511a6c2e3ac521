/*
 * Lists a tenant's incidents in a card and takes an incident through its stages in a dialog:
 * "new", "notify" and "close". The dialog keeps its state in fields, and render() rebuilds the
 * whole content from them after each change, so a handler changes a field first and renders
 * afterwards. Server calls run as coroutines that check a QPointer before touching the dialog
 * again. When the dialog ends accepted, openIncidentDialog invalidates the incident and alert
 * providers, and the card, which watches the first, builds its rows anew.
 */
#include "ui/settings/zatca_incidents.h"

#include "core/format.h"
#include "core/l10n.h"
#include "data/json_read.h"
#include "data/zatca_api.h"
#include "dm/build_settings.h"
#include "dm/clock.h"
#include "state/providers.h"
#include "ui/settings/zatca_rules.h"
#include "ui/widgets/async_body.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/snack.h"
#include "ui/widgets/combo_box.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimeEdit>
#include <QUrl>
#include <QVBoxLayout>

namespace dm {

namespace {

// The order is that of the choice box. These words go to the server as they are and also complete
// the message keys, so a new one needs its "zi_cause_" text.
const QStringList kCauses{QStringLiteral("internet"), QStringLiteral("device"), QStringLiteral("power"),
                          QStringLiteral("system"),   QStringLiteral("zatca"),  QStringLiteral("other")};

QString causeLabel(const QString& cause) { return t(QStringLiteral("zi_cause_") + cause); }

// The parameter `t` hides the translation function t() inside this line.
QString whenText(const QDateTime& t) { return shownDateTime(t.toLocalTime()); }

// Takes the direction of the whole interface, not one derived from the text itself.
QString screenLine(const QString& text) { return inDirection(text, QGuiApplication::layoutDirection()); }

// A day of the last 60 and an hour and minute, or none when cancelled.
QCoro::Task<std::optional<QDateTime>> pickStart(QWidget* context, QDateTime current) {
  // `context` must not be null here.
  auto* dialog = new QDialog(context->window());
  dialog->setObjectName(QStringLiteral("startPicker"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(t(QStringLiteral("zi_started")));
  auto* col = new QVBoxLayout(dialog);
  auto* calendar = new QCalendarWidget;
  calendar->setObjectName(QStringLiteral("day"));
  const QDate today = defaultClock().now().toLocalTime().date();
  // Both ends are included: on 31 March of a common year the earliest day offered is 30 January.
  calendar->setDateRange(today.addDays(-60), today);
  calendar->setSelectedDate(current.toLocalTime().date());
  col->addWidget(calendar);
  auto* time = new QTimeEdit(current.toLocalTime().time());
  time->setObjectName(QStringLiteral("time"));
  time->setDisplayFormat(QStringLiteral("HH:mm"));
  time->setLayoutDirection(Qt::LeftToRight);
  col->addWidget(time);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* cancel = makeButton(t(QStringLiteral("cancel")), "outlined");
  auto* ok = makeButton(t(QStringLiteral("save")), "filled");
  ok->setObjectName(QStringLiteral("ok"));
  row->addWidget(cancel);
  row->addWidget(ok);
  col->addLayout(row);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  // Shared between the accepted handler and this coroutine, and still empty when the dialog is
  // cancelled.
  auto picked = std::make_shared<std::optional<QDateTime>>();
  // The widgets are read while the dialog is being accepted; once the wait below ends, it may have
  // deleted them. The seconds are dropped, so 14:05:37 becomes 14:05:00 local time.
  QObject::connect(dialog, &QDialog::accepted, dialog, [picked, calendar, time] {
    *picked = QDateTime(calendar->selectedDate(), QTime(time->time().hour(), time->time().minute()));
  });
  dialog->open();
  DialogFinished finished(dialog);
  co_await finished;
  co_return *picked;
}

// One dialog for all three stages. Recording a new incident moves it on to "notify" without
// closing; saving in "notify" or "close" ends it. Fields hold what has to survive a render, since
// the widgets do not.
class IncidentDialog : public QDialog {
public:
  // Without an incident the dialog starts at "new" with the defaults of the fields. The container
  // is kept by reference and must outlive the dialog.
  IncidentDialog(QWidget* parent, reactive::Container& c, QString tenantId, std::optional<Json> incident)
      : QDialog(parent), container_(c), tenantId_(std::move(tenantId)) {
    setObjectName(QStringLiteral("incidentDialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    stage_ = incidentStage(incident);
    if (incident) {
      cause_ = textMember(*incident, "cause").value_or(QStringLiteral("internet"));
      // A missing or unreadable start leaves `started_` invalid, and the line after this block
      // then sets it to now.
      if (const auto s = timestamp(field::at(*incident, "started_at"))) started_ = s->toLocalTime();
      id_ = textMember(*incident, "id");
      description_ = textMember(*incident, "description").value_or(QString());
      branchId_ = textMember(*incident, "branch_id");
    }
    if (!started_.isValid()) started_ = defaultClock().now().toLocalTime();
    // Set before the first render, which measures the wrapped content at this width.
    setFixedWidth(520);
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(0, 0, 0, 0);
    render();
    // Runs on by itself after the constructor. The first render has already shown the dialog
    // without the draft, and a second follows when it arrives.
    loadDraft();
  }

  void reject() override {
    // While a server call runs the dialog stays, so that its result can still be shown.
    if (busy_) return;
    // Closing once an incident is known answers true: the list and the alerts change.
    if (id_) {
      accept();
      return;
    }
    QDialog::reject();
  }

private:
  // Asks for the draft once, in every stage, so that a new incident usually has its text ready by
  // the time it reaches "notify".
  QCoro::Task<void> loadDraft() {
    QPointer<IncidentDialog> self(this);
    const ZatcaApi zatca(container_.read(apiProvider));
    try {
      const Json draft = co_await zatca.zatcaIncidentDraft(tenantId_, branchId_);
      // The dialog may have been closed and deleted during the request; `this` must not be used
      // before this check.
      if (!self) co_return;
      draft_ = draft;
      render();
    } catch (const std::exception&) {
      // Without the draft the text stays "…" and cannot be copied; the rest still works.
    }
  }

  // The dialog's content for the present state; typed texts are kept across.
  void render() {
    // On the first call there is nothing to save or remove.
    if (content_) {
      // Only the editor of the present stage exists; its text moves into the field from which the
      // new editor is filled.
      if (descriptionEdit_) description_ = descriptionEdit_->toPlainText();
      if (refEdit_) ref_ = refEdit_->text();
      content_->hide();
      // Deleted later, not at once, because render() is also called from a signal of a widget
      // inside this content, such as the cause box. Hiding it first takes it out of the layout's
      // sizes.
      content_->deleteLater();
      // Cleared so that nothing reads the old editors while they wait for deletion.
      descriptionEdit_ = nullptr;
      refEdit_ = nullptr;
    }
    content_ = new QScrollArea;
    content_->setWidgetResizable(true);
    content_->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget;
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(22, 20, 22, 18);
    col->setSpacing(10);
    const bool closing = stage_ == u"close";
    setWindowTitle(t(closing ? QStringLiteral("zi_close_title") : QStringLiteral("zi_title_new")));
    auto* title = makeLabel(windowTitle(), "titleLarge");
    title->setObjectName(QStringLiteral("title"));
    col->addWidget(title);
    if (stage_ == u"new") {
      col->addWidget(wrapped(t(QStringLiteral("zi_help")), "secondary"));
      col->addWidget(makeLabel(t(QStringLiteral("zi_cause")), "fieldLabel"));
      auto* cause = new ComboBox;
      cause->setObjectName(QStringLiteral("cause"));
      // The translated label is shown, and the plain word is kept as item data for the handler
      // below.
      for (const QString& c : kCauses) cause->addItem(causeLabel(c), c);
      // Set before the signal is connected; otherwise building the box would call render() again
      // from within render().
      cause->setCurrentIndex(int(kCauses.indexOf(cause_)));
      // Renders anew because the notice below depends on the chosen cause.
      connect(cause, &QComboBox::currentIndexChanged, this, [this, cause](int i) {
        cause_ = i < 0 ? QStringLiteral("other") : cause->itemData(i).toString();
        render();
      });
      col->addWidget(cause);
      if (cause_ == u"zatca") {
        const ToneInk brand = toneInk(Tone::Brand);
        auto* down = new Notice(t(QStringLiteral("zi_zatca_down")), Icon::Info, brand.color, brand.background);
        down->setObjectName(QStringLiteral("zi_zatca_down"));
        col->addWidget(down);
      }
      auto* startRow = new QHBoxLayout;
      startRow->addWidget(makeLabel(t(QStringLiteral("zi_started")), "fieldLabel"));
      auto* start = makeButton(whenText(started_), "text", Icon::Edit);
      start->setObjectName(QStringLiteral("started"));
      // The returned task is not awaited; chooseStart runs on and renders by itself.
      connect(start, &QPushButton::clicked, this, [this] { chooseStart(); });
      startRow->addWidget(start);
      startRow->addStretch(1);
      col->addLayout(startRow);
      col->addWidget(makeLabel(t(QStringLiteral("zi_desc")), "fieldLabel"));
      descriptionEdit_ = new QPlainTextEdit(description_);
      descriptionEdit_->setObjectName(QStringLiteral("description"));
      const int line = descriptionEdit_->fontMetrics().lineSpacing();
      // Room for two to four lines: at a line spacing of 18 the height lies between 52 and 88
      // pixels.
      descriptionEdit_->setMinimumHeight(2 * line + 16);
      descriptionEdit_->setMaximumHeight(4 * line + 16);
      connect(descriptionEdit_, &QPlainTextEdit::textChanged, this, [this] {
        // At most 500 characters, without a counter.
        const QString text = descriptionEdit_->toPlainText();
        if (text.size() > 500) {
          // setPlainText would emit textChanged and enter this handler again.
          QSignalBlocker block(descriptionEdit_);
          descriptionEdit_->setPlainText(text.left(500));
          // setPlainText puts the cursor at the start, which would make further typing land before
          // the text.
          descriptionEdit_->moveCursor(QTextCursor::End);
        }
      });
      col->addWidget(descriptionEdit_);
    } else {
      col->addWidget(wrapped(t(closing ? QStringLiteral("zi_close_help") : QStringLiteral("zi_notify_help")), "secondary"));
      auto* text = new QLabel(draft_ ? notification(true) : QStringLiteral("…"));
      text->setObjectName(QStringLiteral("notification"));
      // Plain text keeps signs such as "<" in the description from being read as markup.
      text->setTextFormat(Qt::PlainText);
      text->setWordWrap(true);
      text->setTextInteractionFlags(Qt::TextSelectableByMouse);
      text->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 10px; padding: 12px; }").arg(cssColor(QColor::fromRgba(ink::neutralSoft))));
      col->addWidget(text);
      auto* tools = new QHBoxLayout;
      auto* copy = makeButton(t(QStringLiteral("zi_copy")), "outlined", Icon::Edit);
      copy->setObjectName(QStringLiteral("zi_copy"));
      copy->setEnabled(draft_.has_value());
      connect(copy, &QPushButton::clicked, this, [this] {
        // Built anew without the display form, so the clipboard gets the plain version with the
        // time of the copy rather than that of the last render.
        QApplication::clipboard()->setText(notification());
        showSnack(this, t(QStringLiteral("copied")));
      });
      auto* form = makeButton(t(QStringLiteral("zi_open_zatca")), "text", Icon::ArrowForward);
      form->setObjectName(QStringLiteral("zi_open_zatca"));
      connect(form, &QPushButton::clicked, this, [] {
        openExternalLink(QUrl(QString::fromUtf8(build::kAuthorityWebsiteUrl) +
                              QStringLiteral("/ar/E-Invoicing/FailureNotifications/Pages/VerifyTaxpayer.aspx")));
      });
      tools->addWidget(copy);
      tools->addWidget(form);
      tools->addStretch(1);
      col->addLayout(tools);
      col->addWidget(makeLabel(t(QStringLiteral("zi_ref_label")), "fieldLabel"));
      refEdit_ = new QLineEdit(ref_);
      refEdit_->setObjectName(QStringLiteral("ref"));
      // The limit holds for the closing reference as well, because both stages use this editor.
      refEdit_->setMaxLength(60);
      refEdit_->setLayoutDirection(Qt::LeftToRight);
      col->addWidget(refEdit_);
    }
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* close = makeButton(t(QStringLiteral("close")), "outlined");
    close->setObjectName(QStringLiteral("close"));
    // reject() refuses while busy; the disabled button shows this.
    close->setEnabled(!busy_);
    connect(close, &QPushButton::clicked, this, &IncidentDialog::reject);
    QPushButton* main = nullptr;
    if (stage_ == u"new") {
      main = makeButton(t(QStringLiteral("zi_record")), "filled");
      main->setObjectName(QStringLiteral("zi_record"));
      main->setEnabled(!busy_);
      connect(main, &QPushButton::clicked, this, [this] { record(); });
    } else {
      main = makeButton(t(closing ? QStringLiteral("zi_closed_btn") : QStringLiteral("zi_sent_btn")), "filled");
      main->setObjectName(closing ? QStringLiteral("zi_closed_btn") : QStringLiteral("zi_sent_btn"));
      // save() opens `id_` without checking it, so the button must stay disabled while there is no
      // id.
      main->setEnabled(!busy_ && id_.has_value());
      // The words sent to the server differ from the stage names: "close" sends "resolved" and
      // "notify" sends "notified".
      connect(main, &QPushButton::clicked, this, [this, closing] { save(closing ? QStringLiteral("resolved") : QStringLiteral("notified")); });
    }
    // Keeps Enter in the reference field from pressing one of the two buttons.
    close->setAutoDefault(false);
    main->setAutoDefault(false);
    actions->addWidget(close);
    actions->addWidget(main);
    col->addLayout(actions);
    content_->setWidget(inner);
    outer_->addWidget(content_);
    // As tall as the content (wrapped at the dialog's width), up to 640; beyond that it scrolls.
    const int height = inner->layout()->totalHeightForWidth(width());
    // Content of 480 pixels gets 480; content of 900 gets 640 and a scroll bar.
    content_->setFixedHeight(std::min(height > 0 ? height : inner->sizeHint().height(), 640));
    // Lets the dialog shrink again when the new stage is lower than the one before.
    adjustSize();
  }

  static QLabel* wrapped(const QString& text, const char* role) {
    QLabel* l = makeLabel(text, role);
    l->setWordWrap(true);
    return l;
  }

  // Prefers the live editor and falls back to the saved description in the stages that have none.
  // Without a draft it works from an empty object.
  QString notification(bool forDisplay = false) const {
    const QString description = descriptionEdit_ ? descriptionEdit_->toPlainText() : description_;
    return incidentText(draft_.value_or(Json::object()), stage_, started_, causeLabel(cause_), description,
                        defaultClock().now().toLocalTime(), forDisplay);
  }

  QCoro::Task<void> chooseStart() {
    QPointer<IncidentDialog> self(this);
    const std::optional<QDateTime> picked = co_await pickStart(this, started_);
    // A cancelled choice leaves the start as it was.
    if (!self || !picked) co_return;
    started_ = *picked;
    render();
  }

  // Renders the whole content, which updates the buttons and also saves the typed texts into the
  // fields.
  void setBusy(bool busy) {
    busy_ = busy;
    render();
  }

  // Opens the incident on the server and, when that succeeds, moves the same dialog on to
  // "notify". After a failure it stays at "new" with the entries kept.
  QCoro::Task<void> record() {
    QPointer<IncidentDialog> self(this);
    if (descriptionEdit_) description_ = descriptionEdit_->toPlainText();
    setBusy(true);
    const ZatcaApi zatca(container_.read(apiProvider));
    // The action returns nothing, so the new id comes back through this shared string.
    auto id = std::make_shared<QString>();
    // Copies let the action run to its end without `this`, even when the dialog is destroyed
    // meanwhile.
    const QString tenant = tenantId_, cause = cause_, description = description_;
    const QDateTime started = started_;
    // Named: GCC 12 destroys a temporary inside a co_await expression twice.
    std::function<QCoro::Task<void>()> action = [zatca, tenant, cause, description, started, id]() -> QCoro::Task<void> {
      *id = co_await zatca.zatcaOpenIncident(tenant, cause, description, started);
    };
    const bool ok = co_await runAction(this, action);
    if (!self) co_return;
    if (ok) {
      // From here on closing the dialog answers true, and the button that saves the notice can be
      // pressed.
      id_ = *id;
      stage_ = QStringLiteral("notify");
    }
    setBusy(false);
  }

  // Sends the stage word with the typed reference. `id_` must be set, which the disabled button
  // ensures.
  QCoro::Task<void> save(QString stageWord) {
    QPointer<IncidentDialog> self(this);
    if (refEdit_) ref_ = refEdit_->text();
    setBusy(true);
    const ZatcaApi zatca(container_.read(apiProvider));
    const QString id = *id_, ref = ref_;
    std::function<QCoro::Task<void>()> action = [zatca, id, stageWord, ref]() -> QCoro::Task<void> {
      co_await zatca.zatcaUpdateIncident(id, stageWord, ref);
    };
    const bool ok = co_await runAction(this, action);
    if (!self) co_return;
    // Set directly and not through setBusy, since a dialog about to close needs no render; after a
    // failure the render() below enables the buttons again.
    busy_ = false;
    if (ok) {
      accept();
      co_return;
    }
    render();
  }

  reactive::Container& container_;
  QString tenantId_;
  // `stage_` is "new", "notify" or "close", the words that incidentStage gives.
  QString stage_, cause_ = QStringLiteral("internet"), description_, ref_;
  QDateTime started_;
  // `id_` stays empty until the server has the incident; its presence decides how reject()
  // answers.
  std::optional<QString> id_, branchId_;
  std::optional<Json> draft_;
  bool busy_ = false;
  QVBoxLayout* outer_;
  QScrollArea* content_ = nullptr;
  // Null in every stage that does not show the editor, so it is tested before each use.
  QPlainTextEdit* descriptionEdit_ = nullptr;
  QLineEdit* refEdit_ = nullptr;
};

// One row of the list, drawn once from its JSON; a change shows when the card builds new tiles.
class IncidentTile : public QWidget {
public:
  IncidentTile(reactive::Container& c, const Json& incident, const QString& tenantId) {
    setObjectName(QStringLiteral("incident_") + textMember(incident, "id").value_or(QString()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(10);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    const std::optional<QDateTime> start = timestamp(field::at(incident, "started_at"));
    const std::optional<QDateTime> end = timestamp(field::at(incident, "ended_at"));
    // The title grows by what is known: the cause alone, then " · " and the start, then " – " and
    // the end. A missing cause reads as "other".
    QString first = causeLabel(textMember(incident, "cause").value_or(QStringLiteral("other")));
    if (start) first += QStringLiteral(" · ") + whenText(*start);
    if (end) first += QStringLiteral(" – ") + whenText(*end);
    auto* title = makeLabel(screenLine(first), "title");
    title->setObjectName(QStringLiteral("title"));
    title->setWordWrap(true);
    text->addWidget(title);
    // The document count is shown in every row; the branch and the two references are added only
    // when present.
    QStringList parts{t(QStringLiteral("zi_docs"), {{QStringLiteral("n"), wholeNumber(field::at(incident, "documents"))}})};
    if (const auto b = textMember(incident, "branch_name")) parts << *b;
    if (const auto r = textMember(incident, "notice_ref")) parts << t(QStringLiteral("zi_ref")) + QStringLiteral(": ") + ltrRun(*r);
    if (const auto r = textMember(incident, "resolved_ref"))
      parts << t(QStringLiteral("zi_ref_end")) + QStringLiteral(": ") + ltrRun(*r);
    auto* details = makeLabel(screenLine(parts.join(QStringLiteral(" · "))), "caption");
    details->setObjectName(QStringLiteral("details"));
    details->setWordWrap(true);
    text->addWidget(details);
    text->addStretch(1);
    row->addLayout(text, 1);
    if (end) {
      row->addWidget(Pill::good(t(QStringLiteral("zi_closed"))), 0, Qt::AlignTop);
      // An ended incident gets no button, so it cannot be opened from here.
      return;
    }
    // The same test as in incidentStage, so the button's text agrees with the stage in which the
    // dialog opens.
    const bool notified = !field::at(incident, "notified_at").is_null();
    row->addWidget(notified ? Pill::brand(t(QStringLiteral("zi_open"))) : Pill::warn(t(QStringLiteral("zi_not_notified"))), 0,
                   Qt::AlignTop);
    auto* next = makeButton(t(notified ? QStringLiteral("zi_close_btn") : QStringLiteral("zi_notify_btn")), "text");
    next->setObjectName(notified ? QStringLiteral("zi_close_btn") : QStringLiteral("zi_notify_btn"));
    // A pointer, because capturing the reference by value would copy the container.
    reactive::Container* container = &c;
    // A copy, because the button is pressed long after the constructor's reference has ended.
    const Json row_ = incident;
    connect(next, &QPushButton::clicked, this, [this, container, tenantId, row_] {
      openIncidentDialog(this, *container, tenantId, row_);
    });
    row->addWidget(next, 0, Qt::AlignTop);
  }
};

}  // namespace

// No incident gives "new", one without "notified_at" gives "notify", and any other gives "close".
// The end time is not looked at.
QString incidentStage(const std::optional<Json>& incident) {
  if (!incident) return QStringLiteral("new");
  return field::at(*incident, "notified_at").is_null() ? QStringLiteral("notify") : QStringLiteral("close");
}

// Waits for the dialog and refreshes the providers itself, so callers can start it without
// awaiting the answer. The container must outlive the dialog.
QCoro::Task<bool> openIncidentDialog(QWidget* context, reactive::Container& container, QString tenantId,
                                     std::optional<Json> incident) {
  auto* dialog = new IncidentDialog(context ? context->window() : nullptr, container, tenantId, incident);
  dialog->open();
  DialogFinished finished(dialog);
  const int result = co_await finished;
  if (result != QDialog::Accepted) co_return false;
  // Both depend on the incidents; invalidating them makes whatever watches them load anew.
  container.invalidate(zatcaIncidentsProvider(tenantId));
  container.invalidate(zatcaAlertsProvider(tenantId));
  co_return true;
}

// Builds the fixed frame once: the heading, the button for a new incident and an empty list that
// build() fills.
ZatcaIncidentsCard::ZatcaIncidentsCard(reactive::Container& container, QString tenantId, QWidget* parent)
    : ConsumerWidget(container, parent), tenantId_(std::move(tenantId)) {
  setObjectName(QStringLiteral("zatcaIncidentsCard"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  auto* card = new SectionCard(t(QStringLiteral("zi_title")));
  card->setSubtitle(t(QStringLiteral("zi_sub")));
  auto* add = makeButton(t(QStringLiteral("zi_new")), "text", Icon::Add);
  add->setObjectName(QStringLiteral("zi_new"));
  connect(add, &QPushButton::clicked, this, [this] { openIncidentDialog(this, this->container(), tenantId_); });
  card->setTrailing(add);
  // A holder of its own lets build() clear the list without touching the card's heading or button.
  auto* holder = new QWidget;
  list_ = new QVBoxLayout(holder);
  list_->setContentsMargins(0, 0, 0, 0);
  card->body()->addWidget(holder);
  col->addWidget(card);
}

// Watching the provider makes this run again on each change of the list, so it first empties what
// the last run added.
void ZatcaIncidentsCard::build(reactive::WidgetRef& ref) {
  const reactive::AsyncValue<std::vector<Json>> incidents = ref.watch(zatcaIncidentsProvider(tenantId_));
  while (QLayoutItem* item = list_->takeAt(0)) {
    // takeAt hands over the layout item but not its widget, so both need deleting. The widget goes
    // later, in case the rebuild began in one of its own handlers.
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  // The first function draws the loaded rows; the second invalidates the provider so that the list
  // is fetched again.
  auto* body = new AsyncBody<std::vector<Json>>(
      [this](const std::vector<Json>& rows) -> QWidget* {
        auto* w = new QWidget;
        auto* col = new QVBoxLayout(w);
        col->setContentsMargins(0, 0, 0, 0);
        // An empty list shows a short text in place of the rows.
        if (rows.empty()) {
          auto* none = makeLabel(t(QStringLiteral("zi_none")), "muted");
          none->setObjectName(QStringLiteral("zi_none"));
          col->addWidget(none);
        }
        // The rows stay in the order in which the provider gives them.
        for (const Json& row : rows) col->addWidget(new IncidentTile(container(), row, tenantId_));
        return w;
      },
      [this] { container().invalidate(zatcaIncidentsProvider(tenantId_)); });
  body->setValue(incidents);
  list_->addWidget(body);
}

}  // namespace dm
