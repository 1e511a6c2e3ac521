#pragma once

// The reports screen ("/reports"): the store's figures for a period and a branch - sales,
// returns, VAT, discounts, purchases and input VAT, VAT due, gross and net profit, expenses -
// with tables by payment method, branch, cashier, product and day, the export of the period to a
// workbook for the accountant, and the period's expenses. The backend computes every figure.

#include "data/report_api.h"
#include "data/store_context.h"
#include "dm/reactive/consumer.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QRgb>
#include <QString>

#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace dm {

class AsyncBodyBase;
class DirectedLabel;
class PageHeader;
class ExpensesSection;

struct DayRange {
  QDate from, to;
  bool operator==(const DayRange&) const = default;
};

// The period of a preset ("today", "yesterday", "month", "last_month", "quarter", "custom"),
// worked out on calendar days from `today`; "custom" without a stored range is today alone, and
// any other value is the month so far.
DayRange presetRange(const QString& preset, const QDate& today, const std::optional<DayRange>& custom);

// One figure tile of the report body.
struct ReportTile {
  QString key;  // the label's message key
  double amount = 0;
  QString note;  // already worded; empty for none
  enum class Tone { Brand, Red, Purple, Amber, Green, Plain } tone = Tone::Plain;
};
// Tiles 1 to 12 of the report, as its answers allow: purchases only with purchase invoices,
// gross profit whenever "profit" is an object, expenses only with some, and net profit whenever
// both the profit and the expense figures are there (whatever their count).
std::vector<ReportTile> reportTiles(const Json& report, const std::optional<Json>& purchases,
                                    const std::optional<Json>& expenses);

// The suggested name of a period's workbook: "dunmora-report-" + first day + "-" + last day.
QString workbookName(const DayRange& period);

class ReportsPage : public reactive::ConsumerWidget {
public:
  explicit ReportsPage(reactive::Container& container, QWidget* parent = nullptr);

  QString preset() const { return preset_; }
  void choosePreset(const QString& preset);
  // What a picked custom range does.
  void chooseCustom(DayRange range);
  void chooseBranch(std::optional<QString> branchId);
  // The period and branch of the report on screen (none before the store context).
  std::optional<PeriodKey> key() const { return key_; }
  // The export of the report on screen; fails (with its message) when a figure it needs fails.
  QCoro::Task<void> exportWorkbook();
  // Opens the custom-range picker.
  QCoro::Task<void> pickCustom();

  QPushButton* exportButton() const { return export_; }
  QComboBox* branchBox() const { return branchBox_; }
  AsyncBodyBase* reportBody() const { return body_; }
  bool exporting() const { return exporting_; }

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  void buildFrame();
  QWidget* reportBodyFor(const Json& report);
  DayRange range() const;

  // State of the screen.
  QString preset_ = QStringLiteral("month");
  std::optional<DayRange> custom_;
  std::optional<QString> chosenBranch_;
  bool exporting_ = false;

  // What the last build saw.
  std::optional<StoreContext> store_;
  std::optional<PeriodKey> key_;
  std::optional<Json> report_, purchases_, expenses_;
  std::vector<BranchInfo> branches_;

  QVBoxLayout* column_ = nullptr;
  QWidget* frame_ = nullptr;
  PageHeader* header_ = nullptr;
  QPushButton* export_ = nullptr;
  QWidget* chips_ = nullptr;
  QComboBox* branchBox_ = nullptr;
  DirectedLabel* periodLine_ = nullptr;  // dates alone would stand on the left in Arabic
  AsyncBodyBase* body_ = nullptr;
  QWidget* expensesHost_ = nullptr;
  ExpensesSection* expenses_section_ = nullptr;
  std::optional<PeriodKey> expensesKey_;
  QString builtFor_;
};

// A date-range picker: earliest `first`, latest `last`; none when dismissed.
QCoro::Task<std::optional<DayRange>> pickDayRange(QWidget* parent, DayRange initial, QDate first, QDate last);

}  // namespace dm
