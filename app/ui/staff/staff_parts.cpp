/*
 * Builds the widgets the staff screens share and carries unsaved edits from change to save or
 * discard. Requests to rebuild go through later(), which folds them into one rebuildKeepingFocus()
 * on a later turn of the event loop. Leaving runs through back() or through the record page's
 * leave guard into mayLeave(), and both look at saving_ and pendingCount() first. writePending()
 * keeps saving_ set during the write and the reload, then takes up the destination left in
 * leaveAfterSave_.
 */
#include "ui/staff/staff_parts.h"

#include "core/failure.h"
#include "core/l10n.h"
#include "router.h"
#include "state/providers.h"
#include "ui/settings/settings_form.h"
#include "ui/widgets/common.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/permission_groups.h"
#include "ui/widgets/snack.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace dm::detail {

namespace r = reactive;

void clearLayout(QLayout* layout) {
  // Deleting a layout item does not delete its widget, so the two are freed separately. Index 0 is
  // taken each time because the remaining items move up.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    // A nested layout is its own item: it is emptied first, then the delete below frees the layout
    // itself.
    if (QLayout* inner = item->layout()) clearLayout(inner);
    delete item;
  }
}

void addLoadError(QVBoxLayout* rows, std::exception_ptr error, const QString& retryName, QObject* context,
                  std::function<void()> retry) {
  auto* text = makeLabel(friendlyError(l10n(), error), "error");
  text->setWordWrap(true);
  auto* button = makeButton(t(QStringLiteral("retry")), "outlined", Icon::Refresh);
  button->setObjectName(retryName);
  // The connection ends when `context` is destroyed, so `retry` may use that object.
  QObject::connect(button, &QPushButton::clicked, context, std::move(retry));
  rows->addWidget(text, 0, Qt::AlignHCenter);
  rows->addWidget(button, 0, Qt::AlignHCenter);
}

void addPermissionGroups(QVBoxLayout* rows, const std::vector<QString>& groupKeys,
                         const std::function<QWidget*(int index)>& makeRow) {
  for (const auto& [group, indexes] : groupedRows(groupKeys)) {
    rows->addWidget(new GroupHeader(group));
    auto* card = new QFrame;
    setRole(card, "card");
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(0, 4, 0, 4);
    col->setSpacing(0);
    bool first = true;
    for (int index : indexes) {
      // The line goes in front of each row but the first: three rows get two dividers, and none
      // trails at the end of the card.
      if (!first) {
        auto* line = new QFrame;
        setRole(line, "divider");
        line->setFixedHeight(1);
        col->addWidget(line);
      }
      first = false;
      col->addWidget(makeRow(index));
    }
    rows->addWidget(card);
  }
}

// `layout` must not belong to another widget yet: setLayout() gives it to the new row, along with
// the widgets already placed in it.
QWidget* permissionRow(const QString& permissionKey, bool granted, QBoxLayout* layout) {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("perm_") + permissionKey);
  content->setProperty("granted", granted);
  content->setLayout(layout);
  layout->setContentsMargins(14, 10, 14, 10);
  return content;
}

void addPermissionTexts(QVBoxLayout* texts, const L10n& tr, const QString& nameAr, const QString& nameEn,
                        const std::optional<QString>& descriptionAr, const std::optional<QString>& descriptionEn) {
  auto* name = new DirectedLabel(tr.pick(nameAr, nameEn));
  name->setFont(textFont(14, 600));
  name->setWordWrap(true);
  texts->addWidget(name);
  const QString description = tr.pick(descriptionAr.value_or(QString()), descriptionEn.value_or(QString()));
  if (!description.isEmpty()) {
    auto* d = new DirectedLabel(description);
    d->setWordWrap(true);
    setRole(d, "muted");
    texts->addWidget(d);
  }
}

// ---- PendingEditsView ---------------------------------------------------------------------------

PendingEditsView::PendingEditsView(r::Container& container, QWidget* parent) : ConsumerWidget(container, parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  body_ = new PageBody(980);
  unsaved_ = new UnsavedChanges(
      body_, [this] { save(); }, [this] { undo(); });
  outer->addWidget(unsaved_);
  header_ = new PageHeader(QString());
  auto* backButton = makeButton(QString(), "text", Icon::ArrowBack);
  backButton->setObjectName(QStringLiteral("back"));
  header_->setLeading(backButton);
  connect(backButton, &QPushButton::clicked, this, [this] { back(); });
  connect(&Language::instance(), &Language::changed, this, [this] { later(); });
}

