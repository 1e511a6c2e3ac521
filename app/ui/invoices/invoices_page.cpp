/*
 * Shows the store's invoices with search, filter and branch controls, and opens a tapped one with
 * the actions the member may take. The controls write search_, filter_ and branch_ and ask for a
 * rebuild; build then watches the list under the key made of these and hands its value to
 * rowsBody_. The widgets are made once, on the first admitted build, and later builds update them.
 * Opening a document is asynchronous, so that path checks that the page still exists after
 * waiting.
 */
#include "ui/invoices/invoices_page.h"

#include "core/l10n.h"
#include "data/sales_api.h"
#include "state/providers.h"
#include "ui/invoices/debit_note.h"
#include "ui/invoices/dialog_parts.h"
#include "ui/invoices/invoice_list_model.h"
#include "ui/invoices/invoice_rules.h"
#include "ui/invoices/return_flow.h"
#include "ui/invoices/tile_list.h"
#include "ui/pos/pos.h"
#include "ui/widgets/async_body.h"
#include "ui/widgets/common.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/snack.h"
#include "ui/widgets/combo_box.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <chrono>

namespace dm {

namespace r = reactive;

InvoicesPage::InvoicesPage(r::Container& container, QWidget* parent) : StorePage(container, parent) {
  setObjectName(QStringLiteral("invoicesPage"));
  connect(&Language::instance(), &Language::changed, this, [this] { retranslate(); });
}

InvoicesPage::~InvoicesPage() = default;

// Without a store there is no tenant to ask for, so callers get no key; the retry callback then
// does nothing.
std::optional<InvoiceListKey> InvoicesPage::key() const {
  if (!store_) return std::nullopt;
  return InvoiceListKey{branch_, filter_, search_, store_->tenantId};
}

QPushButton* InvoicesPage::filterButton(const QString& key) const {
  // Buttons are found by the object name setFilters gives them, so both places must build it
  // alike. Before makeContent has run there is no row to search.
  return segments_ ? segments_->findChild<QPushButton*>(QStringLiteral("f_") + key) : nullptr;
}

void InvoicesPage::chooseFilter(const QString& key) {
  if (filter_ == key) return;
  filter_ = key;
  // A click has already checked its button, but a call from code has not. The exclusive group
  // unchecks the previous one.
  if (QPushButton* b = filterButton(key)) b->setChecked(true);
  rebuildNow();
}

void InvoicesPage::chooseBranch(const std::optional<QString>& branchId) {
  if (branch_ == branchId) return;
  branch_ = branchId;
  rebuildNow();
}

void InvoicesPage::makeContent() {
  body_ = new PageBody(1100);
  header_ = new PageHeader(t(QStringLiteral("nav_invoices")));
  header_->setObjectName(QStringLiteral("header"));
  returnButton_ = makeButton(t(QStringLiteral("ret_btn")), "filled");
  returnButton_->setObjectName(QStringLiteral("ret_btn"));
  returnButton_->setIcon(makeIcon(Icon::Undo, Ink(Qt::white)));
  header_->addAction(returnButton_);
  connect(returnButton_, &QPushButton::clicked, this, [this] {
    if (store_) detached(startReturnFlow(this, container(), branch_, *store_));
  });
  body_->addWidget(header_);
  body_->addSpacing(16);

  auto* controls = new QWidget;
  auto* flow = new FlowLayout(controls, 10, 10);
  flow->setContentsMargins(0, 0, 0, 0);
  searchField_ = new QLineEdit;
  searchField_->setObjectName(QStringLiteral("search"));
  searchField_->setFixedWidth(320);
  searchField_->addAction(makeIcon(Icon::Search, Ink(ink::muted)), QLineEdit::LeadingPosition);
  searchField_->setClearButtonEnabled(true);
  flow->addWidget(searchField_);
  connect(searchField_, &QLineEdit::textChanged, this, [this] {
    // Each keystroke restarts the wait; the search applies 300 ms after the last one.
    debounce_ = defaultClock().start(std::chrono::milliseconds(300), [this] {
      // The text is read when the wait ends, so the latest typing counts. Trimming gives " 12 "
      // and "12" the same key, and spaces alone mean no search.
      search_ = searchField_->text().trimmed();
      rebuildNow();
    });
  });
  segmentScroll_ = new QScrollArea;
  auto* segmentScroll = segmentScroll_;
  segmentScroll->setObjectName(QStringLiteral("segments"));
  segmentScroll->setFrameShape(QFrame::NoFrame);
  segmentScroll->setWidgetResizable(true);
  segmentScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  segmentScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  segmentScroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  segments_ = new QWidget;
  segments_->setObjectName(QStringLiteral("segmentRow"));
  auto* segRow = new QHBoxLayout(segments_);
  segRow->setContentsMargins(0, 0, 0, 0);
  segRow->setSpacing(6);
  segmentGroup_ = new QButtonGroup(this);
  segmentGroup_->setExclusive(true);
  segmentScroll->setWidget(segments_);
  flow->addWidget(segmentScroll);
  branchBox_ = new ComboBox;
  branchBox_->setObjectName(QStringLiteral("branch"));
  branchBox_->setFixedWidth(210);
  branchBox_->hide();
  flow->addWidget(branchBox_);
  // activated reports a user's choice, not a change made by code, so the refill in setBranches
  // does not come back here and start another rebuild. The "all branches" item carries no data,
  // which is read as no branch.
  connect(branchBox_, &QComboBox::activated, this, [this](int index) {
    const QVariant v = branchBox_->itemData(index);
    chooseBranch(v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt);
  });
  body_->addWidget(controls);
  body_->addSpacing(14);

  model_ = new InvoiceListModel(this);
  empty_ = makeLabel(t(QStringLiteral("no_invoices")), "secondary");
  empty_->setObjectName(QStringLiteral("empty"));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setMinimumHeight(120);
  rows_ = new TileRows(model_, empty_);
  list_ = rows_->list();
  list_->setObjectName(QStringLiteral("invoiceList"));
  connect(list_, &TileList::tapped, this, [this](int row) {
    if (store_ && row < model_->rowCount()) detached(open(*store_, model_->at(row)));
  });
  rowsBody_ = new AsyncBody<std::vector<InvoiceRow>>(
      [this](const std::vector<InvoiceRow>& rows) {
        // The branch name is worth its space only when rows can come from different branches: at
        // least two exist and none is chosen.
        model_->setRows(rows, branches_.size() >= 2 && !branch_);
        rows_->showTiles(!rows.empty());
        return rows_;
      },
      [this] {
        // Only the list on screen is read again; lists under other keys are left alone.
        if (const auto k = key()) container().invalidate(invoiceListProvider(*k));
      });
  rowsBody_->setObjectName(QStringLiteral("rowsBody"));
  body_->addWidget(rowsBody_);
  stack_->addWidget(body_);
  retranslate();
}

void InvoicesPage::setFilters(const QStringList& keys) {
  // Most rebuilds bring the same keys; stopping here keeps the existing buttons.
  if (keys == filterKeys_) return;
  filterKeys_ = keys;
  // buttons() returns a copy of the list, so removing from the group inside the loop is fine.
  // Deletion is deferred because a rebuild can start from the click of one of these very buttons.
  for (QAbstractButton* b : segmentGroup_->buttons()) {
    segmentGroup_->removeButton(b);
    b->deleteLater();
  }
  // A filter the member no longer has falls back to "all". This must happen before build makes the
  // key, or the list would be asked for with the old filter.
  if (!keys.contains(filter_)) filter_ = QStringLiteral("all");
  for (const QString& key : keys) {
    auto* b = makeButton(t(QStringLiteral("f_") + key), "chip");
    b->setObjectName(QStringLiteral("f_") + key);
    b->setCheckable(true);
    b->setChecked(key == filter_);
    segmentGroup_->addButton(b);
    segments_->layout()->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, key] { chooseFilter(key); });
  }
  fitSegments();
}

