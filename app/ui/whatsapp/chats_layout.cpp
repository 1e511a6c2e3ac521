/*
 * Builds the chat screen and keeps its list, selection and open conversation in step. build()
 * watches the chats for the current tenant and search; an answer passes through body_ into
 * answer_, and showRows() turns it into model rows and hands the open conversation its chat.
 * select() swaps the conversation and then runs showRows() and adapt(), which both read selected_.
 * adapt() chooses one or two columns from the window's width, and so also runs when the screen is
 * shown or the window is resized.
 */
#include "ui/whatsapp/chats_layout.h"

#include "core/format.h"
#include "core/l10n.h"
#include "ui/whatsapp/chat_list_model.h"
#include "ui/whatsapp/conversation.h"
#include "ui/whatsapp/new_chat_dialog.h"
#include "ui/whatsapp/wa_header.h"
#include "ui/whatsapp/wa_parts.h"
#include "ui/whatsapp/wa_rules.h"
#include "ui/whatsapp/wa_state.h"
#include "ui/widgets/area_colours.h"
#include "ui/widgets/async_body.h"
#include "ui/widgets/common.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace dm {

namespace r = reactive;

namespace {
constexpr int kListWidth = 330;

// The frame has no parent yet; the layout it is added to gives it one.
QFrame* line(bool vertical) {
  auto* f = new QFrame;
  setRole(f, "divider");
  if (vertical)
    f->setFixedWidth(1);
  else
    f->setFixedHeight(1);
  return f;
}
}  // namespace

