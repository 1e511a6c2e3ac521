#pragma once

// The e-invoicing console's card that downloads the server's signed invoices of a date range as
// one ZIP file with "index.csv" (its ZIP is buildZatcaArchive, zatca_rules.h).

#include "data/store_context.h"
#include "dm/reactive/reactive.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QWidget>

class QLabel;
class QPushButton;

namespace dm {

class Spinner;

class ZatcaArchiveCard : public QWidget {
public:
  ZatcaArchiveCard(reactive::Container& container, StoreContext store, QWidget* parent = nullptr);
  // The range chosen now; the first day of this month to today at first.
  QDate first() const { return first_; }
  QDate last() const { return last_; }
  void setRange(QDate first, QDate last);
  QPushButton* exportButton() const { return export_; }
  bool busy() const { return busy_; }

private:
  void redraw();
  QCoro::Task<void> chooseRange();
  QCoro::Task<void> exportRange();

  reactive::Container& container_;
  StoreContext store_;
  QDate first_, last_;
  bool busy_ = false;
  int fetched_ = 0;
  QPushButton* range_;
  QPushButton* export_;
  Spinner* spinner_;
};

}  // namespace dm
