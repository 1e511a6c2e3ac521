/*
 * Shows the messages of one phone with a composer below them. build() passes the watched messages
 * to the model, decides whether to follow the newest one, and picks the text, spinner or list to
 * show. attach() and send() are coroutines that work through pending_ and busy_, and
 * refreshComposer() redraws the composer from those two. Both can outlive the widget while they
 * wait, so they check a guarded pointer before touching it again. Mouse events on the list arrive
 * through eventFilter() and go to tapped().
 */
#include "ui/whatsapp/conversation.h"

#include "core/failure.h"
#include "core/l10n.h"
#include "state/providers.h"
#include "ui/whatsapp/message_model.h"
#include "ui/whatsapp/wa_parts.h"
#include "ui/whatsapp/wa_pictures.h"
#include "ui/whatsapp/wa_rules.h"
#include "ui/whatsapp/wa_state.h"
#include "ui/widgets/area_colours.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/common.h"
#include "ui/widgets/file_saving.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/snack.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

namespace dm {

namespace r = reactive;

// ---- ComposerField --------------------------------------------------------------------------

ComposerField::ComposerField(QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName(QStringLiteral("waMessageField"));
  // Tab moves the focus on and does not insert a tab character.
  setTabChangesFocus(true);
  setFont(textFont(14));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    // Typed or pasted, the text stops at 4,096 characters; nothing tells the count.
    const QString text = toPlainText();
    if (text.size() > kMaxChars) {
      // setPlainText() sends the cursor back to the start, so its position is saved and restored,
      // limited to the new end: with 4,100 characters and the cursor at 4,098 it lands at 4,096.
      // The call also emits textChanged again; that nested run finds the text within the limit and
      // only fits the height.
      QTextCursor cursor = textCursor();
      const int at = std::min(cursor.position(), kMaxChars);
      setPlainText(text.left(kMaxChars));
      cursor = textCursor();
      cursor.setPosition(at);
      setTextCursor(cursor);
    }
    fit();
  });
  fit();
}

void ComposerField::keyPressEvent(QKeyEvent* e) {
  // Return and the keypad's Enter both submit. With Shift held the key goes on to the base class,
  // which inserts a line break.
  const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
  if (enter && !(e->modifiers() & Qt::ShiftModifier)) {
    e->accept();
    if (onSubmit) onSubmit();
    return;
  }
  QPlainTextEdit::keyPressEvent(e);
}

void ComposerField::fit() {
  // One to five lines tall; beyond five it scrolls.
  int lines = 0;
  // A block is one paragraph, and its layout counts the wrapped lines. A block not laid out yet
  // reports 0 and counts as 1. Two paragraphs of one and three lines make 4; a total of 7 is cut
  // to 5.
  for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next())
    lines += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
  lines = std::clamp(lines, 1, 5);
  const int line = fontMetrics().lineSpacing();
  // The frame's width comes from the style sheet (border and padding): polish first, or the first
  // height leaves no room for the text.
  ensurePolished();
  // Three lines of 18 pixels, a document margin of 4 and a frame of 1 give 54 + 8 + 2 + 4 = 68.
  setFixedHeight(lines * line + int(document()->documentMargin() * 2) + frameWidth() * 2 + 4);
}

// ---- Conversation ---------------------------------------------------------------------------

