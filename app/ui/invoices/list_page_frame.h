#pragma once

// The frame of a page whose list may hold tens of thousands of rows: the header and controls
// stay on top and the list fills the rest of the height and scrolls by itself, all in one
// column centred and no wider than `maxWidth`. (A page body that scrolls as a whole would have
// to lay every row out.)

#include <QWidget>

class QVBoxLayout;

namespace dm {

class ListPageFrame : public QWidget {
public:
  explicit ListPageFrame(int maxWidth = 1100, QWidget* parent = nullptr);
  QVBoxLayout* column() const { return column_; }

protected:
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;

private:
  void relayout();
  QVBoxLayout* column_;
  int maxWidth_;
};

}  // namespace dm
