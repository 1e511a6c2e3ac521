/*
 * Shows where the linking of the store's number stands and lets a permitted member start a link
 * session. Each status goes in through setStatus, which switches the notices, hands the status to
 * the QR square's present and then refills the texts. A click on the square's button runs link,
 * which asks the gateway and then invalidates the status provider, so the outcome comes back as a
 * new status and not as a return value. The widgets keep the last status because a language change
 * rebuilds their texts from it. The linked card is separate and shows only the connected number.
 */
#include "ui/whatsapp/link_panel.h"

#include "core/l10n.h"
#include "state/providers.h"
#include "ui/whatsapp/wa_parts.h"
#include "ui/whatsapp/wa_state.h"
#include "ui/widgets/area_colours.h"
#include "ui/widgets/common.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/qr_view.h"
#include "ui/widgets/snack.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>

namespace dm {

namespace r = reactive;

namespace {

constexpr int kSideBySideFrom = 760;

// Built without a parent: the layout it is added to gives it one, so each caller has to add it to
// a page.
QLabel* centred(const QString& text, const char* role) {
  auto* l = makeLabel(text, role);
  l->setAlignment(Qt::AlignCenter);
  l->setWordWrap(true);
  return l;
}

// Puts a stretch at index 0, so the first widget added afterwards sits at index 1, which the
// itemAt(1) calls below rely on. Call finish() once the page is filled; its second stretch centres
// the content vertically.
QWidget* page(QStackedLayout* stack) {
  auto* w = new QWidget;
  auto* column = new QVBoxLayout(w);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(10);
  column->addStretch(1);
  stack->addWidget(w);
  return w;
}

// The cast holds only for widgets made by page(), whose layout is a QVBoxLayout.
void finish(QWidget* w) { static_cast<QVBoxLayout*>(w->layout())->addStretch(1); }

// A step's number in a small green circle.
class StepNumber : public QWidget {
 public:
  explicit StepNumber(int n) : n_(n) { setFixedSize(24, 24); }

 protected:
  // The pen is off for the disc so that it gets no outline, then set to white because drawText
  // paints with the pen and not the brush.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(kWaGreen));
    p.drawEllipse(rect());
    p.setPen(Qt::white);
    p.setFont(textFont(12, 700));
    p.drawText(rect(), Qt::AlignCenter, QString::number(n_));
  }

 private:
  int n_;
};

}  // namespace

// ---- QrArea ---------------------------------------------------------------------------------