Conversation::Conversation(r::Container& container, QString tenantId, QString phone, std::function<void()> back,
                           QWidget* parent)
    : ConsumerWidget(container, parent), tenant_(std::move(tenantId)), phone_(std::move(phone)) {
  setObjectName(QStringLiteral("waConversation"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // The head bar.
  auto* head = new QWidget;
  head->setObjectName(QStringLiteral("waHead"));
  head->setStyleSheet(
      QStringLiteral("#waHead { border-bottom: 1px solid %1; }").arg(cssColor(QColor::fromRgba(ink::line))));
  auto* headRow = new QHBoxLayout(head);
  headRow->setContentsMargins(12, 10, 14, 10);
  headRow->setSpacing(10);
  // Without a callback no back button is built, so callers check backButton() before using it.
  if (back) {
    back_ = makeButton(QString(), "text", Icon::ArrowBack);
    back_->setObjectName(QStringLiteral("waBack"));
    back_->setFixedSize(36, 36);
    connect(back_, &QPushButton::clicked, this, [back] { back(); });
    headRow->addWidget(back_);
  }
  badge_ = new Initials(QString(), Ink(kWaGreen), Ink(0xFFE3F3E9u), 38);
  headRow->addWidget(badge_);
  auto* names = new QVBoxLayout;
  names->setSpacing(0);
  title_ = new ElidedLabel(QString(), QColor::fromRgba(ink::text), textFont(15, 700));
  title_->setObjectName(QStringLiteral("waChatTitle"));
  // Names are shown literally, even when they contain something that looks like markup.
  title_->setTextFormat(Qt::PlainText);
  // The phone is stored without its plus sign. The whole number is kept as one left-to-right run,
  // so the plus stays in front in a right-to-left layout.
  number_ = makeLabel(ltrRun(QStringLiteral("+") + phone_), "muted");
  number_->setObjectName(QStringLiteral("waChatNumber"));
  names->addWidget(title_);
  names->addWidget(number_);
  headRow->addLayout(names, 1);
  customer_ = Pill::brand(QString(), Icon::Person);
  customer_->setObjectName(QStringLiteral("waCustomerPill"));
  headRow->addWidget(customer_);
  column->addWidget(head);

  // The messages on sand.
  auto* areaBox = new QWidget;
  areaBox->setObjectName(QStringLiteral("waMessageArea"));
  // A plain widget paints its palette colour only with this on; it is the background behind the
  // text and the spinner.
  areaBox->setAutoFillBackground(true);
  QPalette sand = areaBox->palette();
  sand.setColor(QPalette::Window, QColor::fromRgba(kWaSand));
  areaBox->setPalette(sand);
  area_ = new QStackedLayout(areaBox);
  state_ = makeLabel(QString(), "secondary");
  state_->setObjectName(QStringLiteral("waAreaText"));
  state_->setAlignment(Qt::AlignCenter);
  state_->setWordWrap(true);
  state_->setMargin(24);
  spinner_ = new QWidget;
  auto* spin = new QVBoxLayout(spinner_);
  spin->addWidget(new Spinner(32), 0, Qt::AlignCenter);
  view_ = new QListView;
  view_->setObjectName(QStringLiteral("waMessages"));
  view_->setStyleSheet(
      QStringLiteral("QListView { background: %1; border: none; }").arg(cssColor(QColor::fromRgba(kWaSand))));
  view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The rows are laid out again when the view is resized, so the bubbles can follow the new width.
  view_->setResizeMode(QListView::Adjust);
  view_->setSelectionMode(QAbstractItemView::NoSelection);
  // No click or key starts an editor by itself; tapped() opens one explicitly where the text was
  // pressed.
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The list takes no focus, so a click on a message leaves it in the composer.
  view_->setFocusPolicy(Qt::NoFocus);
  view_->setMouseTracking(true);
  model_ = new MessageModel(this);
  pictures_ = new WaPictures(container, this);
  model_->setPictures(pictures_);
  // One picture can appear in several messages, so each row with that path is told that its size
  // may have changed. Without this the list would keep the old row heights. The callback uses
  // delegate_, which must be set before the first change arrives.
  pictures_->setOnChanged([this](const QString& path) {
    model_->pictureChanged(path);
    for (int row = 0; row < model_->rowCount(); ++row)
      if (model_->at(row).message.mediaPath == path) emit delegate_->sizeHintChanged(model_->index(row));
  });
  delegate_ = new BubbleDelegate(view_);
  view_->setItemDelegate(delegate_);
  view_->setModel(model_);
  // Item views receive their mouse events on the viewport, so the filter goes there and not on the
  // view.
  view_->viewport()->installEventFilter(this);
  // A reader at the newest message stays there when the view shrinks or grows (the file strip
  // appears, the window is resized); one who scrolled up keeps their place.
  QScrollBar* bar = view_->verticalScrollBar();
  // Within 4 pixels of the end counts as the bottom: with a maximum of 1000, a value of 996 is
  // pinned and 995 is not. When the range changes, a pinned view jumps to the new maximum.
  connect(bar, &QScrollBar::valueChanged, this, [this, bar](int v) { pinned_ = v >= bar->maximum() - 4; });
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
    if (pinned_) bar->setValue(max);
  });
  area_->addWidget(state_);
  area_->addWidget(spinner_);
  area_->addWidget(view_);
  column->addWidget(areaBox, 1);

  // The file waiting to go with the next send.
  strip_ = new QWidget;
  strip_->setObjectName(QStringLiteral("waPendingFile"));
  auto* stripRow = new QHBoxLayout(strip_);
  stripRow->setContentsMargins(14, 8, 10, 4);
  stripRow->setSpacing(8);
  stripIcon_ = new IconBadge(Icon::File, Ink(kWaGreen), Ink(Qt::transparent), 20);
  stripRow->addWidget(stripIcon_);
  stripText_ = new ElidedLabel(QString(), QColor::fromRgba(ink::secondary), textFont(13, 500));
  stripText_->setObjectName(QStringLiteral("waPendingText"));
  stripRow->addWidget(stripText_, 1);
  auto* drop = makeButton(QString(), "text", Icon::Close);
  drop->setObjectName(QStringLiteral("waDropFile"));
  drop->setFixedSize(30, 30);
  connect(drop, &QPushButton::clicked, this, [this] { setPendingFile(std::nullopt); });
  stripRow->addWidget(drop);
  strip_->hide();
  column->addWidget(strip_);

  // The composer.
  auto* composer = new QHBoxLayout;
  composer->setContentsMargins(10, 8, 10, 10);
  composer->setSpacing(8);
  attach_ = makeButton(QString(), "text");
  attach_->setObjectName(QStringLiteral("waAttach"));
  attach_->setIcon(makeIcon(Icon::Attach, Ink(ink::secondary)));
  attach_->setIconSize(QSize(22, 22));
  attach_->setFixedSize(40, 40);
  field_ = new ComposerField;
  field_->onSubmit = [this] { fireAndForget(send()); };
  send_ = makeGreenIconButton(Icon::Send, QString(), 40);
  send_->setObjectName(QStringLiteral("waSend"));
  // Bottom alignment keeps the buttons beside the last line as the field grows.
  composer->addWidget(attach_, 0, Qt::AlignBottom);
  composer->addWidget(field_, 1);
  composer->addWidget(send_, 0, Qt::AlignBottom);
  column->addLayout(composer);
  connect(attach_, &QPushButton::clicked, this, [this] { fireAndForget(attach()); });
  connect(send_, &QPushButton::clicked, this, [this] { fireAndForget(send()); });
  connect(&Language::instance(), &Language::changed, this, [this] { retranslate(); });

  // The key can be fixed here because tenant and phone stay the same for the life of the
  // conversation.
  const WaMessagesKey key{tenant_, phone_};
  timer_ = defaultClock().every(kWaMessagesEvery,
                                [this, key] { refreshUnlessLoading(this->container(), waMessagesProvider(key)); });
  // Has to follow the creation of all widgets, since it refreshes the composer and rebuilds the
  // message area.
  retranslate();
  refreshHead();
  // Opening the chat marks it read without waiting for the messages to load.
  markRead();
}

