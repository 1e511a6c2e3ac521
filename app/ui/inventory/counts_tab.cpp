/*
 * Drives a stock count from the tab's list to its end. start() asks the server for a count in one
 * branch, and open() fetches the count of a tapped row; both run their request through runAction
 * and stop when it fails. An open count goes to openCount, which shows the sheet and afterwards
 * reloads what the count may have changed; open() hands any other status to showCountResult. These
 * are coroutines that the tab may not outlive, so start() and open() check a QPointer after each
 * wait before they touch the tab again.
 */
#include "ui/inventory/counts_tab.h"

#include "core/l10n.h"
#include "data/inventory_api.h"
#include "state/providers.h"
#include "ui/inventory/card_list.h"
#include "ui/inventory/count_sheet.h"
#include "ui/inventory/inventory_shared.h"
#include "ui/inventory/list_reload.h"
#include "ui/inventory/tab_frame.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/async_body.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/snack.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dm {

// Serves both the list's cards and the result dialog, so a row and a full document must both carry
// items, short and over.
QString countSummary(const Json& c) {
  return t(QStringLiteral("cnt_summary"), {{QStringLiteral("i"), textOf(c, "items")},
                                           {QStringLiteral("s"), fmtQty(num0(field::at(c, "short")))},
                                           {QStringLiteral("o"), fmtQty(num0(field::at(c, "over")))}});
}

CardRow countCard(const Json& c) {
  CardRow row;
  row.id = textOf(c, "id");
  row.badge = Icon::Checklist;
  row.title = branchLabel(c, QStringLiteral("branch")) + QStringLiteral(" · ") + textOf(c, "count_no");
  // Time and name are isolated one by one, so that a name written in the other direction does not
  // reorder the time around the dot.
  row.lines << isolated(whenLabel(field::at(c, "started_at"))) + QStringLiteral(" · ") + isolated(textOf(c, "started_by"));
  row.lines << countSummary(c);
  const QString status = textOf(c, "status");
  // The translation key is built from the status: "open" looks up inv_st_open, so each new status
  // needs a text of its own.
  row.tags.push_back({t(QStringLiteral("inv_st_") + status), docStatusTone(status)});
  return row;
}

CountsTab::CountsTab(reactive::Container& container, StoreContext store, QWidget* parent)
    : RowsTab(container, std::move(store), countsProvider,
              {QStringLiteral("countsTab"), t(QStringLiteral("cnt_new")), Icon::Checklist,
               QStringLiteral("newCount"), t(QStringLiteral("cnt_sub")), Icon::Checklist,
               t(QStringLiteral("cnt_none"))},
              countCard, parent) {
  connect(new_, &QPushButton::clicked, this, [this] { start(); });
}

void CountsTab::build(reactive::WidgetRef& ref) {
  // Read again on each build, so the button and start() work from the same current list of
  // branches.
  branches_ = myBranches(ref, store_);
  new_->setEnabled(!branches_.empty());
  RowsTab::build(ref);
}

QCoro::Task<void> CountsTab::start() {
  if (branches_.empty()) co_return;
  QPointer<CountsTab> self(this);
  // With one branch there is nothing to choose and no dialog shows; from two on, the member is
  // asked, and dismissing the dialog starts no count.
  QString branch = branches_.front().id;
  if (branches_.size() > 1) {
    auto asked = pickCountBranch(this, branches_);
    const std::optional<QString> picked = co_await std::move(asked);
    if (!self || !picked) co_return;
    branch = *picked;
  }
  const Api api = container().read(apiProvider);
  const QString tenant = store_.tenantId;
  auto document = std::make_shared<Json>();
  // The call returns nothing, so its answer comes back through the shared document. It captures
  // copies instead of the tab, which may be gone while the request runs.
  std::function<QCoro::Task<void>()> call = [api, tenant, branch, document]() -> QCoro::Task<void> {
    const InventoryApi inventory(api);
    *document = co_await inventory.startCount(tenant, branch);
  };
  const bool ok = co_await runAction(this, std::move(call));
  if (!self || !ok) co_return;
  auto sheet = openCount(*document);
  co_await std::move(sheet);
}

