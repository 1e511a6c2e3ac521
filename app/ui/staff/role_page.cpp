/*
 * Shows one role's permissions as rows of switches and limits and gathers the user's changes in
 * edits_ until Save writes them. RolePage::build finds the role in the watched list and hands it
 * to a single RoleView, so a reload reaches the view without losing what is pending.
 * RoleView::build draws each row from the saved matrix with the pending entry laid over it; a
 * control calls set(), which changes edits_ and asks for another pass through later(). Saving,
 * renaming and deleting run as coroutines and then invalidate the providers, whose new values come
 * back through build().
 */
#include "ui/staff/role_page.h"

#include "core/failure.h"
#include "core/l10n.h"
#include "router.h"
#include "state/providers.h"
#include "ui/settings/settings_form.h"
#include "ui/staff/ask_text.h"
#include "ui/staff/staff_providers.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/common.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/permission_groups.h"
#include "ui/widgets/snack.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace dm {

namespace r = reactive;

bool roleEditable(const RoleInfo& role, const StoreContext& viewer) {
  return !role.isOwner && (viewer.isOwner || role.id != viewer.roleId);
}

namespace detail {

namespace {

QString roleText(const RoleInfo& role) { return l10n().roleName(role.key.value_or(QString()), role.name); }

}  // namespace

RoleView::RoleView(r::Container& container, StoreContext store, RoleInfo role, QWidget* parent)
    : PendingEditsView(container, parent), store_(std::move(store)), role_(std::move(role)) {
  setObjectName(QStringLiteral("roleView"));
  rename_ = makeButton(QString(), "outlined", Icon::Edit);
  rename_->setObjectName(QStringLiteral("rename"));
  delete_ = makeButton(QString(), "danger", Icon::Delete);
  delete_->setObjectName(QStringLiteral("delete"));
  header_->addAction(rename_);
  header_->addAction(delete_);
  // The returned task is dropped. A QCoro task starts at once and runs on without its handle, so
  // both coroutines must check for themselves that the view still exists after a wait.
  connect(rename_, &QPushButton::clicked, this, [this] { rename(); });
  connect(delete_, &QPushButton::clicked, this, [this] { remove(); });
  body_->addWidget(header_);
  auto* noticesBox = new QWidget;
  notices_ = new QVBoxLayout(noticesBox);
  notices_->setContentsMargins(0, 0, 0, 0);
  body_->addWidget(noticesBox);
  addRowsBox();
}

void RoleView::setRole(const RoleInfo& role) {
  role_ = role;
  later();
}

void RoleView::set(const RolePermission& row, bool granted, std::optional<double> limit) {
  edits_.set(row, granted, limit);
  later();
}

void RoleView::undo() {
  edits_.undo();
  later();
}

QString RoleView::notice() const { return notice_; }

void RoleView::build(r::WidgetRef& ref) {
  const bool editable = roleEditable(role_, store_);
  header_->setTitle(inDirection(isolated(roleText(role_)), Language::instance().direction()));
  header_->setSubtitle(role_.key ? t(QStringLiteral("system_role")) : QString());
  rename_->setText(t(QStringLiteral("rename")));
  delete_->setText(t(QStringLiteral("delete")));
  rename_->setVisible(!role_.key && editable);
  delete_->setVisible(!role_.key && editable);
  clearLayout(notices_);
  // The owner role is tested first because it is not editable either, and would otherwise get the
  // note about one's own role. What remains uneditable after that is a non-owner looking at the
  // role they hold.
  const QString key = role_.isOwner ? QStringLiteral("owner_note")
                      : editable    ? QStringLiteral("roles_sub")
                                    : QStringLiteral("self_note");
  notice_ = key;
  auto* notice = new Notice(t(key), Icon::Info, Ink(Shade::Brand), Ink(Shade::BrandSoft));
  notice->setObjectName(key);
  notices_->addWidget(notice);

  const auto matrix = ref.watch(roleMatrixProvider(role_.id));
  // matrix_ must be set before when() runs, because its value branch ignores the argument and
  // buildRows() reads matrix_.
  if (const auto* rows = matrix.valueOrNull()) matrix_ = *rows;
  clearLayout(rows_);
  matrix.when([&](const std::vector<RolePermission>&) { buildRows(); },
              [&](std::exception_ptr e) {
                const QString id = role_.id;
                addLoadError(rows_, e, QStringLiteral("matrixRetry"), this,
                             [this, id] { this->ref().invalidate(roleMatrixProvider(id)); });
              },
              [&] { rows_->addWidget(new Spinner, 0, Qt::AlignHCenter); });
  unsaved_->setState(edits_.count(), saving_);
  showBuilt();
}

void RoleView::buildRows() {
  const bool rowEditable = roleEditable(role_, store_) && !saving_;
  const L10n tr = l10n();
  std::vector<QString> groups;
  for (const RolePermission& row : matrix_) groups.push_back(row.groupKey);
  // index counts positions in groups and is used on matrix_ too, so groups needs exactly one entry
  // for each row, in the same order.
  addPermissionGroups(rows_, groups, [&](int index) -> QWidget* {
    // A copy, because the callbacks below keep the row after matrix_ has been replaced by a
    // reload.
    const RolePermission row = matrix_[std::size_t(index)];
    const GrantEdit shown = edits_.shown(row);
    const bool pending = edits_.pending(row.permissionKey) != nullptr;
    const bool mayGrant = store_.isOwner || store_.can(row.permissionKey);
    const std::optional<double> ceiling = viewerCeiling(store_, row.permissionKey);
    auto* line = new QHBoxLayout;
    QWidget* content = permissionRow(row.permissionKey, shown.granted, line);
    line->setSpacing(10);
    line->addWidget(new IconView(Icon::Lock, Ink(ink::secondary), 18), 0, Qt::AlignTop);
    // The text takes at most 520 at the start side; the controls stand at the far end.
    auto* textBox = new QWidget;
    textBox->setMaximumWidth(520);
    auto* texts = new QVBoxLayout(textBox);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    addPermissionTexts(texts, tr, row.nameAr, row.nameEn, row.descriptionAr, row.descriptionEn);
    if (!mayGrant && !shown.granted) {
      auto* cant = makeLabel(t(QStringLiteral("cant_grant")), "caption");
      cant->setObjectName(QStringLiteral("cantGrant"));
      cant->setStyleSheet(QStringLiteral("color: #B45309;"));
      texts->addWidget(cant);
    }
    line->addWidget(textBox, 1);
    line->addStretch(1);  // takes what the text leaves, so the text stays at the start
    if (row.limitKind == u"percent" && shown.granted) {
      // Nobody sets a limit on what they may not grant themselves.
      auto* limit = new LimitField(shown.limit, rowEditable && mayGrant, ceiling);
      limit->onChange = [this, row](std::optional<double> v) { set(row, true, v); };
      line->addWidget(limit, 0, Qt::AlignVCenter);
    }
    auto* toggle = new ControlledSwitch;
    toggle->setObjectName(QStringLiteral("switch"));
    toggle->setChecked(shown.granted);
    // A viewer can always withdraw (and restore) what the role has, and give only what they hold.
    toggle->setEnabled(rowEditable && (row.granted || mayGrant));
    const std::optional<double> carried = shown.limit;
    // Example: the role has a percent permission saved at 10. Switched off, the pending entry
    // holds no limit, so carried is empty on the next pass; switched on again, the limit comes
    // from row.limitValue, set() finds nothing different from the saved state and the entry goes.
    // A limit changed to 15 before switching off therefore returns as 10.
    toggle->onRequest = [this, row, carried, mayGrant, ceiling](bool on) {
      std::optional<double> limit = carried;
      // Switched back on, what the role has comes back with its saved limit (switched off, the
      // shown limit is gone); a new grant carries no more than the viewer holds.
      if (on && row.granted) limit = row.limitValue;
      else if (on && mayGrant) limit = grantLimit(limit, ceiling);
      set(row, on, on ? limit : std::nullopt);
    };
    line->addWidget(toggle, 0, Qt::AlignVCenter);
    return new UnsavedTint(content, pending);
  });
  if (edits_.count() > 0) rows_->addSpacing(80);
}

// Nothing starts while a save is running or when there is nothing to write. Everything the write
// needs is copied into locals first, and action and reload stay alive in this coroutine's frame,
// because a lambda coroutine reads its captures from the closure and not from a copy of its own.
QCoro::Task<void> RoleView::save() {
  if (saving_ || edits_.count() == 0) co_return;
  r::Container* c = &container();
  const Api api = c->read(apiProvider);
  const QString roleId = role_.id;
  const QString tenant = store_.tenantId;
  const auto grants = edits_.grants().entries();
  const std::function<QCoro::Task<void>()> action = [api, roleId, grants]() -> QCoro::Task<void> {
    // One write per change, in the order made; the first refusal ends the run.
    for (const auto& [key, grant] : grants) {
      // With three changes and the second refused, the first is already written and the third is
      // not sent; nothing here takes the first one back.
      QCoro::Task<void> call = api.setRolePermission(roleId, key, grant.granted, grant.limit);
      co_await std::move(call);
    }
  };
  const std::function<QCoro::Task<void>()> reload = [c, roleId, tenant]() -> QCoro::Task<void> {
    c->invalidate(roleMatrixProvider(roleId));
    c->invalidate(roleCountsProvider(tenant));
    // Waits until the new matrix is there. A failed load is swallowed so that it does not count as
    // a failed write; build() watches the same provider and shows the failure with a retry.
    try {
      auto matrix = c->future(roleMatrixProvider(roleId));
      co_await std::move(matrix);
    } catch (...) {
    }
  };
  QCoro::Task<void> writing = writePending(action, reload);
  co_await std::move(writing);
}

// Asks for the new name, writes it, and lets the invalidated role list bring it back through
// RolePage::build() and setRole(); role_ is not changed here.
QCoro::Task<void> RoleView::rename() {
  QPointer<RoleView> self(this);
  QCoro::Task<std::optional<QString>> asking =
      askText(this, t(QStringLiteral("role_name")), t(QStringLiteral("rename")), role_.name);
  const std::optional<QString> name = co_await std::move(asking);
  // The dialog may outlast the view, so members are read only after this check.
  if (!name || !self) co_return;
  r::Container* c = &container();
  const Api api = c->read(apiProvider);
  const QString roleId = role_.id;
  const QString tenant = store_.tenantId;
  const QString newName = *name;
  const std::function<QCoro::Task<void>()> action = [api, roleId, newName]() -> QCoro::Task<void> {
    QCoro::Task<void> call = api.renameRole(roleId, newName);
    co_await std::move(call);
  };
  QCoro::Task<bool> running = runAction(this, action, t(QStringLiteral("saved")));
  const bool ok = co_await std::move(running);
  if (ok) c->invalidate(rolesProvider(tenant));
}

QCoro::Task<void> RoleView::remove() {
  QPointer<RoleView> self(this);
  QCoro::Task<bool> asking =
      askYesNo(this, QStringLiteral("deleteRole"), t(QStringLiteral("delete_role")), t(QStringLiteral("delete_role_q")),
               t(QStringLiteral("cancel")), t(QStringLiteral("delete")), true);
  const bool yes = co_await std::move(asking);
  if (!yes || !self) co_return;
  r::Container* c = &container();
  const Api api = c->read(apiProvider);
  const QString roleId = role_.id;
  const QString tenant = store_.tenantId;
  const std::function<QCoro::Task<void>()> action = [api, roleId]() -> QCoro::Task<void> {
    QCoro::Task<void> call = api.deleteRole(roleId);
    co_await std::move(call);
  };
  QCoro::Task<bool> running = runAction(this, action);
  const bool ok = co_await std::move(running);
  if (!ok || !self) co_return;
  // The pending permission changes go with the role.
  edits_.undo();
  c->invalidate(rolesProvider(tenant));
  // The edits were dropped first, so pendingCount() is already zero when the route changes.
  c->read(routerProvider)->go(QStringLiteral("/staff"));
}

}  // namespace detail

// ---- RolePage -----------------------------------------------------------------------------------

RolePage::RolePage(r::Container& container, QString roleId, QWidget* parent)
    : StaffRecordPage(
          container, QStringLiteral("RolePage"), QStringLiteral("rolesRetry"),
          [this](const QString& tenantId) { ref().invalidate(rolesProvider(tenantId)); }, parent),
      roleId_(std::move(roleId)) {}

// Each step that lacks its data returns early: no store, no list yet, or no role with this id in
// the list, as after a delete, which shows the no-access page.
void RolePage::build(r::WidgetRef& ref) {
  const std::optional<StoreContext> store = managingStore(ref);
  if (!store) return;
  const auto roles = ref.watch(rolesProvider(store->tenantId));
  const auto* list = loaded(roles);
  if (!list) return;
  const auto it = std::find_if(list->begin(), list->end(), [&](const RoleInfo& r) { return r.id == roleId_; });
  if (it == list->end()) return showNoAccess();
  // The view is made once and kept, because a new one would start with empty edits_.
  if (!view_)
    view_ = new detail::RoleView(container(), *store, *it);
  else
    view_->setRole(*it);
  show(view_);
}

}  // namespace dm
