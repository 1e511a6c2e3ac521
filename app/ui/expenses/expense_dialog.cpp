/*
 * Records one expense of a branch through a modal form and reports whether it was saved. The free
 * functions at the top hold the rules (when saving is allowed, which source of money is shown and
 * which is sent) and work on an ExpenseForm, a plain snapshot of the dialog's state. Each change,
 * be it typing, a chip or a new cash summary, ends in refresh(), which takes a new snapshot and
 * sets the widgets from it. save() judges by the same snapshot, sends the expense, remembers its
 * category, invalidates the branch's cash summary and closes the dialog as accepted.
 */
#include "ui/expenses/expense_dialog.h"

#include "core/format.h"
#include "core/l10n.h"
#include "data/expense_api.h"
#include "data/report_api.h"
#include "data/sales_api.h"
#include "core/local_store.h"
#include "state/providers.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/snack.h"

#include <QButtonGroup>
#include <QHash>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace dm {

// A code that is not in the table gets the receipt icon, so a new category still shows something
// before it has an entry here.
Icon expenseIcon(const QString& category) {
  static const QHash<QString, Icon> icons = {
      {QStringLiteral("rent"), Icon::Home},
      {QStringLiteral("electricity"), Icon::Bolt},
      {QStringLiteral("salaries"), Icon::Badge},
      {QStringLiteral("supplies"), Icon::Packages},
      {QStringLiteral("maintenance"), Icon::Wrench},
      {QStringLiteral("transport"), Icon::Taxi},
      {QStringLiteral("marketing"), Icon::Megaphone},
      {QStringLiteral("government"), Icon::PublicBuilding},
      {QStringLiteral("other"), Icon::MoreHoriz},
  };
  return icons.value(category, Icon::Receipt);
}
namespace r = reactive;

namespace {

// The LocalStore key of the last saved category: written by save() after a success, read by the
// constructor to order the chips.
const QString kLastCategory = QStringLiteral("expense_last_category");

QLabel* fieldLabel(const QString& text, QWidget* parent) { return makeLabel(text, "fieldLabel", parent); }

// A field left blank or holding only spaces counts as not given, so the request carries no value
// instead of an empty text.
std::optional<QString> trimmedOrNone(const QLineEdit* field) {
  const QString v = field->text().trimmed();
  return v.isEmpty() ? std::nullopt : std::optional<QString>(v);
}

}  // namespace

// The default order of the chips. Each code is also the end of a translation key ("exp_cat_rent")
// and of a chip's object name ("cat_rent"), so a new code needs its label as well, and an icon in
// expenseIcon().
const QStringList& expenseCategories() {
  static const QStringList codes = {QStringLiteral("rent"),      QStringLiteral("electricity"), QStringLiteral("salaries"),
                                    QStringLiteral("supplies"),  QStringLiteral("maintenance"), QStringLiteral("transport"),
                                    QStringLiteral("marketing"), QStringLiteral("government"),  QStringLiteral("other")};
  return codes;
}

// Moves the remembered code to the front and keeps the rest in order: "supplies" gives supplies,
// rent, electricity, salaries, maintenance and so on. A code that is no longer in the list is
// ignored, so stale stored data cannot add a chip.
QStringList categoryOrder(const std::optional<QString>& remembered) {
  QStringList out = expenseCategories();
  if (remembered && out.contains(*remembered)) {
    out.removeAll(*remembered);
    out.prepend(*remembered);
  }
  return out;
}

// Fifteen digits, the first and the last a 3. The caller trims first, since spaces around the
// number would fail the match. An empty text fails too, so save() skips the check for an empty
// field.
bool supplierVatValid(const QString& trimmed) {
  static const QRegularExpression pattern(QStringLiteral("^3[0-9]{13}3$"));
  return pattern.match(trimmed).hasMatch();
}

