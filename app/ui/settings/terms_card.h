#pragma once

// The invoice terms card: an ordered list of at most 20 short texts that invoices print at their
// foot, edited locally (add, change, move, remove) and saved as a whole.

#include "data/store_context.h"
#include "ui/widgets/common.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <vector>

class QBoxLayout;
class QLabel;
class QTextEdit;
class QPushButton;

namespace dm {

namespace reactive {
class Container;
}

inline constexpr int kMaxTerms = 20;
inline constexpr int kMaxTermChars = 300;

// The card's identity on the page: a hash of the loaded texts, so that a load that brings the
// same texts keeps the card (and what is being typed in it) and one that brings others makes it anew.
size_t termsKey(const QStringList& terms);

namespace detail {

class TermsCard : public SectionCard {
 public:
  TermsCard(reactive::Container& container, StoreContext store, QStringList terms, QWidget* parent = nullptr);

  int count() const { return int(items_.size()); }
  QStringList texts() const;
  void add();
  void remove(int index);
  void move(int index, int step);
  // Checks every term ("required" for an empty one), then saves the whole list.
  void save();
  bool saving() const { return saving_; }
  // Whether the move and remove buttons stand under their fields (a window narrower than 640).
  bool narrow() const { return narrow_; }
  QTextEdit* term(int index) const;
  QString termError(int index) const;
  QPushButton* addButton() const { return add_; }

 private:
  struct Item {
    QWidget* row = nullptr;
    QTextEdit* edit = nullptr;
    QLabel* badge = nullptr;
    QLabel* label = nullptr;
    QLabel* counter = nullptr;
    QLabel* error = nullptr;
    QPushButton *up = nullptr, *down = nullptr, *remove = nullptr;
    QWidget* buttons = nullptr;
    QBoxLayout* main = nullptr;  // the field and its buttons: beside it, or under it when narrow
  };
  bool can() const;
  Item makeItem(const QString& text);
  void relayout();
  void retranslate();
  QCoro::Task<void> run();

  reactive::Container& container_;
  StoreContext store_;
  std::vector<Item> items_;
  QWidget* list_ = nullptr;
  QLabel* empty_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QLabel* max_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* save_ = nullptr;
  bool saving_ = false;
  bool narrow_ = false;
  QPointer<QWidget> watched_;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
};

}  // namespace detail
}  // namespace dm
