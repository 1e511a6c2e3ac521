/*
 * Builds the console's cards from JSON the page hands over; the constructors lay out widgets and
 * send nothing themselves. Statuses, units and counters are worked out by the helpers of
 * zatca_rules, so the code here mostly turns their answers into pills, notices and buttons.
 * Buttons that change something start a coroutine, and once it reports a change the card calls its
 * onChanged callback instead of redrawing itself. Because a dialog can outlast the card that
 * opened it, each such coroutine holds a QPointer to the card and checks it after waiting. The
 * object names set along the way identify the widgets.
 */
#include "ui/settings/zatca_page_parts.h"

#include "core/format.h"
#include "core/l10n.h"
#include "data/json_read.h"
#include "data/zatca_api.h"
#include "offline/device_unit.h"
#include "offline/till_store.h"
#include "router.h"
#include "state/providers.h"
#include "ui/widgets/till_archive_button.h"
#include "ui/settings/zatca_dialogs.h"
#include "ui/settings/zatca_ops.h"
#include "ui/settings/zatca_rules.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/snack.h"

#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace dm {

namespace {

// Used where the tone and the icon are chosen separately; plain warnings go through Notice::warn
// instead. The name is read as Latin-1, so keep it ASCII.
Notice* toneNotice(const QString& text, Tone tone, Icon icon, const char* name) {
  const ToneInk ink = toneInk(tone);
  auto* n = new Notice(text, icon, ink.color, ink.background);
  n->setObjectName(QString::fromLatin1(name));
  return n;
}

// A line of the screen's direction whatever script its first letter is (a branch's Arabic
// name on an English screen stays on the left).
QString screenLine(const QString& text) { return inDirection(text, QGuiApplication::layoutDirection()); }

// Makes the card fill the widget without margins and returns the card's own body layout. Callers
// add their content to that layout, not to the outer one, which holds just the card.
QVBoxLayout* cardInside(QWidget* self, SectionCard* card) {
  auto* col = new QVBoxLayout(self);
  col->setContentsMargins(0, 0, 0, 0);
  col->addWidget(card);
  return card->body();
}

}  // namespace

// ---- Branch -------------------------------------------------------------------------------------

