/*
 * Draws the period report and exports the same period as a workbook. A chosen preset, custom range
 * or branch changes the page's state and rebuilds it; build() turns that state into one PeriodKey,
 * watches the report, purchase and expense providers with it, and stores their answers for the
 * tiles, the tables and the export. The frame of widgets is kept between builds and remade only
 * for another tenant or language, so build() mostly refreshes what is there. VAT due, gross profit
 * and net profit are worked out here from the answers' figures. The picker and the export are
 * coroutines that can outlast the page, so they check it is still there after waiting.
 */
#include "ui/reports/reports_page.h"

#include "core/format.h"
#include "core/l10n.h"
#include "data/inventory_api.h"
#include "data/json_read.h"
#include "state/providers.h"
#include "ui/expenses/expense_dialog.h"
#include "ui/expenses/expenses_section.h"
#include "ui/widgets/area_colours.h"
#include "ui/widgets/icons.h"
#include "ui/reports/report_workbook.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/async_body.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/file_saving.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/snack.h"
#include "ui/widgets/combo_box.h"

#include <QButtonGroup>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace dm {
namespace r = reactive;
using detail::n;

namespace {

constexpr QRgb kRed = 0xFFC0392B;
constexpr QRgb kPurple = 0xFF7A4E8C;
constexpr QRgb kAmber = 0xFFB45309;
constexpr QRgb kGreen = 0xFF15803D;
// Upper limit of rows in the products table on screen. The export gets the whole report, so this
// limit does not touch what is handed to the workbook.
constexpr int kProductRows = 30;

// Each entry serves three times: as the value presetRange() knows, as the end of the "rp_" message
// key, and as the end of the chip's object name. "custom" is left out because its chip opens the
// picker instead of choosing a preset directly.
const char* const kPresets[] = {"today", "yesterday", "month", "last_month", "quarter"};

// Plain leaves the switch and takes the ordinary text ink at the end, as would a value outside the
// enum.
Ink toneInk(ReportTile::Tone tone) {
  switch (tone) {
    case ReportTile::Tone::Brand:
      return Ink(Shade::Brand);
    case ReportTile::Tone::Red:
      return Ink(kRed);
    case ReportTile::Tone::Purple:
      return Ink(kPurple);
    case ReportTile::Tone::Amber:
      return Ink(kAmber);
    case ReportTile::Tone::Green:
      return Ink(kGreen);
    case ReportTile::Tone::Plain:
      break;
  }
  return Ink(ink::text);
}

// A count as a whole number.
QString whole(const Json& v) { return QString::number(static_cast<long long>(std::trunc(n(v)))); }

using field::textOf;

std::vector<Json> listOf(const Json& report, const char* key) { return detail::listOf(field::at(report, key)); }

// A sideways-scrolling table with bold headings; "reports_nothing" without rows.
QWidget* table(const QStringList& headings, const std::vector<QStringList>& rows, const QString& name) {
  // Without rows there is no scroll area at all: the caller gets a label whose object name ends in
  // "_none", so the two outcomes can be told apart by name.
  if (rows.empty()) {
    QLabel* none = makeLabel(t(QStringLiteral("reports_nothing")), "secondary");
    none->setObjectName(name + QStringLiteral("_none"));
    return none;
  }
  auto* scroll = new QScrollArea;
  scroll->setObjectName(name);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // Only sideways scrolling is wanted here. With the vertical bar off, the area has to be tall
  // enough for all its rows, which the minimum height set at the end provides.
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* grid = new QWidget;
  grid->setObjectName(QStringLiteral("tableGrid"));
  auto* g = new QGridLayout(grid);
  g->setContentsMargins(0, 0, 0, 4);
  g->setHorizontalSpacing(24);
  g->setVerticalSpacing(8);
  for (int c = 0; c < headings.size(); ++c) {
    QLabel* h = makeLabel(headings[c], nullptr, grid);
    QFont f = h->font();
    f.setBold(true);
    h->setFont(f);
    g->addWidget(h, 0, c);
  }
  // Headings hold grid row 0, so data row r goes to grid row r + 1.
  for (int r = 0; r < int(rows.size()); ++r)
    for (int c = 0; c < rows[std::size_t(r)].size(); ++c) {
      QLabel* cell = makeLabel(rows[std::size_t(r)][c], nullptr, grid);
      cell->setObjectName(QStringLiteral("cell"));
      g->addWidget(cell, r + 1, c);
    }
  // The empty column after the last heading takes the spare width; without it the real columns
  // would be spread apart on a wide page.
  g->setColumnStretch(int(headings.size()), 1);
  scroll->setWidget(grid);
  // Measured only after the grid is filled, since the size hint comes from the cells' layout. The
  // 6 extra pixels are slack below the rows.
  scroll->setMinimumHeight(grid->sizeHint().height() + 6);
  return scroll;
}

SectionCard* tableCard(const QString& titleKey, QWidget* content) {
  auto* card = new SectionCard(t(titleKey));
  card->setObjectName(QStringLiteral("table_") + titleKey);
  card->setChild(content);
  return card;
}

// Builds one fixed-width tile: label, amount in the tone's colour, and a note only when there is
// one. The stretch at the end keeps the content at the top when the tile is given more height.
QWidget* tileWidget(const ReportTile& tile) {
  auto* box = new QFrame;
  box->setObjectName(QStringLiteral("tile_") + tile.key);
  setRole(box, "card");
  box->setFixedWidth(210);
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(14, 12, 14, 12);
  col->setSpacing(4);
  QLabel* label = makeLabel(t(tile.key), "secondary", box);
  label->setWordWrap(true);
  col->addWidget(label);
  auto* money = new Money(tile.amount, headingFont(20, 700), false, box);
  money->setObjectName(QStringLiteral("tileAmount"));
  money->setColor(toneInk(tile.tone));
  col->addWidget(money, 0, Qt::AlignLeading);
  if (!tile.note.isEmpty()) {
    QLabel* note = makeLabel(tile.note, "muted", box);
    note->setObjectName(QStringLiteral("tileNote"));
    note->setWordWrap(true);
    col->addWidget(note);
  }
  col->addStretch(1);
  return box;
}

}  // namespace

