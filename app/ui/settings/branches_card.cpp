/*
 * Lists a store's branches in a card and creates or edits one in a dialog. BranchesCard::build()
 * draws a row for each branch that branchDetailsProvider delivers; a tap on a row, or the
 * new-branch button, goes to edit(), which opens a BranchDialog and waits for it. The dialog
 * checks its fields in save() and sends them in run(). When it ends as accepted, edit()
 * invalidates the branch lists, so that the card is drawn from fresh data and not patched by hand.
 * The code helpers at the top keep what is typed in the form that is checked before saving.
 */
#include "ui/settings/branches_card.h"

#include "core/failure.h"
#include "core/l10n.h"
#include "data/json_read.h"
#include "data/management_api.h"
#include "state/providers.h"
#include "ui/onboarding/create_store_page.h"
#include "ui/onboarding/national_address_fields.h"
#include "ui/settings/business_card.h"
#include "ui/settings/settings_form.h"
#include "ui/widgets/dialog_write.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/snack.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dm {

namespace r = reactive;

// The family keeps one list per tenant. tenantId is a reference, which a coroutine does not keep
// alive, so it is used before the first co_await and must not be used after it.
const r::FutureProviderFamily<std::vector<Json>, QString> branchDetailsProvider(
    [](r::Ref& ref, const QString& tenantId) -> QCoro::Task<std::vector<Json>> {
      const ManagementApi m(ref.watch(apiProvider));
      QCoro::Task<std::vector<Json>> rows = m.branchDetails(tenantId);
      co_return co_await std::move(rows);
    },
    r::Lifetime::AutoDispose);