Conversation::~Conversation() = default;

void Conversation::setChat(const std::optional<WaChat>& chat) {
  // The chat list hands over a chat after each of its answers; an equal one leaves the head alone.
  if (chat == chat_) return;
  chat_ = chat;
  refreshHead();
}

void Conversation::refreshHead() {
  // A number without a known chat is its own title until setChat() brings one.
  const QString title = chat_ ? chat_->title() : showPhone(phone_);
  badge_->setName(title);
  // The constructor creates title_ as an ElidedLabel, which is what makes the cast valid.
  static_cast<ElidedLabel*>(title_)->setFullText(title);
  customer_->setVisible(chat_ && chat_->customerName.has_value());
}

void Conversation::retranslate() {
  customer_->setText(t(QStringLiteral("wa_customer")));
  attach_->setToolTip(t(QStringLiteral("wa_attach")));
  send_->setToolTip(t(QStringLiteral("wa_send")));
  refreshComposer();
  // The text shown for an empty chat or an error is set in build(), so it takes a rebuild to
  // translate it.
  rebuildNow();
}

// Derives the whole composer from pending_ and busy_, and so has to be called after either of them
// changes.
void Conversation::refreshComposer() {
  field_->setHint(t(pending_ ? QStringLiteral("wa_caption") : QStringLiteral("wa_type")));
  attach_->setEnabled(!busy_);
  // The text on its way stays as it is: a successful send clears the field.
  field_->setReadOnly(busy_);
  setBusy(send_, busy_);
  strip_->setVisible(pending_.has_value());
  if (pending_) {
    stripIcon_->setIcon(pending_->kind() == u"image" ? Icon::Picture : Icon::File);
    // Name and size are isolated separately, so a right-to-left file name cannot pull the size out
    // of place.
    static_cast<ElidedLabel*>(stripText_)
        ->setFullText(isolated(pending_->name) + QStringLiteral(" · ") + isolated(fileSize(pending_->bytes.size())));
  }
}

