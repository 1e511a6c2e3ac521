/*
 * Shows a store's members or its roles as a list whose rows open the record's own screen, and adds
 * to either through a dialog. StaffPage::build picks one of three stacked pages from the store
 * context and then fills the list of the selected tab from watched providers. After a successful
 * write the matching provider is invalidated and the list is built again from the new data; no row
 * is inserted by hand. AddStaffDialog listens to roles and branches itself and keeps the picks in
 * roleId_ and branchId_, from which the boxes are refilled whenever a list or the language
 * changes.
 */
#include "ui/staff/staff_page.h"

#include "core/failure.h"
#include "core/l10n.h"
#include "router.h"
#include "state/providers.h"
#include "ui/auth/auth_form.h"
#include "ui/settings/settings_form.h"
#include "ui/staff/ask_text.h"
#include "ui/staff/staff_parts.h"
#include "ui/staff/staff_providers.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialog_write.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/snack.h"
#include "ui/widgets/combo_box.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace dm {

namespace r = reactive;

// Draws ten characters, each equally likely. The low byte of a draw has 256 values, and 55 goes
// into them four times with 36 left over; taken as they are, those would give the first 36
// characters a fifth chance. So byte 60 gives index 5, while byte 230 is thrown away and drawn
// again.
QString generatePassword() {
  constexpr int kAlphabet = int(sizeof(kPasswordAlphabet)) - 1;
  static_assert(kAlphabet == 55);
  constexpr quint32 kAccept = 256 / kAlphabet * kAlphabet;  // 220: bytes at or above it are drawn again
  QString out;
  QRandomGenerator* source = QRandomGenerator::system();  // the operating system's secure source
  while (out.size() < 10) {
    const quint32 byte = source->generate() & 0xFF;
    if (byte >= kAccept) continue;
    out.append(QLatin1Char(kPasswordAlphabet[byte % kAlphabet]));
  }
  return out;
}

// Returns a message key, which the caller translates. The length is taken after trimming, so one
// letter between blanks is refused.
std::optional<QString> staffNameProblem(const QString& name) {
  if (name.trimmed().size() < 2) return QStringLiteral("required");
  return std::nullopt;
}

std::vector<RoleInfo> offeredRoles(const std::vector<RoleInfo>& roles, bool viewerIsOwner) {
  std::vector<RoleInfo> out;
  for (const RoleInfo& role : roles)
    if (!role.isOwner || viewerIsOwner) out.push_back(role);
  return out;
}

// The result is empty only for an empty list; the dialog then has no role and submit() does
// nothing.
std::optional<QString> defaultRole(const std::vector<RoleInfo>& offered) {
  for (const RoleInfo& role : offered)
    if (role.key == u"cashier") return role.id;
  if (!offered.empty()) return offered.front().id;
  return std::nullopt;
}

// A member without a branch is shown with all of them. The address and the branch name can run in
// different directions, so each is wrapped before the parts are joined; without an address the
// line is the branch part alone, with no separator.
QString memberLine(const StaffMember& m) {
  QStringList parts;
  if (m.email && !m.email->isEmpty()) parts << ltrRun(*m.email);
  parts << (m.branchName ? isolated(*m.branchName) : t(QStringLiteral("all_branches")));
  return parts.join(QStringLiteral(" · "));
}

int activeCount(const std::vector<StaffMember>& members) {
  return int(std::count_if(members.begin(), members.end(), [](const StaffMember& m) { return m.isActive; }));
}