BranchCard::BranchCard(reactive::Container& container, QString tenantId, Json branch, std::optional<QString> environment,
                       bool platformAdmin, bool workerAlive, std::function<void()> onChanged, QWidget* parent)
    : QWidget(parent),
      container_(container),
      tenantId_(std::move(tenantId)),
      branch_(std::move(branch)),
      environment_(std::move(environment)),
      platformAdmin_(platformAdmin),
      workerAlive_(workerAlive),
      onChanged_(std::move(onChanged)) {
  setObjectName(QStringLiteral("branch_") + textMember(branch_, "code").value_or(QString()));
  // A "problems" member that is not an array counts as no problems, and entries that are not text
  // are skipped. The list decides below whether the branch may register and whether its tills are
  // shown.
  QStringList problems;
  for (const Json& p : field::at(branch_, "problems").is_array() ? field::at(branch_, "problems") : Json::array())
    if (p.is_string()) problems << qstr(p.get<std::string>());
  // With no cloud unit in the current environment this can still be a unit of another one, since
  // cloudUnitOf falls back to the first it finds. The status is empty when the branch has no cloud
  // unit at all.
  const std::optional<Json> cloud = cloudUnitOf(branch_, environment_);
  const QString cloudStatus = cloud ? textMember(*cloud, "status").value_or(QString()) : QString();

  auto* card = new SectionCard(screenLine(textMember(branch_, "name").value_or(QString())));
  card->setSubtitle(screenLine(ltrRun(QStringLiteral("INV-") + textMember(branch_, "code").value_or(QString()))));
  card->setIcon(Icon::Store);
  // A missing or unfamiliar status falls through to the neutral pill, so a new server status shows
  // as not registered until it gets a case here.
  Pill* pill = cloudStatus == u"active"                               ? Pill::good(t(QStringLiteral("zu_active")), Icon::Verified)
               : cloudStatus == u"onboarding" || cloudStatus == u"working" ? Pill::brand(t(QStringLiteral("zu_working")), Icon::Refresh)
               : cloudStatus == u"failed"                             ? Pill::bad(t(QStringLiteral("zu_failed")))
                                                                      : new Pill(t(QStringLiteral("zu_none")), Tone::Neutral);
  pill->setObjectName(QStringLiteral("cloudStatus"));
  card->setTrailing(pill);
  QVBoxLayout* body = cardInside(this, card);

  // Each problem code becomes a line through the text key "zp_" plus the code, so a new code from
  // the server needs a text of its own.
  if (!problems.isEmpty()) {
    QStringList lines{t(QStringLiteral("zatca_missing"))};
    for (const QString& p : problems) lines << QStringLiteral("• ") + t(QStringLiteral("zp_") + p);
    Notice* missing = Notice::warn(lines.join(u'\n'));
    missing->setObjectName(QStringLiteral("zatca_missing"));
    body->addWidget(missing);
    auto* fill = makeButton(t(QStringLiteral("zatca_fill_details")), "text", Icon::Edit);
    fill->setObjectName(QStringLiteral("zatca_fill_details"));
    // The handler captures the container's address and not the card, so the container has to
    // outlive this button.
    reactive::Container* c = &container_;
    connect(fill, &QPushButton::clicked, this, [c] { c->read(routerProvider)->go(QStringLiteral("/settings")); });
    body->addWidget(fill, 0, Qt::AlignLeading);
  }
  if (cloud) addCloudUnit(body, *cloud);
  // Offered only when the branch's details are complete and no registration has succeeded or is
  // under way. For example, "failed" gives the retry label and no unit gives the register label,
  // while "onboarding" gives no button, so a second registration cannot be started from here
  // meanwhile.
  if (problems.isEmpty() && cloudStatus != u"active" && cloudStatus != u"onboarding" && cloudStatus != u"working") {
    auto* reg = makeButton(t(cloudStatus == u"failed" ? QStringLiteral("zatca_retry") : QStringLiteral("zatca_register")), "filled",
                           Icon::ArrowForward);
    reg->setObjectName(QStringLiteral("zatca_register"));
    // The button stays visible but disabled while the worker is not alive. The flag is the one
    // given at construction, so it changes only when the card is built again.
    reg->setEnabled(workerAlive_);
    connect(reg, &QPushButton::clicked, this, [this] {
      whenChanged(showRegisterDialog(this, container_, tenantId_, branch_, environment_, platformAdmin_));
    });
    body->addWidget(reg, 0, Qt::AlignLeading);
  }
  // Tills come last and need both a chosen environment and complete branch details; the cloud unit
  // need not be active for them to show.
  if (environment_ && problems.isEmpty()) addTills(body);
}

// Adds lines by status: an active unit gets its environment, counter, certificate and renewal, a
// failed one its error. A unit still being onboarded gets nothing here, because the pill in the
// card's header already tells its state.
void BranchCard::addCloudUnit(QVBoxLayout* body, const Json& unit) {
  const QString status = textMember(unit, "status").value_or(QString());
  if (status == u"active") {
    const QString env = textMember(unit, "environment").value_or(QString());
    auto* line = makeLabel(t(QStringLiteral("ze_") + env) + QStringLiteral(" · ") +
                               t(QStringLiteral("zu_counter"), {{QStringLiteral("n"), wholeNumber(field::at(unit, "last_icv"))}}),
                           "secondary");
    line->setObjectName(QStringLiteral("cloudLine"));
    body->addWidget(line);
    body->addWidget(unitCertificateLine(unit));
    const QString renew = textMember(unit, "renew_status").value_or(QString());
    // A failed renewal leaves the unit active, so the reason appears beside the normal lines. The
    // button below is still offered in this state, which is how the renewal is tried again.
    if (renew == u"failed")
      if (const auto why = textMember(unit, "renew_error"))
        body->addWidget(toneNotice(t(QStringLiteral("zr_failed_why"), {{QStringLiteral("e"), *why}}), Tone::Bad, Icon::Error, "zr_failed_why"));
    // Hidden while a renewal is requested or working, so that a second one is not asked for on top
    // of it.
    if (renew != u"requested" && renew != u"working") {
      auto* renewButton = makeButton(t(QStringLiteral("zr_btn")), "text", Icon::Refresh);
      renewButton->setObjectName(QStringLiteral("zr_btn"));
      renewButton->setEnabled(workerAlive_);
      // The click comes long after this method has returned, and the unit parameter refers to a
      // local of the constructor. Both values are therefore captured as copies; capturing the unit
      // by reference would leave it dangling.
      const QString environment = environment_.value_or(QString());
      connect(renewButton, &QPushButton::clicked, this, [this, unit, environment] {
        whenChanged(showCloudRenewDialog(this, container_, unit, environment));
      });
      body->addWidget(renewButton, 0, Qt::AlignLeading);
    }
  }
  if (status == u"failed")
    if (const auto error = textMember(unit, "error"))
      body->addWidget(toneNotice(t(QStringLiteral("zu_failed_why"), {{QStringLiteral("e"), *error}}), Tone::Bad, Icon::Error, "zu_failed_why"));
  // An active unit can carry an error too. It is shown as a warning, not as a failure, since the
  // unit's status has not changed.
  if (status == u"active")
    if (const auto last = textMember(unit, "last_error")) {
      Notice* n = Notice::warn(*last);
      n->setObjectName(QStringLiteral("last_error"));
      body->addWidget(n);
    }
}