// A manager may save with the drawer closed because the bank can pay; anyone else pays from the
// drawer, so it must be open. The saving flag keeps a second click or Enter from sending the
// expense twice while the first call runs.
bool canSave(const ExpenseForm& f) {
  return f.amount && *f.amount > 0 && f.category && !f.saving && (f.manager || f.drawerOpen);
}

// Until the user picks, the source follows the drawer, so it can change from "bank" to "drawer"
// when the cash summary arrives. After a pick it stays as picked.
QString shownPaidFrom(const ExpenseForm& f) {
  if (f.pickedPaidFrom) return *f.pickedPaidFrom;
  return f.drawerOpen ? QStringLiteral("drawer") : QStringLiteral("bank");
}

// Without "expenses.manage" the source is the drawer whatever the form shows; canSave() has
// already required it to be open.
QString sentPaidFrom(const ExpenseForm& f) { return f.manager ? shownPaidFrom(f) : QStringLiteral("drawer"); }

bool canRecordExpense(const StoreContext& store) {
  return store.can(QStringLiteral("expenses.manage")) || store.can(QStringLiteral("expenses.drawer"));
}

// Gives true only when the dialog closed as accepted, which save() does after a success;
// cancelling or a null context gives false. The dialog deletes itself on closing, so nothing but
// the result is used after the wait. Permission is not checked here: canRecordExpense() is for the
// caller.
QCoro::Task<bool> showExpenseDialog(QWidget* context, r::Container& container, QString branchId, StoreContext store,
                                    std::optional<QString> branchName) {
  if (!context) co_return false;
  auto* dialog = new ExpenseDialog(container, branchId, store, branchName, context->window());
  dialog->open();
  dialog->amountField()->setFocus();
  DialogFinished finished(dialog);
  const int result = co_await finished;
  co_return result == QDialog::Accepted;
}

namespace {

// As tall as the form wants, up to most of the window's height: the dialog grows when a notice
// shows or the optional fields open, and scrolls beyond that.
class FitScroll : public QScrollArea {
public:
  explicit FitScroll(QDialog* dialog) : QScrollArea(dialog), dialog_(dialog) {}
  // The height is what the form needs, held under a cap. In a window 800 high the cap is 720 - 150
  // = 570, and a form that needs 700 scrolls within it. Windows lower than 300 reach the floor of
  // 120. With no parent window, 720 stands in for the height, which gives 498.
  QSize sizeHint() const override {
    const QWidget* content = widget();
    if (!content) return QScrollArea::sizeHint();
    const QWidget* host = dialog_->parentWidget() ? dialog_->parentWidget()->window() : nullptr;
    const int available = host ? host->height() : 720;
    // Room for the title and the actions around the form.
    const int cap = std::max(120, int(available * 0.9) - 150);
    const QSize want = content->sizeHint();
    // The form has a fixed width: its hint would be as wide as all category chips in one row.
    const int wide = content->minimumWidth() > 0 ? content->minimumWidth() : want.width();
    // The category chips wrap: their height depends on the form's (fixed) width.
    const QLayout* layout = content->layout();
    const int tall = layout && layout->hasHeightForWidth() ? layout->totalHeightForWidth(content->width()) : want.height();
    return {wide + 4, std::min(std::max(tall, want.height()) + 2, cap)};
  }
  // The minimum height equals the wanted one, so the dialog's layout cannot squeeze the form and
  // make it scroll before the cap is reached.
  QSize minimumSizeHint() const override { return {QScrollArea::minimumSizeHint().width(), sizeHint().height()}; }

protected:
  // Qt sends the form a LayoutRequest when something inside it shows, hides or changes size. The
  // hint must be renewed before adjustSize(), or the dialog would be fitted to the old height. The
  // event still goes on to QScrollArea, which lays out the form itself.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
      updateGeometry();
      dialog_->adjustSize();
    }
    return QScrollArea::eventFilter(watched, event);
  }

private:
  QDialog* dialog_;
};

}  // namespace