QCoro::Task<void> CountsTab::open(Json row) {
  QPointer<CountsTab> self(this);
  const Api api = container().read(apiProvider);
  // Only the id is taken from the row. The list may be older than the count, so the status below
  // is read from the freshly fetched document: a count posted elsewhere in the meantime opens as
  // its result.
  const QString id = textOf(row, "id");
  auto document = std::make_shared<Json>();
  std::function<QCoro::Task<void>()> call = [api, id, document]() -> QCoro::Task<void> {
    const InventoryApi inventory(api);
    *document = co_await inventory.stockCount(id);
  };
  const bool ok = co_await runAction(this, std::move(call));
  if (!self || !ok) co_return;
  if (textOf(*document, "status") == u"open") {
    auto sheet = openCount(*document);
    co_await std::move(sheet);
  } else {
    auto result = showCountResult(this, *document);
    co_await std::move(result);
  }
}

QCoro::Task<void> CountsTab::openCount(Json document) {
  // From here on only locals are used after the wait, because the tab may have gone while the
  // sheet was open.
  reactive::Container& c = container();
  const QString tenant = store_.tenantId;
  auto* screen = new CountScreen(c, store_, std::move(document));
  // Holding the session here keeps the counted products readable after the sheet has closed.
  const std::shared_ptr<CountSession> session = screen->session();
  auto shown = openCountScreen(this, screen);
  co_await std::move(shown);
  // Posted, cancelled or left: the list and the counted products' stock figures reload.
  const QStringList counted(session->order().begin(), session->order().end());
  // A count without lines can't have touched any stock, so only the list of counts reloads. With
  // lines, the stock of those products reloads however the sheet was left, since the outcome isn't
  // passed back here.
  if (counted.isEmpty()) reloadChanged(c, tenant, {Changed::Counts});
  else reloadChanged(c, tenant, {Changed::Counts, Changed::Stock}, counted);
}