// Shows the tills' units known to the server first, then exactly one of three endings for this
// device: no till yet, a till whose unit is ready, or a till that still has to register. The first
// two return early, so anything meant for all three belongs above them.
void BranchCard::addTills(QVBoxLayout* body) {
  auto* divider = new QFrame;
  setRole(divider, "divider");
  divider->setFixedHeight(1);
  body->addWidget(divider);
  body->addWidget(makeLabel(t(QStringLiteral("zatca_tills")), "title"));
  // Holds only active device units of the current environment. The same list later decides whether
  // this device is ready, so the pills and the notice below cannot disagree.
  const std::vector<Json> devices = deviceUnitsOf(branch_, environment_);
  if (devices.empty()) {
    auto* none = makeLabel(t(QStringLiteral("zatca_tills_none")), "muted");
    none->setObjectName(QStringLiteral("zatca_tills_none"));
    body->addWidget(none);
  } else {
    auto* pills = new QWidget;
    auto* flow = new FlowLayout(pills, 8, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const Json& d : devices)
      flow->addWidget(Pill::good(textMember(d, "device_code").value_or(QStringLiteral("?")) + QStringLiteral(" · ") +
                                     t(QStringLiteral("zu_counter"), {{QStringLiteral("n"), wholeNumber(field::at(d, "last_icv"))}}),
                                 Icon::Devices));
    body->addWidget(pills);
  }
  // From here on the server's list is combined with the records kept on this device, which are
  // looked up by tenant and branch. The same device can thus be a till for one branch and not for
  // another.
  const QString branchId = textMember(branch_, "branch_id").value_or(QString());
  // What the console shows of this device; a record it cannot read counts as none.
  const std::optional<Till> till = TillStore::readOrNone(tenantId_, branchId);
  const std::optional<DeviceUnit> saved = DeviceUnitStore::readOrNone(tenantId_, branchId);
  const QString environment = environment_.value_or(QString());
  // No worker check on this button, unlike the renewals: it is enabled whatever the worker's
  // state.
  if (!till) {
    auto* hint = makeLabel(t(QStringLiteral("zatca_tills_hint")), "muted");
    hint->setObjectName(QStringLiteral("zatca_tills_hint"));
    hint->setWordWrap(true);
    body->addWidget(hint);
    // A device that never opened the till is not a till yet: the button makes it one on the way.
    auto* reg = makeButton(t(QStringLiteral("zatca_this_device_register_new")), "outlined", Icon::Devices);
    reg->setObjectName(QStringLiteral("zatca_this_device_register"));
    connect(reg, &QPushButton::clicked, this, [this, environment] {
      whenChanged(registerThisDevice(this, container_, tenantId_, branch_, environment));
    });
    body->addWidget(reg, 0, Qt::AlignLeading);
    return;
  }
  // True only when a saved unit exists, so the saved record can be read without a further check
  // inside this block.
  if (thisTillReady(saved, environment_, devices)) {
    body->addWidget(saved->renewing ? toneNotice(t(QStringLiteral("zr_device_renewing"), {{QStringLiteral("c"), till->code}}),
                                                 Tone::Warning, Icon::Refresh, "zr_device_renewing")
                                    : toneNotice(t(QStringLiteral("zatca_this_device_ready"), {{QStringLiteral("c"), till->code}}),
                                                 Tone::Good, Icon::CheckCircle, "zatca_this_device_ready"));
    // The certificate's dates are in the server's copy of the unit, not taken from the saved
    // record, so the entry with the same id is looked up in the list.
    for (const Json& d : devices)
      if (textMember(d, "id") == saved->unitId) body->addWidget(unitCertificateLine(d));
    auto* row = new QHBoxLayout;
    row->addWidget(new TillArchiveButton(container_));
    auto* renew = makeButton(t(QStringLiteral("zr_btn_device"), {{QStringLiteral("c"), till->code}}), "text", Icon::Refresh);
    renew->setObjectName(QStringLiteral("zr_btn_device"));
    renew->setEnabled(workerAlive_);
    // Copied out of the local optional because the click handler runs after this method has ended.
    const Till thisTill = *till;
    connect(renew, &QPushButton::clicked, this, [this, thisTill, environment] {
      whenChanged(showDeviceRenewDialog(this, container_, tenantId_, branch_, thisTill, environment));
    });
    row->addWidget(renew);
    row->addStretch(1);
    body->addLayout(row);
    return;
  }
  // Reached when the device has a till but no matching active unit: nothing saved, a unit saved
  // for another environment, or one the server no longer lists as active. A unit saved under
  // simulation, for example, leads here once the store is in production.
  auto* reg = makeButton(t(QStringLiteral("zatca_this_device_register"), {{QStringLiteral("c"), till->code}}), "outlined", Icon::Devices);
  reg->setObjectName(QStringLiteral("zatca_this_device_register"));
  const Till thisTill = *till;
  connect(reg, &QPushButton::clicked, this, [this, thisTill, environment] {
    whenChanged(showDeviceDialog(this, container_, tenantId_, branch_, thisTill, environment));
  });
  body->addWidget(reg, 0, Qt::AlignLeading);
}

