#pragma once

// The frame of the signed-out pages: the page's column (at most 400 wide, scrolling) and, in a
// window 900 or more wide, the decorative brand panel beside it, each taking half the window.

#include <QWidget>

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace dm {

namespace reactive {
class Container;
}

// The column of a signed-out page, set in `column`, with the header on top; the page's content
// follows in the returned layout.
QVBoxLayout* startAuthColumn(reactive::Container& container, QWidget*& column);
class AuthScaffold;
// Fills `page` with the scaffold that holds `column`.
AuthScaffold* fillWithScaffold(QWidget* page, QWidget* column);

class AuthScaffold : public QWidget {
public:
  static constexpr int kWideWidth = 900;
  static constexpr int kColumnWidth = 400;

  // `child` is owned by the scaffold.
  explicit AuthScaffold(QWidget* child, QWidget* parent = nullptr);

  // Replaces the column's content (the old one is deleted).
  void setChild(QWidget* child);
  QWidget* child() const { return child_; }
  // The decorative panel (hidden in a narrow window).
  QWidget* hero() const { return heroBox_; }
  bool wide() const { return wide_; }

protected:
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;

private:
  void adapt();
  QScrollArea* scroll_;
  QVBoxLayout* canvas_;
  QHBoxLayout* columnRow_;
  QWidget* child_ = nullptr;
  QWidget* heroBox_;
  bool wide_ = false;
  bool adapted_ = false;
};

}  // namespace dm