namespace {

QString roleText(const std::optional<QString>& key, const QString& name) {
  return l10n().roleName(key.value_or(QString()), name);
}

// A round avatar with a name's initials; owners in a colour of their own.
Initials* avatar(const QString& name, bool owner) {
  auto* a = owner ? new Initials(name, Ink(Shade::AccentDark), Ink(Shade::AccentSoft), 38)
                  : new Initials(name, Ink(Shade::Brand), Ink(Shade::BrandSoft), 38);
  a->setFixedSize(38, 38);
  return a;
}

// Widgets are released with deleteLater because a rebuild may be set off by a click inside the
// very row that is being removed. Only widgets held directly by the layout are reached: those in a
// nested layout would stay on their parent, so each list entry must be added as one widget.
void clear(QVBoxLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
}

QFrame* divider() {
  auto* line = new QFrame;
  setRole(line, "divider");
  line->setFixedHeight(1);
  return line;
}

// A list of the staff screen: its rows in one card with dividers between them, its failure with
// a retry, or loading.
template <class T>
void addList(QVBoxLayout* rows, const r::AsyncValue<std::vector<T>>& list, const QString& retryName, QObject* context,
             std::function<void()> retry, const std::function<QWidget*(const T&)>& makeRow) {
  // One of the three branches runs, and within this call, which is why they capture by reference
  // and retry can be moved. An empty list gives an empty card.
  list.when(
      [&](const std::vector<T>& items) {
        auto* card = new QFrame;
        setRole(card, "card");
        auto* col = new QVBoxLayout(card);
        col->setContentsMargins(12, 6, 12, 6);
        col->setSpacing(0);
        for (std::size_t i = 0; i < items.size(); ++i) {
          if (i > 0) col->addWidget(divider());
          col->addWidget(makeRow(items[i]));
        }
        rows->addWidget(card);
      },
      [&](std::exception_ptr e) { detail::addLoadError(rows, e, retryName, context, std::move(retry)); },
      [&] { rows->addWidget(new Spinner, 0, Qt::AlignHCenter); });
}

// A row of a list that opens its record on a tap; its content goes into `line`.
TappableRow* openingRow(const QString& objectName, std::function<void()> open, QHBoxLayout*& line) {
  auto* row = new TappableRow;
  row->setObjectName(objectName);
  row->setTappable(true);
  row->onTap = std::move(open);
  line = new QHBoxLayout(row);
  line->setContentsMargins(6, 10, 6, 10);
  line->setSpacing(12);
  return row;
}

}  // namespace

// ---- AddStaffDialog -------------------------------------------------------------------------------