// Waits for a dialog's answer and tells the page when it was true. The inner lambda captures
// nothing and takes the task and the pointer as parameters, because parameters live in the
// coroutine's frame while captures would vanish with the temporary lambda. Its own task is dropped
// on purpose: a QCoro task starts at once and runs on without an owner.
void BranchCard::whenChanged(QCoro::Task<bool> dialog) {
  QPointer<BranchCard> self(this);
  [](QCoro::Task<bool> d, QPointer<BranchCard> self) -> QCoro::Task<void> {
    const bool changed = co_await std::move(d);
    // The page may have replaced its cards while the dialog was open, so the pointer is tested
    // before any member is read.
    if (changed && self && self->onChanged_) self->onChanged_();
  }(std::move(dialog), self);
}

// ---- Documents ----------------------------------------------------------------------------------

DocsCard::DocsCard(const Json& documents, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("docsCard"));
  auto* card = new SectionCard(t(QStringLiteral("zatca_docs")));
  card->setIcon(Icon::Upload);
  QVBoxLayout* body = cardInside(this, card);
  // The rejected counter already includes failed documents, so the five tiles do not show failures
  // separately.
  const DocCounters c = docCounters(documents);
  const QColor good = toneInk(Tone::Good).color.color(), bad = toneInk(Tone::Bad).color.color(),
               warn = toneInk(Tone::Warning).color.color(), plain = QColor::fromRgba(ink::text);
  // Each key serves both as the tile's object name and as its text key. The alarming colours
  // appear from 1 upwards: overdue 0 is drawn in the plain ink, overdue 1 in the bad one. Pending
  // documents stay plain at any number.
  const struct {
    const char* key;
    long long n;
    QColor color;
  } tiles[] = {{"zd_reported", c.reported, good},
               {"zd_pending", c.pending, plain},
               {"zd_overdue", c.overdue, c.overdue >= 1 ? bad : plain},
               {"zd_warnings", c.warnings, c.warnings >= 1 ? warn : plain},
               {"zd_rejected", c.rejected, c.rejected >= 1 ? bad : plain}};
  auto* holder = new QWidget;
  auto* flow = new FlowLayout(holder, 10, 10);
  flow->setContentsMargins(0, 0, 0, 0);
  for (const auto& tile : tiles) {
    auto* w = new QWidget;
    w->setObjectName(QString::fromLatin1(tile.key));
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    auto* number = new QLabel(QString::number(tile.n));
    number->setObjectName(QStringLiteral("number"));
    number->setFont(textFont(22, 700));
    number->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(tile.color)));
    col->addWidget(number);
    col->addWidget(makeLabel(t(QString::fromLatin1(tile.key)), "secondary"));
    // Kept so that layoutTiles can change the widths later; Qt's parent ownership deletes the
    // tiles, not this vector.
    tiles_.push_back(w);
    flow->addWidget(w);
  }
  body->addWidget(holder);
  // A missing or unreadable time simply leaves the line out. The time is turned into local time
  // before it is shown.
  if (const auto oldest = timestamp(field::at(documents, "oldest_pending"))) {
    auto* line = makeLabel(t(QStringLiteral("zd_oldest"), {{QStringLiteral("d"), shownDateTime(oldest->toLocalTime())}}), "muted");
    line->setObjectName(QStringLiteral("zd_oldest"));
    body->addWidget(line);
  }
  if (c.overdue > 0) {
    Notice* help = Notice::warn(t(QStringLiteral("zd_overdue_help")));
    help->setObjectName(QStringLiteral("zd_overdue_help"));
    body->addWidget(help);
  }
  // Has to come after the loop, since it sets widths only on tiles already in the vector.
  layoutTiles();
}

