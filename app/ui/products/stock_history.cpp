/*
 * Shows the stock movements of one product, for one branch or for all, loaded page by page. The
 * dialog keeps the loaded movements in one list: load() clears or extends it, and render()
 * rebuilds the rows and picks the error, loading, list or empty view from the state. A generation
 * number ties an answer to the request that is still wanted, since a branch can be changed while a
 * page is loading. A row that stands for an invoice opens that document on top of the history.
 * StockQtyLink is the clickable quantity that runs a given callback.
 */
#include "ui/products/stock_history.h"

#include "core/failure.h"
#include "core/format.h"
#include "core/l10n.h"
#include "data/inventory_api.h"
#include "data/sales_api.h"
#include "products/stock_rules.h"
#include "state/providers.h"
#include "ui/pos/pos.h"
#include "ui/products/catalogue_form.h"
#include "ui/widgets/icons.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/snack.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace dm {
namespace {

// Kinds that begin with "purchase" or "transfer" share one icon per family, so variants of them
// need no entry of their own. A kind not listed here gets the edit icon.
Icon moveGlyph(const QString& kind) {
  if (kind == QLatin1String("sale")) return Icon::Till;
  if (kind == QLatin1String("return")) return Icon::Undo;
  if (kind.startsWith(QLatin1String("purchase"))) return Icon::Truck;
  if (kind.startsWith(QLatin1String("transfer"))) return Icon::Swap;
  if (kind == QLatin1String("count")) return Icon::Checklist;
  if (kind == QLatin1String("import")) return Icon::FileUpload;
  if (kind == QLatin1String("opening")) return Icon::Flag;
  return Icon::Edit;
}

// One movement: badge, title, detail line, change and balance.
class MoveRow : public QWidget {
public:
  MoveRow(const StockMove& move, bool showBranch, std::function<void()> onOpen) : onOpen_(std::move(onOpen)) {
    setObjectName(QStringLiteral("move_%1").arg(move.id));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 10, 4, 10);
    row->setSpacing(12);
    // An opening balance is a starting point and not a gain or a loss, so it gets neutral colours
    // and, further down, no sign.
    const bool opening = move.kind == QLatin1String("opening");
    const bool up = move.delta > 0;
    const Ink fg = opening ? Ink(ink::secondary) : up ? Ink(0xFF15803D) : Ink(ink::error);
    const Ink bg = opening ? Ink(ink::neutralSoft) : up ? Ink(0xFFDCFCE7) : Ink(0xFFFBE4E0);
    row->addWidget(new IconBadge(moveGlyph(move.kind), fg, bg, 34), 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new DirectedLabel(t(historyTitleKey(move), {{QStringLiteral("b"), isolated(move.otherBranch.value_or(QString()))}}));
    title->setObjectName(QStringLiteral("title"));
    title->setFont(textFont(14, 600));
    texts->addWidget(title);
    // Only parts that have something to show are added, so the joined line has no doubled
    // separators. Names and notes are isolated and the document number runs left to right, so
    // mixed scripts do not reorder the line.
    QStringList parts{shownDateTime(move.at)};
    if (showBranch && !move.branchName.isEmpty()) parts << isolated(move.branchName);
    if (move.docNo && !move.docNo->isEmpty()) parts << ltrRun(*move.docNo);
    if (move.note) parts << isolated(*move.note);
    if (move.by) parts << isolated(*move.by);
    auto* detail = new DirectedLabel(parts.join(QStringLiteral(" · ")));
    detail->setObjectName(QStringLiteral("detail"));
    detail->setWordWrap(true);
    detail->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(cssColor(QColor::fromRgba(ink::secondary))));
    texts->addWidget(detail);
    row->addLayout(texts, 1);

    auto* figures = new QVBoxLayout;
    figures->setSpacing(2);
    // The sign is added separately from the amount, which allows a true minus sign (U+2212) in
    // place of a hyphen. A change of 3 reads "+3", a change of -3 reads "−3", and an opening of 3
    // reads "3".
    QString change = fmtQty(std::abs(move.delta));
    if (!opening) change = (up ? QStringLiteral("+") : QString(QChar(0x2212))) + change;
    auto* changeLabel = makeLabel(change);
    changeLabel->setObjectName(QStringLiteral("change"));
    changeLabel->setFont(textFont(15, 700));
    // Keeps the sign in front of the digits in a right-to-left interface.
    changeLabel->setLayoutDirection(Qt::LeftToRight);
    changeLabel->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(opening ? QColor::fromRgba(ink::text) : fg.color())));
    changeLabel->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    auto* balance = makeLabel(t(QStringLiteral("hist_balance"), {{QStringLiteral("n"), fmtQty(move.balance)}}), "caption");
    balance->setObjectName(QStringLiteral("balance"));
    balance->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    figures->addWidget(changeLabel);
    figures->addWidget(balance);
    row->addLayout(figures);
    if (onOpen_) setCursor(Qt::PointingHandCursor);
  }
  bool tappable() const { return static_cast<bool>(onOpen_); }

protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Acts on release and only inside the row, so a press can still be called off by moving the
    // pointer away first. Without a callback the row does nothing.
    if (onOpen_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) onOpen_();
  }

private:
  std::function<void()> onOpen_;
};

// Deletes itself on close, so its coroutines hold a QPointer to it and check that after waiting.
class StockHistoryDialog : public QDialog {
public:
  StockHistoryDialog(QWidget* context, reactive::Container& container, std::optional<QString> branch,
                     std::vector<BranchInfo> branches, QString product, QString productName, QString tenant)
      : QDialog(context ? context->window() : nullptr), container_(container), branch_(std::move(branch)),
        branches_(std::move(branches)), product_(std::move(product)), tenant_(std::move(tenant)) {
    setObjectName(QStringLiteral("stockHistory"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(t(QStringLiteral("hist_title")));
    const QWidget* window = context ? context->window() : nullptr;
    const int windowWidth = window ? window->width() : 1024, windowHeight = window ? window->height() : 720;
    const int side = windowWidth >= 600 ? 40 : 8;
    // Fits the dialog to the window. A window of 1024 by 720 gives 560 by 612; one of 400 by 700
    // has the narrow margin of 8 and gives 384 by 595. The limit of 48 below the window's height
    // takes over only in windows lower than 320.
    resize(std::min(560, windowWidth - 2 * side), std::min(int(windowHeight * 0.85), windowHeight - 48));

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 16, 12, 12);
    col->setSpacing(10);
    auto* head = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(makeLabel(t(QStringLiteral("hist_title")), "titleLarge"));
    auto* name = new ElidedLabel(productName, QColor::fromRgba(ink::secondary), textFont(13));
    name->setObjectName(QStringLiteral("productName"));
    titles->addWidget(name);
    head->addLayout(titles, 1);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("close"));
    close->setIcon(makeIcon(Icon::Close));
    close->setIconSize(QSize(20, 20));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    head->addWidget(close, 0, Qt::AlignTop);
    col->addLayout(head);

    // With fewer than two branches there is nothing to choose, so the chips are left out and
    // branch_ keeps the value passed in.
    if (branches_.size() >= 2) {
      auto* chipsScroll = new QScrollArea(this);
      chipsScroll->setFrameShape(QFrame::NoFrame);
      chipsScroll->setWidgetResizable(true);
      chipsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      chipsScroll->setFixedHeight(44);
      auto* chips = new QWidget;
      auto* chipRow = new QHBoxLayout(chips);
      chipRow->setContentsMargins(0, 0, 0, 0);
      addChip(chipRow, std::nullopt, t(QStringLiteral("hist_all")));
      for (const BranchInfo& b : branches_) addChip(chipRow, b.id, l10n().pick(b.name, b.nameEn.value_or(QString())));
      chipRow->addStretch(1);
      chipsScroll->setWidget(chips);
      col->addWidget(chipsScroll);
    }
    col->addWidget(rowDivider());

    auto* bodyBox = new QWidget;
    stack_ = new QStackedLayout(bodyBox);
    // 0: the error with "retry"; 1: loading; 2: the list; 3: nothing yet.
    auto* errorPage = new QWidget;
    auto* errorCol = new QVBoxLayout(errorPage);
    errorCol->addStretch(1);
    error_ = makeLabel({});
    error_->setObjectName(QStringLiteral("error"));
    error_->setAlignment(Qt::AlignCenter);
    error_->setWordWrap(true);
    errorCol->addWidget(error_);
    auto* retry = makeButton(t(QStringLiteral("retry")), "outlined");
    retry->setObjectName(QStringLiteral("retry"));
    connect(retry, &QPushButton::clicked, this, [this] { reload(); });
    errorCol->addWidget(retry, 0, Qt::AlignCenter);
    errorCol->addStretch(1);
    stack_->addWidget(errorPage);
    auto* loadingPage = new QWidget;
    auto* loadingCol = new QVBoxLayout(loadingPage);
    loadingCol->addWidget(new Spinner(32), 0, Qt::AlignCenter);
    stack_->addWidget(loadingPage);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* listBox = new QWidget;
    list_ = new QVBoxLayout(listBox);
    list_->setContentsMargins(0, 0, 8, 0);
    list_->setSpacing(0);
    // This stretch stays the last entry of the layout and pushes the rows to the top; render()
    // clears and inserts in front of it.
    list_->addStretch(1);
    scroll->setWidget(listBox);
    stack_->addWidget(scroll);
    auto* empty = makeLabel(t(QStringLiteral("hist_empty")), "secondary");
    empty->setObjectName(QStringLiteral("empty"));
    empty->setAlignment(Qt::AlignCenter);
    stack_->addWidget(empty);
    col->addWidget(bodyBox, 1);
    // Has to come last: load() runs at once up to its first wait and calls render() on the way,
    // which needs the stack, the list and the error label.
    reload();
  }

