/*
 * Lists the announcements with their state and runs the coroutines that publish, edit and stop
 * them. build() watches the console's provider and passes its value to the body, which gets its
 * widgets from listFor(). The buttons of each row call back into edit() and stop(), which wait for
 * a dialog and, after a save or a successful stop, invalidate the provider through reload(). The
 * page can go away during any of these waits, so both hold a QPointer to it and check that before
 * going on.
 */
#include "ui/platform/platform_announcements_page.h"

#include "core/format.h"
#include "core/l10n.h"
#include "dm/clock.h"
#include "router.h"
#include "state/providers.h"
#include "ui/platform/announcement_dialog.h"
#include "ui/widgets/icons.h"
#include "ui/shell/announcement_bar.h"
#include "ui/widgets/async_body.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/snack.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace dm {
namespace r = reactive;

namespace {

QToolButton* iconButton(Icon glyph, const Ink& ink, const QString& tip, const QString& name, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setAutoRaise(true);
  b->setIcon(makeIcon(glyph, ink));
  b->setIconSize(QSize(20, 20));
  b->setToolTip(tip);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

// "an_end_q" with "cancel" and "an_end_now": true for the latter.
QCoro::Task<bool> confirmStop(QWidget* parent) {
  // Owned by the top-level window and not by the page, so it does not vanish along with the page.
  auto* dialog = new QDialog(parent ? parent->window() : nullptr);
  dialog->setObjectName(QStringLiteral("stopConfirm"));
  // The dialog deletes itself once closed, so nothing may use it after the wait at the end; only
  // its result is read there.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* col = new QVBoxLayout(dialog);
  col->setContentsMargins(22, 20, 22, 18);
  col->setSpacing(16);
  QLabel* text = makeLabel(t(QStringLiteral("an_end_q")), nullptr, dialog);
  text->setWordWrap(true);
  text->setMinimumWidth(340);
  col->addWidget(text);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = makeButton(t(QStringLiteral("cancel")), "outlined");
  cancel->setObjectName(QStringLiteral("cancel"));
  auto* yes = makeButton(t(QStringLiteral("an_end_now")), "danger");
  yes->setObjectName(QStringLiteral("yes"));
  // Buttons in a QDialog are auto-default unless told otherwise. With both off the dialog has no
  // default button, so pressing Enter in it does not answer the question.
  cancel->setAutoDefault(false);
  yes->setAutoDefault(false);
  buttons->addWidget(cancel);
  buttons->addWidget(yes);
  col->addLayout(buttons);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(yes, &QPushButton::clicked, dialog, &QDialog::accept);
  // Returns at once with the dialog shown as window-modal; the wait happens in the co_await below,
  // while the event loop keeps running.
  dialog->open();
  DialogFinished finished(dialog);
  // Escape and the window's close button finish as rejected, so only the `yes` button gives true.
  co_return co_await finished == QDialog::Accepted;
}

}  // namespace

// The state is worked out once from `now` and stays fixed for the life of the row; a rebuilt list
// makes new rows. With an end of 12:00 and a `now` of 12:00 the row is already Ended: neutral pill
// and no buttons, so editButton() and stopButton() give null. For other states both callbacks must
// be set, since a click calls them unchecked.
AnnouncementRow::AnnouncementRow(const Announcement& a, const QDateTime& now, std::function<void()> onEdit,
                                 std::function<void()> onStop, QWidget* parent)
    : QWidget(parent), state_(detail::announcementState(a, now)) {
  setObjectName(QStringLiteral("announcement:") + a.id);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 12, 0, 12);
  row->setSpacing(12);
  // Any level other than "warn" gets the brand-coloured megaphone.
  const bool warn = a.level == QLatin1String("warn");
  if (warn) {
    const ToneInk tone = toneInk(Tone::Warning);
    row->addWidget(new IconBadge(Icon::Warning, tone.color, tone.background, 40, this), 0, Qt::AlignTop);
  } else {
    row->addWidget(new IconBadge(Icon::Megaphone, Ink(Shade::Brand), Ink(Shade::BrandSoft), 40, this), 0,
                   Qt::AlignTop);
  }
  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  // Texts of either script start on the screen's reading side.
  auto* title = new DirectedLabel(isolated(a.title), this);
  title->setObjectName(QStringLiteral("title"));
  title->setFont(textFont(15, 700));
  title->setWordWrap(true);
  texts->addWidget(title);
  // An absent text and an empty one are treated alike: no label, and so no blank line in the row.
  if (a.body && !a.body->isEmpty()) {
    auto* body = new DirectedLabel(isolated(*a.body), this);
    body->setObjectName(QStringLiteral("body"));
    body->setWordWrap(true);
    texts->addWidget(body);
  }
  const QString until =
      a.endsAt ? t(QStringLiteral("an_until"), {{QStringLiteral("d"), shownDateTime(a.endsAt->toLocalTime())}})
               : t(QStringLiteral("an_no_end"));
  when_ = new DirectedLabel(shownDateTime(a.startsAt.toLocalTime()) + QStringLiteral(" \u00B7 ") + until, this);
  setRole(when_, "muted");
  when_->setObjectName(QStringLiteral("when"));
  when_->setWordWrap(true);
  texts->addWidget(when_);
  row->addLayout(texts, 1);

