#pragma once

// The stores list's rows: a model over the positions that pass the search and filter, a
// delegate that paints each row (badge, name, owner and counts, last activity, pills, chevron)
// and the view that holds them at their full height inside the page's own scrolling. Texts are
// made when a row is painted, so 10,000 stores cost nothing until they scroll into sight.

#include "ui/widgets/common.h"
#include "ui/widgets/icons.h"
#include "ui/platform/tenants_state.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QListView>
#include <QStyledItemDelegate>

#include <memory>
#include <optional>
#include <vector>

namespace dm {

// One row as shown, in the current language.
struct TenantRowView {
  QString id, name;
  std::optional<QString> email;  // shown left to right
  QString staff, branches;       // "tenant_members", "tenant_branches"
  QString lastActive;            // "pd_last_active" or "pd_never_active"
  QString invoices;              // "pd_invoices_n"
  struct PillView {
    QString text;
    Tone tone;
    std::optional<Icon> glyph;
  };
  std::vector<PillView> pills;  // status, idle, e-invoicing
};

class TenantListModel : public QAbstractListModel {
public:
  enum Role { IdRole = Qt::UserRole + 1 };

  explicit TenantListModel(QObject* parent = nullptr);
  // The rows to show (positions in `index`) and the instant their ages are counted from.
  void setRows(std::shared_ptr<const TenantIndex> index, std::vector<int> rows, const QDateTime& now);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  const AdminTenant& store(int row) const;
  TenantRowView rowView(int row) const;
  QDateTime now() const { return now_; }

private:
  std::shared_ptr<const TenantIndex> index_;
  std::vector<int> rows_;
  QDateTime now_;
};

class TenantRowDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Rows of a narrow list put their pills on a line of their own under the texts.
  static bool narrow(int width) { return width < 720; }
  static int rowHeight(int width) { return narrow(width) ? 116 : 88; }
  // The width of the list, which decides the rows' form (the view tells it on every resize).
  void setWidth(int width) { width_ = width; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
  int width_ = 1000;
};

// The list at its full height (no scroll bars of its own), one divider between rows; a click on
// a row calls `onOpen` with the store's identifier.
class TenantListView : public QListView {
public:
  explicit TenantListView(TenantListModel* model, QWidget* parent = nullptr);
  // Height for every row at the current width.
  void fitRows();
  TenantRowDelegate* rowDelegate() const { return delegate_; }

protected:
  void resizeEvent(QResizeEvent* e) override;

private:
  TenantRowDelegate* delegate_;
};

}  // namespace dm
