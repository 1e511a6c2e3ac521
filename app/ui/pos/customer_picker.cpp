/*
 * Lets the cashier choose the customer of a sale in a dialog and gives the choice back through a
 * coroutine. The list page watches the store's customers, keeps the full list and shows the rows
 * that match the typed text; the second page is a form that records a new customer. Pressing a
 * row, choosing the walk-in or saving the form writes the shared result and then accepts the
 * dialog, in that order, which wakes the waiting coroutine. Closing it otherwise gives no choice.
 */
#include "ui/pos/customer_picker.h"

#include "core/format.h"
#include "core/l10n.h"
#include "data/sales_api.h"
#include "state/providers.h"
#include "ui/pos/pos_dialog.h"
#include "ui/widgets/async_body.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/snack.h"

#include "dm/reactive/consumer.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <memory>

namespace dm {

// Keeps the given order. The match is case-sensitive and may sit anywhere in the name or the
// stored phone, so 055 finds 0550000000. A blank filter gives the whole list, and a customer
// without a phone can match by name only.
std::vector<Customer> matchCustomers(const std::vector<Customer>& customers, const QString& filter) {
  const QString f = filter.trimmed();
  std::vector<Customer> out;
  for (const Customer& c : customers)
    if (f.isEmpty() || c.name.contains(f) || c.phone.value_or(QString()).contains(f)) out.push_back(c);
  return out;
}

namespace {

class CustomerModel : public QAbstractListModel {
public:
  void setRows(std::vector<Customer> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
  }
  // Does no range check; the row must come from this model's current rows.
  const Customer& at(int row) const { return rows_[size_t(row)]; }
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
  QVariant data(const QModelIndex& i, int role) const override {
    if (!i.isValid() || role != Qt::DisplayRole) return {};
    return at(i.row()).name;
  }

private:
  std::vector<Customer> rows_;
};

// Initials, name, mobile under it (left to right) and the balance owed as a pill.
class CustomerDelegate : public QStyledItemDelegate {
public:
  explicit CustomerDelegate(const CustomerModel* model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}
  // The height must be the same for each row, because the view is told that item sizes are uniform
  // and measures just one.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {200, 58}; }
  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
    const Customer& c = model_->at(i.row());
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (o.state & QStyle::State_MouseOver) p->fillRect(o.rect, QColor::fromRgba(ink::neutralSoft));
    const Qt::LayoutDirection dir = o.direction;
    const QRect r = o.rect.adjusted(10, 8, -10, -8);
    // Places are worked out left to right and then mirrored inside the row. In a row 300 wide the
    // badge starts at 10, or at 252 when the layout runs right to left.
    const QRect badge = QStyle::visualRect(dir, o.rect, QRect(r.left(), r.top() + 2, 38, 38));
    p->setPen(Qt::NoPen);
    p->setBrush(shadeColor(Shade::BrandSoft));
    p->drawRoundedRect(badge, 12, 12);
    p->setPen(shadeColor(Shade::Brand));
    p->setFont(textFont(14, 700));
    p->drawText(badge, Qt::AlignCenter, Initials::initialsOf(c.name));
    int pillWidth = 0;
    if (c.balance > 0) {
      const QString pill = t(QStringLiteral("balance_due"), {{QStringLiteral("a"), n2(c.balance)}});
      p->setFont(textFont(12, 600));
      // Measured with the pill's font, which must be set first; the 20 extra pixels leave 10 at
      // each side.
      pillWidth = p->fontMetrics().horizontalAdvance(pill) + 20;
      const QRect pr = QStyle::visualRect(dir, o.rect, QRect(r.right() - pillWidth, r.top() + 10, pillWidth, 22));
      const ToneInk tone = toneInk(Tone::Warning);
      p->setPen(Qt::NoPen);
      p->setBrush(tone.background.color());
      p->drawRoundedRect(pr, 11, 11);
      p->setPen(tone.color.color());
      p->drawText(pr, Qt::AlignCenter, pill);
    }
    // The name starts 50 in, past the badge, and ends 8 before the pill or the edge. A 300 wide
    // row leaves 222 for it without a pill and 132 beside a pill of 90.
    const QRect text =
        QStyle::visualRect(dir, o.rect, QRect(r.left() + 50, r.top(), r.width() - 58 - pillWidth, r.height()));
    p->setPen(QColor::fromRgba(ink::text));
    p->setFont(textFont(14, 600));
    const int align = int(QStyle::visualAlignment(dir, Qt::AlignLeading));
    // With a phone the 42 pixels inside the margins are split into 22 for the name and 20 for the
    // number; without one the name is centred in the full height.
    p->drawText(text.adjusted(0, 0, 0, c.phone ? -20 : 0), align | Qt::AlignVCenter,
                p->fontMetrics().elidedText(c.name, Qt::ElideRight, text.width()));
    if (c.phone) {
      p->setPen(QColor::fromRgba(ink::secondary));
      p->setFont(textFont(12.5));
      // Numbers read left to right inside an Arabic row.
      p->drawText(text.adjusted(0, 22, 0, 0), align | Qt::AlignVCenter, QChar(0x2066) + *c.phone + QChar(0x2069));
    }
    p->restore();
  }

private:
  const CustomerModel* model_;
};

// The list of the store's customers, watched from the provider, filtered as typed.
class CustomerList : public reactive::ConsumerWidget {
public:
  CustomerList(reactive::Container& c, QString tenantId, QWidget* parent)
      : ConsumerWidget(c, parent), tenantId_(std::move(tenantId)) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    view_ = new QListView;
    view_->setObjectName(QStringLiteral("customers"));
    view_->setModel(&model_);
    view_->setItemDelegate(new CustomerDelegate(&model_, view_));
    view_->setUniformItemSizes(true);
    view_->setMouseTracking(true);
    view_->setFrameShape(QFrame::NoFrame);
    // Each arriving list is kept and put through the current filter, so a reload respects what has
    // been typed. The same view is handed back each time.
    body_ = new AsyncBody<CustomerRows>(
        [this](const CustomerRows& all) -> QWidget* {
          all_ = all;
          model_.setRows(matchCustomers(*all_, filter_));
          return view_;
        },
        [this] { ref().invalidate(customersProvider(tenantId_)); });
    col->addWidget(body_);
  }
  // Filters the full list and not the rows on show, so deleting a letter brings customers back
  // without a new fetch.
  void setFilter(const QString& f) {
    filter_ = f.trimmed();
    model_.setRows(matchCustomers(*all_, filter_));
  }
  QListView* view() const { return view_; }
  const CustomerModel& model() const { return model_; }

protected:
  void build(reactive::WidgetRef& ref) override { body_->setValue(ref.watch(customersProvider(tenantId_))); }

private:
  QString tenantId_;
  QString filter_;
  // Starts as an empty list and not as null, because setFilter() dereferences it and typing may
  // come before the customers do.
  CustomerRows all_ = std::make_shared<const std::vector<Customer>>();
  CustomerModel model_;
  QListView* view_;
  AsyncBody<CustomerRows>* body_;
};

