#pragma once

// The form pieces of the settings and staff screens: a labelled field with its check shown
// under it, a pair of fields that stand side by side on a wide window, a switch row that moves
// only when it is told (the store context decides), and a two-segment choice.
//
//   auto* name = new FormField(QStringLiteral("s_name"), QStringLiteral("s_name"));
//   name->problem = [name] { return storeNameProblem(name->text()); };
//   if (!name->validate()) return;

#include "core/theme.h"
#include "ui/onboarding/create_store_page.h"

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPainter;
class QPushButton;

namespace dm {

class DirectedLabel;

// A label above a single-line field and the failed check's text under it. The label's key and
// the problem are read again when the language changes.
class FormField : public QWidget {
 public:
  FormField(const QString& name, const QString& labelKey, QWidget* parent = nullptr);

  // The text of the failed check (already in the screen's language), or none.
  std::function<std::optional<QString>()> problem;

  QLineEdit* edit() const { return edit_; }
  QString text() const;
  void setText(const QString& text);
  void setLabelKey(const QString& key);
  void setHintKey(const QString& key);
  // Written and read left to right (numbers, codes, e-mail addresses, Latin names).
  void setLeftToRight();
  // Only the digits 0 to 9 get in, at most `max` of them.
  void setDigitsOnly(int max);
  void setEditable(bool editable);
  // Checks now and shows the result under the field; true when it passes.
  bool validate();
  // The text shown under the field now (empty when none).
  QString errorText() const;
  void clearError();

 private:
  void retranslate();
  QString labelKey_, hintKey_;
  QLabel* label_;
  QLineEdit* edit_;
  QLabel* error_;
  bool shown_ = false;
};

// Two children side by side when the window is at least `breakpoint` wide, else one above the
// other.
class PairRow : public QWidget {
 public:
  PairRow(QWidget* first, QWidget* second, int breakpoint = kNarrowWidth, QWidget* parent = nullptr);
  bool sideBySide() const { return sideBySide_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void adapt();
  QBoxLayout* box_;
  int breakpoint_;
  bool sideBySide_ = true;
  QPointer<QWidget> watched_;
};

// A switch that never moves by itself: a tap asks for the other state through `onRequest`, and
// the switch shows whatever setChecked() is given (the saved setting, once it has reloaded).
class ControlledSwitch : public ToggleSwitch {
 public:
  explicit ControlledSwitch(QWidget* parent = nullptr);
  std::function<void(bool)> onRequest;

 protected:
  void nextCheckState() override {}
};

// A title, an optional grey line under it and a ControlledSwitch at the end of the row.
class SwitchRow : public QWidget {
 public:
  SwitchRow(const QString& name, const QString& title, const QString& subtitle = {}, QWidget* leading = nullptr,
            QWidget* parent = nullptr);
  ControlledSwitch* toggle() const { return switch_; }
  void setTexts(const QString& title, const QString& subtitle);
  QString subtitle() const;
  QString title() const;

 private:
  DirectedLabel* title_;
  DirectedLabel* subtitle_;
  ControlledSwitch* switch_;
};

// A 40 by 40 badge in the brand colours whose picture `paint` draws (in a 20-wide box), for the
// end of a card's header; colours are read when it paints.
class PaintedBadge : public QWidget {
 public:
  using Painter = std::function<void(QPainter&, const QRectF&, const QColor&)>;
  explicit PaintedBadge(Painter paint, QWidget* parent = nullptr);
  void setPainter(Painter paint);

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  Painter paint_;
};

// A row of a list that does something when tapped (nothing when `onTap` is empty).
class TappableRow : public QFrame {
 public:
  explicit TappableRow(QWidget* parent = nullptr);
  std::function<void()> onTap;
  void setTappable(bool on);

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  bool hover_ = false;
};

// Two segments, exactly one selected; a tap on the other one asks for it through `onRequest`
// and the selection follows setSelected() only.
class Segmented : public QWidget {
 public:
  Segmented(const QString& name, QWidget* parent = nullptr);
  std::function<void(int)> onRequest;
  void setTexts(const QString& first, const QString& second);
  void setSelected(int index);
  int selected() const { return selected_; }
  QPushButton* segment(int index) const { return index == 0 ? first_ : second_; }

 private:
  QPushButton* first_;
  QPushButton* second_;
  int selected_ = 0;
};

}  // namespace dm