  int shownCount() const { return int(moves_.size()); }

private:
  void addChip(QHBoxLayout* row, std::optional<QString> id, const QString& text) {
    auto* chip = makeButton(text, "chip");
    chip->setObjectName(QStringLiteral("chip_") + id.value_or(QStringLiteral("all")));
    chip->setCheckable(true);
    // Two empty optionals are equal, so the "all" chip is checked when no branch is set.
    chip->setChecked(id == branch_);
    connect(chip, &QPushButton::clicked, this, [this, id, chip] {
      if (id == branch_) {
        chip->setChecked(true);  // choosing the chosen chip changes nothing
        return;
      }
      branch_ = id;
      // The chips are not an exclusive group, so the others are unchecked by hand.
      for (QPushButton* other : chips_) other->setChecked(other == chip);
      reload();
    });
    chips_.push_back(chip);
    row->addWidget(chip);
  }

  void reload() { startLoad(true); }

  // The task runs on after its handle is dropped, which lets button handlers start a load without
  // waiting for it.
  void startLoad(bool fromStart) {
    auto loading = load(fromStart);
    Q_UNUSED(loading);
  }

  // From the start it drops the rows and reads the first page; otherwise it appends the page that
  // follows the rows already loaded.
  QCoro::Task<void> load(bool fromStart) {
    const QPointer<StockHistoryDialog> self(this);
    // A newer load makes this one stale: its answer is dropped (a branch chosen or "retry"
    // pressed while it ran).
    const int generation = ++generation_;
    loading_ = true;
    error_ptr_ = nullptr;
    if (fromStart) moves_.clear();
    // The id of the last loaded row marks where the next page goes on. If the last row has id 41,
    // before is 41; for a first page it stays empty.
    std::optional<long long> before;
    if (!fromStart && !moves_.empty()) before = moves_.back().id;
    // Shows the loading state before the request is sent.
    render();
    const StockHistoryApi api(container_.read(apiProvider));
    StockHistoryPage page;
    // The error is kept and not handled in the catch block, so that a failed answer passes the
    // same staleness check as a good one.
    std::exception_ptr failed;
    try {
      auto fetching = api.stockHistory(tenant_, product_, branch_, before);
      page = co_await std::move(fetching);
    } catch (...) {
      failed = std::current_exception();
    }
    // self is tested first because generation_ belongs to the dialog. If request 1 is running when
    // another branch is picked, generation_ becomes 2 and answer 1 ends here; loading_ stays true,
    // as request 2 is still on its way.
    if (!self || generation != generation_) co_return;
    loading_ = false;
    if (failed) {
      // Loaded rows and more_ are left alone, so after a failed later page the list stays and its
      // button for the next page returns.
      error_ptr_ = failed;
    } else {
      moves_.insert(moves_.end(), page.rows.begin(), page.rows.end());
      more_ = page.more;
    }
    render();
  }

  // Reads the invoice through runAction and then shows it. Nothing is shown if the reading failed,
  // brought no document, or the history was closed meanwhile.
  QCoro::Task<void> openDocument(QString docId) {
    const QPointer<StockHistoryDialog> self(this);
    const SalesApi sales(container_.read(apiProvider));
    auto doc = std::make_shared<std::optional<InvoiceDoc>>();
    std::function<QCoro::Task<void>()> action = [sales, docId, doc]() -> QCoro::Task<void> {
      auto reading = sales.invoice(docId);
      *doc = co_await std::move(reading);
    };
    auto running = runAction(this, std::move(action));
    const bool ok = co_await std::move(running);
    if (!ok || !self || !*doc) co_return;
    auto showing = showInvoiceDialog(this, container_, **doc);
    co_await std::move(showing);
  }