ChatsLayout::ChatsLayout(r::Container& container, StoreContext store, WaStatus status, std::optional<QString> phone,
                         QWidget* parent)
    : ConsumerWidget(container, parent), store_(std::move(store)), status_(std::move(status)) {
  setObjectName(QStringLiteral("waChats"));
  // The chat the page was opened for; a number that does not normalise opens nothing.
  selected_ = waPhone(phone.value_or(QString()));

  auto* column = new QVBoxLayout(this);
  column->setSpacing(14);
  header_ = new WaHeader(container, store_);
  header_->setStatus(status_);
  column->addWidget(header_);

  card_ = new QFrame;
  card_->setObjectName(QStringLiteral("waChatsCard"));
  setRole(card_, "card");
  auto* row = new QHBoxLayout(card_);
  row->setContentsMargins(1, 1, 1, 1);
  row->setSpacing(0);
  column->addWidget(card_, 1);

  // The list column.
  listColumn_ = new QWidget;
  listColumn_->setObjectName(QStringLiteral("waListColumn"));
  auto* list = new QVBoxLayout(listColumn_);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(0);
  auto* tools = new QHBoxLayout;
  tools->setContentsMargins(12, 10, 12, 10);
  tools->setSpacing(8);
  searchField_ = new QLineEdit;
  searchField_->setObjectName(QStringLiteral("waSearch"));
  searchField_->setClearButtonEnabled(true);
  searchField_->addAction(makeIcon(Icon::Search, Ink(ink::muted)), QLineEdit::LeadingPosition);
  newChat_ = makeGreenIconButton(Icon::NewChat, QString(), 36);
  newChat_->setObjectName(QStringLiteral("waNewChat"));
  tools->addWidget(searchField_, 1);
  tools->addWidget(newChat_);
  list->addLayout(tools);
  list->addWidget(line(false));
  rowsBox_ = new QWidget;
  rowsStack_ = new QStackedLayout(rowsBox_);
  empty_ = makeLabel(QString(), "muted");
  empty_->setObjectName(QStringLiteral("waNoChats"));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setWordWrap(true);
  empty_->setMargin(24);
  list_ = new QListView;
  list_->setObjectName(QStringLiteral("waChatList"));
  list_->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
  list_->setUniformItemSizes(true);
  // The view's own selection is off because the selected chat is tracked by phone in the model and
  // painted by the delegate.
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setMouseTracking(true);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Neither setModel() nor setItemDelegate() takes ownership, so the model and the delegate are
  // given parents here.
  model_ = new ChatListModel(this);
  list_->setModel(model_);
  list_->setItemDelegate(new ChatTileDelegate(list_));
  rowsStack_->addWidget(empty_);
  rowsStack_->addWidget(list_);
  // The answer is kept so that select() can work out the rows again without a request. The same
  // rowsBox_ is returned for each answer, so the list view and its scroll position carry over.
  body_ = new AsyncBody<std::vector<WaChat>>([this](const std::vector<WaChat>& chats) {
    answer_ = chats;
    showRows();
    return rowsBox_;
  });
  list->addWidget(body_, 1);
  row->addWidget(listColumn_);
  divider_ = line(true);
  row->addWidget(divider_);

  // The conversation area.
  conversationArea_ = new QWidget;
  conversationArea_->setObjectName(QStringLiteral("waConversationArea"));
  conversationStack_ = new QStackedLayout(conversationArea_);
  placeholder_ = new QWidget;
  auto* pick = new QVBoxLayout(placeholder_);
  pick->addStretch(1);
  pick->addWidget(new IconBadge(Icon::Chat, Ink(kWaGreen), Ink(0xFFE3F3E9u), 64), 0, Qt::AlignHCenter);
  pickLabel_ = makeLabel(QString(), "secondary");
  pickLabel_->setObjectName(QStringLiteral("waPickChat"));
  pickLabel_->setAlignment(Qt::AlignCenter);
  pick->addWidget(pickLabel_);
  pick->addStretch(1);
  conversationStack_->addWidget(placeholder_);
  row->addWidget(conversationArea_, 1);

  connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& text) {
    // Each distinct trimmed text is its own list, asked for at once.
    const QString trimmed = text.trimmed();
    // Going from "ali" to "ali " leaves the trimmed text as it was, and nothing is asked for.
    // Otherwise search_ has to be set before the rebuild, because build() takes its key from it.
    if (trimmed == search_) return;
    search_ = trimmed;
    rebuildNow();
  });
  connect(newChat_, &QPushButton::clicked, this, [this] { fireAndForget(newChat()); });
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
    if (index.isValid()) select(model_->at(index.row()).phone);
  });
  connect(&Language::instance(), &Language::changed, this, [this] { retranslate(); });

  // The key is put together at each tick, so the refresh follows the search text of that moment.
  timer_ = defaultClock().every(kWaChatsEvery, [this] {
    refreshUnlessLoading(this->container(), waChatsProvider(WaChatsKey{store_.tenantId, search_}));
  });
  retranslate();
  // select() returns at once when the phone equals selected_, so the opening phone is set aside
  // and the selection cleared before the call. Without a phone the call does nothing, and the
  // placeholder, the first widget in the stack, stays in front.
  const std::optional<QString> first = selected_;
  selected_.reset();
  select(first);
}

ChatsLayout::~ChatsLayout() = default;

// Defined here because the header only declares AsyncBody; turning the pointer into its base needs
// the full type.
AsyncBodyBase* ChatsLayout::chatsBody() const { return body_; }

void ChatsLayout::setStatus(const WaStatus& status) {
  status_ = status;
  header_->setStatus(status);
}

// Measures the whole window and not this widget: 899 is narrow, 900 is wide.
bool ChatsLayout::narrow() const { return window()->width() < kWideFrom; }

void ChatsLayout::build(r::WidgetRef& ref) {
  body_->setValue(ref.watch(waChatsProvider(WaChatsKey{store_.tenantId, search_})));
}

// Runs for a new answer and for a new selection, since the rows depend on both and on the current
// time. The rows are set first, so that setSelected() looks its phones up in the new ones.
void ChatsLayout::showRows() {
  std::vector<WaChat> rows = chatRows(answer_, selected_, defaultClock().now());
  model_->setRows(std::move(rows));
  model_->setSelected(selected_);
  // The cast gives both branches one type; QLabel and QListView pointers do not convert to each
  // other.
  rowsStack_->setCurrentWidget(model_->rowCount() == 0 ? static_cast<QWidget*>(empty_) : list_);
  if (conversation_) {
    // The conversation takes its chat from the answer and not from the rows shown. If the answer
    // lacks the phone, it gets none and falls back to the number as its title.
    const WaChat* chat = chatWithPhone(answer_, conversation_->phone());
    conversation_->setChat(chat ? std::optional<WaChat>(*chat) : std::nullopt);
  }
}

