#pragma once

// The pieces every catalogue dialog is made of: the dialog shell (title, scrolling content,
// actions), a form field with its label, help line and error, a segmented choice of one, a
// confirmation, and the drop-down of the store's categories.
//
//   auto* d = new CatalogueDialog(this, "stockChange", 400);
//   d->setTitle(t("stock_change_btn"));
//   auto* qty = new CatalogueField("quantity", t("stock_qty"));
//   d->body()->addWidget(qty);
//   auto* save = d->addAction("save", t("save"), "filled");
//   d->open();

#include "data/sales_models.h"
#include "ui/widgets/icons.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QButtonGroup;

namespace dm {


class CatalogueDialog : public QDialog {
public:
  // Opened on the window of `context`, deleted when it closes; `width` in logical pixels.
  CatalogueDialog(QWidget* context, const QString& objectName, int width);
  void setTitle(const QString& title);
  QLabel* titleLabel() const { return title_; }
  // Beside the title (a pill, a close button).
  QHBoxLayout* titleRow() const { return titleRow_; }
  // The scrolling content.
  QVBoxLayout* body() const { return body_; }
  QPushButton* addAction(const QString& objectName, const QString& text, const char* role = "outlined",
                         std::optional<Icon> icon = std::nullopt);
  // The content scrolls within this share of the window's height.
  void setHeightShare(double share) { heightShare_ = share; }

protected:
  void showEvent(QShowEvent* e) override;

private:
  QLabel* title_;
  QHBoxLayout* titleRow_;
  QVBoxLayout* body_;
  QScrollArea* scroll_;
  QHBoxLayout* actions_;
  double heightShare_ = 0.85;
};

class CatalogueField : public QWidget {
public:
  CatalogueField(const QString& objectName, const QString& label, QWidget* parent = nullptr);
  QLineEdit* edit() const { return edit_; }
  QString text() const;
  void setText(const QString& text);
  // A grey line under the field while there is no error; empty hides it.
  void setHelp(const QString& help);
  // The text of the message key under the field in red, and a red border; none clears it.
  void setError(const std::optional<QString>& messageKey);
  bool hasError() const { return error_.has_value(); }
  std::optional<QString> errorKey() const { return error_; }
  // A short text at the end inside the field ("sar").
  void setSuffix(const QString& suffix);
  // Digits, amounts and codes are written left to right whatever the screen's direction.
  void setLeftToRight();
  void setLabel(const QString& label);

private:
  void refreshLines();
  QLabel* label_;
  QLineEdit* edit_;
  QLabel* help_;
  QLabel* errorLabel_;
  QString helpText_;
  std::optional<QString> error_;
};

// A row of buttons of which one is chosen; no check mark on the chosen one.
class SegmentChoice : public QWidget {
public:
  struct Choice {
    QString value;
    QString text;
    std::optional<QIcon> icon;
  };
  SegmentChoice(const QString& objectName, std::vector<Choice> choices, QString value, QWidget* parent = nullptr);
  QString value() const { return value_; }
  void setValue(const QString& value);
  std::function<void(const QString&)> onChanged;
  QPushButton* button(const QString& value) const;

private:
  std::vector<std::pair<QString, QPushButton*>> buttons_;
  QString value_;
};

// A confirmation with "cancel" and a second action; true when the second action was chosen.
QCoro::Task<bool> confirmAction(QWidget* context, QString objectName, std::optional<QString> title, QString text,
                          QString confirmText, QString confirmObjectName = QStringLiteral("yes"));

// "no_category" first, then the categories by language; the value is the category id (an
// empty id for none).
void fillCategories(QComboBox* box, const std::vector<Category>& categories, const std::optional<QString>& current);
std::optional<QString> chosenCategory(const QComboBox* box);

class ToggleSwitch;

// A switch with its title (and an optional grey subtitle) at the start and the switch at the end.
class SwitchLine : public QWidget {
public:
  SwitchLine(const QString& objectName, const QString& title, const QString& subtitle = {}, QWidget* parent = nullptr);
  ToggleSwitch* toggle() const { return toggle_; }
  bool isOn() const;
  void setOn(bool on);

private:
  ToggleSwitch* toggle_;
};

namespace reactive {
class Container;
}

// The horizontal rule between rows.
QWidget* rowDivider(QWidget* parent = nullptr);

}  // namespace dm