// Keeps ASCII letters and digits, raises lower case and drops the rest: "ab-12 cdefgh" gives
// "AB12CDEF", the dash and space gone and "gh" over the limit. Digits and letters of other scripts
// are dropped too, as the ranges are compared directly.
QString filterBranchCode(const QString& typed) {
  QString out;
  for (const QChar c : typed) {
    // Counts the characters kept, not those typed, so dropped ones do not use up the limit.
    if (out.size() >= 8) break;
    const char16_t u = c.unicode();
    if ((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
      out.append(c);
    else if (u >= 'a' && u <= 'z')
      out.append(QChar(u - 'a' + 'A'));
  }
  return out;
}

// Gives the key of a message, not its text, so the caller has to pass it through t(). "A1" passes;
// "A" is too short and "a1" has a small letter. A code loaded from a row has not been through
// filterBranchCode(), so the whole form is tested here.
std::optional<QString> branchCodeProblem(const QString& code) {
  static const QRegularExpression form(QStringLiteral("^[A-Z0-9]{2,8}$"));
  if (form.match(code.trimmed()).hasMatch()) return std::nullopt;
  return QStringLiteral("branch_code_bad");
}

QString invoicePattern(const QString& code) { return QStringLiteral("INV-") + code + QStringLiteral("-######"); }

namespace detail {

namespace {

// No text under the key becomes an empty string, so labels and form fields can be filled without a
// test of their own.
QString rowText(const Json& row, const char* key) { return field::optText(row, key).value_or(QString()); }

}  // namespace

// ---- BranchesCard -----------------------------------------------------------------------------

BranchesCard::BranchesCard(r::Container& container, StoreContext store, QWidget* parent)
    : ConsumerWidget(container, parent), store_(std::move(store)) {
  setObjectName(QStringLiteral("branchesCard"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  card_ = new SectionCard(t(QStringLiteral("branches")));
  card_->setIcon(Icon::Store);
  outer->addWidget(card_);
  auto* holder = new QWidget;
  // The rows have a layout of their own, so build() can empty it without touching the button
  // below.
  rows_ = new QVBoxLayout(holder);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(0);
  card_->body()->addWidget(holder);
  // Without the right the button is not made at all, which is why the language handler below tests
  // add_ first.
  if (can()) {
    add_ = makeButton(t(QStringLiteral("new_branch")), "outlined", Icon::Add);
    add_->setObjectName(QStringLiteral("newBranch"));
    auto* line = new QHBoxLayout;
    line->addWidget(add_);
    line->addStretch(1);
    card_->body()->addLayout(line);
    connect(add_, &QPushButton::clicked, this, [this] { edit(std::nullopt); });
  }
  connect(&Language::instance(), &Language::changed, this, [this] {
    card_->setTitle(t(QStringLiteral("branches")));
    if (add_) add_->setText(t(QStringLiteral("new_branch")));
    // The rows hold names picked for one language, so a new title is not enough and they are drawn
    // again.
    rebuildNow();
  });
}

bool BranchesCard::can() const { return store_.can(QStringLiteral("branches.manage")); }

void BranchesCard::build(r::WidgetRef& ref) {
  const auto rows = ref.watch(branchDetailsProvider(store_.tenantId));
  // Every build starts from an empty layout, whether a list, an error or the spinner comes next.
  // The widgets go by deleteLater(), so a row whose tap is still being handled is not destroyed
  // under it.
  while (QLayoutItem* item = rows_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  rows.when(
      [&](const std::vector<Json>& list) {
        const L10n tr = l10n();
        for (const Json& row : list) {
          auto* line = new TappableRow;
          line->setObjectName(QStringLiteral("branch_") + rowText(row, "code"));
          auto* h = new QHBoxLayout(line);
          h->setContentsMargins(6, 10, 6, 10);
          h->setSpacing(12);
          h->addWidget(new IconView(Icon::Store, Ink(Shade::Brand), 22), 0, Qt::AlignVCenter);
          auto* texts = new QVBoxLayout;
          texts->setSpacing(2);
          auto* name = new DirectedLabel(tr.pick(rowText(row, "name"), rowText(row, "name_en")));
          name->setObjectName(QStringLiteral("name"));
          name->setFont(textFont(14, 600));
          auto* pattern = new QLabel(invoicePattern(rowText(row, "code")));
          pattern->setObjectName(QStringLiteral("pattern"));
          // Keeps the parts of the number in their order in a right-to-left interface as well.
          pattern->setLayoutDirection(Qt::LeftToRight);
          QFont mono(QStringLiteral("monospace"));
          mono.setStyleHint(QFont::Monospace);
          mono.setPixelSize(12);
          pattern->setFont(mono);
          pattern->setStyleSheet(QStringLiteral("color: #8E9A93;"));
          texts->addWidget(name);
          texts->addWidget(pattern, 0, Qt::AlignLeading);
          h->addLayout(texts, 1);
          // Compared with a literal true, so a null is marked inactive just as false is.
          if (field::at(row, "is_active") != Json(true)) {
            auto* off = Pill::bad(tr.t(QStringLiteral("inactive_p")));
            off->setObjectName(QStringLiteral("inactive"));
            h->addWidget(off, 0, Qt::AlignVCenter);
          }
          if (can()) {
            h->addWidget(new IconView(Icon::Edit, Ink(ink::secondary), 18), 0, Qt::AlignVCenter);
            line->setTappable(true);
            // The row is captured by value: the callback is run long after this loop, when the
            // list it came from may have been replaced.
            line->onTap = [this, row] { edit(row); };
          }
          rows_->addWidget(line);
        }
      },
      [&](std::exception_ptr e) {
        auto* error = makeLabel(friendlyError(l10n(), e), "error");
        error->setObjectName(QStringLiteral("branchesError"));
        error->setWordWrap(true);
        rows_->addWidget(error);
      },
      [&] { rows_->addWidget(new Spinner(28), 0, Qt::AlignHCenter); });
}

// Without a row the dialog makes a new branch. The call sites do not wait for the returned task;
// the work goes on by itself after the dialog is open.
QCoro::Task<void> BranchesCard::edit(std::optional<Json> row) {
  QPointer<BranchesCard> self(this);
  // The container and the tenant are taken before the wait, so the lines after it need nothing
  // from the card, which may be gone by then. The dialog is the window's child and does not go
  // with the card.
  r::Container* c = &container();
  const QString tenant = store_.tenantId;
  auto* dialog = new BranchDialog(*c, store_, std::move(row), window());
  dialog->open();
  DialogFinished finished(dialog);
  const int result = co_await finished;
  // A cancelled dialog has written nothing, so the lists are left as they are. The dialog deletes
  // itself on closing and must not be used from here on.
  if (result != QDialog::Accepted) co_return;
  // Both lists: this card's and the one every other screen reads.
  c->invalidate(branchDetailsProvider(tenant));
  c->invalidate(branchesProvider(tenant));
}

// ---- BranchDialog -----------------------------------------------------------------------------

BranchDialog::BranchDialog(r::Container& container, StoreContext store, std::optional<Json> row, QWidget* parent)
    : QDialog(parent), container_(container), store_(std::move(store)), row_(std::move(row)) {
  setObjectName(QStringLiteral("branchDialog"));
  setAttribute(Qt::WA_DeleteOnClose);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(24, 20, 24, 18);
  outer->setSpacing(12);
  title_ = makeLabel(QString(), "titleLarge");
  title_->setObjectName(QStringLiteral("title"));
  outer->addWidget(title_);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget;
  // 20 pixels less than the scroll area's minimum of 480, which leaves room for the vertical
  // scroll bar.
  content->setFixedWidth(460);
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(0, 0, 8, 0);
  col->setSpacing(10);
  scroll->setWidget(content);
  scroll->setMinimumWidth(480);
  outer->addWidget(scroll, 1);

  // A new branch starts from an empty object, so the same lines below fill the form for both
  // cases, with blanks here.
  const Json r = row_.value_or(Json::object());
  name_ = new FormField(QStringLiteral("field_name"), QStringLiteral("br_name"));
  name_->setHintKey(QStringLiteral("branch_hint"));
  name_->setText(rowText(r, "name"));
  // Outer spaces do not count: " A " has one character left and is refused, "AB" passes.
  name_->problem = [this]() -> std::optional<QString> {
    if (name_->text().trimmed().size() < 2) return t(QStringLiteral("required"));
    return std::nullopt;
  };
  nameEn_ = new FormField(QStringLiteral("field_name_en"), QStringLiteral("p_name_en"));
  nameEn_->setLeftToRight();
  nameEn_->setText(rowText(r, "name_en"));
  code_ = new FormField(QStringLiteral("field_code"), QStringLiteral("branch_code"));
  code_->setHintKey(QStringLiteral("branch_code_hint"));
  code_->setLeftToRight();
  code_->edit()->setMaxLength(8);
  code_->setText(rowText(r, "code"));
  code_->problem = [this]() -> std::optional<QString> {
    if (const auto p = branchCodeProblem(code_->text())) return t(*p);
    return std::nullopt;
  };
  example_ = makeLabel(QString(), "muted");
  example_->setObjectName(QStringLiteral("codeExample"));
  // textEdited comes from the user's typing and not from setText(), so the correction below does
  // not call this handler again. It also means a code set by the program is not filtered.
  connect(code_->edit(), &QLineEdit::textEdited, this, [this](const QString& typed) {
    const QString kept = filterBranchCode(typed);
    if (kept != typed) {
      // setText() moves the cursor to the end, so its place is read first and put back. An "x"
      // typed inside "AB" gives "AxB" with the cursor at 2; the text becomes "AXB" and the cursor
      // stays at 2 instead of 3. The minimum covers a text that got shorter.
      const int at = std::min<int>(int(kept.size()), code_->edit()->cursorPosition());
      code_->edit()->setText(kept);
      code_->edit()->setCursorPosition(at);
    }
  });
  // Connected after the first setText() on purpose of order: retranslate() uses labels and buttons
  // that are made further down, so it must not run before they exist. Unlike textEdited, this
  // signal also follows the corrected text.
  connect(code_->edit(), &QLineEdit::textChanged, this, [this] { retranslate(); });
  address_ = new FormField(QStringLiteral("field_address"), QStringLiteral("s_addr"));
  address_->setText(rowText(r, "address"));
  phone_ = new FormField(QStringLiteral("field_phone"), QStringLiteral("s_phone"));
  phone_->setLeftToRight();
  phone_->edit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  phone_->setText(rowText(r, "phone"));
  col->addWidget(name_);
  col->addWidget(nameEn_);
  col->addWidget(code_);
  col->addWidget(example_);
  col->addWidget(address_);
  col->addWidget(phone_);

  nationalToggle_ = makeButton(QString(), "text", Icon::ChevronDown);
  nationalToggle_->setObjectName(QStringLiteral("nationalToggle"));
  col->addWidget(nationalToggle_, 0, Qt::AlignLeading);
  nationalBody_ = new QWidget;
  auto* nationalCol = new QVBoxLayout(nationalBody_);
  nationalCol->setContentsMargins(0, 0, 0, 0);
  nationalCol->setSpacing(8);
  nationalHint_ = makeLabel(QString(), "muted");
  nationalHint_->setWordWrap(true);
  nationalCol->addWidget(nationalHint_);
  cr_ = new FormField(QStringLiteral("field_cr_number"), QStringLiteral("branch_cr"));
  cr_->setDigitsOnly(10);
  cr_->setText(rowText(r, "cr_number"));
  cr_->problem = [this]() -> std::optional<QString> {
    if (const auto p = crNumberProblem(cr_->text())) return t(*p);
    return std::nullopt;
  };
  nationalCol->addWidget(cr_);
  national_ = new NationalAddressFields(nationalAddressControllers(r), true, false);
  nationalCol->addWidget(national_);
  // Open from the start when the branch has its own address or, failing that, its own CR.
  const bool open = !rowText(r, "street").isEmpty() || !rowText(r, "cr_number").isEmpty();
  nationalBody_->setVisible(open);
  col->addWidget(nationalBody_);
  connect(nationalToggle_, &QPushButton::clicked, this,
          [this] { nationalBody_->setVisible(!nationalBody_->isVisible()); });

  auto* activeRow = new QHBoxLayout;
  activeLabel_ = makeLabel(QString());
  activeLabel_->setFont(textFont(14, 600));
  active_ = new ToggleSwitch;
  active_->setObjectName(QStringLiteral("activeSwitch"));
  const Json& isActive = field::at(r, "is_active");
  // A new branch has no such value and starts switched on.
  active_->setChecked(isActive.is_boolean() ? isActive.get<bool>() : true);
  activeRow->addWidget(activeLabel_, 1);
  activeRow->addWidget(active_);
  col->addLayout(activeRow);
  col->addStretch(1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancel_ = makeButton(QString(), "outlined");
  cancel_->setObjectName(QStringLiteral("cancel"));
  save_ = makeButton(QString(), "filled");
  save_->setObjectName(QStringLiteral("save"));
  // In a dialog, Enter in a text field presses an auto-default button; with both turned off it
  // neither saves nor cancels.
  cancel_->setAutoDefault(false);
  save_->setAutoDefault(false);
  buttons->addWidget(cancel_);
  buttons->addWidget(save_);
  outer->addLayout(buttons);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(save_, &QPushButton::clicked, this, [this] { save(); });
  connect(&Language::instance(), &Language::changed, this, [this] { retranslate(); });
  // Gives the labels and buttons their first texts, and shows the example for a code the row
  // already had.
  retranslate();
  resize(540, 640);
}

// Finds an input by the key its value is sent under in run(); another key gives null, "is_active"
// included, as that is a switch. The field:: namespace used elsewhere in this class is not hidden
// by this method, since a name before :: is not looked up among functions.
FormField* BranchDialog::field(const QString& key) const {
  if (key == u"name") return name_;
  if (key == u"name_en") return nameEn_;
  if (key == u"code") return code_;
  if (key == u"address") return address_;
  if (key == u"phone") return phone_;
  if (key == u"cr_number") return cr_;
  return nullptr;
}

// Runs on each change of the code as well as on a language change, because the example line
// contains the code. It sets texts and the example's visibility only, so what the user has entered
// is kept.
void BranchDialog::retranslate() {
  const QString title = t(row_ ? QStringLiteral("edit_branch") : QStringLiteral("new_branch"));
  title_->setText(title);
  setWindowTitle(title);
  const QString code = code_->text();
  example_->setVisible(!code.isEmpty());
  example_->setText(t(QStringLiteral("invoice_no_example"), {{QStringLiteral("c"), code}}));
  nationalToggle_->setText(t(QStringLiteral("na_branch_title")));
  nationalHint_->setText(t(QStringLiteral("na_branch_hint")));
  activeLabel_->setText(t(QStringLiteral("branch_active")));
  cancel_->setText(t(QStringLiteral("cancel")));
  save_->setText(t(QStringLiteral("save")));
}

void BranchDialog::save() {
  // saving_ is set by the lock in run(), so a second click during a write does not send the branch
  // twice.
  if (saving_) return;
  bool ok = true;
  // &= and not &&, so that the checks go on after a failure and the user sees all the problems at
  // once.
  for (FormField* f : {name_, code_, cr_}) ok &= f->validate();
  ok &= national_->validate();
  // A problem in the folded section would be out of sight and the button would seem to do nothing,
  // so the section is opened.
  if (!cr_->errorText().isEmpty() || !national_->shownProblems().isEmpty()) nationalBody_->show();
  if (!ok) return;
  // The pointer is passed as a parameter and not captured: parameters are copied into the
  // coroutine, while captures would die with this temporary lambda at the end of the statement.
  [](QPointer<BranchDialog> self) -> QCoro::Task<void> {
    if (self) co_await self->run();
  }(this);
}

// Expects save() to have checked the fields; nothing is validated here. The values are read once,
// before the write begins.
QCoro::Task<void> BranchDialog::run() {
  const ManagementApi m(container_.read(apiProvider));
  const QString tenant = store_.tenantId;
  Json fields = {{"name", str(name_->text())},   {"name_en", str(nameEn_->text())},
                 {"code", str(code_->text())},   {"address", str(address_->text())},
                 {"phone", str(phone_->text())}, {"is_active", active_->isChecked()},
                 {"cr_number", str(cr_->text())}};
  // An address part without a value is sent as an explicit null and not left out, so the key is in
  // the request either way.
  for (const auto& [key, value] : national_->values()) fields[str(key)] = value ? Json(str(*value)) : Json();
  std::optional<QString> id;
  // Stays empty for a new branch; for an existing one it is the id saveBranch() is given.
  if (row_) id = field::optText(*row_, "id");
  // The inner coroutine reads its captures through the lambda object, so that object has to live
  // until the write is over. As a local of run() it does, because run() waits below.
  const std::function<QCoro::Task<void>()> action = [m, tenant, fields, id]() -> QCoro::Task<void> {
    QCoro::Task<void> call = m.saveBranch(tenant, fields, id);
    co_await std::move(call);
  };
  // Cancel is disabled along with save while the write runs, and both come back when the lock is
  // lifted.
  const auto lock = [this](bool locked) {
    saving_ = locked;
    save_->setEnabled(!locked);
    cancel_->setEnabled(!locked);
  };
  QCoro::Task<void> writing = writeAndAccept(this, lock, action);
  co_await std::move(writing);
}

}  // namespace detail
}  // namespace dm