  // Called before and after a request; it works from the members alone, so a call can be repeated
  // without adding rows twice.
  void render() {
    // Rebuilt from the loaded movements: a page of 50 rows at a time keeps this cheap.
    while (list_->count() > 1) {
      QLayoutItem* item = list_->takeAt(0);
      // Later, not at once: "hist_more" may be the button whose click led here.
      if (QWidget* w = item->widget()) {
        w->hide();
        w->deleteLater();
      }
      delete item;
    }
    // The branch is named in the rows only when movements of several branches can stand together;
    // for one chosen branch it would repeat the chip.
    const bool showBranch = !branch_ && branches_.size() > 1;
    // The next insert position, kept in front of the stretch. Two movements take 0 for the first
    // row, 1 for the divider and 2 for the second row, which leaves 3 for the spinner or the
    // button.
    int at = 0;
    for (std::size_t i = 0; i < moves_.size(); ++i) {
      const StockMove& m = moves_[i];
      std::function<void()> onOpen;
      if (m.isInvoice() && m.docId) {
        // Copied, because a later load can clear or move the entries of moves_ while the row's
        // callback still exists.
        const QString docId = *m.docId;
        onOpen = [this, docId] {
          auto opening = openDocument(docId);
          Q_UNUSED(opening);
        };
      }
      if (i > 0) list_->insertWidget(at++, rowDivider());
      list_->insertWidget(at++, new MoveRow(m, showBranch, onOpen));
    }
    if (more_) {
      // During a load the spinner takes the button's place, so the same page cannot be requested
      // twice by clicking.
      if (loading_) {
        auto* box = new QWidget;
        auto* c = new QVBoxLayout(box);
        c->addWidget(new Spinner(22), 0, Qt::AlignCenter);
        list_->insertWidget(at++, box);
      } else {
        auto* more = makeButton(t(QStringLiteral("hist_more")), "text");
        more->setObjectName(QStringLiteral("more"));
        connect(more, &QPushButton::clicked, this, [this] { startLoad(false); });
        list_->insertWidget(at++, more, 0, Qt::AlignHCenter);
      }
    }
    // The full-page views are for an empty list only. Once there are rows they stay visible,
    // whether a further page is loading or has failed.
    if (error_ptr_ && moves_.empty()) {
      error_->setText(friendlyError(l10n(), error_ptr_));
      stack_->setCurrentIndex(0);
    } else if (loading_ && moves_.empty()) {
      stack_->setCurrentIndex(1);
    } else if (!moves_.empty()) {
      stack_->setCurrentIndex(2);
    } else {
      stack_->setCurrentIndex(3);
    }
  }

  reactive::Container& container_;
  std::optional<QString> branch_;
  std::vector<BranchInfo> branches_;
  QString product_, tenant_;
  std::vector<StockMove> moves_;
  bool more_ = false, loading_ = true;
  std::exception_ptr error_ptr_;
  // Raised by each load; the load holding the current number is the one whose answer counts.
  int generation_ = 0;
  std::vector<QPushButton*> chips_;
  QStackedLayout* stack_;
  QLabel* error_;
  QVBoxLayout* list_;
};

}  // namespace

// Returns once the dialog has closed, so a caller can wait for that moment.
QCoro::Task<void> showStockHistory(QWidget* context, reactive::Container& container, std::optional<QString> branch,
                                   std::vector<BranchInfo> branches, QString product, QString productName,
                                   QString tenant) {
  auto* dialog = new StockHistoryDialog(context, container, std::move(branch), std::move(branches), std::move(product),
                                        std::move(productName), std::move(tenant));
  dialog->open();
  DialogFinished finished(dialog);
  co_await finished;
}

// Adding the quantity widget to the layout makes it a child of the link, which from then on
// deletes it.
StockQtyLink::StockQtyLink(QWidget* quantity, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)) {
  setObjectName(QStringLiteral("stockLink"));
  setToolTip(t(QStringLiteral("hist_tip")));
  setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  row->addWidget(quantity);
  row->addWidget(new IconView(Icon::History, Ink(ink::muted), 14));
}

void StockQtyLink::mouseReleaseEvent(QMouseEvent* e) {
  // Follows the rule of the movement rows: left button, released inside, and a callback that is
  // set.
  if (onTap_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) onTap_();
}

}  // namespace dm
