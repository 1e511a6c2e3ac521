#pragma once

// Pieces the member and role screens share: a view that collects pending changes and asks before
// they are dropped, the page that finds the record in its list, and the grouped permission rows.

#include "data/store_context.h"
#include "dm/reactive/async_value.h"
#include "dm/reactive/consumer.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

class QBoxLayout;
class QLabel;
class QLayout;
class QStackedLayout;
class QVBoxLayout;

namespace dm {

class L10n;
class PageBody;
class PageHeader;
class UnsavedChanges;

namespace detail {

// Empties a layout the screen fills anew on each rebuild; the old widgets hide at once and go
// after the event that asked for the rebuild.
void clearLayout(QLayout* layout);

// The failure of a list, with a button named `retryName` that loads it again, centred in `rows`.
void addLoadError(QVBoxLayout* rows, std::exception_ptr error, const QString& retryName, QObject* context,
                  std::function<void()> retry);

// Rows of permissions under their group headers, one card a group with a divider between rows;
// `makeRow` makes the row of the permission at that index of `groupKeys`.
void addPermissionGroups(QVBoxLayout* rows, const std::vector<QString>& groupKeys,
                         const std::function<QWidget*(int index)>& makeRow);

// The widget of a permission's row (object name "perm_<key>", property "granted") laid out by `layout`.
QWidget* permissionRow(const QString& permissionKey, bool granted, QBoxLayout* layout);

// A permission's name and, when it has one, its description, in the reader's language.
void addPermissionTexts(QVBoxLayout* texts, const L10n& tr, const QString& nameAr, const QString& nameEn,
                        const std::optional<QString>& descriptionAr, const std::optional<QString>& descriptionEn);

// A screen that collects changes and writes them on Save: the page with its bar of unsaved
// changes and a header whose back button leaves for the staff list, the rows box, and the
// question before pending changes are dropped.
class PendingEditsView : public reactive::ConsumerWidget {
 public:
  QCoro::Task<void> back();
  // Asked before the router leaves the page: true when nothing is pending; else the question is
  // put and, on "leave", the changes are dropped and the router sent to `location` again. While a
  // save runs the page waits for it: it then goes, or asks when the save failed.
  bool mayLeave(const QString& location);
  bool saving() const { return saving_; }
  UnsavedChanges* unsaved() const { return unsaved_; }
  // The row widget of a permission (object name "perm_<key>"), for tests.
  QWidget* row(const QString& permissionKey) const;
  virtual QCoro::Task<void> save() = 0;
  virtual void undo() = 0;

 protected:
  PendingEditsView(reactive::Container& container, QWidget* parent);
  // Adds the box the permission rows fill to the page body.
  void addRowsBox();
  // Rebuilds after the event that asked for it: the widget that sent it may be one of those made anew.
  void later();
  // Rebuilds now; a row's focused control is focused again in the row made anew.
  void rebuildKeepingFocus();
  // Called at the end of a build: what it made shows at once, so the page keeps its place.
  void showBuilt();
  virtual int pendingCount() const = 0;
  virtual void dropPending() = 0;
  // Writes the pending changes with `action`, then `reload`s what they changed; the rows turn
  // from pending to saved in one step once it is back, and stay pending when the write failed.
  QCoro::Task<void> writePending(std::function<QCoro::Task<void>()> action,
                                 std::function<QCoro::Task<void>()> reload);

  bool saving_ = false;
  UnsavedChanges* unsaved_;
  PageBody* body_;
  PageHeader* header_;
  QWidget* rowsBox_ = nullptr;
  QVBoxLayout* rows_ = nullptr;

 private:
  bool rebuildQueued_ = false;
  bool asking_ = false;
  // Where the user asked to go while a save was running.
  std::optional<QString> leaveAfterSave_;
};

// The page of one record of the staff lists: loading, no access (a viewer who does not manage
// staff, or a record not in the list), the list's failure with a retry, or the record's view.
class StaffRecordPage : public reactive::ConsumerWidget {
 protected:
  // `reload` loads the store's list again after a failure, from the button named `retryName`.
  StaffRecordPage(reactive::Container& container, const QString& objectName, const QString& retryName,
                  std::function<void(const QString& tenantId)> reload, QWidget* parent);
  // The store of a viewer who manages staff; else loading or no access shows and there is none.
  std::optional<StoreContext> managingStore(reactive::WidgetRef& ref);
  // The loaded list; else its failure (while no record shows yet) or loading shows and there is none.
  template <class T>
  const std::vector<T>* loaded(const reactive::AsyncValue<std::vector<T>>& list) {
    if (list.hasError() && !shown_) {
      showError(list.error());
      return nullptr;
    }
    const std::vector<T>* rows = list.valueOrNull();
    if (!rows) showLoading();
    return rows;
  }
  void showLoading();
  void showNoAccess();
  void showError(std::exception_ptr error);
  void show(PendingEditsView* view);

 private:
  QStackedLayout* stack_;
  QLabel* errorText_;
  PendingEditsView* shown_ = nullptr;
};

}  // namespace detail

}  // namespace dm
