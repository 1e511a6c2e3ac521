/*
 * Lets the user pick a phone number by typing it or clicking a customer, and hands it back to a
 * coroutine. Each edit of the field stores the text as a filter, enables the start button when
 * `waPhone()` accepts it, and rebuilds the list. The list is also rebuilt when the watched
 * customers change. The button, Return, a clicked row and cancel all end in `finishWith()`, which
 * records the answer before closing, because `pickNewChat()` copies it while the dialog's
 * `finished` signal is being delivered.
 */
#include "ui/whatsapp/new_chat_dialog.h"

#include "core/format.h"
#include "core/l10n.h"
#include "data/sales_api.h"
#include "dm/reactive/consumer.h"
#include "ui/widgets/area_colours.h"
#include "ui/widgets/icons.h"
#include "ui/whatsapp/wa_parts.h"
#include "ui/whatsapp/wa_rules.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace dm {

namespace r = reactive;

namespace {

// Only digits (Latin and Arabic-Indic), "+" and spaces can be typed.
QValidator* phoneValidator(QObject* parent) {
  // The validator matches the whole text, and `*` lets the field be empty again. It limits
  // characters only: "+ +" can be typed, and `waPhone()` decides whether the text is a number.
  return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9\u0660-\u0669+ ]*")), parent);
}

QWidget* customerRow(const Customer& c) {
  auto* row = new QWidget;
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(10, 6, 10, 6);
  h->setSpacing(10);
  h->addWidget(new Initials(c.name, Ink(kWaGreen), Ink(0xFFE3F3E9u), 32));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  auto* name = makeLabel(c.name, "title");
  // `ltrRun()` keeps the digits in order inside right-to-left text; a customer without a phone
  // gets an empty second line.
  auto* phone = makeLabel(ltrRun(c.phone.value_or(QString())), "secondary");
  texts->addWidget(name);
  texts->addWidget(phone);
  h->addLayout(texts, 1);
  return row;
}

}  // namespace