void PendingEditsView::addRowsBox() {
  rowsBox_ = new QWidget;
  rows_ = new QVBoxLayout(rowsBox_);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(6);
  body_->addWidget(rowsBox_);
}

// Call only after addRowsBox(), since rowsBox_ is null until then.
QWidget* PendingEditsView::row(const QString& permissionKey) const {
  return rowsBox_->findChild<QWidget*>(QStringLiteral("perm_") + permissionKey);
}

void PendingEditsView::later() {
  if (rebuildQueued_) return;
  rebuildQueued_ = true;
  QPointer<PendingEditsView> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    // Cleared before the rebuild, so that a later() called while rebuilding queues another one
    // instead of being swallowed.
    self->rebuildQueued_ = false;
    self->rebuildKeepingFocus();
  });
}

void PendingEditsView::rebuildKeepingFocus() {
  // The rows are made anew on each change, and the page must stay where it was.
  // A focused choice that simply went away would hand the focus on to the next control in the
  // chain, and the page would scroll to wherever that stands: the focus leaves it quietly first
  // and comes back to the same choice of the new row.
  QWidget* focused = window()->focusWidget();
  QString rowName, controlName;
  if (focused && rowsBox_ && rowsBox_->isAncestorOf(focused)) {
    controlName = focused->objectName();
    // Climbs from the focused control to the rows box. Both names are copied as strings because
    // the widgets themselves may be replaced by the rebuild.
    for (QWidget* w = focused; w && w != rowsBox_; w = w->parentWidget())
      if (w->objectName().startsWith(QLatin1String("perm_"))) rowName = w->objectName();
    focused->clearFocus();
  }
  rebuildNow();
  // Focus can be given back only to a control that has an object name and sat inside a "perm_"
  // row; for focus elsewhere on the page both names are empty and nothing is touched.
  if (rowName.isEmpty() || controlName.isEmpty()) return;
  // The old rows are still children until they are deleted, hidden.
  for (QWidget* row : rowsBox_->findChildren<QWidget*>(rowName))
    if (!row->isHidden())
      if (QWidget* again = row->findChild<QWidget*>(controlName); again && again->isEnabled())
        again->setFocus(Qt::OtherFocusReason);
}

// Does nothing while the view itself is not visible, since a widget is shown here only under a
// visible parent.
void PendingEditsView::showBuilt() {
  // Widgets added to a shown layout show only at the next turn of the event loop; laid out
  // before that, the page would be as short as its header for a moment and its scroll position
  // lost. They show now instead (the ones hidden on purpose stay hidden, and windows of their
  // own, such as a drop-down's list, are not widgets of the page).
  for (QWidget* w : findChildren<QWidget*>())
    if (!w->isWindow() && !w->isVisible() && !w->testAttribute(Qt::WA_WState_ExplicitShowHide) &&
        w->parentWidget()->isVisible())
      w->show();
}

QCoro::Task<void> PendingEditsView::back() {
  QPointer<PendingEditsView> self(this);
  if (saving_) {
    // Only noted here; writePending() goes there once the save has ended.
    leaveAfterSave_ = QStringLiteral("/staff");
    co_return;
  }
  if (pendingCount() > 0) {
    QCoro::Task<bool> asking = confirmDiscard(this);
    const bool leave = co_await std::move(asking);
    if (!leave || !self) co_return;
    // The edits have to be dropped before go(): the leave guard ends in mayLeave(), which would
    // put the question again while pendingCount() is above 0.
    dropPending();
  }
  container().read(routerProvider)->go(QStringLiteral("/staff"));
}

bool PendingEditsView::mayLeave(const QString& location) {
  // While Save is on its way the changes are neither saved nor lost yet: the page goes once the
  // save is done, and asks only when it failed.
  if (saving_) {
    // A second request during the same save replaces the first, so the last destination wins.
    leaveAfterSave_ = location;
    return false;
  }
  if (pendingCount() == 0) return true;
  // One question at a time: a request made while it is open is refused, and "leave" still goes to
  // the location that raised it.
  if (asking_) return false;
  asking_ = true;
  // The view and the location are parameters, not captures: parameters are kept in the coroutine's
  // frame, while the closure is gone at the end of this statement, before the user has answered.
  [](QPointer<PendingEditsView> self, QString to) -> QCoro::Task<void> {
    QCoro::Task<bool> asking = confirmDiscard(self.data());
    const bool leave = co_await std::move(asking);
    if (!self) co_return;
    self->asking_ = false;
    if (!leave) co_return;
    self->dropPending();
    self->later();
    self->container().read(routerProvider)->go(to);
  }(this, location);
  // Refuses this attempt; after "leave" the coroutine sends the router again, and that attempt
  // finds nothing pending.
  return false;
}