// Tests the named presets in turn; "month" has no test of its own and reaches the last line
// together with unknown values. Both ends of a range are included, so a single day has the same
// date twice.
DayRange presetRange(const QString& preset, const QDate& today, const std::optional<DayRange>& custom) {
  if (preset == QLatin1String("today")) return {today, today};
  if (preset == QLatin1String("yesterday")) return {today.addDays(-1), today.addDays(-1)};
  if (preset == QLatin1String("last_month")) {
    // Goes to the 1st before stepping back a month, so the length of the current month plays no
    // part. From 15 March 2024 this gives 1 February 2024, and adding 29 - 1 days ends the range
    // on 29 February.
    const QDate first = QDate(today.year(), today.month(), 1).addMonths(-1);
    return {first, first.addDays(first.daysInMonth() - 1)};
  }
  // Integer division finds the quarter's first month: August gives (8 - 1) / 3 * 3 + 1 = 7, so the
  // range starts on 1 July. It ends today, not at the quarter's end.
  if (preset == QLatin1String("quarter")) return {QDate(today.year(), (today.month() - 1) / 3 * 3 + 1, 1), today};
  if (preset == QLatin1String("custom")) return custom ? *custom : DayRange{today, today};
  return {QDate(today.year(), today.month(), 1), today};
}

