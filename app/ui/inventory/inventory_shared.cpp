/*
 * Gives the inventory screens their common parts: providers of a store's rows, names in the
 * language in use, the branches a member works in, and small widgets. The functions that name
 * branches, products and items all end in localName(), which picks the language at the time of the
 * call, so text already on screen keeps its language until it is made again. For branches,
 * storeBranches() watches the loaded list, branchesFor() filters it through worksIn(), and
 * myBranches() joins the two.
 */
#include "ui/inventory/inventory_shared.h"

#include "core/format.h"
#include "core/l10n.h"
#include "core/theme.h"
#include "data/inventory_api.h"
#include "state/providers.h"
#include "ui/inventory/low_stock_banner.h"

#include <QDateTime>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace dm {

namespace r = reactive;

namespace {
// Wraps one InventoryApi call as a provider keyed by tenant id. The api is watched, so a change of
// it fetches the rows again. The InventoryApi object lives in the coroutine itself and so outlasts
// the request awaited on it.
template <typename Call>
r::FutureProviderFamily<std::vector<Json>, QString> rowsProvider(Call call) {
  return r::FutureProviderFamily<std::vector<Json>, QString>(
      [call](r::Ref& ref, const QString& tenantId) -> QCoro::Task<std::vector<Json>> {
        const InventoryApi inventory(ref.watch(apiProvider));
        co_return co_await call(inventory, tenantId);
      },
      r::Lifetime::AutoDispose);
}
}  // namespace

const r::FutureProviderFamily<std::vector<Json>, QString> suppliersProvider =
    rowsProvider([](const InventoryApi& api, const QString& tenant) { return api.suppliers(tenant); });
const r::FutureProviderFamily<std::vector<Json>, QString> countsProvider =
    rowsProvider([](const InventoryApi& api, const QString& tenant) { return api.counts(tenant); });
const r::FutureProviderFamily<std::vector<Json>, QString> purchasesProvider =
    rowsProvider([](const InventoryApi& api, const QString& tenant) { return api.purchases(tenant); });
const r::FutureProviderFamily<std::vector<Json>, QString> transfersProvider =
    rowsProvider([](const InventoryApi& api, const QString& tenant) { return api.transfers(tenant); });

QString localName(const QString& arabic, const QString& english) {
  return !l10n().ar() && !english.isEmpty() ? english : arabic;
}

namespace {

// Takes its side from the layout direction instead of the text. The side it stores is absolute, so
// it has to be set again each time the direction changes.
class NameLabel : public QLabel {
public:
  NameLabel() { anchor(); }

protected:
  void changeEvent(QEvent* e) override {
    QLabel::changeEvent(e);
    if (e->type() == QEvent::LayoutDirectionChange) anchor();
  }

private:
  void anchor() {
    const Qt::Alignment side = isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft;
    // AlignAbsolute keeps Qt from mirroring left and right in a right-to-left layout, which would
    // undo the choice made above. The vertical bits are carried over because setAlignment()
    // replaces the whole value.
    setAlignment(side | Qt::AlignAbsolute | (alignment() & Qt::AlignVertical_Mask));
  }
};

}  // namespace

QLabel* nameLabel(const QString& text, const char* role) {
  auto* l = new NameLabel;
  // Without this QLabel guesses the format, and a name that looks like markup would be rendered
  // instead of shown as written.
  l->setTextFormat(Qt::PlainText);
  l->setText(text);
  if (role) setRole(l, role);
  return l;
}

QString branchLabel(const Json& row, const QString& prefix) {
  // With the prefix "from" this reads "from_name" and "from_name_en". A missing English field
  // reads as empty, so the Arabic name is used.
  const std::string base = prefix.toStdString();
  return localName(textOf(row, (base + "_name").c_str()), textOf(row, (base + "_name_en").c_str()));
}

// A product without an English name is treated like one whose English name is empty, so
// localName() falls back in both cases.
QString productLabel(const Product& product) { return localName(product.name, product.nameEn.value_or(QString())); }

