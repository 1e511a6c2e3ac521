#pragma once

// The Z report of a closed cash-drawer session, shown after the drawer is closed: the session's
// sales, refunds, VAT, discounts and counts, its payment methods and the drawer's reconciliation,
// printable as a one-page PDF on an 80 mm roll through the system print dialog.

#include "dm/json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QRgb>
#include <QString>

class QWidget;

namespace dm {

namespace reactive {
class Container;
}
struct PdfFonts;

// The roll: 80 mm wide (226.77 pt), 4 mm margins (11.34 pt) all round.
inline constexpr double kZPageWidth = 226.77;
inline constexpr double kZMargin = 11.34;

// The printed label of a method: fixed and bilingual ("نقدًا · Cash"); an unknown code as itself.
QString zMethodLabel(const QString& method);
// The colour of the difference: red from 0.005 either way, green below.
QRgb zDifferenceColor(double difference);

// The report's PDF: one page titled "Z", as tall as its content, right to left.
QByteArray buildZPdf(const Json& report, const PdfFonts& fonts);

// Loads the session's report (a failure shows its error and ends it), then shows the report and
// completes when it is closed.
QCoro::Task<void> showZReport(QWidget* context, reactive::Container& container, QString cashSessionId);

class ZDialog : public QDialog {
public:
  explicit ZDialog(Json report, QWidget* parent = nullptr);
  // The print action: the PDF built anew, then the system print dialog ("z-report").
  QCoro::Task<void> print();
  const Json& report() const { return report_; }

private:
  Json report_;
};

}  // namespace dm