// Tile widths are fixed, so the layout cannot adapt them by itself; they are worked out again at
// each resize of the card.
void DocsCard::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  layoutTiles();
}

// Measures the whole window, not the card. Until the card has a parent, window() is the card
// itself, so widths set in the constructor can be provisional and a later resize corrects them.
void DocsCard::layoutTiles() {
  // 150 wide; on a narrow screen two a row.
  const int screen = window() ? window()->width() : 1280;
  // At 640 and above a tile is 150 wide. At 390 it is (390 - 78) / 2 = 156, and at 260 the result
  // 91 is raised to the minimum of 100.
  const int width = screen >= 640 ? 150 : std::max(100, (screen - 78) / 2);
  for (QWidget* w : tiles_) w->setFixedWidth(width);
}

// ---- Problems -----------------------------------------------------------------------------------

ProblemsCard::ProblemsCard(const std::vector<Json>& problems, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("problemsCard"));
  const ToneInk bad = toneInk(Tone::Bad);
  auto* card = new SectionCard(t(QStringLiteral("zatca_problems")));
  card->setIcon(Icon::Error, bad.color, bad.background);
  QVBoxLayout* body = cardInside(this, card);
  for (const Json& p : problems) {
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("problem"));
    // The selector names the object because QLabel is itself a QFrame: a bare QFrame rule would
    // draw the border around each label inside the box as well.
    box->setStyleSheet(QStringLiteral("QFrame#problem { border: 1px solid %1; border-radius: 12px; }").arg(cssColor(QColor::fromRgba(ink::line))));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(12, 10, 12, 10);
    auto* head = new QHBoxLayout;
    // The number may arrive as text or as a JSON number. A number is dumped to its digits, while
    // text is taken directly, as dumping it would add quotation marks.
    const Json& no = field::at(p, "invoice_no");
    auto* number = makeLabel(no.is_string() ? qstr(no.get<std::string>()) : qstr(no.dump()), "title");
    // Two steps of direction: the number itself reads from left to right, and the line as a whole
    // follows the screen, so it stays on the proper side in Arabic.
    number->setText(screenLine(ltrRun(number->text())));
    head->addWidget(number);
    const QString status = textMember(p, "status").value_or(QString());
    // Anything other than rejected or failed is shown as a warning.
    head->addWidget(status == u"rejected" ? Pill::bad(t(QStringLiteral("zs_rejected")))
                    : status == u"failed" ? Pill::bad(t(QStringLiteral("zs_failed")))
                                          : Pill::warn(t(QStringLiteral("zs_warning"))));
    head->addStretch(1);
    col->addLayout(head);
    const QString messages = problemMessages(p);
    if (!messages.isEmpty()) {
      auto* text = makeLabel(messages, "caption");
      text->setObjectName(QStringLiteral("messages"));
      text->setWordWrap(true);
      // Fixes the messages to the left on an Arabic screen too. Qt mirrors AlignLeft in a
      // right-to-left widget, so the alignment alone would not be enough.
      text->setLayoutDirection(Qt::LeftToRight);
      text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      col->addWidget(text);
    }
    body->addWidget(box);
  }
}

// ---- Environment --------------------------------------------------------------------------------

