/*
 * Shows one staff member with role, branch, active state and permission exceptions, and gathers
 * changes until they are saved together. The page finds its member in the store's list, creates
 * the view once and afterwards hands it the newer saved record. The controls of the view write
 * into one shared edits object and then call later(); build() draws the screen again from the
 * saved values with the pending ones over them. Saving sends the member's own fields first, then
 * the exceptions one by one, and reloads both the list and the permission matrix.
 */
#include "ui/staff/member_page.h"

#include "core/failure.h"
#include "core/l10n.h"
#include "router.h"
#include "state/providers.h"
#include "ui/settings/settings_form.h"
#include "ui/staff/staff_providers.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/common.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/permission_groups.h"
#include "ui/widgets/snack.h"
#include "ui/widgets/combo_box.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace dm {

namespace r = reactive;

// The two flags differ on owners: for another person who is an owner, with canManage set, editable
// is false but choicesEnabled is true, so the role and branch boxes work while the active switch
// is hidden and the rows are locked. Saving is left out of editable so that the switch does not
// vanish during a save; buildRows() adds that check itself.
MemberAccess MemberAccess::of(const StaffMember& m, bool saving) {
  MemberAccess a;
  a.editable = m.canManage && !m.isOwner && !m.isSelf;
  a.choicesEnabled = m.canManage && !m.isSelf && !saving;
  return a;
}

// An owner role is offered to viewers who are owners, or when it is the member's saved role, so
// that the box can still show what the member has. The order of the input is kept.
std::vector<RoleInfo> memberRoleChoices(const std::vector<RoleInfo>& roles, bool viewerIsOwner,
                                        const QString& savedRole) {
  std::vector<RoleInfo> out;
  for (const RoleInfo& role : roles)
    if (!role.isOwner || viewerIsOwner || role.id == savedRole) out.push_back(role);
  return out;
}

