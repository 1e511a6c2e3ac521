#pragma once

// Pieces the dialogs of invoices and customer accounts share: a dialog that cannot be closed
// while its write runs, the dialog's title row, choice chips for payment methods, a notice with
// a document glyph, and running a flow without waiting for it.
//
//   auto* dialog = new GuardedDialog(context);
//   dialog->setBusy(true);    // Escape, the close button and reject() do nothing now
//   ...
//   detached(openReturnDialog(this, c, store, doc));

#include "core/theme.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/common.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QFrame>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QBoxLayout;
class QButtonGroup;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace dm {

// A dialog whose write, once started, runs to its answer with the dialog on screen: while busy
// it ignores Escape, its window's close button and any other reject, so a note that was issued
// is always shown and refreshed, and never issued a second time.
class GuardedDialog : public QDialog {
  Q_OBJECT
public:
  explicit GuardedDialog(QWidget* context);
  void setBusy(bool busy);
  bool busy() const { return busy_; }
  void reject() override;

signals:
  void busyChanged(bool busy);

protected:
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  // Runs the dialog's write with the dialog busy until it answers; a failure shows its error.
  // True once it succeeded with the dialog still there; false also when the dialog is gone.
  QCoro::Task<bool> runWrite(std::function<QCoro::Task<void>()> write);

private:
  bool busy_ = false;
};

// The middle of a note dialog, added to `outer` to take its spare height: a frameless area that
// scrolls only up and down around a column 8 px in from its sides, 10 px between its rows.
QVBoxLayout* addScrollingColumn(QBoxLayout* outer);

// A title row: a badge, the bold title and, under it, a grey line read left to right.
QWidget* dialogTitle(Icon glyph, const ToneInk& tone, const QString& title, const QString& ltrLine = {});

// Exclusive chips, one per key, each with its method's icon and the text `label(key)`; the chip
// of `chosen` is checked and `onChoose` gets the key of a chip the user picks.
class MethodChips : public QWidget {
  Q_OBJECT
public:
  MethodChips(const QStringList& keys, const QString& chosen, std::function<QString(const QString&)> label,
              QWidget* parent = nullptr);
  QString chosen() const;
  void choose(const QString& key);
  QPushButton* chip(const QString& key) const;

signals:
  void chosenChanged(const QString& key);

private:
  QButtonGroup* group_;
  QStringList keys_;
};

// A rounded box with a glyph and a wrapping text in one tone.
class DocNotice : public QFrame {
public:
  DocNotice(Icon glyph, const QString& text, const ToneInk& tone, QWidget* parent = nullptr);
  QLabel* label() const { return label_; }

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  QLabel* label_;
  ToneInk tone_;
};

// A button in the amber of debit notes.
void setAmber(QPushButton* button);

// Runs a flow to its end without waiting for it. The flows report their own failures; anything
// that still escapes is dropped here rather than left to end the program.
void detached(QCoro::Task<void> task);

}  // namespace dm