// Builds the widgets first and starts the consumer last, because refresh() touches nearly all of
// them. clientId_ is made once per dialog, so another attempt after a failed save sends the same
// id.
ExpenseDialog::ExpenseDialog(r::Container& container, QString branchId, StoreContext store,
                             std::optional<QString> branchName, QWidget* parent)
    : QDialog(parent),
      container_(container),
      branchId_(std::move(branchId)),
      store_(std::move(store)),
      clientId_(uuidV4()) {
  setObjectName(QStringLiteral("expenseDialog"));
  // The dialog can be gone while save() is still waiting, which is why save() holds a QPointer to
  // it.
  setAttribute(Qt::WA_DeleteOnClose);
  const QString title =
      branchName ? t(QStringLiteral("exp_new")) + QStringLiteral(" · ") + *branchName : t(QStringLiteral("exp_new"));
  setWindowTitle(title);
  // The remembered category leads; none is chosen for the user.
  const std::optional<Json> remembered = LocalStore::getJson(kLastCategory);
  // A stored value that is not a string counts as nothing remembered and leaves the default order.
  order_ = categoryOrder(remembered && remembered->is_string() ? std::optional<QString>(qstr(remembered->get<std::string>()))
                                                               : std::nullopt);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(22, 20, 22, 18);
  outer->setSpacing(12);
  QLabel* heading = makeLabel(title, "titleLarge", this);
  heading->setObjectName(QStringLiteral("dialogTitle"));
  heading->setWordWrap(true);
  outer->addWidget(heading);

  auto* scroll = new FitScroll(this);
  scroll_ = scroll;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  // The fixed width decides where the chips wrap, and FitScroll::sizeHint() measures the height
  // for it. The scroll area's minimum of 444 further down is this width plus the 4 that the hint
  // adds.
  content->setFixedWidth(440);
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(10);

  // The amount, large and left to right, with the currency after it.
  col->addWidget(fieldLabel(t(QStringLiteral("exp_amount")), content));
  auto* amountRow = new QHBoxLayout;
  amountRow->setSpacing(8);
  amount_ = new QLineEdit(content);
  amount_->setObjectName(QStringLiteral("amount"));
  amount_->setLayoutDirection(Qt::LeftToRight);
  amount_->setAlignment(Qt::AlignCenter);
  amount_->setFont(headingFont(24, 700));
  amount_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  amount_->setMinimumHeight(52);
  connect(amount_, &QLineEdit::textChanged, this, [this] { refresh(); });
  amountRow->addWidget(amount_, 1);
  amountRow->addWidget(makeLabel(t(QStringLiteral("sar")), "secondary", content));
  col->addLayout(amountRow);

  // The categories as chips, the remembered one first.
  auto* chips = new QWidget(content);
  chips->setObjectName(QStringLiteral("categories"));
  auto* flow = new FlowLayout(chips, 6, 6);
  categories_ = new QButtonGroup(this);
  categories_->setExclusive(true);
  for (const QString& code : order_) {
    QPushButton* chip = makeButton(t(QStringLiteral("exp_cat_") + code), "chip", std::nullopt, chips);
    chip->setObjectName(QStringLiteral("cat_") + code);
    chip->setIcon(makeIcon(expenseIcon(code), Ink(ink::secondary)));
    chip->setCheckable(true);
    // A push button in a dialog is auto-default unless told otherwise, and then takes Enter as a
    // click while it has the focus. It is turned off here and on the other buttons so that Enter
    // can reach keyPressEvent().
    chip->setAutoDefault(false);
    categories_->addButton(chip);
    flow->addWidget(chip);
    connect(chip, &QPushButton::clicked, this, [this, code] { chooseCategory(code); });
  }
  col->addWidget(chips);

  // Paid from: a manager's choice while the drawer is open, else a line that says which.
  paidChoice_ = new QWidget(content);
  paidChoice_->setObjectName(QStringLiteral("paidChoice"));
  auto* choiceRow = new QHBoxLayout(paidChoice_);
  choiceRow->setContentsMargins(0, 0, 0, 0);
  choiceRow->setSpacing(6);
  fromDrawer_ = makeButton(t(QStringLiteral("exp_from_drawer")), "chip", std::nullopt, paidChoice_);
  fromDrawer_->setObjectName(QStringLiteral("fromDrawer"));
  fromDrawer_->setIcon(makeIcon(Icon::Till, Ink(ink::secondary)));
  fromBank_ = makeButton(t(QStringLiteral("exp_from_bank")), "chip", std::nullopt, paidChoice_);
  fromBank_->setObjectName(QStringLiteral("fromBank"));
  fromBank_->setIcon(makeIcon(Icon::Bank, Ink(ink::secondary)));
  // These two are in no button group: a click on the checked chip would uncheck it, and refresh()
  // then sets both again from shownPaidFrom().
  for (QPushButton* b : {fromDrawer_, fromBank_}) {
    b->setCheckable(true);
    b->setAutoDefault(false);
    choiceRow->addWidget(b);
  }
  choiceRow->addStretch(1);
  // Connected to clicked, which setChecked() does not emit, so refresh() can set the chips without
  // recording a pick or calling itself.
  connect(fromDrawer_, &QPushButton::clicked, this, [this] { choosePaidFrom(QStringLiteral("drawer")); });
  connect(fromBank_, &QPushButton::clicked, this, [this] { choosePaidFrom(QStringLiteral("bank")); });
  col->addWidget(paidChoice_);
  paidLine_ = makeLabel(QString(), "secondary", content);
  paidLine_->setObjectName(QStringLiteral("paidLine"));
  paidLine_->setWordWrap(true);
  col->addWidget(paidLine_);
  needDrawer_ = Notice::warn(t(QStringLiteral("exp_need_drawer")), content);
  needDrawer_->setObjectName(QStringLiteral("needDrawer"));
  col->addWidget(needDrawer_);

  // The supplier, the supplier's VAT number and a note, behind a toggle.
  moreToggle_ = makeButton(t(QStringLiteral("exp_more")), "text", Icon::ChevronDown, content);
  moreToggle_->setObjectName(QStringLiteral("more"));
  moreToggle_->setAutoDefault(false);
  col->addWidget(moreToggle_, 0, Qt::AlignLeading);
  more_ = new QWidget(content);
  more_->setObjectName(QStringLiteral("moreFields"));
  auto* moreCol = new QVBoxLayout(more_);
  moreCol->setContentsMargins(0, 0, 0, 0);
  moreCol->setSpacing(6);
  moreCol->addWidget(fieldLabel(t(QStringLiteral("exp_supplier")), more_));
  supplier_ = new QLineEdit(more_);
  supplier_->setObjectName(QStringLiteral("supplier"));
  supplier_->setMaxLength(150);
  moreCol->addWidget(supplier_);
  moreCol->addWidget(fieldLabel(t(QStringLiteral("exp_supplier_vat")), more_));
  supplierVat_ = new QLineEdit(more_);
  supplierVat_->setObjectName(QStringLiteral("supplierVat"));
  supplierVat_->setMaxLength(15);
  supplierVat_->setLayoutDirection(Qt::LeftToRight);
  supplierVat_->setInputMethodHints(Qt::ImhDigitsOnly);
  moreCol->addWidget(supplierVat_);
  if (store_.vatRegistered) {
    QLabel* help = makeLabel(t(QStringLiteral("exp_vat_help")), "muted", more_);
    help->setObjectName(QStringLiteral("vatHelp"));
    help->setWordWrap(true);
    moreCol->addWidget(help);
  }
  moreCol->addWidget(fieldLabel(t(QStringLiteral("stock_note")), more_));
  note_ = new QLineEdit(more_);
  note_->setObjectName(QStringLiteral("note"));
  note_->setMaxLength(300);
  moreCol->addWidget(note_);
  more_->hide();
  col->addWidget(more_);
  // Folding hides the fields without clearing them, and save() reads them in either state.
  connect(moreToggle_, &QPushButton::clicked, this, [this] {
    const bool open = !more_->isVisible();
    more_->setVisible(open);
    moreToggle_->setIcon(makeIcon(open ? Icon::Remove : Icon::ChevronDown, Ink(Shade::AccentDark)));
    moreToggle_->setProperty("open", open);
  });
  col->addStretch(1);
  scroll->setWidget(content);
  // Lets FitScroll::eventFilter() see the form's layout requests; it compares the sender with
  // widget(), so the form has to be set first.
  content->installEventFilter(scroll);
  scroll->setMinimumWidth(444);
  outer->addWidget(scroll, 1);

  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  QPushButton* cancel = makeButton(t(QStringLiteral("cancel")), "text", std::nullopt, this);
  cancel->setObjectName(QStringLiteral("cancel"));
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  actions->addWidget(cancel);
  save_ = makeButton(t(QStringLiteral("save")), "filled", Icon::Check, this);
  save_->setObjectName(QStringLiteral("save"));
  save_->setAutoDefault(false);
  // Dropping the task does not stop the save: a QCoro task starts at once and runs on by itself
  // after the handler returns.
  connect(save_, &QPushButton::clicked, this, [this] { QCoro::Task<void> running = save(); });
  actions->addWidget(save_);
  outer->addLayout(actions);

  // The drawer of the dialog's branch: open only once its summary says so.
  consumer_ = new r::Consumer(container_, this, [this](r::WidgetRef& ref) {
    // Watching runs this callback again whenever the summary changes, so the form follows a drawer
    // that is opened or closed while the dialog is up.
    const auto summary = ref.watch(cashSummaryProvider(BranchKey{branchId_, store_.tenantId}));
    const auto* s = summary.valueOrNull();
    // Loading, an error, a disabled drawer and a closed one all count as not open.
    drawerOpen_ = !summary.hasError() && s && s->enabled && s->open;
    refresh();
  });
  consumer_->rebuild();
  scroll->updateGeometry();
  adjustSize();
}