void Conversation::build(r::WidgetRef& ref) {
  const auto messages = ref.watch(waMessagesProvider(WaMessagesKey{tenant_, phone_}));
  const std::vector<WaMessage>* list = messages.valueOrNull();
  // Without a value the model is left untouched, and messages already shown stay on screen.
  if (list) {
    QScrollBar* bar = view_->verticalScrollBar();
    // Measured before the model changes, because new rows move the maximum. An empty model counts
    // as being at the bottom, so the first load opens at the newest message.
    const bool atBottom = model_->rowCount() == 0 || bar->value() >= bar->maximum() - 4;
    const MessageModel::Change change = model_->setMessages(*list);
    if (atBottom && (change == MessageModel::Change::Reset || change == MessageModel::Change::Appended)) {
      // Newest at the bottom, where the view starts and stays while the reader is there.
      view_->doItemsLayout();
      view_->scrollToBottom();
      // The list may become the visible page only at the end of build(), and its size can still
      // change after that. A second scroll on the next turn of the event loop catches this.
      QTimer::singleShot(0, view_, [v = QPointer<QListView>(view_)] {
        if (v) v->scrollToBottom();
      });
    }
    // With seen_ at 40 and a highest value of 42, seen_ becomes 42 and one call is queued; the
    // next refresh with 42 queues none. seen_ is raised before the call runs, so another build in
    // between does not queue it twice. The call itself waits until build() has returned.
    const long long highest = highestIncoming(*list);
    if (highest > seen_) {
      seen_ = highest;
      QTimer::singleShot(0, this, [this] { markRead(); });
    }
  }
  // The emptiness of the model decides first, so an error during a refresh does not replace
  // messages on display. The error is tested before the spinner because a failed first load has no
  // list either.
  const bool empty = model_->rowCount() == 0;
  if (empty && messages.hasError()) {
    state_->setText(friendlyError(l10n(), messages.error()));
    area_->setCurrentWidget(state_);
  } else if (empty && !list) {
    area_->setCurrentWidget(spinner_);
  } else if (empty) {
    state_->setText(t(QStringLiteral("wa_empty_chat")));
    area_->setCurrentWidget(state_);
  } else {
    area_->setCurrentWidget(view_);
  }
}

void Conversation::markRead() {
  // Not awaited: whether it worked or not changes nothing here.
  const WaApi wa(container().read(apiProvider));
  fireAndForget(wa.waMarkRead(tenant_, phone_));
}