void InvoicesPage::fitSegments() {
  // As wide as the segments (scrolling sideways beyond 620), as high as one row of them.
  // Measured from the buttons themselves: a layout counts no child before its widget is shown.
  int width = 0, height = 0;
  for (QAbstractButton* b : segmentGroup_->buttons()) {
    // The 6 repeats the row's spacing and is skipped before the first button: widths 60, 80 and 70
    // add up to 60 + 86 + 76 = 222, which makes the scroll area 224 wide.
    width += b->sizeHint().width() + (width > 0 ? 6 : 0);
    height = std::max(height, b->sizeHint().height());
  }
  segmentScroll_->setFixedHeight(height + 2);
  segmentScroll_->setFixedWidth(std::min(620, width + 2));
}

void InvoicesPage::setBranches(const std::vector<BranchInfo>& branches) {
  // The list is kept even when the box stays hidden, since the row builder uses its size to decide
  // on branch names.
  branches_ = branches;
  const bool show = branches.size() > 1;
  branchBox_->setVisible(show);
  if (!show) return;
  branchBox_->clear();
  branchBox_->addItem(makeIcon(Icon::Store, Ink(ink::secondary)), t(QStringLiteral("all_branches_f")));
  for (const BranchInfo& b : branches)
    branchBox_->addItem(makeIcon(Icon::Store, Ink(ink::secondary)),
                        l10n().pick(b.name, b.nameEn.value_or(QString())), b.id);
  const int at = branch_ ? branchBox_->findData(*branch_) : 0;
  // Clearing and refilling lost the selection, so it is set again from branch_; row 0 stands for
  // every branch.
  branchBox_->setCurrentIndex(std::max(0, at));
}