ExpenseDialog::~ExpenseDialog() = default;

void ExpenseDialog::showEvent(QShowEvent* event) {
  // Measured again once shown: the form's styled fonts make it taller than first measured.
  scroll_->updateGeometry();
  adjustSize();
  QDialog::showEvent(event);
}

// Reads the widgets and fields afresh on each call, so the button's state, Enter and save() are
// decided by the same rules on current values.
ExpenseForm ExpenseDialog::form() const {
  ExpenseForm f;
  f.amount = parseAmount(amount_->text());
  f.category = category_;
  f.saving = saving_;
  f.manager = store_.can(QStringLiteral("expenses.manage"));
  f.drawerOpen = drawerOpen_;
  f.pickedPaidFrom = pickedPaidFrom_;
  return f;
}

// Checks the chip by its object name, so the chips are right even when the call does not come from
// a click. The focus goes back to the amount, so the user can type on and press Enter.
void ExpenseDialog::chooseCategory(const QString& code) {
  category_ = code;
  for (QAbstractButton* b : categories_->buttons()) b->setChecked(b->objectName() == QStringLiteral("cat_") + code);
  amount_->setFocus();
  refresh();
}

void ExpenseDialog::choosePaidFrom(const QString& value) {
  pickedPaidFrom_ = value;
  refresh();
}