// Both functions are taken by value so that they last across the awaits.
QCoro::Task<void> PendingEditsView::writePending(std::function<QCoro::Task<void>()> action,
                                                std::function<QCoro::Task<void>()> reload) {
  QPointer<PendingEditsView> self(this);
  saving_ = true;
  later();
  QCoro::Task<bool> running = runAction(this, action, t(QStringLiteral("changes_saved")));
  const bool ok = co_await std::move(running);
  // Reloads after a failed write too, and even if the view has gone meanwhile, so `reload` must
  // not depend on the view being alive.
  QCoro::Task<void> reloading = reload();
  co_await std::move(reloading);
  if (!self) co_return;
  // Has to be reset before mayLeave() below, which would otherwise just store the destination
  // again.
  saving_ = false;
  if (ok) dropPending();
  later();
  // The exchange empties the stored destination so it is used once. After a good save nothing is
  // pending and the router goes at once; after a failed one mayLeave() returns false and puts the
  // question itself.
  if (const std::optional<QString> to = std::exchange(leaveAfterSave_, std::nullopt))
    if (mayLeave(*to)) container().read(routerProvider)->go(*to);
}

// ---- StaffRecordPage ----------------------------------------------------------------------------

StaffRecordPage::StaffRecordPage(r::Container& container, const QString& objectName, const QString& retryName,
                                 std::function<void(const QString& tenantId)> reload, QWidget* parent)
    : ConsumerWidget(container, parent) {
  setObjectName(objectName);
  // The order of adding fixes the indexes the show functions use: 0 loading, 1 no access, 2 error.
  // The record's view comes after them.
  stack_ = new QStackedLayout(this);
  auto* loadingPage = new QWidget;
  (new QVBoxLayout(loadingPage))->addWidget(new Spinner, 0, Qt::AlignCenter);
  stack_->addWidget(loadingPage);
  stack_->addWidget(new NoAccess);
  auto* error = new QWidget;
  auto* errorCol = new QVBoxLayout(error);
  errorText_ = makeLabel(QString(), "error");
  errorText_->setWordWrap(true);
  auto* retry = makeButton(QString(), "outlined", Icon::Refresh);
  retry->setObjectName(retryName);
  errorCol->addStretch(1);
  errorCol->addWidget(errorText_, 0, Qt::AlignHCenter);
  errorCol->addWidget(retry, 0, Qt::AlignHCenter);
  errorCol->addStretch(1);
  stack_->addWidget(error);
  // The store is read at the moment of the click, not when the page is made; without one the click
  // does nothing.
  connect(retry, &QPushButton::clicked, this, [this, reload = std::move(reload)] {
    if (const auto c = this->container().read(storeContextProvider).valueOr(std::nullopt)) reload(c->tenantId);
  });
  connect(&Language::instance(), &Language::changed, this, [retry] { retry->setText(t(QStringLiteral("retry"))); });
  retry->setText(t(QStringLiteral("retry")));
  QPointer<StaffRecordPage> self(this);
  // The guard holds a QPointer because it may be asked after the page is gone. It lets the router
  // go when there is no page or no view yet, as no edits can exist then.
  container.read(routerProvider)->setLeaveGuard(this, [self](const QString& location) {
    return !self || !self->shown_ || self->shown_->mayLeave(location);
  });
}

std::optional<StoreContext> StaffRecordPage::managingStore(r::WidgetRef& ref) {
  const auto context = ref.watch(storeContextProvider);
  const std::optional<StoreContext>* held = context.valueOrNull();
  // Two levels can be empty: no value at all, or a value that holds no store. Both count as
  // loading.
  if (!held || !*held) {
    showLoading();
    return std::nullopt;
  }
  if (!(*held)->can(QStringLiteral("staff.manage"))) {
    showNoAccess();
    return std::nullopt;
  }
  return *held;
}

void StaffRecordPage::showLoading() { stack_->setCurrentIndex(0); }

void StaffRecordPage::showNoAccess() { stack_->setCurrentIndex(1); }

void StaffRecordPage::showError(std::exception_ptr error) {
  errorText_->setText(friendlyError(l10n(), error));
  stack_->setCurrentIndex(2);
}

// The first view is kept for good: the leave guard asks it, and loaded() no longer replaces it
// with an error. Later calls must pass the same view, as another would not be in the stack.
void StaffRecordPage::show(PendingEditsView* view) {
  if (!shown_) {
    shown_ = view;
    stack_->addWidget(view);
  }
  stack_->setCurrentWidget(view);
}

}  // namespace dm::detail