// The order of the pushes is the order of the tiles on screen. Purchases and expenses may be
// absent, and the tiles that rest on them are then left out rather than shown as zero.
std::vector<ReportTile> reportTiles(const Json& report, const std::optional<Json>& purchases,
                                    const std::optional<Json>& expenses) {
  using T = ReportTile::Tone;
  std::vector<ReportTile> out;
  const auto at = [&](const char* key) { return n(field::at(report, key)); };
  out.push_back({QStringLiteral("rp_net"), at("net"),
                 t(QStringLiteral("rp_counts"), {{QStringLiteral("i"), whole(field::at(report, "invoices"))},
                                                 {QStringLiteral("c"), whole(field::at(report, "credit_notes"))},
                                                 {QStringLiteral("d"), whole(field::at(report, "debit_notes"))}}),
                 T::Brand});
  out.push_back({QStringLiteral("rp_sales"), at("sales"), {}, T::Plain});
  out.push_back({QStringLiteral("rp_returns"), at("returns"), {}, T::Red});
  out.push_back({QStringLiteral("rp_taxable"), at("taxable_net"), {}, T::Plain});
  out.push_back({QStringLiteral("rp_vat"), at("vat_net"),
                 t(QStringLiteral("rp_vat_note"),
                   {{QStringLiteral("s"), n2(at("vat_sales"))}, {QStringLiteral("r"), n2(at("vat_returns"))}}),
                 T::Purple});
  out.push_back({QStringLiteral("rp_discounts"), at("discounts"), {}, T::Amber});
  // With no purchase invoices all three purchase tiles are dropped, VAT due included, since it
  // would only repeat the net VAT.
  if (purchases && n(field::at(*purchases, "count")) > 0) {
    const double vat = n(field::at(*purchases, "vat"));
    out.push_back({QStringLiteral("rp_purchases"), n(field::at(*purchases, "total")),
                   t(QStringLiteral("rp_purchases_note"), {{QStringLiteral("n"), whole(field::at(*purchases, "count"))}}),
                   T::Plain});
    out.push_back({QStringLiteral("rp_input_vat"), vat, {}, T::Purple});
    // Net VAT on sales less the VAT paid on purchases: 150 and 60 give 90. More input VAT than
    // output VAT gives a negative amount, which is shown as it is.
    out.push_back({QStringLiteral("rp_vat_due"), at("vat_net") - vat, t(QStringLiteral("rp_vat_due_note")), T::Purple});
  }
  const Json& profit = field::at(report, "profit");
  const bool hasProfit = profit.is_object();
  // Worked out ahead of its own tile because net profit below starts from it: 1000 before VAT with
  // a cost of 600 gives 400. The 0 is never shown, as both users check hasProfit.
  const double gross = hasProfit ? n(field::at(profit, "net_ex_vat")) - n(field::at(profit, "cost")) : 0;
  if (hasProfit)
    out.push_back({QStringLiteral("rp_profit"), gross,
                   t(QStringLiteral("rp_profit_note"), {{QStringLiteral("c"), n2(n(field::at(profit, "cost")))}}),
                   T::Green});
  if (expenses && n(field::at(*expenses, "count")) > 0)
    out.push_back({QStringLiteral("rp_expenses"), n(field::at(*expenses, "total")),
                   t(QStringLiteral("rp_expenses_note"), {{QStringLiteral("n"), whole(field::at(*expenses, "count"))}}),
                   T::Amber});
  // Subtracts the expenses' "net", whereas the expenses tile shows their "total". A gross of 400
  // with net expenses of 100 gives 300. Expenses with a count of 0 still allow this tile, and a
  // result of exactly 0 counts as green.
  if (hasProfit && expenses) {
    const double net = gross - n(field::at(*expenses, "net"));
    out.push_back({QStringLiteral("rp_net_profit"), net, t(QStringLiteral("rp_net_profit_note")),
                   net >= 0 ? T::Green : T::Red});
  }
  return out;
}

QString workbookName(const DayRange& period) {
  return QStringLiteral("dunmora-report-") + fmtDate(period.from) + u'-' + fmtDate(period.to) + QStringLiteral(".xlsx");
}

// ---- Range picker ---------------------------------------------------------------------------