  // Picks the text key and the tone together, so that they cannot drift apart. Live leaves the
  // switch and takes the return after it, which gives the lambda a result on every path.
  const auto [key, tone] = [&]() -> std::pair<const char*, Tone> {
    switch (state_) {
      case AnnouncementState::Ended:
        return {"an_ended", Tone::Neutral};
      case AnnouncementState::Scheduled:
        return {"an_scheduled", Tone::Warning};
      case AnnouncementState::Live:
        break;
    }
    return {"an_live", Tone::Good};
  }();
  pill_ = new Pill(t(QString::fromLatin1(key)), tone, std::nullopt, this);
  pill_->setObjectName(QStringLiteral("state"));
  row->addWidget(pill_, 0, Qt::AlignTop);
  if (state_ != AnnouncementState::Ended) {
    edit_ = iconButton(Icon::Edit, Ink(ink::secondary), t(QStringLiteral("edit")), QStringLiteral("edit"), this);
    stop_ = iconButton(Icon::Stop, Ink(ink::error), t(QStringLiteral("an_end_now")), QStringLiteral("stop"), this);
    // The callbacks are by-value parameters, so they can be moved into the connections, which keep
    // them as long as the button lives.
    connect(edit_, &QToolButton::clicked, this, [onEdit = std::move(onEdit)] { onEdit(); });
    connect(stop_, &QToolButton::clicked, this, [onStop = std::move(onStop)] { onStop(); });
    row->addWidget(edit_, 0, Qt::AlignTop);
    row->addWidget(stop_, 0, Qt::AlignTop);
  }
}

QString AnnouncementRow::pillText() const { return pill_->text(); }
QString AnnouncementRow::whenText() const { return when_->fullText(); }