EnvCard::EnvCard(reactive::Container& container, QString tenantId, std::optional<QString> environment,
                 std::function<void()> onChanged, QWidget* parent)
    : QWidget(parent), container_(container), tenantId_(std::move(tenantId)), onChanged_(std::move(onChanged)) {
  setObjectName(QStringLiteral("envCard"));
  // No environment is treated as "off". An unfamiliar value also gets the neutral "off" pill and,
  // through the check further down, the "off" help text, so no text key is built from an unknown
  // name.
  const QString env = environment.value_or(QStringLiteral("off"));
  auto* card = new SectionCard(t(QStringLiteral("zatca_env")));
  card->setIcon(Icon::Verified);
  Pill* pill = env == u"production"                    ? Pill::good(t(QStringLiteral("ze_production")), Icon::Check)
               : env == u"simulation" || env == u"sandbox" ? Pill::warn(t(QStringLiteral("ze_") + env), Icon::Info)
                                                       : new Pill(t(QStringLiteral("ze_off")), Tone::Neutral);
  pill->setObjectName(QStringLiteral("envPill"));
  card->setTrailing(pill);
  QVBoxLayout* body = cardInside(this, card);
  const QString known = env == u"production" || env == u"simulation" || env == u"sandbox" ? env : QStringLiteral("off");
  auto* help = makeLabel(t(QStringLiteral("ze_") + known + QStringLiteral("_help")), "secondary");
  help->setObjectName(QStringLiteral("envHelp"));
  help->setWordWrap(true);
  body->addWidget(help);
  // Only the two trial environments can be turned off from this card; in production the button is
  // not created.
  if (env == u"simulation" || env == u"sandbox") {
    auto* off = makeButton(t(QStringLiteral("zatca_turn_off")), "outlined", Icon::Close);
    off->setObjectName(QStringLiteral("zatca_turn_off"));
    connect(off, &QPushButton::clicked, this, [this] { turnOff(); });
    body->addWidget(off, 0, Qt::AlignLeading);
  }
}

// Asks for confirmation, sends the request, then reports the change. It is suspended twice, at the
// dialog and at the request, and the card may be deleted during either, so the pointer is checked
// after both.
QCoro::Task<void> EnvCard::turnOff() {
  QPointer<EnvCard> self(this);
  // The dialog's parent is the window, not the card, so a refresh that replaces the card does not
  // close the question. It deletes itself on closing, which is why nothing here frees it.
  auto* dialog = new QDialog(window());
  dialog->setObjectName(QStringLiteral("turnOffDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(t(QStringLiteral("zatca_turn_off")));
  auto* col = new QVBoxLayout(dialog);
  col->setContentsMargins(22, 20, 22, 18);
  col->addWidget(makeLabel(t(QStringLiteral("zatca_turn_off")), "titleLarge"));
  auto* question = makeLabel(t(QStringLiteral("zatca_turn_off_q")), "secondary");
  question->setWordWrap(true);
  question->setMaximumWidth(420);
  col->addWidget(question);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* cancel = makeButton(t(QStringLiteral("cancel")), "outlined");
  auto* yes = makeButton(t(QStringLiteral("zatca_turn_off")), "filled");
  yes->setObjectName(QStringLiteral("confirm"));
  row->addWidget(cancel);
  row->addWidget(yes);
  col->addLayout(row);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(yes, &QPushButton::clicked, dialog, &QDialog::accept);
  // open() returns at once, and the coroutine waits for the result without blocking the event
  // loop. The awaiter is made right after it, before control returns to the loop and the user can
  // answer.
  dialog->open();
  DialogFinished finished(dialog);
  const int result = co_await finished;
  // Checked before container_ and tenantId_ are touched. Closing or cancelling the dialog ends
  // here and sends nothing.
  if (!self || result != QDialog::Accepted) co_return;
  const ZatcaApi zatca(container_.read(apiProvider));
  // Copied so that the action carries its own tenant and API object and does not reach into the
  // card while the request runs.
  const QString tenant = tenantId_;
  // Named: GCC 12 destroys a temporary inside a co_await expression twice.
  std::function<QCoro::Task<void>()> action = [zatca, tenant]() -> QCoro::Task<void> { co_await zatca.zatcaTurnOff(tenant); };
  const bool ok = co_await runAction(this, action);
  if (ok && self && onChanged_) onChanged_();
}

}  // namespace dm