namespace detail {

AddStaffDialog::AddStaffDialog(r::Container& container, StoreContext store, QWidget* parent)
    : QDialog(parent), container_(container), store_(std::move(store)) {
  setObjectName(QStringLiteral("addStaff"));
  // The dialog deletes itself once closed, so code that runs later must hold it weakly, as
  // submit() does.
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedWidth(420);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(24, 20, 24, 18);
  col->setSpacing(10);
  title_ = makeLabel(QString(), "titleLarge");
  col->addWidget(title_);
  name_ = new FormField(QStringLiteral("field_name"), QStringLiteral("display_name"));
  name_->problem = [this]() -> std::optional<QString> {
    if (auto p = staffNameProblem(name_->text())) return t(*p);
    return std::nullopt;
  };
  email_ = new FormField(QStringLiteral("field_email"), QStringLiteral("email"));
  email_->setLeftToRight();
  email_->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
  email_->problem = [this]() -> std::optional<QString> {
    if (auto p = emailProblem(email_->text())) return t(*p);
    return std::nullopt;
  };
  password_ = new FormField(QStringLiteral("field_password"), QStringLiteral("temp_password"));
  password_->setLeftToRight();
  // The field starts with a generated password that can be replaced by hand; the check below then
  // asks for at least 8 characters, which the generated 10 meet.
  password_->setText(generatePassword());
  // The check counts the text as typed: blanks are characters of a password.
  password_->problem = [this]() -> std::optional<QString> {
    if (password_->text().size() < 8) return t(QStringLiteral("pw_min"));
    return std::nullopt;
  };
  regenerate_ = new QPushButton;
  regenerate_->setObjectName(QStringLiteral("regenerate"));
  regenerate_->setIcon(makeIcon(Icon::Refresh, Ink(ink::secondary)));
  copy_ = new QPushButton;
  copy_->setObjectName(QStringLiteral("copy"));
  copy_->setIcon(makeIcon(Icon::Copy, Ink(ink::secondary)));
  for (QPushButton* b : {regenerate_, copy_}) {
    setRole(b, "text");
    b->setFixedSize(32, 32);
    // Qt makes the buttons of a dialog auto-default, so Enter in a text field could press one of
    // them, for instance drawing a new password over the one in the field.
    b->setAutoDefault(false);
  }
  auto* pwRow = new QHBoxLayout;
  pwRow->setDirection(QBoxLayout::LeftToRight);
  pwRow->setSpacing(4);
  pwRow->addWidget(password_, 1);
  pwRow->addWidget(regenerate_, 0, Qt::AlignVCenter);
  pwRow->addWidget(copy_, 0, Qt::AlignVCenter);
  connect(regenerate_, &QPushButton::clicked, this, [this] { password_->setText(generatePassword()); });
  connect(copy_, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(password_->text()); });
  roleLabel_ = makeLabel(QString(), "fieldLabel");
  role_ = new ComboBox;
  role_->setObjectName(QStringLiteral("role"));
  branchLabel_ = makeLabel(QString(), "fieldLabel");
  branch_ = new ComboBox;
  branch_->setObjectName(QStringLiteral("branch"));
  col->addWidget(name_);
  col->addWidget(email_);
  col->addLayout(pwRow);
  col->addWidget(roleLabel_);
  col->addWidget(role_);
  col->addWidget(branchLabel_);
  col->addWidget(branch_);
  col->addSpacing(6);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancel_ = makeButton(QString(), "outlined");
  cancel_->setObjectName(QStringLiteral("cancel"));
  spinner_ = new Spinner(18);
  spinner_->hide();
  add_ = makeButton(QString(), "filled");
  add_->setObjectName(QStringLiteral("add"));
  cancel_->setAutoDefault(false);
  add_->setAutoDefault(false);
  buttons->addWidget(cancel_);
  buttons->addWidget(spinner_);
  buttons->addWidget(add_);
  col->addLayout(buttons);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(add_, &QPushButton::clicked, this, [this] { submit(); });
  // activated comes only from the user's own choice, so refilling the box does not change roleId_.
  // The index fits offered_ because fillRoles() adds the entries in that order.
  connect(role_, &QComboBox::activated, this, [this](int i) {
    if (i >= 0 && i < int(offered_.size())) roleId_ = offered_[std::size_t(i)].id;
  });
  connect(branch_, &QComboBox::activated, this, [this](int i) {
    branchPicked_ = true;  // the user's pick stays, "all branches" included
    // Entry 0 is all branches, which pushes the branches one down: entry 2 is branches_[1].
    branchId_ = i <= 0 ? std::nullopt : std::optional<QString>(branches_[std::size_t(i - 1)].id);
  });

  const QString tenant = store_.tenantId;
  // A delivery without a value, such as a failed first load, leaves the list and the pick held so
  // far in place. watches_ keeps the subscriptions with the dialog.
  watches_.push_back(container_.listen(
      rolesProvider(tenant),
      [this](const r::AsyncValue<std::vector<RoleInfo>>& roles) {
        if (const auto* list = roles.valueOrNull()) offered_ = offeredRoles(*list, store_.isOwner);
        // The default is set once; a later list does not replace it or the user's pick. If the
        // first list is empty, the next delivery tries again.
        if (!roleId_) roleId_ = defaultRole(offered_);
        fillRoles();
      },
      true));
  watches_.push_back(container_.listen(
      branchesProvider(tenant),
      [this](const r::AsyncValue<std::vector<BranchInfo>>& list) {
        if (const auto* rows = list.valueOrNull()) branches_ = *rows;
        // Until the user picks, the first branch is chosen as soon as there is one.
        if (!branchPicked_ && !branches_.empty()) branchId_ = branches_.front().id;
        fillBranches();
      },
      true));
  connect(&Language::instance(), &Language::changed, this, [this] { retranslate(); });
  retranslate();
}