// `container` is kept by reference and read on every refill, so it must outlive the dialog. A null
// `context` gives a dialog without a parent.
NewChatDialog::NewChatDialog(QWidget* context, r::Container& container, QString tenantId)
    : QDialog(context ? context->window() : nullptr), tenant_(std::move(tenantId)), container_(container) {
  setObjectName(QStringLiteral("waNewChatDialog"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(t(QStringLiteral("wa_new_chat")));
  setFixedWidth(420);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(22, 20, 22, 16);
  column->setSpacing(10);
  column->addWidget(makeLabel(t(QStringLiteral("wa_new_chat")), "titleLarge"));
  column->addWidget(makeLabel(t(QStringLiteral("wa_phone")), "secondary"));
  phone_ = new QLineEdit;
  phone_->setObjectName(QStringLiteral("waNewChatPhone"));
  phone_->setPlaceholderText(QStringLiteral("05xxxxxxxx"));
  phone_->setLayoutDirection(Qt::LeftToRight);
  phone_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  phone_->setValidator(phoneValidator(phone_));
  phone_->addAction(makeIcon(Icon::Phone, Ink(ink::muted)), QLineEdit::LeadingPosition);
  column->addWidget(phone_);
  column->addWidget(makeLabel(t(QStringLiteral("wa_or_customer")), "muted"));
  list_ = new QListWidget;
  list_->setObjectName(QStringLiteral("waCustomers"));
  list_->setMaximumHeight(260);
  list_->setStyleSheet(QStringLiteral("QListWidget { background: transparent; border: none; }"));
  column->addWidget(list_);
  empty_ = makeLabel(t(QStringLiteral("wa_no_customers")), "muted");
  empty_->setObjectName(QStringLiteral("waNoCustomers"));
  empty_->setAlignment(Qt::AlignCenter);
  column->addWidget(empty_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = makeButton(t(QStringLiteral("cancel")), "text");
  cancel->setObjectName(QStringLiteral("cancel"));
  start_ = makeGreenButton(t(QStringLiteral("wa_start_chat")));
  start_->setObjectName(QStringLiteral("waStartChat"));
  start_->setEnabled(false);
  buttons->addWidget(cancel);
  buttons->addWidget(start_);
  column->addLayout(buttons);

  connect(cancel, &QPushButton::clicked, this, [this] { finishWith(std::nullopt); });
  connect(start_, &QPushButton::clicked, this, [this] {
    if (const auto p = waPhone(phone_->text())) finishWith(p);
  });
  connect(phone_, &QLineEdit::textChanged, this, [this](const QString& text) {
    // The same text serves as number and as filter, so a partly typed number already narrows the
    // customers while the start button is still disabled. `filter_` must be set before `refill()`,
    // which reads it.
    filter_ = text.trimmed();
    start_->setEnabled(waPhone(text).has_value());
    refill();
  });
  connect(phone_, &QLineEdit::returnPressed, this, [this] {
    if (const auto p = waPhone(phone_->text())) finishWith(p);
  });
  connect(list_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { finishWith(waPhone(item->data(Qt::UserRole).toString())); });
  // The customers as the till knows them; while they load (or when they cannot) there are none.
  auto* consumer = new r::Consumer(container_, this, [this](r::WidgetRef& ref) {
    // The watch is what makes this callback run again when the customers change. Its value is
    // dropped because `refill()` also runs on typing, outside any callback, and so reads the
    // provider itself.
    const auto customers = ref.watch(customersProvider(tenant_));
    (void)customers;
    refill();
  });
  // The first run starts the watch and fills the list before the dialog is shown.
  consumer->rebuild();
  phone_->setFocus();
}

void NewChatDialog::refill() {
  // An error counts as no customers. Both the value and the rows it points to can be null, hence
  // the double test before `**all`; either way `shown` is empty.
  const auto value = container_.read(customersProvider(tenant_));
  const CustomerRows* all = value.hasError() ? nullptr : value.valueOrNull();
  const std::vector<Customer> shown = all && *all ? newChatCustomers(**all, filter_) : std::vector<Customer>();
  list_->clear();
  for (const Customer& c : shown) {
    // Passing `list_` to the constructor already appends the item. It carries no text of its own,
    // so the accessible name is set here and the height must come from the row widget's size hint.
    auto* item = new QListWidgetItem(list_);
    item->setData(Qt::UserRole, c.phone.value_or(QString()));
    item->setData(Qt::AccessibleTextRole, c.name);
    QWidget* row = customerRow(c);
    item->setSizeHint(row->sizeHint());
    list_->setItemWidget(item, row);
  }
  // Exactly one of the list and the "no customers" label is visible after each refill.
  list_->setVisible(!shown.empty());
  empty_->setVisible(shown.empty());
}

void NewChatDialog::finishWith(const std::optional<QString>& phone) {
  // Must come before `accept()` or `reject()`, which emit `finished` at once. Closing with Escape
  // bypasses this method and leaves `chosen_` empty, which reads as cancelled.
  chosen_ = phone;
  if (phone)
    accept();
  else
    reject();
}

QCoro::Task<std::optional<QString>> pickNewChat(QWidget* context, r::Container& container, QString tenantId) {
  QPointer<QWidget> guard(context);
  auto* dialog = new NewChatDialog(context, container, tenantId);
  auto chosen = std::make_shared<std::optional<QString>>();
  // The answer is copied out because the dialog deletes itself on close and must not be touched
  // after the wait. The shared pointer keeps the copy alive for both the slot and the coroutine.
  // Connecting before `DialogFinished` is built puts this slot ahead of later ones, as Qt calls
  // slots in connection order.
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, chosen] { *chosen = dialog->chosen(); });
  dialog->open();
  DialogFinished finished(dialog);
  co_await finished;
  // If `context` was destroyed during the wait, the choice is dropped, so the caller sees a
  // cancel. A null `context` ends here too.
  if (!guard) co_return std::nullopt;
  co_return std::optional<QString>(*chosen);
}

}  // namespace dm
