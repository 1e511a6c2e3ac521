/*
 * Keeps the rows of an invoice list and turns one into a tile when a view asks for it. setRows
 * decides between a full reset and repainting single rows; tileAt then builds the tile from the
 * stored row, the clock's current time and showBranch_. Nothing built is stored, so language and
 * relative times are taken afresh with each tile.
 */
#include "ui/invoices/invoice_list_model.h"

#include "core/l10n.h"
#include "ui/invoices/invoice_rules.h"
#include "ui/widgets/area_colours.h"
#include "ui/widgets/common.h"

#include "dm/clock.h"

namespace dm {

namespace {
// A field that a tile starts to show must be compared here too, or a change in it alone would
// leave the old row in place and unpainted.
bool sameRow(const InvoiceRow& a, const InvoiceRow& b) {
  return a.id == b.id && a.kind == b.kind && a.invoiceNo == b.invoiceNo && a.issuedAt == b.issuedAt &&
         a.branchName == b.branchName && a.customerName == b.customerName && a.total == b.total &&
         a.creditAmount == b.creditAmount && a.returnState == b.returnState && a.methods == b.methods &&
         a.originalInvoiceNo == b.originalInvoiceNo && a.invoiceType == b.invoiceType && a.offline == b.offline &&
         a.reviewOpen == b.reviewOpen;
}
}  // namespace

InvoiceListModel::InvoiceListModel(QObject* parent) : TileModel(parent) {
  // Texts are looked up when a row paints: a language switch repaints every row.
  connect(&Language::instance(), &Language::changed, this, [this] {
    // With no rows there is no valid first or last index to report.
    if (!rows_.empty()) emit dataChanged(index(0), index(rowCount() - 1));
  });
}

void InvoiceListModel::setRows(std::vector<InvoiceRow> rows, bool showBranch) {
  // Ids are compared position by position, so {a, b} becoming {b, a} counts as a new list. A
  // change of showBranch does too, since it alters every subtitle.
  const bool sameIds = showBranch == showBranch_ && rows.size() == rows_.size() &&
                       std::equal(rows.begin(), rows.end(), rows_.begin(),
                                  [](const InvoiceRow& a, const InvoiceRow& b) { return a.id == b.id; });
  if (!sameIds) {
    beginResetModel();
    rows_ = std::move(rows);
    showBranch_ = showBranch;
    endResetModel();
    return;
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (sameRow(rows[i], rows_[i])) continue;
    // The row is stored before the signal, because a view answers dataChanged by reading the tile
    // again.
    rows_[i] = std::move(rows[i]);
    emit dataChanged(index(int(i)), index(int(i)));
  }
}

Tile InvoiceListModel::tileAt(int row) const {
  return tileOf(rows_.at(std::size_t(row)), defaultClock().now(), showBranch_);
}

Tile InvoiceListModel::tileOf(const InvoiceRow& r, const QDateTime& now, bool showBranch) {
  Tile tile;
  if (r.isCreditNote()) {
    const ToneInk bad = toneInk(Tone::Bad);
    tile.icon = Icon::Undo;
    tile.badgeColor = bad.color;
    tile.badgeBackground = bad.background;
  } else if (r.isDebitNote()) {
    const ToneInk warn = toneInk(Tone::Warning);
    tile.icon = Icon::PostAdd;
    tile.badgeColor = warn.color;
    tile.badgeBackground = warn.background;
  } else {
    tile.icon = Icon::Receipt;
    tile.badgeColor = Ink(kPurple);
    tile.badgeBackground = Ink(kPurpleSoft);
  }
  tile.title = r.invoiceNo;
  tile.titleLtr = true;
  tile.lines.push_back({invoiceSubtitle(r, now, showBranch), Ink(ink::secondary)});
  for (const QString& m : r.methods) tile.methods.push_back({methodIcon(m), t(QStringLiteral("m_") + m)});
  if (r.offline) tile.offlineTip = t(QStringLiteral("offline_issued"));
  const auto pill = [](const QString& key, Tone tone) {
    const ToneInk ink = toneInk(tone);
    return TilePill{t(key), ink.color, ink.background, std::nullopt};
  };
  // Pills keep a fixed order: the open review first, then the business mark, and the state pill
  // last.
  if (r.reviewOpen) tile.pills.push_back(pill(QStringLiteral("st_review"), Tone::Warning));
  if (r.isStandard())
    tile.pills.push_back(
        {t(QStringLiteral("st_b2b")), Ink(kPurple), Ink(kPurpleSoft), Icon::Business});
  const PillSpec state = statePill(r);
  tile.pills.push_back(pill(state.key, state.tone));
  tile.amount = r.total;
  // The amount is passed on as stored; this flag is what marks it as negative.
  tile.negative = r.isCreditNote();
  tile.amountColor = r.isCreditNote() ? toneInk(Tone::Bad).color : Ink(ink::text);
  return tile;
}

}  // namespace dm