// Records the customer; on success, while the dialog is open, the lists reload and it closes
// with the new customer. A coroutine of its own: the button's handler ends before the call does.
QCoro::Task<void> saveCustomer(QPointer<QDialog> dialog, QPointer<QPushButton> save, reactive::Container* c,
                               QString tenantId, CustomerInput input,
                               std::shared_ptr<std::optional<CustomerPick>> result) {
  // One customer per press: the button waits for the answer.
  save->setEnabled(false);
  // Shared between this coroutine and the action, which fills it when the call succeeds. The
  // action's other captures are copies, so they do not depend on the dialog.
  auto made = std::make_shared<std::optional<Customer>>();
  const SalesApi sales(c->read(apiProvider));
  std::function<QCoro::Task<void>()> action = [sales, tenantId, input, made]() -> QCoro::Task<void> {
    *made = co_await sales.addCustomer(tenantId, input);
  };
  QWidget* owner = dialog;
  const bool ok = co_await runAction(owner, action);
  // The dialog and its button may have gone during the wait, hence the guarded pointers. The
  // button comes back after a failure too, so the cashier can try again with the form as typed.
  if (save) save->setEnabled(true);
  if (!ok || !dialog || !*made) co_return;
  c->invalidate(customersProvider(tenantId));
  *result = CustomerPick{**made};
  // The result has to be in place before this, since accepting ends the wait in
  // showCustomerPicker(), which then reads it.
  dialog->accept();
}

}  // namespace