// Rebuilds the box from offered_ and puts the selection back from roleId_, with signals blocked so
// that no handler takes the refill for a choice. While no offered role matches, the index is -1
// and nothing is selected.
void AddStaffDialog::fillRoles() {
  const QSignalBlocker block(role_);
  role_->clear();
  int current = -1;
  for (int i = 0; i < int(offered_.size()); ++i) {
    role_->addItem(roleText(offered_[std::size_t(i)].key, offered_[std::size_t(i)].name));
    if (roleId_ && offered_[std::size_t(i)].id == *roleId_) current = i;
  }
  role_->setCurrentIndex(current);
}

// The same refill for branches, with all branches in front, so branch i stands at i + 1, the
// reverse of the step in the pick handler.
void AddStaffDialog::fillBranches() {
  const QSignalBlocker block(branch_);
  branch_->clear();
  branch_->addItem(t(QStringLiteral("all_branches")));
  int current = 0;
  const L10n tr = l10n();
  for (int i = 0; i < int(branches_.size()); ++i) {
    const BranchInfo& b = branches_[std::size_t(i)];
    branch_->addItem(tr.pick(b.name, b.nameEn.value_or(QString())));
    if (branchId_ && b.id == *branchId_) current = i + 1;
  }
  branch_->setCurrentIndex(current);
}

void AddStaffDialog::retranslate() {
  title_->setText(t(QStringLiteral("add_staff")));
  setWindowTitle(title_->text());
  regenerate_->setToolTip(t(QStringLiteral("gen_password")));
  roleLabel_->setText(t(QStringLiteral("role")));
  branchLabel_->setText(t(QStringLiteral("branch")));
  cancel_->setText(t(QStringLiteral("cancel")));
  add_->setText(t(QStringLiteral("add")));
  fillRoles();
  fillBranches();
}

// Starts the write if none is running, the three fields pass and a role is known, which it is not
// before the role list has arrived.
void AddStaffDialog::submit() {
  if (saving_) return;
  bool ok = true;
  // &= calls validate() on each field even after one has failed, so each can report its own
  // problem in the same go.
  for (FormField* f : {name_, email_, password_}) ok &= f->validate();
  if (!ok || !roleId_) return;
  // The dialog goes in as a parameter because parameters are copied into the coroutine's frame,
  // while a capture would lie in this temporary closure, which is gone at the end of the
  // statement.
  [](QPointer<AddStaffDialog> self) -> QCoro::Task<void> {
    if (self) co_await self->run();
  }(this);
}

// Copies the form into staff before the first wait, so the write does not depend on the fields any
// more. roleId_ is read without a check and needs submit() to have made it.
QCoro::Task<void> AddStaffDialog::run() {
  const Api api = container_.read(apiProvider);
  Api::NewStaff staff;
  staff.tenantId = store_.tenantId;
  staff.displayName = name_->text();
  staff.email = email_->text();
  staff.password = password_->text();
  staff.roleId = *roleId_;
  staff.branchId = branchId_;
  const std::function<QCoro::Task<void>()> action = [api, staff]() -> QCoro::Task<void> {
    QCoro::Task<void> call = api.createStaff(staff);
    co_await std::move(call);
  };
  // Handed to writeAndAccept() to close and open the form around the write: saving_ makes submit()
  // return, and both buttons are disabled with it.
  const auto lock = [this](bool locked) {
    saving_ = locked;
    cancel_->setEnabled(!locked);
    add_->setEnabled(!locked);
    spinner_->setVisible(locked);
  };
  QCoro::Task<void> writing = writeAndAccept(this, lock, action);
  co_await std::move(writing);
}

}  // namespace detail

// ---- StaffPage ------------------------------------------------------------------------------------

