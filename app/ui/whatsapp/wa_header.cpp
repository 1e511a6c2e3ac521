/*
 * Shows the page header and runs the unlink flow behind its red button. setStatus stores the
 * latest link state and derives from it what is visible, whether the button spins and, through
 * retranslate, the texts; a language change runs retranslate alone against the stored state. A
 * click starts unlink, which awaits the dialog of askUnlink, then calls the API and invalidates
 * the cached status, chats and messages. Both flows are coroutines that can outlast the widget
 * they began from, so they check a QPointer after the dialog closes.
 */
#include "ui/whatsapp/wa_header.h"

#include "core/l10n.h"
#include "state/providers.h"
#include "ui/whatsapp/wa_parts.h"
#include "ui/whatsapp/wa_state.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/snack.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace dm {

namespace r = reactive;

namespace {

void styleRedOutlined(QPushButton* b) {
  const QColor red = QColor::fromRgba(ink::error);
  // Placeholders are filled by number, so one red serves both text and border. The lighter %2 is
  // for the disabled button, which is also its look while a reset runs.
  b->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid %1; background: transparent; "
                                  "border-radius: 10px; padding: 7px 14px; }"
                                  "QPushButton:disabled { color: %2; border-color: %2; }")
                       .arg(cssColor(red), cssColor(red.lighter(150))));
}

}  // namespace

WaHeader::WaHeader(r::Container& container, StoreContext store, QWidget* parent)
    : QWidget(parent), container_(container), store_(std::move(store)) {
  setObjectName(QStringLiteral("waHeader"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  header_ = new PageHeader(QString());
  column->addWidget(header_);
  pill_ = new Pill(QString(), toneInk(Tone::Good).color, toneInk(Tone::Good).background, Icon::Check);
  pill_->setObjectName(QStringLiteral("waConnected"));
  header_->addAction(pill_);
  unlink_ = makeButton(QString(), "outlined", Icon::Delete);
  unlink_->setObjectName(QStringLiteral("waUnlink"));
  styleRedOutlined(unlink_);
  // The red icon must be in place before a busy state starts, because setBusy keeps whatever icon
  // it finds and puts that one back later.
  unlink_->setIcon(makeIcon(Icon::Delete, Ink(ink::error)));
  header_->addAction(unlink_);
  connect(unlink_, &QPushButton::clicked, this, [this] { fireAndForget(unlink()); });
  connect(&Language::instance(), &Language::changed, this, [this] { retranslate(); });
  // The title, pill and button were made with empty texts; this call with the default status fills
  // them and sets what is visible.
  setStatus(status_);
}

void WaHeader::setStatus(const WaStatus& status) {
  // Stored first, because retranslate takes the phone and the resetting flag from status_, not
  // from the argument.
  status_ = status;
  pill_->setVisible(status.isOpen());
  // Without canLink the button stays hidden. With it, a number that is not open still shows the
  // button if a session remains or a reset is running.
  unlink_->setVisible(status.canLink && (status.isOpen() || status.hasSession || status.resetting));
  setBusy(unlink_, status.resetting);
  retranslate();
}

void WaHeader::retranslate() {
  header_->setTitle(t(QStringLiteral("nav_whatsapp")));
  header_->setSubtitle(t(QStringLiteral("wa_page_sub")));
  pill_->setText(t(QStringLiteral("wa_connected")) + QStringLiteral(" · ") + showPhone(status_.phone));
  unlink_->setText(literalAmpersands(t(status_.resetting ? QStringLiteral("wa_resetting") : QStringLiteral("wa_unlink"))));
}

QCoro::Task<void> WaHeader::unlink() {
  QPointer<WaHeader> self(this);
  QCoro::Task<std::optional<bool>> asking = askUnlink(this);
  const std::optional<bool> wipe = co_await std::move(asking);
  // The page can replace this header when the link state changes while the question is open, so
  // members may be touched only after this check. A dismissed dialog gives no value, whereas a
  // confirmed false goes on and unlinks without wiping.
  if (!self || !wipe) co_return;
  const QString tenant = store_.tenantId;
  const WaApi wa(container_.read(apiProvider));
  r::Container* c = &container_;
  const bool wipeChats = *wipe;
  // The action holds copies and a container pointer instead of this, so its own steps do not need
  // the header; the container has to outlive it.
  std::function<QCoro::Task<void>()> action = [wa, tenant, wipeChats, c]() -> QCoro::Task<void> {
    co_await wa.waUnlink(tenant, wipeChats);
    // Reached only when waUnlink did not throw. The status is invalidated for this tenant alone,
    // the chats and messages as whole families, since their keys also hold a search text or a
    // phone that the header does not know.
    c->invalidate(waStatusProvider(tenant));
    c->invalidate(waChatsProvider);
    c->invalidate(waMessagesProvider);
  };
  const QString done = t(QStringLiteral("wa_unlinked"));
  co_await runAction(this, std::move(action), done);
}

QCoro::Task<std::optional<bool>> askUnlink(QWidget* context) {
  QPointer<QWidget> guard(context);
  auto* dialog = new QDialog(context ? context->window() : nullptr);
  dialog->setObjectName(QStringLiteral("waUnlinkDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(t(QStringLiteral("wa_unlink_title")));
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(24, 22, 24, 18);
  column->setSpacing(12);
  auto* title = makeLabel(t(QStringLiteral("wa_unlink_title")), "titleLarge");
  title->setWordWrap(true);
  column->addWidget(title);
  auto* body = new DirectedLabel(t(QStringLiteral("wa_unlink_body")));
  body->setWordWrap(true);
  column->addWidget(body);

  // The box stands at the leading side with the title as its text, so a tap on the title changes it too.
  auto* wipe = new QCheckBox(t(QStringLiteral("wa_wipe_chats")));
  wipe->setObjectName(QStringLiteral("waWipeChats"));
  wipe->setChecked(true);
  QFont bold = wipe->font();
  bold.setWeight(QFont::DemiBold);
  wipe->setFont(bold);
  column->addWidget(wipe);
  auto* wipeSub = makeLabel(t(QStringLiteral("wa_wipe_chats_sub")), "secondary");
  wipeSub->setWordWrap(true);
  wipeSub->setIndent(28);
  column->addWidget(wipeSub);
  // The answer lives outside the dialog, which deletes itself on close and takes the check box
  // with it. It starts as true to match setChecked above, since toggled reports only later
  // changes.
  auto wiped = std::make_shared<bool>(true);
  QObject::connect(wipe, &QCheckBox::toggled, dialog, [wiped](bool on) { *wiped = on; });
  column->addWidget(new WaNotice(Icon::Phone, t(QStringLiteral("wa_unlink_phone_note")), toneInk(Tone::Neutral)));

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = makeButton(t(QStringLiteral("cancel")), "text");
  cancel->setObjectName(QStringLiteral("cancel"));
  auto* confirm = makeButton(t(QStringLiteral("wa_unlink")), "danger");
  confirm->setObjectName(QStringLiteral("confirm"));
  buttons->addWidget(cancel);
  buttons->addWidget(confirm);
  column->addLayout(buttons);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
  // The side margins take 24 + 24 = 48, so the content is at most 460 wide.
  dialog->setMaximumWidth(460 + 48);
  dialog->setMinimumWidth(420);
  dialog->open();
  DialogFinished finished(dialog);
  const int result = co_await finished;
  // Accepting counts only while the context widget still exists; otherwise the answer is the same
  // as for a dismissed dialog.
  if (!guard || result != QDialog::Accepted) co_return std::nullopt;
  co_return std::optional<bool>(*wiped);
}

}  // namespace dm