QCoro::Task<std::optional<CustomerPick>> showCustomerPicker(QWidget* context, reactive::Container& container,
                                                            StoreContext store) {
  QDialog* dialog = tillDialog(context, "customerPicker", 440);
  dialog->resize(440, 480);
  auto* col = new QVBoxLayout(dialog);
  col->setContentsMargins(22, 20, 22, 18);
  col->setSpacing(10);
  auto* stack = new QStackedWidget;
  col->addWidget(stack, 1);
  // Two kinds of empty are kept apart: no value means that nothing was chosen, while a
  // CustomerPick without a customer means the walk-in. It is shared because the handlers and a
  // running save both write to it.
  auto result = std::make_shared<std::optional<CustomerPick>>();

  // ---- the list
  auto* listPage = new QWidget;
  auto* list = new QVBoxLayout(listPage);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(10);
  list->addWidget(dialogHead(Icon::AddPerson, Ink(Shade::Brand), Ink(Shade::BrandSoft),
                             t(QStringLiteral("choose_customer"))));
  auto* search = new QLineEdit;
  search->setObjectName(QStringLiteral("search"));
  search->setPlaceholderText(t(QStringLiteral("search_customers")));
  search->addAction(makeIcon(Icon::Search, Ink(ink::secondary)), QLineEdit::LeadingPosition);
  list->addWidget(search);
  QPushButton* walkIn = makeButton(t(QStringLiteral("walk_in")), "text");
  walkIn->setObjectName(QStringLiteral("walkIn"));
  walkIn->setIcon(makeIcon(Icon::PersonOff, Ink(ink::secondary)));
  // Buttons in a dialog are auto-default unless told otherwise, and Enter in the search field
  // would then press one of them.
  walkIn->setAutoDefault(false);
  list->addWidget(walkIn, 0, Qt::AlignLeading);
  auto* customers = new CustomerList(container, store.tenantId, listPage);
  list->addWidget(customers, 1);
  auto* listActions = new QHBoxLayout;
  if (store.can(QStringLiteral("customers.manage"))) {
    QPushButton* add = makeButton(t(QStringLiteral("new_customer")), "outlined");
    add->setObjectName(QStringLiteral("newCustomer"));
    add->setIcon(makeIcon(Icon::AddPerson, Ink(ink::text)));
    add->setAutoDefault(false);
    // Page 1 is the form because it is added to the stack after the list; the focus handler below
    // relies on the same order.
    QObject::connect(add, &QPushButton::clicked, dialog, [stack] { stack->setCurrentIndex(1); });
    listActions->addWidget(add);
  }
  listActions->addStretch(1);
  QPushButton* close = makeButton(t(QStringLiteral("close")), "outlined");
  close->setObjectName(QStringLiteral("close"));
  close->setAutoDefault(false);
  listActions->addWidget(close);
  list->addLayout(listActions);
  stack->addWidget(listPage);

  // ---- the form
  auto* formPage = new QWidget;
  auto* form = new QVBoxLayout(formPage);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(6);
  QLabel* formTitle = strongLabel(t(QStringLiteral("new_customer")), 17, 800);
  form->addWidget(formTitle);
  const auto field = [&](const char* label, const char* name, bool ltr, const QString& hint = {}) {
    form->addWidget(makeLabel(t(QString::fromLatin1(label)), "fieldLabel"));
    QLineEdit* f = ltr ? ltrField({}, name) : new QLineEdit;
    f->setObjectName(QString::fromLatin1(name));
    f->setPlaceholderText(hint);
    form->addWidget(f);
    return f;
  };
  QLineEdit* name = field("cust_name", "name", false);
  QLineEdit* phone = field("phone", "phone", true, QStringLiteral("05xxxxxxxx"));
  QLineEdit* vat = field("vat_opt", "vat", true, QStringLiteral("3xxxxxxxxxxxxx3"));
  QLineEdit* address = field("address", "address", false);
  form->addWidget(makeLabel(t(QStringLiteral("b2b_details_hint")), "muted"));
  form->addStretch(1);
  auto* formActions = new QHBoxLayout;
  formActions->addStretch(1);
  QPushButton* back = makeButton(t(QStringLiteral("cancel")), "outlined");
  back->setObjectName(QStringLiteral("cancel"));
  QPushButton* save = makeButton(t(QStringLiteral("save")), "filled");
  save->setObjectName(QStringLiteral("save"));
  for (QPushButton* b : {back, save}) b->setAutoDefault(false);
  formActions->addWidget(back);
  formActions->addWidget(save);
  form->addLayout(formActions);
  stack->addWidget(formPage);

  QObject::connect(search, &QLineEdit::textChanged, dialog,
                   [customers](const QString& text) { customers->setFilter(text); });
  QObject::connect(walkIn, &QPushButton::clicked, dialog, [=] {
    *result = CustomerPick{};
    dialog->accept();
  });
  // The index counts the filtered rows, so the customer is looked up in the model and not in the
  // full list.
  QObject::connect(customers->view(), &QListView::clicked, dialog, [=](const QModelIndex& i) {
    *result = CustomerPick{customers->model().at(i.row())};
    dialog->accept();
  });
  QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
  // Back to the list; the typed form stays for a later visit.
  QObject::connect(back, &QPushButton::clicked, dialog, [=] {
    stack->setCurrentIndex(0);
    search->setFocus();
  });
  QObject::connect(stack, &QStackedWidget::currentChanged, dialog, [=](int page) {
    if (page == 1) name->setFocus();
  });
  // Only the address goes to the save call, so the container must outlive the dialog.
  reactive::Container* c = &container;
  const QString tenantId = store.tenantId;
  QObject::connect(save, &QPushButton::clicked, dialog, [=] {
    // A name needs two characters after trimming: " A " is ignored without a message, "Al" goes
    // through. The texts themselves are handed over as typed, and the other fields may be empty.
    if (name->text().trimmed().size() < 2) return;
    CustomerInput input;
    input.name = name->text();
    input.phone = phone->text();
    input.vatNumber = vat->text();
    input.address = address->text();
    saveCustomer(QPointer<QDialog>(dialog), QPointer<QPushButton>(save), c, tenantId, input, result);
  });

  // open() returns at once and the event loop keeps running; the co_await below is what holds this
  // function until the dialog finishes.
  dialog->open();
  search->setFocus();
  DialogFinished finished(dialog);
  const int answer = co_await finished;
  co_return answer == QDialog::Accepted ? *result : std::nullopt;
}

}  // namespace dm