StaffPage::StaffPage(r::Container& container, QWidget* parent) : ConsumerWidget(container, parent) {
  setObjectName(QStringLiteral("StaffPage"));
  // The order in which pages are added is their index, and build() picks by number: 0 loading, 1
  // no access, 2 the content.
  stack_ = new QStackedLayout(this);
  auto* loadingPage = new QWidget;
  (new QVBoxLayout(loadingPage))->addWidget(new Spinner, 0, Qt::AlignCenter);
  stack_->addWidget(loadingPage);
  stack_->addWidget(new NoAccess);
  body_ = new PageBody(1100);
  header_ = new PageHeader(QString());
  action_ = makeButton(QString(), "filled", Icon::Add);
  action_->setObjectName(QStringLiteral("staffAction"));
  header_->addAction(action_);
  body_->addWidget(header_);
  auto* tabsRow = new QHBoxLayout;
  tabs_ = new Segmented(QStringLiteral("staffTabs"));
  tabs_->onRequest = [this](int index) { setTab(index == 0 ? Tab::Members : Tab::Roles); };
  count_ = makeLabel(QString(), "secondary");
  count_->setObjectName(QStringLiteral("staffCount"));
  tabsRow->addWidget(tabs_, 1);
  tabsRow->addWidget(count_);
  auto* tabsBox = new QWidget;
  tabsBox->setLayout(tabsRow);
  tabsRow->setContentsMargins(0, 0, 0, 0);
  body_->addWidget(tabsBox);
  body_->addSpacing(12);
  members_ = new QWidget;
  members_->setObjectName(QStringLiteral("membersList"));
  memberRows_ = new QVBoxLayout(members_);
  memberRows_->setContentsMargins(0, 0, 0, 0);
  body_->addWidget(members_);
  roles_ = new QWidget;
  roles_->setObjectName(QStringLiteral("rolesList"));
  auto* rolesCol = new QVBoxLayout(roles_);
  rolesCol->setContentsMargins(0, 0, 0, 0);
  rolesCol->setSpacing(12);
  rolesNote_ = new Notice(QString(), Icon::Info, Ink(Shade::Brand), Ink(Shade::BrandSoft));
  rolesCol->addWidget(rolesNote_);
  auto* roleRowsBox = new QWidget;
  roleRows_ = new QVBoxLayout(roleRowsBox);
  roleRows_->setContentsMargins(0, 0, 0, 0);
  rolesCol->addWidget(roleRowsBox);
  body_->addWidget(roles_);
  roles_->hide();
  stack_->addWidget(body_);
  connect(action_, &QPushButton::clicked, this, [this] {
    if (tab_ == Tab::Members)
      addStaff();
    else
      newRole();
  });
  // retranslate() covers the fixed texts. The rows got theirs when they were made, so they have to
  // be built again.
  connect(&Language::instance(), &Language::changed, this, [this] {
    retranslate();
    rebuildNow();
  });
  retranslate();
}

void StaffPage::retranslate() {
  header_->setTitle(t(QStringLiteral("nav_staff")));
  header_->setSubtitle(t(QStringLiteral("staff_sub")));
  action_->setText(t(tab_ == Tab::Members ? QStringLiteral("add_staff") : QStringLiteral("new_role")));
  tabs_->setTexts(t(QStringLiteral("tab_members")), t(QStringLiteral("tab_roles")));
  rolesNote_->setText(t(QStringLiteral("roles_sub")));
}

// tab_ is set first because retranslate() and build() both read it, one for the button's text and
// the other for the list to show.
void StaffPage::setTab(Tab tab) {
  tab_ = tab;
  tabs_->setSelected(tab == Tab::Members ? 0 : 1);
  retranslate();
  rebuildNow();
}