QCoro::Task<void> Conversation::send() {
  const QString text = field_->toPlainText().trimmed();
  if (!canSend(text, pending_.has_value(), busy_)) co_return;
  // Selecting another chat deletes this widget, which can happen while the message is on its way.
  QPointer<Conversation> self(this);
  // Set before the first wait, so a second Enter or click reaches canSend() with busy_ already
  // true.
  busy_ = true;
  refreshComposer();
  const WaApi wa(container().read(apiProvider));
  // The action works on copies of the tenant, phone, file and caption, so it needs nothing from
  // the widget while it runs.
  const QString tenant = tenant_, phone = phone_;
  const std::optional<WaFile> file = pending_;
  // A file sent without text has no caption at all, which is different from an empty one.
  const std::optional<QString> caption = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
  std::function<QCoro::Task<void>()> action = [wa, tenant, phone, file, caption]() -> QCoro::Task<void> {
    const std::optional<QString> noInvoice;
    co_await wa.waSend(tenant, phone, file, caption, noInvoice);
  };
  const std::optional<QString> quiet;
  const bool sent = co_await runAction(this, std::move(action), quiet);
  if (!self) co_return;
  busy_ = false;
  // After a failure the text and the file stay in place for another try.
  if (sent) {
    field_->clear();
    pending_.reset();
  }
  refreshComposer();
  // Whatever the outcome, the list shows what the backend now holds.
  container().invalidate(waMessagesProvider(WaMessagesKey{tenant_, phone_}));
  field_->setFocus();
}

QCoro::Task<void> Conversation::attach() {
  QPointer<Conversation> self(this);
  const QStringList anyType;
  QCoro::Task<std::optional<QString>> picking = fileSelector().openFileName(anyType);
  const std::optional<QString> path = co_await std::move(picking);
  if (!self || !path) co_return;
  const QFileInfo info(*path);
  // The reported size is checked first, so a file that is clearly too large is turned away before
  // it is opened.
  if (info.size() > kWaMaxFileBytes) {
    showSnack(this, t(QStringLiteral("wa_file_too_big")), true);
    co_return;
  }
  QFile f(*path);
  if (!f.open(QIODevice::ReadOnly)) {
    showSnack(this, t(QStringLiteral("err_generic")), true);
    co_return;
  }
  // Reading one byte past the limit is enough to tell a file of exactly the limit, which passes,
  // from a larger one. It also catches a file that grew after its size was reported, without
  // loading all of it.
  const QByteArray bytes = f.read(kWaMaxFileBytes + 1);
  if (bytes.size() > kWaMaxFileBytes) {
    showSnack(this, t(QStringLiteral("wa_file_too_big")), true);
    co_return;
  }
  // The file dialog tells no type: the name's extension decides.
  setPendingFile(WaFile{bytes, info.fileName(), mimeForName(info.fileName())});
}

// A new file replaces the one waiting; nullopt drops it and hides the strip.
void Conversation::setPendingFile(std::optional<WaFile> file) {
  pending_ = std::move(file);
  refreshComposer();
}

bool Conversation::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_->viewport() &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton)
      tapped(mouse->position().toPoint(), event->type() == QEvent::MouseButtonPress);
  }
  // Clicks are only observed here; the base class result decides whether the viewport gets them
  // too.
  return ConsumerWidget::eventFilter(watched, event);
}

void Conversation::tapped(const QPoint& pos, bool press) {
  const QModelIndex index = view_->indexAt(pos);
  if (!index.isValid()) return;
  // The option is rebuilt from the view and the row's rectangle, so that the geometry comes out in
  // the same viewport coordinates as pos.
  QStyleOptionViewItem option;
  option.initFrom(view_);
  option.widget = view_;
  option.rect = view_->visualRect(index);
  option.direction = view_->layoutDirection();
  const MessageRow& row = model_->at(index.row());
  // Text reacts to the press and an attachment to the release, so one click never does the same
  // thing twice. A part the message does not have is a null rectangle and is passed over.
  const BubbleGeometry g = BubbleDelegate::geometry(option, row, pictures_);
  if (press && !g.body.isNull() && g.body.contains(pos)) {
    // The text becomes selectable where it stands.
    view_->edit(index);
    return;
  }
  if (!press && !g.attachment.isNull() && g.attachment.contains(pos) && row.message.mediaPath) {
    // A picture that failed to load is not opened. The load state is asked for pictures only;
    // other files are opened whatever pictures_ holds.
    const bool broken =
        row.message.isPicture() && pictures_->state(*row.message.mediaPath) == WaPictures::State::Failed;
    if (!broken) fireAndForget(openWaFile(container(), *row.message.mediaPath));
  }
}

}  // namespace dm
