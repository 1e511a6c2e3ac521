#pragma once

// A layout that places its items in a row and wraps them onto further rows when the width
// runs out, following the reading direction. With `spaceBetween` the free space of a row goes
// between its items (a lone item stays at the start), which puts a page's actions at the far
// end of its title on a wide window and under it on a narrow one.

#include <QLayout>
#include <QList>

namespace dm {

class FlowLayout : public QLayout {
public:
  explicit FlowLayout(QWidget* parent = nullptr, int hSpacing = 8, int vSpacing = 8);
  ~FlowLayout() override;

  void setSpaceBetween(bool on) { spaceBetween_ = on; invalidate(); }
  void setHorizontalSpacing(int s) { hSpacing_ = s; invalidate(); }
  void setVerticalSpacing(int s) { vSpacing_ = s; invalidate(); }

  void addItem(QLayoutItem* item) override;
  int count() const override { return int(items_.size()); }
  QLayoutItem* itemAt(int index) const override { return items_.value(index); }
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

private:
  int doLayout(const QRect& rect, bool apply) const;
  QList<QLayoutItem*> items_;
  int hSpacing_;
  int vSpacing_;
  bool spaceBetween_ = false;
};

}  // namespace dm