namespace detail {

namespace {

// The effect values compared with the rows and sent with an override. No value at all means that
// the role decides.
const QString kGrant = QStringLiteral("grant");
const QString kDeny = QStringLiteral("deny");

QString roleText(const std::optional<QString>& key, const QString& name) {
  return l10n().roleName(key.value_or(QString()), name);
}

// A mark at the start of a row: a green check when granted, a grey minus otherwise.
class GrantMark : public QWidget {
 public:
  // The state is fixed at construction and also sets the object name; a change of state shows
  // through a new mark when the rows are rebuilt.
  explicit GrantMark(bool granted, QWidget* parent = nullptr) : QWidget(parent), granted_(granted) {
    setFixedSize(22, 22);
    setObjectName(granted ? QStringLiteral("granted") : QStringLiteral("withheld"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintIcon(p, QRectF(rect()), granted_ ? Icon::Check : Icon::Remove,
              granted_ ? QColor(0x15, 0x80, 0x3D) : QColor::fromRgba(ink::muted));
  }

 private:
  bool granted_;
};

// The three-way choice of a row: as the role, allow, deny.
class EffectChoice : public QWidget {
 public:
  // The effect passed in is the one on show, pending edits included. onPick receives the effect of
  // the button pressed, with no value for "as the role". On an editable row a viewer without
  // mayGrant can still deny or go back to the role.
  EffectChoice(const std::optional<QString>& effect, bool editable, bool mayGrant,
               std::function<void(std::optional<QString>)> onPick, QWidget* parent = nullptr)
      : QWidget(parent) {
    setObjectName(QStringLiteral("effect"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const struct {
      const char* name;
      const char* key;
      std::optional<QString> value;
      const char* tint;
    } options[] = {{"ov_role", "ov_role", std::nullopt, nullptr},
                   {"ov_grant", "ov_grant", kGrant, "#15803D"},
                   {"ov_deny", "ov_deny", kDeny, "#C0392B"}};
    for (const auto& o : options) {
      auto* b = makeButton(t(QString::fromLatin1(o.key)), "chip");
      b->setObjectName(QString::fromLatin1(o.name));
      b->setCheckable(true);
      // Two empty optionals compare equal, so a row without an exception marks the first button.
      const bool chosen = effect == o.value;
      b->setChecked(chosen);
      if (chosen && o.tint)
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-color: %1; }")
                             .arg(QString::fromLatin1(o.tint)));
      // Allow only for what the viewer holds; nothing moves on a row that cannot be edited.
      b->setEnabled(editable && (o.value != kGrant || mayGrant));
      const std::optional<QString> value = o.value;
      // A checkable button has already toggled itself when clicked arrives, so its former state is
      // put back first. Pressing the chosen button again reports nothing.
      connect(b, &QPushButton::clicked, this, [b, chosen, value, onPick] {
        b->setChecked(chosen);  // the screen follows the pending change, not the tap
        if (!chosen) onPick(value);
      });
      row->addWidget(b);
    }
  }
};

}  // namespace

// Lays out the lasting frame once, with empty labels. buildInfo() sets the texts and values on
// each build and recreates the pills and notices; the permission rows are recreated by build().
MemberView::MemberView(r::Container& container, StoreContext store, StaffMember member, QWidget* parent)
    : PendingEditsView(container, parent), store_(std::move(store)), edits_(std::move(member)) {
  setObjectName(QStringLiteral("memberView"));
  body_->addWidget(header_);
  pills_ = new QWidget;
  pills_->setObjectName(QStringLiteral("memberPills"));
  auto* pillsRow = new QHBoxLayout(pills_);
  pillsRow->setContentsMargins(0, 0, 0, 0);
  pillsRow->setSpacing(6);
  body_->addWidget(pills_);
  body_->addSpacing(8);

  auto* card = new SectionCard;
  card->setObjectName(QStringLiteral("memberInfo"));
  // Role and branch share this shape: a label, a box and a note under it. The three widgets are
  // handed back through the reference parameters, so the members are set by the calls below.
  const auto choiceBox = [](QLabel*& label, QComboBox*& box, QLabel*& note, const QString& name) {
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    label = makeLabel(QString(), "fieldLabel");
    box = new ComboBox;
    box->setObjectName(name);
    note = makeLabel(QString(), "caption");
    note->setObjectName(name + QStringLiteral("Note"));
    note->setStyleSheet(QStringLiteral("color: #B45309;"));
    col->addWidget(label);
    col->addWidget(box);
    col->addWidget(note);
    return w;
  };
  QWidget* roleBox = choiceBox(roleLabel_, role_, roleNote_, QStringLiteral("role"));
  QWidget* branchBox = choiceBox(branchLabel_, branch_, branchNote_, QStringLiteral("branch"));
  card->body()->addWidget(new PairRow(roleBox, branchBox, 700));
  activeRow_ = new QWidget;
  auto* activeLayout = new QHBoxLayout(activeRow_);
  activeLayout->setContentsMargins(0, 8, 0, 0);
  activeLabel_ = makeLabel(QString());
  activeLabel_->setFont(textFont(14, 600));
  active_ = new ControlledSwitch;
  active_->setObjectName(QStringLiteral("active"));
  activeLayout->addWidget(activeLabel_, 1);
  activeLayout->addWidget(active_);
  card->body()->addWidget(activeRow_);
  auto* noticesBox = new QWidget;
  notices_ = new QVBoxLayout(noticesBox);
  notices_->setContentsMargins(0, 8, 0, 0);
  notices_->setSpacing(8);
  card->body()->addWidget(noticesBox);
  body_->addWidget(card);
  addRowsBox();

  // activated comes from the user's choice and not from setCurrentIndex(), so refilling the box in
  // buildInfo() records no edit. The index counts into roleChoices_, which has the order of the
  // entries.
  connect(role_, &QComboBox::activated, this, [this](int i) {
    if (i >= 0 && i < int(roleChoices_.size()))
      setInfo(QStringLiteral("role_id"), str(roleChoices_[std::size_t(i)].id));
  });
  // Entry 0 stands for all branches and is recorded as an empty Json; the branches follow, so
  // entry 3 is branches_[2].
  connect(branch_, &QComboBox::activated, this, [this](int i) {
    setInfo(QStringLiteral("branch_id"), i <= 0 ? Json() : Json(str(branches_[std::size_t(i - 1)].id)));
  });
  // The request goes to the edits, and buildInfo() then sets the switch from them.
  active_->onRequest = [this](bool on) { setInfo(QStringLiteral("is_active"), on); };
}

void MemberView::resizeEvent(QResizeEvent* e) {
  ConsumerWidget::resizeEvent(e);
  // The rows put their choice beside the text from 720 on, under it below that.
  const bool wide = window()->width() >= 720;
  // Rebuilds when the window crosses the limit, not on each resize: from 700 to 730 the rows are
  // laid out anew, from 730 to 900 they stay.
  if (wide != wide_) {
    wide_ = wide;
    later();
  }
}

// Replaces the saved record that the edits are compared with, while the view itself stays.
void MemberView::setMember(const StaffMember& member) {
  edits_.setSaved(member);
  later();
}

// The column name is also the key that buildInfo() passes to infoPending(), so both places must
// spell it alike.
void MemberView::setInfo(const QString& column, const Json& value) {
  edits_.setInfo(column, value);
  later();
}

// Effect and limit are set as a pair: the limit field repeats the grant with its new limit, and
// the effect buttons pass a limit along with the new effect.
void MemberView::setOverride(const MemberPermission& row, std::optional<QString> effect, std::optional<double> limit) {
  edits_.setOverride(row, std::move(effect), limit);
  later();
}

void MemberView::undo() {
  edits_.undo();
  later();
}

QString MemberView::notice() const { return notices().join(u','); }

void MemberView::build(r::WidgetRef& ref) {
  const QString tenant = store_.tenantId;
  // Without a value these are empty lists; the role box then has no entries and the branch box
  // just its first.
  roles_ = ref.watch(rolesProvider(tenant)).valueOr({});
  branches_ = ref.watch(branchesProvider(tenant)).valueOr({});
  const auto matrix = ref.watch(memberMatrixProvider(edits_.saved().memberId));
  // The last rows are kept when the matrix has no value; buildRows() runs for a loaded value,
  // after this copy is made.
  if (const auto* rows = matrix.valueOrNull()) matrix_ = *rows;
  buildInfo();
  // Emptied before the three outcomes below, since each of them adds its own content: rows, an
  // error with a retry, or a spinner.
  clearLayout(rows_);
  matrix.when([&](const std::vector<MemberPermission>&) { buildRows(); },
              [&](std::exception_ptr e) {
                const QString id = edits_.saved().memberId;
                // The retry runs after this build has returned, so it holds the id by value and
                // takes ref() from the view instead of the build's parameter.
                addLoadError(rows_, e, QStringLiteral("matrixRetry"), this,
                             [this, id] { this->ref().invalidate(memberMatrixProvider(id)); });
              },
              [&] { rows_->addWidget(new Spinner, 0, Qt::AlignHCenter); });
  unsaved_->setState(edits_.count(), saving_);
  showBuilt();
}

// Redraws the part above the rows. The header and the pills show the saved record, while the boxes
// and the switch show the pending values: after a new role is picked, the pill still names the old
// one.
void MemberView::buildInfo() {
  const StaffMember& m = edits_.saved();
  const MemberAccess access = MemberAccess::of(m, saving_);
  const Qt::LayoutDirection dir = Language::instance().direction();
  header_->setTitle(inDirection(isolated(m.displayName), dir));
  header_->setSubtitle(m.email ? inDirection(ltrRun(*m.email), dir) : QString());
  clearLayout(pills_->layout());
  if (!m.isActive) pills_->layout()->addWidget(Pill::bad(t(QStringLiteral("inactive"))));
  pills_->layout()->addWidget(new Pill(roleText(m.roleKey, m.roleName), Tone::Neutral));
  static_cast<QHBoxLayout*>(pills_->layout())->addStretch(1);

  roleLabel_->setText(t(QStringLiteral("role")));
  branchLabel_->setText(t(QStringLiteral("branch")));
  // Filtered by the saved role, not the pending one, so the saved role can still be picked to go
  // back.
  roleChoices_ = memberRoleChoices(roles_, store_.isOwner, m.roleId);
  {
    const QSignalBlocker block(role_);
    role_->clear();
    // Adding the first entry to an empty box selects it, so the index is set explicitly
    // afterwards; -1 leaves the box blank when the role is not among the choices.
    int current = -1;
    for (int i = 0; i < int(roleChoices_.size()); ++i) {
      role_->addItem(roleText(roleChoices_[std::size_t(i)].key, roleChoices_[std::size_t(i)].name));
      if (roleChoices_[std::size_t(i)].id == edits_.roleId()) current = i;
    }
    role_->setCurrentIndex(current);
  }
  {
    const QSignalBlocker block(branch_);
    branch_->clear();
    branch_->addItem(t(QStringLiteral("all_branches")));
    int current = 0;
    const std::optional<QString> shown = edits_.branchId();
    for (int i = 0; i < int(branches_.size()); ++i) {
      const BranchInfo& b = branches_[std::size_t(i)];
      branch_->addItem(l10n().pick(b.name, b.nameEn.value_or(QString())));
      // One more than the list index, because "all branches" takes entry 0. This must match the
      // subtraction in the handler of the box.
      if (shown && b.id == *shown) current = i + 1;
    }
    branch_->setCurrentIndex(current);
  }
  role_->setEnabled(access.choicesEnabled);
  branch_->setEnabled(access.choicesEnabled);
  roleNote_->setText(t(QStringLiteral("not_saved_yet")));
  branchNote_->setText(t(QStringLiteral("not_saved_yet")));
  roleNote_->setVisible(edits_.infoPending(QStringLiteral("role_id")));
  branchNote_->setVisible(edits_.infoPending(QStringLiteral("branch_id")));
  // Hidden for an owner, for the viewer's own record and without canManage. During a save it stays
  // in view but is disabled.
  activeRow_->setVisible(access.editable);
  activeLabel_->setText(t(QStringLiteral("member_active")));
  active_->setChecked(edits_.active());
  active_->setEnabled(!saving_);
  activeRow_->setStyleSheet(
      edits_.infoPending(QStringLiteral("is_active"))
          ? QStringLiteral("background: %1; border-radius: 8px;").arg(cssColor(shadeColor(Shade::BrandSoft)))
          : QString());

  // The notices and their keys are cleared together and added together, so the two lists stay in
  // step.
  clearLayout(notices_);
  noticeKeys_.clear();
  const auto addNotice = [this](const QString& key, Tone tone) {
    noticeKeys_ << key;
    const ToneInk ink = toneInk(tone);
    auto* n = new Notice(t(key), tone == Tone::Warning ? Icon::Warning : Icon::Info, ink.color, ink.background);
    n->setObjectName(key);
    notices_->addWidget(n);
  };
  if (edits_.infoPending(QStringLiteral("role_id"))) addNotice(QStringLiteral("role_change_pending"), Tone::Warning);
  // At most one of these three appears, the owner's first: an owner looking at their own record
  // gets owner_note and not self_note. The notice on a pending role is separate and can stand
  // above it.
  if (m.isOwner)
    addNotice(QStringLiteral("owner_note"), Tone::Brand);
  else if (m.isSelf)
    addNotice(QStringLiteral("self_note"), Tone::Brand);
  else if (!m.canManage)
    addNotice(QStringLiteral("readonly_note"), Tone::Neutral);
}

// Builds one row per matrix entry from the saved row and its pending edit, if there is one. During
// a save the rows are drawn locked.
void MemberView::buildRows() {
  const StaffMember& m = edits_.saved();
  const bool rowEditable = MemberAccess::of(m, saving_).editable && !saving_;
  const L10n tr = l10n();
  std::vector<QString> groups;
  // One group key per row in the same order, so the index given to the callback also counts into
  // matrix_.
  for (const MemberPermission& row : matrix_) groups.push_back(row.groupKey);
  // The callback refers to locals of this method and has to run before it returns. The handlers
  // created inside live longer and therefore copy what they need.
  addPermissionGroups(rows_, groups, [&](int index) -> QWidget* {
    // A copy, because the handlers below keep it while build() may replace matrix_.
    const MemberPermission row = matrix_[std::size_t(index)];
    // Null when the row has no unsaved edit; the tint around the finished row depends on this.
    const OverrideEdit* pending = edits_.pending(row.permissionKey);
    const EffectivePermission shown = effectiveOf(row, pending);
    // An owner may grant any permission, others just those they hold themselves.
    const bool mayGrant = store_.isOwner || store_.can(row.permissionKey);
    const std::optional<double> ceiling = viewerCeiling(store_, row.permissionKey);
    const bool percent = row.limitKind == u"percent";

    auto* outer = new QVBoxLayout;
    QWidget* content = permissionRow(row.permissionKey, shown.granted, outer);
    outer->setSpacing(6);
    auto* line = new QBoxLayout(wide_ ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    line->setSpacing(10);
    auto* start = new QHBoxLayout;
    start->setSpacing(10);
    start->addWidget(new GrantMark(shown.granted), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    addPermissionTexts(texts, tr, row.nameAr, row.nameEn, row.descriptionAr, row.descriptionEn);
    QString roleLine = t(row.roleGranted ? QStringLiteral("from_role_yes") : QStringLiteral("from_role_no"));
    // The limit is named for percent permissions that the role grants. A role limit of 15 adds the
    // limit text with n = 15, a missing one adds the text for no limit.
    if (percent && row.roleGranted)
      roleLine += QStringLiteral(" · ") +
                  (row.roleLimit ? t(QStringLiteral("limit_pct"), {{QStringLiteral("n"), fmtNum(*row.roleLimit)}})
                                 : t(QStringLiteral("no_limit")));
    auto* roleText = makeLabel(roleLine, "caption");
    roleText->setObjectName(QStringLiteral("roleLine"));
    texts->addWidget(roleText);
    start->addLayout(texts, 1);
    line->addLayout(start, 1);

    auto* end = new QHBoxLayout;
    end->setSpacing(10);
    // A limit is shown for granted percent permissions. It can be typed in when the grant is the
    // member's own exception, the row is editable and the viewer may grant it; a grant that comes
    // from the role shows its limit as a pill.
    if (percent && shown.granted) {
      if (shown.effect == kGrant && rowEditable && mayGrant) {
        auto* limit = new LimitField(shown.limit, true, ceiling);
        limit->onChange = [this, row](std::optional<double> v) { setOverride(row, kGrant, v); };
        end->addWidget(limit);
      } else {
        auto* pill =
            new Pill(shown.limit ? t(QStringLiteral("limit_pct"), {{QStringLiteral("n"), fmtNum(*shown.limit)}})
                                 : t(QStringLiteral("no_limit")),
                     Tone::Neutral);
        pill->setObjectName(QStringLiteral("limitPill"));
        end->addWidget(pill, 0, Qt::AlignVCenter);
      }
    }
    // Empty unless the row shows a grant of its own, so that the role's limit is used as the
    // starting value below.
    const std::optional<double> current = shown.effect == kGrant ? shown.limit : std::nullopt;
    end->addWidget(new EffectChoice(shown.effect, rowEditable, mayGrant,
                                    [this, row, current, ceiling](std::optional<QString> effect) {
                                      // Starts from the limit on show, else the role's. With a
                                      // role limit of 10, no exception and a ceiling of 5, "allow"
                                      // passes 10 and 5 to grantLimit(). With a saved grant of 20
                                      // that is now set to deny, "allow" first takes the 10 and
                                      // then replaces it with the saved 20.
                                      std::optional<double> limit = current ? current : row.roleLimit;
                                      // Back to the saved grant: its saved limit. A new grant carries
                                      // no more than the viewer holds.
                                      if (effect == kGrant && row.overrideEffect == kGrant) limit = row.overrideLimit;
                                      else if (effect == kGrant) limit = grantLimit(limit, ceiling);
                                      setOverride(row, effect, limit);
                                    }),
                   0, Qt::AlignVCenter);
    // Under the text, the choice is indented by 30 pixels, close to where the text begins after
    // the 22-pixel mark and the 10-pixel gap.
    if (line->direction() == QBoxLayout::TopToBottom) end->insertSpacing(0, 30);
    line->addLayout(end);
    outer->addLayout(line);
    return new UnsavedTint(content, pending != nullptr);
  });
  // Room under the last row for the bar, while it shows.
  if (edits_.count() > 0) rows_->addSpacing(80);
}

// Does nothing while a save is running or when there is nothing to write. The values to send are
// copied first, so edits made later do not alter this run.
QCoro::Task<void> MemberView::save() {
  if (saving_ || edits_.count() == 0) co_return;
  // The two steps below hold this pointer and copies, not the view, so the container has to
  // outlive the run.
  r::Container* c = &container();
  const Api api = c->read(apiProvider);
  const QString tenant = store_.tenantId;
  const QString memberId = edits_.saved().memberId;
  const Json changes = edits_.memberChanges();
  const auto overrides = edits_.overrides().entries();
  // A coroutine lambda reads its captures from the lambda object, so the function is kept in a
  // local of this coroutine until the awaited run has ended.
  const std::function<QCoro::Task<void>()> action = [api, memberId, changes, overrides]() -> QCoro::Task<void> {
    // One write per change, the member first; the first refusal ends the run.
    if (!changes.empty()) {
      QCoro::Task<void> member = api.updateMember(memberId, changes);
      co_await std::move(member);
    }
    // An exception thrown by a call leaves the loop: if the second of three entries is refused,
    // the third is not sent.
    for (const auto& [key, edit] : overrides) {
      QCoro::Task<void> exception = api.setMemberOverride(memberId, key, edit.effect, edit.limit);
      co_await std::move(exception);
    }
  };
  // Both lists: the member's line and its exceptions turn to saved together.
  const std::function<QCoro::Task<void>()> reload = [c, tenant, memberId]() -> QCoro::Task<void> {
    // Both are invalidated before either is awaited, so neither wait ends on the old data.
    c->invalidate(staffMembersProvider(tenant));
    c->invalidate(memberMatrixProvider(memberId));
    // A failed reload is swallowed here, so it does not count as a failed write and the matrix is
    // still awaited.
    try {
      auto members = c->future(staffMembersProvider(tenant));
      co_await std::move(members);
    } catch (...) {
    }
    // Caught separately for the same reason; build() shows a matrix that failed to load with its
    // own retry.
    try {
      auto matrix = c->future(memberMatrixProvider(memberId));
      co_await std::move(matrix);
    } catch (...) {
    }
  };
  QCoro::Task<void> writing = writePending(action, reload);
  co_await std::move(writing);
}

}  // namespace detail

// ---- MemberPage ---------------------------------------------------------------------------------

MemberPage::MemberPage(r::Container& container, QString memberId, QWidget* parent)
    : StaffRecordPage(
          container, QStringLiteral("MemberPage"), QStringLiteral("membersRetry"),
          [this](const QString& tenantId) { ref().invalidate(staffMembersProvider(tenantId)); }, parent),
      memberId_(std::move(memberId)) {}

// Runs again when the watched member list changes. Without a store or a loaded list it returns
// early and leaves view_ as it was.
void MemberPage::build(r::WidgetRef& ref) {
  const std::optional<StoreContext> store = managingStore(ref);
  if (!store) return;
  const auto members = ref.watch(staffMembersProvider(store->tenantId));
  const auto* list = loaded(members);
  if (!list) return;
  const auto it =
      std::find_if(list->begin(), list->end(), [&](const StaffMember& m) { return m.memberId == memberId_; });
  // The list is loaded but does not contain this id, so there is no record to show.
  if (it == list->end()) return showNoAccess();
  // The pending edits live in the view, and a new view would start without them. After the first
  // build the existing one therefore just receives the new record.
  if (!view_)
    view_ = new detail::MemberView(container(), *store, *it);
  else
    view_->setMember(*it);
  show(view_);
}

}  // namespace dm