void ChatsLayout::select(const std::optional<QString>& phone) {
  // A click on the chat that is already open changes nothing, so its draft and scroll position are
  // kept.
  if (phone == selected_) return;
  selected_ = phone;
  // Another chat starts a fresh conversation: its own messages, its own read mark.
  if (conversation_) {
    // This can run from the conversation's own back button, whose click handler is still on the
    // stack, so the widget is hidden now and deleted later. The pointer is cleared at once to keep
    // showRows() and adapt() away from the old conversation.
    conversation_->hide();
    conversation_->deleteLater();
    conversation_ = nullptr;
  }
  if (phone) {
    // The callback behind the back button clears the selection, which brings back the placeholder,
    // or the list in one column.
    conversation_ = new Conversation(container(), store_.tenantId, *phone, [this] { select(std::nullopt); });
    conversationStack_->addWidget(conversation_);
    conversationStack_->setCurrentWidget(conversation_);
  } else {
    conversationStack_->setCurrentWidget(placeholder_);
  }
  // These come last because they act on the new conversation: showRows() gives it its chat, and
  // adapt() decides whether its back button shows.
  showRows();
  adapt();
}

QCoro::Task<void> ChatsLayout::newChat() {
  // The screen can be destroyed while the dialog is being awaited; the guard turns null then and
  // select() is not reached.
  QPointer<ChatsLayout> self(this);
  QCoro::Task<std::optional<QString>> picking = pickNewChat(this, container(), store_.tenantId);
  const std::optional<QString> phone = co_await std::move(picking);
  if (!self || !phone) co_return;
  select(phone);
}

// The constructor leaves these texts empty and calls this at its end, so they are set in one
// place.
void ChatsLayout::retranslate() {
  searchField_->setPlaceholderText(t(QStringLiteral("wa_search")));
  newChat_->setToolTip(t(QStringLiteral("wa_new_chat")));
  empty_->setText(t(QStringLiteral("wa_no_chats")));
  pickLabel_->setText(t(QStringLiteral("wa_pick_chat")));
}

void ChatsLayout::showEvent(QShowEvent* e) {
  ConsumerWidget::showEvent(e);
  // The top-level window is only settled once the widget is placed and shown, and it can differ at
  // a later showing. The filter then moves along, so that only the current window's resizes count.
  if (watchedWindow_ != window()) {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = window();
    watchedWindow_->installEventFilter(this);
  }
  adapt();
}

bool ChatsLayout::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watchedWindow_ && event->type() == QEvent::Resize) adapt();
  // The event is only observed; the base class decides whether it goes on to the window.
  return ConsumerWidget::eventFilter(watched, event);
}

// At a window width of 800 with a chat selected, the conversation stands alone, without header or
// list; with none selected, the header and the list show. At 1000 everything is visible and the
// selection makes no difference to the columns.
void ChatsLayout::adapt() {
  const bool isNarrow = narrow();
  const int margin = window()->width() < kNarrowWidth ? 12 : 24;
  layout()->setContentsMargins(margin, margin, margin, margin);
  header_->setVisible(!isNarrow || !selected_);
  if (isNarrow) {
    // setFixedWidth() in the other branch pins both the minimum and the maximum to 330. Both have
    // to be released, or the single column would stay that wide.
    listColumn_->setMinimumWidth(0);
    listColumn_->setMaximumWidth(QWIDGETSIZE_MAX);
    listColumn_->setVisible(!selected_);
    conversationArea_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    conversationArea_->setVisible(selected_.has_value());
    divider_->hide();
  } else {
    listColumn_->setFixedWidth(kListWidth);
    // The conversation's own minimum must not hold the window above the narrow width: a window
    // made narrower has to reach it to switch to one column.
    conversationArea_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    listColumn_->show();
    conversationArea_->show();
    divider_->show();
  }
  // Going back only means something where the list is hidden, so the button shows in one column
  // alone.
  if (conversation_ && conversation_->backButton()) conversation_->backButton()->setVisible(isNarrow);
}

}  // namespace dm