QrArea::QrArea(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("waQrArea"));
  setFixedSize(300, 300);
  // The selector names this one object. A bare QFrame rule would also reach the labels inside,
  // since QLabel is a QFrame, and give each of them the border.
  setStyleSheet(QStringLiteral("#waQrArea { background: white; border: 1px solid %1; border-radius: 16px; }")
                    .arg(cssColor(QColor::fromRgba(ink::line))));
  stack_ = new QStackedLayout(this);

  lockPage_ = page(stack_);
  lockPage_->layout()->addWidget(new IconBadge(Icon::Shield, Ink(ink::secondary), Ink(ink::neutralSoft), 56));
  // Index 0 is the stretch from page(), so index 1 is the badge just added. Another widget put in
  // before it would make this line align the wrong one.
  lockPage_->layout()->setAlignment(lockPage_->layout()->itemAt(1)->widget(), Qt::AlignHCenter);
  lockText_ = centred(QString(), "secondary");
  lockText_->setObjectName(QStringLiteral("waAskOwner"));
  lockPage_->layout()->addWidget(lockText_);
  finish(lockPage_);

  // Does not use page(): the code needs nearly the whole square, so there are no stretches and no
  // side margins. With 268 for the code and 6 above and below, at most 20 of the 300 pixels are
  // left for the hint.
  codePage_ = new QWidget;
  auto* codeColumn = new QVBoxLayout(codePage_);
  codeColumn->setContentsMargins(0, 6, 0, 6);
  codeColumn->setSpacing(0);
  code_ = new QrView(QString(), 268);
  code_->setObjectName(QStringLiteral("waQr"));
  codeColumn->addWidget(code_, 0, Qt::AlignHCenter);
  hint_ = centred(QString(), "muted");
  codeColumn->addWidget(hint_);
  stack_->addWidget(codePage_);

  waitPage_ = page(stack_);
  waitPage_->layout()->addWidget(new Spinner(36));
  waitPage_->layout()->setAlignment(waitPage_->layout()->itemAt(1)->widget(), Qt::AlignHCenter);
  wait_ = centred(QString(), "secondary");
  wait_->setObjectName(QStringLiteral("waWaiting"));
  waitPage_->layout()->addWidget(wait_);
  finish(waitPage_);

  buttonPage_ = page(stack_);
  buttonPage_->layout()->addWidget(new IconBadge(Icon::Qr, Ink(kWaGreen), Ink(0xFFE3F3E9u), 64));
  buttonPage_->layout()->setAlignment(buttonPage_->layout()->itemAt(1)->widget(), Qt::AlignHCenter);
  message_ = centred(QString(), nullptr);
  message_->setObjectName(QStringLiteral("waLinkMessage"));
  // The label has no role, so its colour is set here; the text shows only for the states that
  // retranslate() has a message for.
  message_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(toneInk(Tone::Warning).color.color())));
  buttonPage_->layout()->addWidget(message_);
  button_ = makeGreenButton(QString(), Icon::Qr);
  button_->setObjectName(QStringLiteral("waLinkButton"));
  button_->setMinimumSize(200, 46);
  buttonPage_->layout()->addWidget(button_);
  buttonPage_->layout()->setAlignment(button_, Qt::AlignHCenter);
  finish(buttonPage_);
  connect(&Language::instance(), &Language::changed, this, [this] { retranslate(); });
}

// Picks one face from the status, and the order of the tests matters. canLink comes first, so a
// member who may not link gets the lock even when the status carries a code. A "qr" status whose
// text has not come yet falls through to the spinner. What no branch names, such as "off" or
// "failed", ends at the button.
void QrArea::present(const WaStatus& status, bool busy) {
  status_ = status;
  const QString& s = status.status;
  if (!status.canLink) {
    face_ = Face::Lock;
    stack_->setCurrentWidget(lockPage_);
  } else if (s == u"qr" && status.qr) {
    face_ = Face::Code;
    // Drawn from the text exactly as the gateway gave it; a new code is drawn when it changes.
    if (code_->text() != *status.qr) code_->setText(*status.qr);
    stack_->setCurrentWidget(codePage_);
  } else if (s == u"starting" || s == u"qr" || s == u"reconnecting") {
    face_ = Face::Waiting;
    stack_->setCurrentWidget(waitPage_);
  } else {
    face_ = Face::Button;
    stack_->setCurrentWidget(buttonPage_);
    // The enabled state is set after setBusy so that the gateway and the reset have the last word
    // once no request is out. While busy, the button's state is left to setBusy.
    setBusy(button_, busy);
    if (!busy) button_->setEnabled(status.gatewayUp() && !status.resetting);
  }
  // Must follow the assignment of status_, because the texts are chosen from the stored status.
  retranslate();
}

// Runs after each present() and on a language change, and fills all four pages, so a hidden page
// already has the right texts when it comes up.
void QrArea::retranslate() {
  const QString& s = status_.status;
  lockText_->setText(t(QStringLiteral("wa_ask_owner")));
  hint_->setText(t(QStringLiteral("wa_qr_hint")));
  wait_->setText(t(s == u"reconnecting" ? QStringLiteral("wa_reconnecting") : QStringLiteral("wa_preparing")));
  // Stays empty for states without an explanation, and the label is then hidden so that it takes
  // no room above the button. For "qr_timeout" the message shows and the button offers to link
  // again; for "off" there is no message and the first-time text.
  QString message;
  if (s == u"qr_timeout") message = t(QStringLiteral("wa_qr_expired"));
  if (s == u"logged_out") message = t(QStringLiteral("wa_logged_out"));
  if (s == u"failed") message = t(QStringLiteral("wa_failed_state"));
  message_->setText(message);
  message_->setVisible(!message.isEmpty());
  button_->setText(t(s == u"off" ? QStringLiteral("wa_link_btn") : QStringLiteral("wa_link_again")));
}