QCoro::Task<std::optional<DayRange>> pickDayRange(QWidget* parent, DayRange initial, QDate first, QDate last) {
  // The dialog deletes itself once closed, so nothing after the wait may touch it or its
  // calendars.
  auto* dialog = new QDialog(parent);
  dialog->setObjectName(QStringLiteral("rangePicker"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(t(QStringLiteral("rp_custom")));
  auto* col = new QVBoxLayout(dialog);
  auto* row = new QHBoxLayout;
  QCalendarWidget* calendars[2];
  const QDate dates[2] = {initial.from, initial.to};
  for (int i = 0; i < 2; ++i) {
    auto* c = new QCalendarWidget(dialog);
    c->setObjectName(i == 0 ? QStringLiteral("from") : QStringLiteral("to"));
    c->setMinimumDate(first);
    c->setMaximumDate(last);
    // Brings a start date outside the allowed days to the nearest end. std::clamp requires `first`
    // not to be later than `last`, so callers must pass them in order.
    c->setSelectedDate(std::clamp(dates[i], first, last));
    c->setGridVisible(false);
    c->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendars[i] = c;
    row->addWidget(c);
  }
  // The last day never comes before the first.
  QObject::connect(calendars[0], &QCalendarWidget::selectionChanged, dialog, [calendars] {
    // Moving one calendar drags the other along: with 10 to 20 selected, choosing 25 as the first
    // day makes the last day 25 too. That sets off the other handler, which finds equal dates and
    // does nothing, so the two do not call each other endlessly.
    if (calendars[1]->selectedDate() < calendars[0]->selectedDate())
      calendars[1]->setSelectedDate(calendars[0]->selectedDate());
  });
  QObject::connect(calendars[1], &QCalendarWidget::selectionChanged, dialog, [calendars] {
    if (calendars[1]->selectedDate() < calendars[0]->selectedDate())
      calendars[0]->setSelectedDate(calendars[1]->selectedDate());
  });
  col->addLayout(row);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  buttons->setObjectName(QStringLiteral("buttons"));
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  col->addWidget(buttons);
  // Shared between the handler and this coroutine, because the choice has to be read after the
  // dialog, and with it the calendars, may have been deleted.
  auto picked = std::make_shared<std::optional<DayRange>>();
  QObject::connect(dialog, &QDialog::accepted, dialog, [picked, calendars] {
    *picked = DayRange{calendars[0]->selectedDate(), calendars[1]->selectedDate()};
  });
  // open() returns at once instead of running a nested event loop; the coroutine then suspends
  // until the dialog is finished.
  dialog->open();
  DialogFinished finished(dialog);
  const int result = co_await finished;
  if (result != QDialog::Accepted) co_return std::nullopt;
  co_return std::optional<DayRange>(*picked);
}

// ---- ReportsPage ----------------------------------------------------------------------------

ReportsPage::ReportsPage(r::Container& container, QWidget* parent) : ConsumerWidget(container, parent) {
  setObjectName(QStringLiteral("ReportsPage"));
  // Holds one child at a time, frame_: either the full page or the spinner, error or no-access
  // widget that stands in for it.
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
}

// Worked out from the current date on each call, so a page left open past midnight moves to the
// new day at its next build.
DayRange ReportsPage::range() const { return presetRange(preset_, QDate::currentDate(), custom_); }

void ReportsPage::choosePreset(const QString& preset) {
  preset_ = preset;
  rebuildNow();
}

// Stores the range before switching to "custom", since the rebuild reads both. The range stays
// stored when another preset is chosen later, and the picker then opens on it again.
void ReportsPage::chooseCustom(DayRange range) {
  custom_ = range;
  preset_ = QStringLiteral("custom");
  rebuildNow();
}

// An empty id means all branches. The choice is stored for any member, but build() uses it only
// for one who may see more than their own branch.
void ReportsPage::chooseBranch(std::optional<QString> branchId) {
  chosenBranch_ = std::move(branchId);
  rebuildNow();
}

QCoro::Task<void> ReportsPage::pickCustom() {
  // The page can be destroyed while the picker is open; the guarded pointer turns null then and
  // the result is dropped.
  QPointer<ReportsPage> self(this);
  // Also the latest day that can be picked. The earliest is 1 January three years back: in 2025, 1
  // January 2022.
  const QDate today = QDate::currentDate();
  const DayRange initial = custom_ ? *custom_ : range();
  const std::optional<DayRange> picked =
      co_await pickDayRange(window(), initial, QDate(today.year() - 3, 1, 1), today);
  if (!self || !picked) co_return;
  chooseCustom(*picked);
}

// Runs again whenever a watched provider changes or rebuildNow() is called. The order matters:
// access first, then branch and key, then the answers, then the frame, and last the widgets that
// show them.
void ReportsPage::build(r::WidgetRef& ref) {
  // The value is not used; watching it makes a change of language rebuild the page, which then
  // gets a new frame through frameKey.
  ref.watch(localeProvider);
  const auto context = ref.watch(storeContextProvider);
  const auto* ctx = context.valueOrNull();
  // Three cases stop here: no value yet (null pointer), a value that holds no store, and a store
  // where the member lacks the permission.
  if (!ctx || !*ctx || !(*ctx)->can(QStringLiteral("reports.dashboard"))) {
    // Clearing the store and key makes exportWorkbook() return at once while no report is shown.
    // Deleting the frame takes the expenses section with it, hence the null pointer, and the empty
    // builtFor_ forces a new frame when access comes back.
    store_.reset();
    key_.reset();
    delete frame_;
    frame_ = nullptr;
    expenses_section_ = nullptr;
    builtFor_.clear();
    QWidget* shown = nullptr;
    // An error is tested before the missing value, so a failed load shows the error with its retry
    // instead of a spinner. The AsyncBody is used just for that display, so its builder only
    // returns an empty widget.
    if (context.hasError()) {
      auto* body = new AsyncBody<std::optional<StoreContext>>([](const std::optional<StoreContext>&) { return new QWidget; },
                                                             [this] { this->ref().invalidate(storeContextProvider); });
      body->setValue(context);
      shown = body;
    } else if (!ctx) {
      shown = new Spinner;
    } else {
      shown = new NoAccess;
    }
    frame_ = shown;
    column_->addWidget(shown, 0, Qt::AlignCenter);
    return;
  }
  const StoreContext& store = **ctx;
  store_ = store;

  // Branch scope: a member bound to a branch sees that branch whatever is chosen.
  const bool wide = !store.branchId || store.can(QStringLiteral("invoices.view_all"));
  // Cleared first, so a member bound to a branch, or a list that has not arrived, leaves no
  // branches from an earlier build.
  branches_.clear();
  if (wide) {
    const auto list = ref.watch(branchesProvider(store.tenantId));
    if (const auto* b = list.valueOrNull()) branches_ = *b;
  }
  const std::optional<QString> branch = wide ? chosenBranch_ : store.branchId;
  const DayRange period = range();
  // The fields are positional: branch, first day, tenant, last day. Swapping the two dates would
  // still compile.
  const PeriodKey key{branch, period.from, store.tenantId, period.to};
  key_ = key;

  const auto report = ref.watch(periodReportProvider(key));
  const auto purchases = ref.watch(periodPurchasesProvider(key));
  const auto expenses = ref.watch(periodExpensesProvider(key));
  // The purchase and expense figures count only once they are there, and not after a failure.
  purchases_ = purchases.hasError() || !purchases.valueOrNull() ? std::nullopt : std::optional<Json>(*purchases.valueOrNull());
  expenses_ = expenses.hasError() || !expenses.valueOrNull() ? std::nullopt : std::optional<Json>(*expenses.valueOrNull());
  // A report kept alongside an error does not count either, so the export button is hidden unless
  // the current answer is good.
  report_ = report.valueOrNull() && !report.hasError() ? std::optional<Json>(*report.valueOrNull()) : std::nullopt;

  // Fixed texts are set only when the frame is made, so another language needs a new one, as does
  // another tenant. A new period or branch keeps the frame and only refreshes it.
  const QString frameKey = store.tenantId + u'|' + Language::instance().code();
  if (frameKey != builtFor_) {
    buildFrame();
    builtFor_ = frameKey;
  }

  // Chips, branch box and period line follow the state.
  const Qt::LayoutDirection dir = Language::instance().direction();
  for (QPushButton* chip : chips_->findChildren<QPushButton*>()) {
    const QString p = chip->property("preset").toString();
    chip->setChecked(p == preset_);
    if (p == QLatin1String("custom"))
      chip->setText(preset_ == QLatin1String("custom")
                        ? inDirection(fromTo(fmtDate(period.from), fmtDate(period.to), dir), dir)
                        : t(QStringLiteral("rp_custom")));
  }
  {
    // Refilling the box changes its current index several times; the blocker keeps those steps
    // from being signalled.
    const QSignalBlocker block(branchBox_);
    branchBox_->clear();
    // The empty id stands for all branches; the box's handler turns it back into no branch.
    branchBox_->addItem(makeIcon(Icon::Bank, Ink(ink::secondary)), t(QStringLiteral("all_branches_f")), QString());
    const bool ar = Language::instance().code() == QLatin1String("ar");
    for (const BranchInfo& b : branches_)
      branchBox_->addItem(b.nameEn && !b.nameEn->isEmpty() && !ar ? *b.nameEn : b.name, b.id);
    // findData() gives -1 for an id that is not in the list, and the maximum turns that into 0,
    // the all-branches item.
    branchBox_->setCurrentIndex(std::max(0, branchBox_->findData(chosenBranch_.value_or(QString()))));
    branchBox_->setVisible(branches_.size() > 1);
  }
  periodLine_->setText(inDirection(fromTo(fmtDate(period.from), fmtDate(period.to), dir), dir));
  export_->setVisible(report_.has_value());
  // Follows the flag so that a rebuild in the middle of an export does not enable the button
  // again.
  export_->setEnabled(!exporting_);

  // The cast relies on buildFrame() having made body_ as an AsyncBody<Json>. It comes after
  // purchases_ and expenses_ are set, because reportBodyFor() reads both from the page.
  static_cast<AsyncBody<Json>*>(body_)->setValue(report);

  // The expenses section follows the key; a new key gives a new section.
  if (canRecordExpense(store) && expensesKey_ != key_) {
    // Deleting null is harmless, which is the case right after buildFrame(). Any change of period,
    // branch or tenant gets here, so whatever state the old section held goes with it.
    delete expenses_section_;
    std::optional<QString> fallback;
    // Only a list of exactly one branch gives a fallback; with several, or none loaded, it stays
    // empty.
    if (branches_.size() == 1) fallback = branches_.front().id;
    expenses_section_ = new ExpensesSection(container(), store, key, fallback, expensesHost_);
    expensesHost_->layout()->addWidget(expenses_section_);
    expensesKey_ = key_;
  }
}

void ReportsPage::buildFrame() {
  // Also deletes the expenses host and section inside the frame. Their pointer must be nulled, or
  // build() would delete the section a second time, and the key reset, or build() would take the
  // new, empty host as already filled.
  delete frame_;
  expenses_section_ = nullptr;
  expensesKey_.reset();
  auto* page = new PageBody(1100, this);
  frame_ = page;
  column_->addWidget(page);

  header_ = new PageHeader(t(QStringLiteral("nav_reports")), t(QStringLiteral("reports_sub")));
  header_->setObjectName(QStringLiteral("reportsHeader"));
  export_ = makeButton(t(QStringLiteral("reports_export")), "outlined", Icon::Download);
  export_->setObjectName(QStringLiteral("export"));
  // The local Task is dropped as soon as the handler returns; QCoro lets the started coroutine run
  // on to its end without it.
  connect(export_, &QPushButton::clicked, this, [this] { QCoro::Task<void> running = exportWorkbook(); });
  header_->addAction(export_);
  page->addWidget(header_);
  page->addSpacing(14);

  chips_ = new QWidget;
  chips_->setObjectName(QStringLiteral("presets"));
  auto* flow = new FlowLayout(chips_, 8, 8);
  for (const char* p : kPresets) {
    const QString preset = QString::fromLatin1(p);
    QPushButton* chip = makeButton(t(QStringLiteral("rp_") + preset), "chip", std::nullopt, chips_);
    chip->setObjectName(QStringLiteral("preset_") + preset);
    chip->setCheckable(true);
    // build() reads this property to decide which chip is checked, so a chip without it would
    // never show as chosen.
    chip->setProperty("preset", preset);
    connect(chip, &QPushButton::clicked, this, [this, preset] { choosePreset(preset); });
    flow->addWidget(chip);
  }
  QPushButton* custom = makeButton(t(QStringLiteral("rp_custom")), "chip", std::nullopt, chips_);
  custom->setObjectName(QStringLiteral("preset_custom"));
  custom->setIcon(makeIcon(Icon::DateRange, Ink(ink::secondary)));
  // A click checks the chip by itself before the handler runs. The rebuild there sets the mark
  // from preset_ again, so dismissing the picker leaves the right chip marked.
  custom->setCheckable(true);
  custom->setProperty("preset", QStringLiteral("custom"));
  connect(custom, &QPushButton::clicked, this, [this] {
    // The chip keeps the current preset's look until a range is picked.
    rebuildNow();
    QCoro::Task<void> running = pickCustom();
  });
  flow->addWidget(custom);
  branchBox_ = new ComboBox(chips_);
  branchBox_->setObjectName(QStringLiteral("branch"));
  branchBox_->setFixedWidth(210);
  // activated is sent only for a user's choice, so setting the index from build() does not come
  // back here as a new branch.
  connect(branchBox_, &QComboBox::activated, this, [this](int index) {
    const QString id = branchBox_->itemData(index).toString();
    chooseBranch(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
  });
  flow->addWidget(branchBox_);
  page->addWidget(chips_);
  page->addSpacing(8);
  periodLine_ = new DirectedLabel;
  setRole(periodLine_, "secondary");
  periodLine_->setObjectName(QStringLiteral("periodLine"));
  page->addWidget(periodLine_);
  page->addSpacing(12);

  auto* body = new AsyncBody<Json>([this](const Json& report) { return reportBodyFor(report); },
                                   [this] {
                                     // Only the report: the purchase and expense figures stay as they are.
                                     if (key_) ref().invalidate(periodReportProvider(*key_));
                                   });
  body->setObjectName(QStringLiteral("reportBody"));
  body_ = body;
  page->addWidget(body);
  page->addSpacing(16);
  // Stays empty until build() adds the expenses section, and for good when the member may not
  // record expenses.
  expensesHost_ = new QWidget;
  auto* host = new QVBoxLayout(expensesHost_);
  host->setContentsMargins(0, 0, 0, 0);
  page->addWidget(expensesHost_);
  page->addStretch();
}

// Makes a new widget tree for each call from the report passed in and the page's stored purchases
// and expenses. Tables of optional data are left out, while those by method and by day are always
// there and say so when empty.
QWidget* ReportsPage::reportBodyFor(const Json& report) {
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("report"));
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(12);

  auto* tiles = new QWidget(box);
  tiles->setObjectName(QStringLiteral("tiles"));
  auto* flow = new FlowLayout(tiles, 12, 12);
  for (const ReportTile& tile : reportTiles(report, purchases_, expenses_)) flow->addWidget(tileWidget(tile));
  col->addWidget(tiles);

  if (expenses_) {
    const std::vector<Json> cats = listOf(*expenses_, "by_category");
    if (!cats.empty()) {
      std::vector<QStringList> rows;
      for (const Json& c : cats)
        rows.push_back({t(QStringLiteral("exp_cat_") + textOf(c, "category")), whole(field::at(c, "count")),
                        ltrRun(n2(n(field::at(c, "total"))))});
      col->addWidget(tableCard(QStringLiteral("rp_expenses_by_cat"),
                               table({t(QStringLiteral("rp_category")), t(QStringLiteral("rp_count")), t(QStringLiteral("rp_total"))},
                                     rows, QStringLiteral("byCategory"))));
    }
  }
  const Json& profit = field::at(report, "profit");
  // Warns that some sold lines had no cost, so the profit tiles can be read with that in mind.
  if (profit.is_object() && n(field::at(profit, "lines_without_cost")) > 0) {
    Notice* notice = Notice::warn(t(QStringLiteral("rp_no_cost"), {{QStringLiteral("n"), whole(field::at(profit, "lines_without_cost"))}}));
    notice->setObjectName(QStringLiteral("noCost"));
    col->addWidget(notice);
  }
  {
    std::vector<QStringList> rows;
    for (const Json& m : listOf(report, "by_method"))
      rows.push_back({methodLabel(textOf(m, "method")), ltrRun(n2(n(field::at(m, "sales")))),
                      ltrRun(n2(n(field::at(m, "refunds"))))});
    col->addWidget(tableCard(QStringLiteral("rp_by_method"),
                             table({t(QStringLiteral("rp_method")), t(QStringLiteral("rp_sales")), t(QStringLiteral("rp_refunds"))},
                                   rows, QStringLiteral("byMethod"))));
  }
  const std::vector<Json> byBranch = listOf(report, "by_branch");
  // With a single branch the table would only repeat the totals above.
  if (byBranch.size() > 1) {
    std::vector<QStringList> rows;
    for (const Json& b : byBranch)
      rows.push_back({isolated(textOf(b, "branch")), whole(field::at(b, "invoices")), ltrRun(n2(n(field::at(b, "net"))))});
    col->addWidget(tableCard(QStringLiteral("rp_by_branch"),
                             table({t(QStringLiteral("branch")), t(QStringLiteral("rp_invoices")), t(QStringLiteral("rp_net"))},
                                   rows, QStringLiteral("byBranch"))));
  }
  // Absent or null leaves the whole card out, whereas an empty list still gives the card with the
  // "nothing" text. The products table follows the same rule.
  if (report.contains("by_cashier") && !report["by_cashier"].is_null()) {
    std::vector<QStringList> rows;
    for (const Json& c : listOf(report, "by_cashier"))
      rows.push_back({isolated(textOf(c, "cashier")), whole(field::at(c, "invoices")), ltrRun(n2(n(field::at(c, "net"))))});
    col->addWidget(tableCard(QStringLiteral("rp_by_cashier"),
                             table({t(QStringLiteral("rp_cashier")), t(QStringLiteral("rp_invoices")), t(QStringLiteral("rp_net"))},
                                   rows, QStringLiteral("byCashier"))));
  }
  if (report.contains("products") && !report["products"].is_null()) {
    std::vector<QStringList> rows;
    for (const Json& p : listOf(report, "products")) {
      // Keeps the first rows in the order the report lists them: of 45 products the first 30 are
      // shown.
      if (int(rows.size()) == kProductRows) break;
      // A null profit is shown as a dash, so an unknown profit is not mistaken for one of 0.
      const Json& profitOf = field::at(p, "profit");
      rows.push_back({isolated(textOf(p, "name")), ltrRun(fmtQty(n(field::at(p, "quantity")))),
                      ltrRun(n2(n(field::at(p, "net")))),
                      profitOf.is_null() ? QStringLiteral("—") : ltrRun(n2(n(profitOf)))});
    }
    col->addWidget(tableCard(QStringLiteral("rp_products"),
                             table({t(QStringLiteral("rp_product")), t(QStringLiteral("rp_qty")), t(QStringLiteral("rp_net")),
                                    t(QStringLiteral("rp_profit"))},
                                   rows, QStringLiteral("products"))));
  }
  {
    std::vector<QStringList> rows;
    for (const Json& d : listOf(report, "by_day"))
      rows.push_back({ltrRun(textOf(d, "day")), whole(field::at(d, "invoices")), ltrRun(n2(n(field::at(d, "net")))),
                      ltrRun(n2(n(field::at(d, "vat"))))});
    col->addWidget(tableCard(QStringLiteral("rp_by_day"),
                             table({t(QStringLiteral("rp_day")), t(QStringLiteral("rp_invoices")), t(QStringLiteral("rp_net")),
                                    t(QStringLiteral("rp_vat"))},
                                   rows, QStringLiteral("byDay"))));
  }
  return box;
}

// Takes copies of what is on screen, fetches the period's invoices, waits for purchases and
// expenses, then builds the bytes and offers them for saving. The steps run inside runAction(),
// and the button stays disabled meanwhile.
QCoro::Task<void> ReportsPage::exportWorkbook() {
  if (exporting_ || !key_ || !store_ || !report_) co_return;
  QPointer<ReportsPage> self(this);
  // Set before the first wait, so a second call made while this one is suspended returns at the
  // top.
  exporting_ = true;
  export_->setEnabled(false);
  // The action captures this by reference and uses it between waits, so the container has to
  // outlive a running export.
  r::Container& c = container();
  // The export is of the report on screen: its key, its answer and that key's figures.
  const PeriodKey key = *key_;
  // Copies, because a rebuild during the waits can replace or clear the page's members.
  const Json report = *report_;
  const StoreContext store = *store_;
  QString label;
  if (!key.branchId) {
    label = t(QStringLiteral("all_branches_f"));
  } else {
    for (const BranchInfo& b : branches_)
      if (b.id == *key.branchId) label = b.name;
    // A member bound to a branch has no list here: the report names its one branch.
    const std::vector<Json> own = detail::listOf(field::at(report, "by_branch"));
    // Used only when the list gave no name, and only if the report has exactly one branch;
    // otherwise the label stays empty.
    if (label.isEmpty() && own.size() == 1) label = textOf(own.front(), "branch");
  }
  const ReportApi reports(c.read(apiProvider));
  QPointer<QWidget> owner(this);
  // The captures live in the function object and not in the coroutine's own frame, so that object
  // must stay alive until the task ends. It is moved into runAction() for that reason.
  std::function<QCoro::Task<void>()> run = [&c, key, report, store, label, reports, owner]() -> QCoro::Task<void> {
    const std::vector<Json> invoices = co_await reports.periodInvoices(key.tenantId, key.branchId, key.from, key.to);
    // Purchases and expenses of this very key, waited for: a workbook without them would lack
    // input VAT, VAT due and net profit without saying so.
    const Json purchases = co_await c.future(periodPurchasesProvider(key));
    const Json expenses = co_await c.future(periodExpensesProvider(key));
    // Checked after the last fetch, so no workbook is built and no save is started for a page that
    // has gone.
    if (!owner) co_return;
    const MethodLabel label_of = [](const QString& m) { return methodLabel(m); };
    const QByteArray bytes = buildReportWorkbook(label, expenses, invoices, label_of, purchases, report, store.name);
    const QString name = workbookName({key.from, key.to});
    co_await saveBytes(owner, bytes, name);
  };
  co_await runAction(this, std::move(run));
  // The page may have been destroyed during the action, and the lines below write to its members.
  if (!self) co_return;
  exporting_ = false;
  export_->setEnabled(true);
}

}  // namespace dm