QString itemName(const Json& row) { return localName(textOf(row, "name"), textOf(row, "name_en")); }

QString branchName(const BranchInfo& branch) { return localName(branch.name, branch.nameEn.value_or(QString())); }

bool worksIn(const StoreContext& store, const QString& branchId) {
  return !store.branchId || *store.branchId == branchId;
}

std::vector<BranchInfo> branchesFor(const std::vector<BranchInfo>& all, const StoreContext& store) {
  std::vector<BranchInfo> out;
  for (const BranchInfo& b : all)
    if (b.isActive && worksIn(store, b.id)) out.push_back(b);
  return out;
}

std::vector<BranchInfo> storeBranches(r::WidgetRef& ref, const StoreContext& store) {
  const auto list = ref.watch(branchesProvider(store.tenantId));
  const auto* loaded = list.valueOrNull();
  // Empty stands both for a list not loaded yet and for a store without branches; a caller cannot
  // tell them apart from the result.
  return loaded ? *loaded : std::vector<BranchInfo>{};
}

std::vector<BranchInfo> myBranches(r::WidgetRef& ref, const StoreContext& store) {
  return branchesFor(storeBranches(ref, store), store);
}

Tone docStatusTone(const QString& status) {
  if (status == u"open" || status == u"in_transit") return Tone::Warning;
  if (status == u"received" || status == u"posted") return Tone::Good;
  if (status == u"cancelled") return Tone::Bad;
  return Tone::Neutral;
}

Pill* docStatusPill(const QString& status, QWidget* parent) {
  // The message key is made from the status, "posted" giving "inv_st_posted", so a new status
  // needs a message and, unless grey suits it, a case in docStatusTone().
  auto* pill = new Pill(t(QStringLiteral("inv_st_") + status), docStatusTone(status), std::nullopt, parent);
  pill->setObjectName(QStringLiteral("status"));
  return pill;
}

QString whenLabel(const Json& value) {
  const QString text = textOf(value);
  // Two ISO forms are tried in turn. A null value reads as empty text, fails both and ends as the
  // dash.
  QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!at.isValid()) at = QDateTime::fromString(text, Qt::ISODate);
  if (!at.isValid()) return QStringLiteral("—");
  // The morning/evening mark in the member's language (the shared date-time text always writes
  // the Arabic one, which an English line would then carry).
  const QDateTime local = at.toLocalTime();
  // Date and time both come from the local value: 22:30 UTC on a machine at UTC+3 shows as 01:30
  // with the next day's date.
  return fmtDate(local) + u' ' + fmtTime(local, l10n().ar());
}

namespace {
class HintBadge : public QWidget {
public:
  explicit HintBadge(Icon glyph) : glyph_(glyph) { setFixedSize(52, 52); }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(ink::neutralSoft));
    p.drawRoundedRect(QRectF(rect()), 16, 16);
    // 13 + 26 + 13 = 52, which centres the glyph in the fixed square; a change of the widget's
    // size must change these numbers too.
    paintIcon(p, QRectF(13, 13, 26, 26), glyph_, QColor::fromRgba(ink::muted));
  }

private:
  Icon glyph_;
};
}  // namespace

EmptyHint::EmptyHint(Icon icon, const QString& text, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("emptyHint"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 40, 0, 40);
  col->setSpacing(12);
  col->addWidget(new HintBadge(icon), 0, Qt::AlignHCenter);
  label_ = makeLabel(text, "secondary");
  label_->setAlignment(Qt::AlignHCenter);
  label_->setWordWrap(true);
  col->addWidget(label_);
}

QString EmptyHint::text() const { return label_->text(); }

void addCloseRow(QDialog* dialog, QBoxLayout* into) {
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* close = makeButton(t(QStringLiteral("close")), "filled");
  close->setObjectName(QStringLiteral("close"));
  buttons->addWidget(close);
  // The row goes after whatever the layout already holds, so call this once the rest of the dialog
  // is laid out.
  into->addLayout(buttons);
  QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
}

}  // namespace dm