// ---- LinkPanel ------------------------------------------------------------------------------

LinkPanel::LinkPanel(r::Container& container, StoreContext store, QWidget* parent)
    : QFrame(parent), container_(container), store_(std::move(store)) {
  setObjectName(QStringLiteral("waLinkPanel"));
  setRole(this, "card");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(22, 22, 22, 22);
  column->setSpacing(14);
  // The notices are built with empty texts: retranslate() fills them and setStatus() decides which
  // are visible.
  gatewayDown_ = Notice::warn(QString());
  gatewayDown_->setObjectName(QStringLiteral("waGatewayDown"));
  column->addWidget(gatewayDown_);
  resetting_ = new WaNotice(Icon::Hourglass, QString(), toneInk(Tone::Neutral));
  resetting_->setObjectName(QStringLiteral("waResettingNote"));
  column->addWidget(resetting_);
  saved_ = Notice::warn(QString());
  saved_->setObjectName(QStringLiteral("waSavedSession"));
  column->addWidget(saved_);

  steps_ = new QWidget;
  auto* steps = new QVBoxLayout(steps_);
  steps->setContentsMargins(0, 0, 0, 0);
  steps->setSpacing(10);
  title_ = makeLabel(QString(), "titleLarge");
  title_->setWordWrap(true);
  sub_ = makeLabel(QString(), "secondary");
  sub_->setWordWrap(true);
  steps->addWidget(title_);
  steps->addWidget(sub_);
  steps->addSpacing(4);
  // The layout owns the row and the panel the labels. stepTexts_ keeps them in step order so that
  // retranslate() can match them to their keys.
  for (int i = 1; i <= 4; ++i) {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(new StepNumber(i), 0, Qt::AlignTop);
    auto* text = new DirectedLabel;
    text->setWordWrap(true);
    row->addWidget(text, 1);
    stepTexts_.push_back(text);
    steps->addLayout(row);
  }
  steps->addSpacing(4);
  warning_ = new WaNotice(Icon::Shield, QString(), toneInk(Tone::Neutral));
  steps->addWidget(warning_);
  steps->addStretch(1);

  qr_ = new QrArea;
  main_ = new QBoxLayout(QBoxLayout::LeftToRight);
  main_->setSpacing(28);
  main_->addWidget(steps_, 1);
  main_->addWidget(qr_, 0, Qt::AlignTop | Qt::AlignHCenter);
  column->addLayout(main_);
  // link() is a coroutine and a click has nothing to await it with, so it is started and left to
  // finish by itself.
  connect(qr_->linkButton(), &QPushButton::clicked, this, [this] { fireAndForget(link()); });
  connect(&Language::instance(), &Language::changed, this, [this] { retranslate(); });
  retranslate();
}

// The notices are independent except that a reset hides the saved-session one: with resetting,
// hasSession and canLink all true, only the resetting note shows of these two. busy_ is passed on
// so that a status arriving during a request does not make the button clickable again.
void LinkPanel::setStatus(const WaStatus& status) {
  status_ = status;
  gatewayDown_->setVisible(!status.gatewayUp());
  resetting_->setVisible(status.resetting);
  saved_->setVisible(!status.resetting && status.hasSession && status.canLink);
  qr_->present(status, busy_);
  retranslate();
}

void LinkPanel::retranslate() {
  gatewayDown_->setText(t(QStringLiteral("wa_gateway_down")));
  resetting_->setText(t(QStringLiteral("wa_resetting_note")));
  // The number is optional, so a saved session without one gets its own sentence in place of a
  // gap.
  saved_->setText(status_.phone
                      ? t(QStringLiteral("wa_saved_session"), {{QStringLiteral("phone"), showPhone(status_.phone)}})
                      : t(QStringLiteral("wa_saved_session_nophone")));
  title_->setText(t(QStringLiteral("wa_link_title")));
  sub_->setText(t(QStringLiteral("wa_link_sub")));
  // Index 0 takes "wa_step1" and index 3 "wa_step4". The cast relies on the constructor putting
  // only DirectedLabel objects in the list.
  for (int i = 0; i < 4; ++i)
    static_cast<DirectedLabel*>(stepTexts_[std::size_t(i)])->setFullText(t(QStringLiteral("wa_step%1").arg(i + 1)));
  warning_->setText(t(QStringLiteral("wa_link_warning")));
}