// The single place that derives what shows from the state, and harmless to call repeatedly. A
// manager with an open drawer gets the two chips, others a line of text; a member who needs the
// drawer while it is not open gets the notice and a disabled save button.
void ExpenseDialog::refresh() {
  const ExpenseForm f = form();
  const QString shown = shownPaidFrom(f);
  const bool choice = f.manager && f.drawerOpen;
  paidChoice_->setVisible(choice);
  fromDrawer_->setChecked(shown == QLatin1String("drawer"));
  fromBank_->setChecked(shown == QLatin1String("bank"));
  paidLine_->setVisible(!choice);
  paidLine_->setText(t(shown == QLatin1String("drawer") ? QStringLiteral("exp_paid_drawer") : QStringLiteral("exp_paid_bank")));
  needDrawer_->setVisible(!f.manager && !f.drawerOpen);
  save_->setEnabled(canSave(f));
}

// Enter is accepted even when nothing can be saved, so QDialog never acts on it. Other keys go to
// QDialog, where Escape rejects the dialog.
void ExpenseDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Enter saves whenever the save button would; otherwise it does nothing (never closes).
    if (canSave(form())) {
      QCoro::Task<void> running = save();
    }
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Checks, sends, then tidies up. The dialog may be closed during either wait, so what is needed
// later is copied into locals first, and members are touched after a wait only once self has been
// tested.
QCoro::Task<void> ExpenseDialog::save() {
  const ExpenseForm f = form();
  if (!canSave(f)) co_return;
  const QString vat = supplierVat_->text().trimmed();
  // The number is optional but must be valid when given. The check comes before saving_ is set, so
  // the form stays usable for a correction.
  if (!vat.isEmpty() && !supplierVatValid(vat)) {
    showSnack(this, t(QStringLiteral("err_vat_bad")), true);
    co_return;
  }
  QPointer<ExpenseDialog> self(this);
  saving_ = true;
  refresh();
  // Refers to the container itself, not to the dialog's member, so it can still be used below when
  // the dialog is gone.
  r::Container& c = container_;
  const ExpenseApi api(c.read(apiProvider));
  const QString tenant = store_.tenantId, branch = branchId_, category = *f.category, clientId = clientId_;
  const std::optional<QString> note = trimmedOrNone(note_), supplier = trimmedOrNone(supplier_);
  const std::optional<QString> supplierVat = vat.isEmpty() ? std::nullopt : std::optional<QString>(vat);
  const QString paidFrom = sentPaidFrom(f);
  const double amount = *f.amount;
  // The call returns nothing, so the response comes out through this shared object, which stays
  // readable here after runAction() has finished with the function.
  auto answer = std::make_shared<Json>();
  std::function<QCoro::Task<void>()> call = [api, tenant, branch, category, clientId, note, paidFrom, amount, supplier,
                                             supplierVat, answer]() -> QCoro::Task<void> {
    *answer = co_await api.createExpense(tenant, branch, category, clientId, note, paidFrom, amount, supplier, supplierVat);
  };
  const bool ok = co_await runAction(this, std::move(call));
  // On failure as well as success the form is released, so after an error the user can correct it
  // and save again.
  if (self) {
    saving_ = false;
    refresh();
  }
  if (!ok) co_return;
  // The expense is recorded by now, so the category is remembered and the cash summary invalidated
  // even if the dialog was closed in the meantime.
  co_await LocalStore::putJson(kLastCategory, Json(category.toStdString()));
  c.invalidate(cashSummaryProvider(BranchKey{branch, tenant}));
  // Tested again because storing the category was another wait in which the dialog could close.
  if (!self) co_return;
  // The number may come as text or as a JSON number. Text is taken as it is, since dump() would
  // put quotes around it; a number such as 17 becomes "17".
  const QString number = answer->contains("expense_no") ? qstr((*answer)["expense_no"].is_string()
                                                                   ? (*answer)["expense_no"].get<std::string>()
                                                                   : (*answer)["expense_no"].dump())
                                                        : QString();
  const double paid = detail::n(answer->value("amount", Json()));
  // The message follows the source named in the response, not the one picked in the form; a
  // response without "paid_from" gets the general text.
  const bool drawer = answer->value("paid_from", Json()) == Json("drawer");
  showSnack(this, t(drawer ? QStringLiteral("exp_saved_drawer") : QStringLiteral("exp_saved"),
                    {{QStringLiteral("n"), number}, {QStringLiteral("a"), n2(paid)}}));
  // Comes last: it closes the dialog, which then deletes itself, and makes showExpenseDialog()
  // give true.
  done(QDialog::Accepted);
}

}  // namespace dm