QCoro::Task<std::optional<QString>> pickCountBranch(QWidget* context, std::vector<BranchInfo> branches) {
  auto* dialog = new QDialog(context ? context->window() : nullptr);
  dialog->setObjectName(QStringLiteral("pickBranch"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(t(QStringLiteral("cnt_pick_branch")));
  auto* col = new QVBoxLayout(dialog);
  col->setContentsMargins(18, 16, 18, 16);
  col->setSpacing(6);
  col->addWidget(makeLabel(t(QStringLiteral("cnt_pick_branch")), "titleLarge"));
  // Shared between this coroutine and the buttons, so the choice outlasts the dialog, which
  // deletes itself on closing.
  auto chosen = std::make_shared<QString>();
  for (const BranchInfo& b : branches) {
    auto* option = makeButton(branchName(b), "outlined");
    option->setObjectName(QStringLiteral("branch_") + b.code);
    // Push buttons in a QDialog are auto-default; switching that off keeps Enter from picking a
    // branch by accident.
    option->setAutoDefault(false);
    const QString id = b.id;
    QObject::connect(option, &QPushButton::clicked, dialog, [dialog, chosen, id] {
      *chosen = id;
      // The id must be stored by now, because accept() ends the wait below.
      dialog->accept();
    });
    col->addWidget(option);
  }
  // open() returns at once, unlike exec(), so no nested event loop runs; the coroutine suspends on
  // the dialog's end instead.
  dialog->open();
  DialogFinished finished(dialog);
  const int result = co_await finished;
  if (result != QDialog::Accepted) co_return std::nullopt;
  co_return *chosen;
}

QCoro::Task<void> showCountResult(QWidget* context, Json doc) {
  auto* dialog = new QDialog(context ? context->window() : nullptr);
  dialog->setObjectName(QStringLiteral("countResult"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  const QString title = textOf(doc, "count_no") + QStringLiteral(" · ") + branchLabel(doc, QStringLiteral("branch"));
  dialog->setWindowTitle(title);
  auto* col = new QVBoxLayout(dialog);
  col->setContentsMargins(22, 20, 22, 18);
  col->setSpacing(8);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFixedWidth(480);
  auto* page = new QWidget;
  auto* c = new QVBoxLayout(page);
  c->setContentsMargins(0, 0, 8, 0);
  c->setSpacing(8);
  QLabel* heading = makeLabel(title, "titleLarge");
  heading->setObjectName(QStringLiteral("title"));
  c->addWidget(heading);
  const QString status = textOf(doc, "status");
  // A cancelled count was not posted: its status shows, and who cancelled it.
  auto* statusRow = new QHBoxLayout;
  statusRow->addWidget(docStatusPill(status));
  statusRow->addStretch(1);
  c->addLayout(statusRow);
  // A missing name shows as a dash. Any status but "cancelled" is worded as posted, so callers
  // must not pass an open count.
  const Json& by = field::at(doc, "done_by");
  QLabel* done = makeLabel(t(status == u"cancelled" ? QStringLiteral("cnt_cancelled_by") : QStringLiteral("cnt_posted_by")) +
                               QStringLiteral(": ") + (by.is_null() ? QStringLiteral("—") : isolated(textOf(by))) +
                               QStringLiteral(" · ") + isolated(whenLabel(field::at(doc, "done_at"))),
                           "secondary");
  done->setObjectName(QStringLiteral("doneBy"));
  c->addWidget(done);
  QLabel* summary = makeLabel(countSummary(doc), "secondary");
  summary->setObjectName(QStringLiteral("summary"));
  c->addWidget(summary);
  auto* divider = new QFrame;
  setRole(divider, "divider");
  c->addWidget(divider);
  int differing = 0;
  for (const Json& l : field::list(field::at(doc, "lines"))) {
    const double counted = num0(field::at(l, "counted")), expected = num0(field::at(l, "expected"));
    // Lines that match are left out. With 10 expected and 7 counted, the row shows a difference of
    // 3 below in the bad tone; with 12 counted it shows +2 in the good tone.
    if (counted == expected) continue;
    ++differing;
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("diffRow"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 2, 0, 2);
    auto* text = new QVBoxLayout;
    text->setSpacing(1);
    text->addWidget(nameLabel(itemName(l)));
    const Qt::LayoutDirection dir = Language::instance().direction();
    text->addWidget(makeLabel(inDirection(fromTo(fmtQty(expected), fmtQty(counted), dir), dir), "caption"));
    h->addLayout(text, 1);
    const double d = counted - expected;
    // Only a surplus needs its sign added here.
    QLabel* diff = makeLabel(d > 0 ? QStringLiteral("+") + fmtQty(d) : fmtQty(d));
    diff->setObjectName(QStringLiteral("diff"));
    diff->setFont(textFont(15, 700));
    // Fixed left to right so that the sign stays in front of the digits in a right-to-left
    // language too; trailing then means the right edge.
    diff->setLayoutDirection(Qt::LeftToRight);
    diff->setFixedWidth(48);
    diff->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    diff->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(toneInk(d >= 0 ? Tone::Good : Tone::Bad).color.color())));
    h->addWidget(diff);
    c->addWidget(row);
  }
  // Also reached when the document has no lines at all.
  if (differing == 0) {
    QLabel* same = makeLabel(t(QStringLiteral("cnt_no_diff")));
    same->setObjectName(QStringLiteral("noDiff"));
    same->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(toneInk(Tone::Good).color.color())));
    c->addWidget(same);
  }
  c->addStretch(1);
  scroll->setWidget(page);
  col->addWidget(scroll, 1);
  addCloseRow(dialog, col);
  // The height grows by 56 for each differing line up to 620: three lines give 388, seven give
  // 612, and from eight on the scroll area takes the rest.
  dialog->resize(520, std::min(620, 220 + differing * 56));
  dialog->open();
  DialogFinished finished(dialog);
  co_await finished;
}

}  // namespace dm