// Returns at once while a request is out. busy_ is set before the first co_await, so a second
// click cannot start a second request.
QCoro::Task<void> LinkPanel::link() {
  if (busy_) co_return;
  // The panel can be destroyed while the request is out; this pointer then becomes null and tells
  // the rest of the coroutine to stop.
  QPointer<LinkPanel> self(this);
  busy_ = true;
  qr_->present(status_, true);
  const WaApi wa(container_.read(apiProvider));
  const QString tenant = store_.tenantId;
  r::Container* c = &container_;
  // Captures copies and the container's address, not the panel, so the action can finish after the
  // panel is gone. The container itself must outlive it. The invalidate comes after the await, so
  // the status is read again only once the gateway has answered; if waLink throws, it is skipped.
  std::function<QCoro::Task<void>()> action = [wa, tenant, c]() -> QCoro::Task<void> {
    co_await wa.waLink(tenant);
    c->invalidate(waStatusProvider(tenant));
  };
  const std::optional<QString> quiet;
  co_await runAction(this, std::move(action), quiet);
  // No member may be touched before this test.
  if (!self) co_return;
  busy_ = false;
  // Uses status_ as it is now, which may be newer than the one shown when the request began.
  qr_->present(status_, false);
}

// The width that counts is the window's, and the window is known for certain only once the panel
// is shown. If the panel has moved to another window since the last time, the filter moves with
// it; adapt() then runs even without a resize.
void LinkPanel::showEvent(QShowEvent* e) {
  QFrame::showEvent(e);
  if (watchedWindow_ != window()) {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = window();
    watchedWindow_->installEventFilter(this);
  }
  adapt();
}

bool LinkPanel::eventFilter(QObject* watched, QEvent* event) {
  // Only listens: the event still goes on to the base class, so the window handles its resize as
  // usual.
  if (watched == watchedWindow_ && event->type() == QEvent::Resize) adapt();
  return QFrame::eventFilter(watched, event);
}

void LinkPanel::adapt() {
  // Side by side in a window of 760 or more; below it the code stands under the steps.
  const bool wide = window()->width() >= kSideBySideFrom;
  main_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  // The alignment changes with the direction: in a row the square keeps to the top beside the
  // steps, in a column it is centred under them. A window 759 wide stacks them, one 760 wide does
  // not.
  main_->setAlignment(qr_, wide ? Qt::AlignTop : Qt::AlignHCenter);
}

// ---- LinkedCard -----------------------------------------------------------------------------

LinkedCard::LinkedCard(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("waLinkedCard"));
  setRole(this, "card");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(20, 18, 20, 18);
  row->setSpacing(14);
  row->addWidget(new IconBadge(Icon::Chat, Ink(kWaGreen), Ink(0xFFE3F3E9u), 44), 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  title_ = makeLabel(QString(), "title");
  sub_ = makeLabel(QString(), "secondary");
  sub_->setObjectName(QStringLiteral("waConnectedSub"));
  sub_->setWordWrap(true);
  texts->addWidget(title_);
  texts->addWidget(sub_);
  row->addLayout(texts, 1);
  connect(&Language::instance(), &Language::changed, this, [this] { retranslate(); });
}

// Keeps the status so that a later language change can rebuild the line with the same number.
void LinkedCard::setStatus(const WaStatus& status) {
  status_ = status;
  retranslate();
}

void LinkedCard::retranslate() {
  title_->setText(t(QStringLiteral("wa_connected_title")));
  sub_->setText(t(QStringLiteral("wa_connected_sub"), {{QStringLiteral("phone"), showPhone(status_.phone)}}));
}

}  // namespace dm
