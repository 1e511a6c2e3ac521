#pragma once

// The frame every inventory tab shares: its introduction and main button at the top, its list
// below, centred and at most 1100 px wide; and the list area that shows the empty hint or the
// cards.

#include "ui/inventory/card_list.h"
#include "ui/widgets/icons.h"

#include <QWidget>

class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace dm {

class EmptyHint;

class TabFrame : public QWidget {
public:
  // `action` (owned) stands at the end of the head row; it may be null.
  TabFrame(const QString& intro, QWidget* action, QWidget* parent = nullptr, int maxWidth = 1100);
  QVBoxLayout* body() const { return body_; }
  QLabel* intro() const { return intro_; }
  QWidget* head() const { return head_; }

private:
  QWidget* head_;
  QLabel* intro_;
  QVBoxLayout* body_;
};

class ListArea : public QWidget {
public:
  ListArea(Icon emptyIcon, const QString& emptyText, QWidget* parent = nullptr);
  void setRows(std::vector<CardRow> rows);
  CardList* list() const { return list_; }
  EmptyHint* hint() const { return hint_; }
  bool empty() const;

private:
  QStackedLayout* stack_;
  CardList* list_;
  EmptyHint* hint_;
};

}  // namespace dm