PlatformAnnouncementsPage::PlatformAnnouncementsPage(r::Container& container, QWidget* parent)
    : ConsumerWidget(container, parent), scope_(container) {
  setObjectName(QStringLiteral("PlatformAnnouncementsPage"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* page = new PageBody(900, this);
  outer->addWidget(page);
  auto* header = new PageHeader(QString());
  header_ = header;
  // Made without a tooltip; retranslate() sets it at the end of the constructor and at each
  // language change.
  QToolButton* back = iconButton(Icon::ArrowBack, Ink(ink::text), QString(), QStringLiteral("back"), header);
  back_ = back;
  back->setIconSize(QSize(22, 22));
  // Going elsewhere is put off until the click has been handled, and the delayed step uses the
  // container alone, not the page.
  connect(back, &QToolButton::clicked, this, [c = &container] {
    QTimer::singleShot(0, [c] { c->read(routerProvider)->go(QStringLiteral("/platform")); });
  });
  header->setLeading(back);
  new_ = makeButton(QString(), "filled");
  new_->setObjectName(QStringLiteral("newAnnouncement"));
  new_->setIcon(makeIcon(Icon::Megaphone, Ink(Qt::white)));
  // Letting go of the task does not cancel it: edit() runs on until its dialog is finished.
  connect(new_, &QPushButton::clicked, this, [this] { QCoro::Task<void> running = edit(std::nullopt); });
  header->addAction(new_);
  page->addWidget(header);
  page->addSpacing(18);
  // The first function turns a loaded list into widgets; the second serves a retry by making the
  // provider read again.
  auto* body =
      new AsyncBody<std::vector<Announcement>>([this](const std::vector<Announcement>& list) { return listFor(list); },
                                               [this] { ref().invalidate(consoleAnnouncementsProvider); });
  body->setObjectName(QStringLiteral("announcementsBody"));
  body_ = body;
  page->addWidget(body);
  page->addStretch();
  retranslate();
  // retranslate() reaches only the header and its buttons. The rows take their texts when they are
  // made, so the rebuild has to follow.
  connect(&Language::instance(), &Language::changed, this, [this] {
    retranslate();
    rebuildNow();
  });
}

void PlatformAnnouncementsPage::retranslate() {
  header_->setTitle(t(QStringLiteral("an_title")));
  header_->setSubtitle(t(QStringLiteral("an_sub")));
  back_->setToolTip(t(QStringLiteral("back")));
  new_->setText(t(QStringLiteral("an_new")));
}

void PlatformAnnouncementsPage::build(r::WidgetRef& ref) {
  // The cast must name the same element type as the AsyncBody made in the constructor, as body_
  // keeps only the base type.
  static_cast<AsyncBody<std::vector<Announcement>>*>(body_)->setValue(ref.watch(consoleAnnouncementsProvider));
}

// The widget comes back without a parent, so whoever called takes it over. An empty list gives a
// single centred text instead of a card.
QWidget* PlatformAnnouncementsPage::listFor(const std::vector<Announcement>& list) {
  if (list.empty()) {
    QLabel* none = makeLabel(t(QStringLiteral("an_none")), "secondary");
    none->setObjectName(QStringLiteral("announcementsNone"));
    none->setAlignment(Qt::AlignCenter);
    none->setContentsMargins(0, 32, 0, 32);
    return none;
  }
  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("announcementsCard"));
  setRole(card, "card");
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(18, 4, 18, 4);
  col->setSpacing(0);
  // Read once for the whole list, so that all rows are judged at the same moment.
  const QDateTime now = defaultClock().now().toLocalTime();
  bool first = true;
  for (const Announcement& a : list) {
    if (!first) {
      auto* divider = new QFrame(card);
      setRole(divider, "divider");
      divider->setFixedHeight(1);
      col->addWidget(divider);
    }
    first = false;
    // A click comes long after this call, when `list` may be gone. Each callback therefore holds
    // its own copy of the announcement, and the page only through a pointer that turns null when
    // the page is deleted.
    QPointer<PlatformAnnouncementsPage> self(this);
    col->addWidget(new AnnouncementRow(
        a, now,
        [self, a] {
          if (self) {
            QCoro::Task<void> running = self->edit(a);
          }
        },
        [self, a] {
          if (self) {
            QCoro::Task<void> running = self->stop(a);
          }
        },
        card));
  }
  return card;
}

void PlatformAnnouncementsPage::reload() {
  // The list here and the stores' announcement bar both read the table again.
  ref().invalidate(consoleAnnouncementsProvider);
  ref().invalidate(announcementsProvider);
}

QCoro::Task<void> PlatformAnnouncementsPage::edit(std::optional<Announcement> a) {
  QPointer<PlatformAnnouncementsPage> self(this);
  auto* dialog = new AnnouncementDialog(container().read(apiProvider), std::move(a), window());
  dialog->open();
  DialogFinished finished(dialog);
  // The dialog does the saving itself; only the result matters here. A cancelled dialog leaves the
  // list as it is, without another read.
  const int result = co_await finished;
  if (!self || result != QDialog::Accepted) co_return;
  reload();
}

// Takes its own copy of the announcement: a coroutine's by-value parameters live in its frame, so
// `a` is still valid after the question is answered.
QCoro::Task<void> PlatformAnnouncementsPage::stop(Announcement a) {
  QPointer<PlatformAnnouncementsPage> self(this);
  const bool yes = co_await confirmStop(this);
  if (!self || !yes) co_return;
  const Api api = container().read(apiProvider);
  const QString id = a.id;
  // Holds the api and the id by value and does not touch the page, which may go while the call
  // runs. The function stays a named local because a coroutine lambda reads its captures from the
  // lambda object, which has to outlive the call.
  const std::function<QCoro::Task<void>()> action = [api, id]() -> QCoro::Task<void> {
    co_await api.endAnnouncement(id);
  };
  const std::optional<QString> success = t(QStringLiteral("saved"));
  const bool ok = co_await runAction(this, action, success);
  // The page is checked a second time because the action was another wait; a failed action leaves
  // the list unread.
  if (!self || !ok) co_return;
  reload();
}

}  // namespace dm