// Runs again when a watched provider changes. The context can be missing in two ways, no value yet
// or a value without a store, and both show the loading page; the lists are not asked for before
// the permission check has passed.
void StaffPage::build(r::WidgetRef& ref) {
  const auto context = ref.watch(storeContextProvider);
  const std::optional<StoreContext>* held = context.valueOrNull();
  if (!held || !*held) {
    stack_->setCurrentIndex(0);
    return;
  }
  store_ = **held;
  if (!store_->can(QStringLiteral("staff.manage"))) {
    stack_->setCurrentIndex(1);
    return;
  }
  stack_->setCurrentIndex(2);
  members_->setVisible(tab_ == Tab::Members);
  roles_->setVisible(tab_ == Tab::Roles);
  buildMembers(ref, *store_);
  // Members are watched on both tabs, roles and their counts only while their tab is open.
  if (tab_ == Tab::Roles) buildRoles(ref, *store_);
}

void StaffPage::buildMembers(r::WidgetRef& ref, const StoreContext& store) {
  const QString tenant = store.tenantId;
  const auto members = ref.watch(staffMembersProvider(tenant));
  const auto* list = members.valueOrNull();
  count_->setVisible(tab_ == Tab::Members && list);
  // n counts active members, so of five members with two inactive it says 3, though the list shows
  // all five.
  if (list) count_->setText(t(QStringLiteral("staff_count_nolimit"), {{QStringLiteral("n"), activeCount(*list)}}));
  // On the roles tab the hidden member rows are left as they are; setTab() builds them anew on the
  // way back.
  if (tab_ != Tab::Members) return;
  clear(memberRows_);
  addList<StaffMember>(
      memberRows_, members, QStringLiteral("membersRetry"), this,
      [this, tenant] { this->ref().invalidate(staffMembersProvider(tenant)); },
      [this](const StaffMember& m) -> QWidget* {
        const QString id = m.memberId;
        QHBoxLayout* h = nullptr;
        TappableRow* row = openingRow(
            QStringLiteral("member_") + id,
            [this, id] { container().read(routerProvider)->go(QStringLiteral("/staff/member/") + id); }, h);
        h->addWidget(avatar(m.displayName, m.isOwner), 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* nameLine = new QHBoxLayout;
        nameLine->setSpacing(6);
        auto* name = new ElidedLabel;
        name->setObjectName(QStringLiteral("memberName"));
        name->setFont(textFont(14, 700));
        name->setFullText(m.displayName);
        // The name takes the room its text needs, so that the pills follow it, and is cut only
        // when the row is narrower than that: an elided label next to a stretch would get none.
        name->setMaximumWidth(name->fontMetrics().horizontalAdvance(m.displayName) + 2);
        nameLine->addWidget(name, 1);
        if (m.isSelf) nameLine->addWidget(Pill::brand(t(QStringLiteral("you"))));
        if (!m.isActive) nameLine->addWidget(Pill::bad(t(QStringLiteral("inactive"))));
        nameLine->addStretch(0);
        texts->addLayout(nameLine);
        auto* line = new ElidedLabel(memberLine(m), QColor::fromRgba(ink::secondary), textFont(12.5));
        line->setObjectName(QStringLiteral("memberLine"));
        texts->addWidget(line);
        h->addLayout(texts, 1);
        h->addWidget(new Pill(roleText(m.roleKey, m.roleName), Tone::Neutral), 0, Qt::AlignVCenter);
        if (m.overrides > 0)
          h->addWidget(Pill::warn(t(QStringLiteral("overrides_n"), {{QStringLiteral("n"), m.overrides}})), 0,
                       Qt::AlignVCenter);
        h->addWidget(forwardChevron(), 0, Qt::AlignVCenter);
        return row;
      });
}

void StaffPage::buildRoles(r::WidgetRef& ref, const StoreContext& store) {
  const QString tenant = store.tenantId;
  const auto roles = ref.watch(rolesProvider(tenant));
  const auto countsValue = ref.watch(roleCountsProvider(tenant));
  // Until the counts arrive, a role other than an owner role shows 0; the watch then builds the
  // rows again. The row maker takes counts by reference, which holds because the rows are made
  // before this method returns.
  const QMap<QString, int> counts = countsValue.valueOr({});
  clear(roleRows_);
  addList<RoleInfo>(
      roleRows_, roles, QStringLiteral("rolesRetry"), this,
      [this, tenant] { this->ref().invalidate(rolesProvider(tenant)); },
      [this, &counts](const RoleInfo& role) -> QWidget* {
        const QString id = role.id;
        QHBoxLayout* h = nullptr;
        TappableRow* row = openingRow(
            QStringLiteral("role_") + id,
            [this, id] { container().read(routerProvider)->go(QStringLiteral("/staff/role/") + id); }, h);
        h->addWidget(role.isOwner ? new IconBadge(Icon::Verified, Ink(Shade::AccentDark), Ink(Shade::AccentSoft), 38)
                                  : new IconBadge(Icon::Lock, Ink(Shade::Brand), Ink(Shade::BrandSoft), 38),
                     0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = new ElidedLabel;
        name->setFullText(roleText(role.key, role.name));
        name->setFont(textFont(14, 700));
        texts->addWidget(name);
        auto* sub =
            makeLabel(role.isOwner ? t(QStringLiteral("owner_all"))
                                   : t(QStringLiteral("perms_n"), {{QStringLiteral("n"), counts.value(role.id, 0)}}),
                      "secondary");
        sub->setObjectName(QStringLiteral("roleCount"));
        texts->addWidget(sub);
        h->addLayout(texts, 1);
        if (role.key) h->addWidget(new Pill(t(QStringLiteral("system_role")), Tone::Neutral), 0, Qt::AlignVCenter);
        h->addWidget(forwardChevron(), 0, Qt::AlignVCenter);
        return row;
      });
}

QCoro::Task<void> StaffPage::addStaff() {
  if (!store_) co_return;
  QPointer<StaffPage> self(this);
  r::Container* c = &container();
  const QString tenant = store_->tenantId;
  auto* dialog = new detail::AddStaffDialog(*c, *store_, window());
  // open() returns at once, so the wait for the result is the co_await below; anything but
  // Accepted leaves the list untouched.
  dialog->open();
  DialogFinished finished(dialog);
  const int result = co_await finished;
  if (result != QDialog::Accepted) co_return;
  c->invalidate(staffMembersProvider(tenant));  // also when the page has gone meanwhile
  if (self) showSnack(this, t(QStringLiteral("staff_added")));
}

// Asks for a name, creates the role and opens its screen, where its permissions are set. A
// cancelled dialog or a page that has gone ends it before anything is written.
QCoro::Task<void> StaffPage::newRole() {
  if (!store_) co_return;
  QPointer<StaffPage> self(this);
  QCoro::Task<std::optional<QString>> asking =
      askText(this, t(QStringLiteral("role_name")), t(QStringLiteral("new_role")));
  const std::optional<QString> name = co_await std::move(asking);
  if (!name || !self) co_return;
  r::Container* c = &container();
  const Api api = c->read(apiProvider);
  const QString tenant = store_->tenantId;
  const QString roleName = *name;
  // runAction() reports only success, so the new role's id comes out through this string. It is
  // shared because copying a std::function copies its closure, and the copies must write to the
  // same place.
  auto created = std::make_shared<QString>();
  const std::function<QCoro::Task<void>()> action = [api, tenant, roleName, created]() -> QCoro::Task<void> {
    QCoro::Task<QString> call = api.createRole(tenant, roleName);
    *created = co_await std::move(call);
  };
  QCoro::Task<bool> running = runAction(this, action);
  const bool ok = co_await std::move(running);
  if (!ok) co_return;
  c->invalidate(rolesProvider(tenant));  // also when the page has gone meanwhile
  if (self) c->read(routerProvider)->go(QStringLiteral("/staff/role/") + *created);
}

}  // namespace dm