void InvoicesPage::retranslate() {
  // A language change can arrive before the first admitted build, when no widgets exist yet.
  if (!header_) return;
  header_->setTitle(t(QStringLiteral("nav_invoices")));
  returnButton_->setText(t(QStringLiteral("ret_btn")));
  searchField_->setPlaceholderText(t(QStringLiteral("search_inv")));
  for (const QString& key : filterKeys_)
    if (QPushButton* b = filterButton(key)) b->setText(t(QStringLiteral("f_") + key));
  // Translated labels differ in width, so the segment row is measured again.
  fitSegments();
  empty_->setText(t(QStringLiteral("no_invoices")));
  if (branchBox_->isVisible()) setBranches(branches_);
}

void InvoicesPage::build(r::WidgetRef& ref) {
  // Everything below dereferences store_, so it must stay behind this check.
  if (!admit(ref, canSeeInvoices)) return;
  if (!body_) makeContent();
  stack_->setCurrentWidget(body_);
  returnButton_->setVisible(store_->can(QStringLiteral("returns.create")) ||
                            store_->can(QStringLiteral("returns.any_branch")));
  setFilters(invoiceFilters(*store_));
  std::vector<BranchInfo> branches;
  if (choosesBranch(*store_)) {
    const auto list = ref.watch(branchesProvider(store_->tenantId));
    // While the branches are loading or have failed, the vector stays empty and the box hidden;
    // the invoice list is watched all the same.
    if (const auto* b = list.valueOrNull()) branches = *b;
  }
  // The branches go in before the rows, because the row builder reads branches_.
  setBranches(branches);
  rowsBody_->setValue(ref.watch(invoiceListProvider(*key())));
}

// The store and row are taken by value: a rebuild during the wait may replace the page's own
// copies, and references to them would dangle.
QCoro::Task<void> InvoicesPage::open(StoreContext store, InvoiceRow row) {
  QPointer<InvoicesPage> self(this);
  r::Container* c = &container();
  QCoro::Task<std::optional<InvoiceDoc>> reading = readInvoice(this, *c, row.id);
  const std::optional<InvoiceDoc> doc = co_await std::move(reading);
  // The page may have been destroyed during the read, so self is tested before any member is used.
  // A failed read has already shown its error.
  if (!self || !doc) co_return;
  // The actions are chosen from the document just read, not from the list row, whose return state
  // may be out of date.
  const InvoiceDoc d = *doc;
  InvoiceDialogOptions options;
  // Each action runs with this page as its screen once the invoice dialog has closed.
  if (canReturnInvoice(store, d.branchId, d.kind, d.returnState))
    options.onReturn = [self, c, store, d] {
      // The page can also go away while the dialog is open, so each action tests self again when
      // it runs.
      if (self) detached(openReturnDialog(self, *c, store, d));
    };
  if (offersExchange(store, d))
    options.onExchange = [self, c, d] {
      if (self) detached(useExchangeCredit(self, *c, d));
    };
  if (canIssueDebitNote(store, d))
    options.onDebitNote = [self, c, store, d] {
      if (self) detached(openDebitNoteDialog(self, *c, store, d));
    };
  QCoro::Task<std::optional<QString>> shown = showInvoiceDialog(this, *c, d, options);
  co_await std::move(shown);
}

}  // namespace dm
