#pragma once

// The shared pieces of the member and role permission editors: the seven permission groups and
// their headers, the bar that gathers unsaved changes and guards against leaving, the tint of a
// changed row, the percentage limit field, the question before changes are thrown away, and the
// number form of limits, which the till's price dialog writes too.
//
//   auto* limit = new LimitField(row.limitValue, true, viewerCeiling(store, row.permissionKey));
//   limit->onChange = [this, key](std::optional<double> v) { set(key, true, v); };

#include "core/theme.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPropertyAnimation;
class QPushButton;

namespace dm {

class Spinner;
struct StoreContext;

// A whole value without a decimal point ("10" for 10.0); any other as the shortest decimal text
// that reads back as the same number ("12.5", "0.25"). Latin digits, no grouping.
QString fmtNum(double value);

// ---- groups ---------------------------------------------------------------------------------

// The seven groups, in the order both editors show them: "sales", "returns", "invoices",
// "customers", "products", "reports", "store".
const std::vector<QString>& permissionGroupKeys();

// For each group that has rows, in the groups' order: the group key and the indexes of its rows
// in the order given. Rows of any other group are left out.
std::vector<std::pair<QString, std::vector<int>>> groupedRows(const std::vector<QString>& rowGroups);

// A group's icon and the text of "g_" + its key; a key without an icon of its own shows a
// plain circle.
class GroupHeader : public QWidget {
 public:
  explicit GroupHeader(const QString& groupKey, QWidget* parent = nullptr);
  QString groupKey() const { return key_; }
  QString text() const;

 private:
  QString key_;
  QLabel* title_;
};

// ---- limits ---------------------------------------------------------------------------------

// The highest limit the viewer may set on `permissionKey`: none for an owner or for a member
// whose own grant has no limit; else the member's own limit. Nobody gives more than they hold.
std::optional<double> viewerCeiling(const StoreContext& store, const QString& permissionKey);

// The limit a new grant carries for a viewer with `ceiling`: the carried one (saved or the
// role's), held to the ceiling; none carried gives the ceiling itself.
std::optional<double> grantLimit(std::optional<double> carried, std::optional<double> ceiling);

// What a typed limit commits to: the number (0 to 100, and at most `ceiling` when there is one),
// or "no limit" for an empty text (only without a ceiling); nothing when it is refused, and the
// field then shows its current value again.
std::optional<std::optional<double>> readLimit(const QString& typed, std::optional<double> ceiling = std::nullopt);

// The percentage limit input: 150 wide, "max_discount" above it, "no_limit" as the hint while
// empty, "%" after it. It commits on Enter and when it loses the focus; a committed value that
// differs from the current one is passed to onChange (none included).
class LimitField : public QWidget {
 public:
  LimitField(std::optional<double> value, bool enabled, std::optional<double> ceiling = std::nullopt,
             QWidget* parent = nullptr);

  std::function<void(std::optional<double>)> onChange;

  // A new current value; the text follows unless the user is typing in the field.
  void setValue(std::optional<double> value);
  std::optional<double> value() const { return value_; }
  QLineEdit* edit() const { return edit_; }
  // Runs the commit as Enter or leaving the field would.
  void commit();

 private:
  void showValue();
  std::optional<double> value_;
  std::optional<double> ceiling_;
  QLabel* label_;
  QLineEdit* edit_;
};

// ---- pending changes ------------------------------------------------------------------------

// A changed row: a light brand tint behind it and a 3-wide accent line along its start edge,
// faded in over 150 ms.
class UnsavedTint : public QFrame {
  Q_OBJECT
  Q_PROPERTY(qreal strength READ strength WRITE setStrength)
 public:
  explicit UnsavedTint(QWidget* child, bool changed = false, QWidget* parent = nullptr);
  void setChanged(bool changed);
  bool changed() const { return changed_; }
  qreal strength() const { return strength_; }
  void setStrength(qreal s);

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  bool changed_ = false;
  qreal strength_ = 0;
  QPointer<QPropertyAnimation> fade_;
};

// The page with the unsaved-changes bar floating over it: centred at the bottom, at most 720
// wide, "unsaved_n" with the count, "undo_changes" and "save". With a count above 0 it slides
// in over 180 ms; at 0 it is gone at once and lets taps through.
class UnsavedChanges : public QWidget {
  Q_OBJECT
 public:
  UnsavedChanges(QWidget* body, std::function<void()> save, std::function<void()> undo, QWidget* parent = nullptr);

  void setState(int count, bool saving);
  int count() const { return count_; }
  bool saving() const { return saving_; }
  QWidget* bar() const { return bar_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* undoButton() const { return undo_; }
  QString text() const;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  QRect barRect(bool shown) const;
  void place(bool animate);
  void retranslate();

  QWidget* body_;
  QFrame* bar_;
  QLabel* label_;
  QPushButton* undo_;
  QPushButton* save_;
  Spinner* spinner_;
  QPointer<QPropertyAnimation> slide_;
  int count_ = 0;
  bool saving_ = false;
};

// "unsaved_title" and "unsaved_q" with "unsaved_stay" (false) and the red "unsaved_leave" (true);
// closing it any other way gives false.
QCoro::Task<bool> confirmDiscard(QWidget* context);

// A question with two answers: `no` (false, outlined) and `yes` (true, filled, red when
// `danger`); closing it any other way gives false. Texts are given localised; the dialog carries
// `name` as its object name and its buttons "no" and "yes".
QCoro::Task<bool> askYesNo(QWidget* context, QString name, QString title, QString text, QString no, QString yes,
                           bool danger);

}  // namespace dm
