/*
 * Turns what the cashier enters into the payment maps of a sale, and shows the dialog that
 * collects it. The plain functions at the top hold the rules for offered methods, cash received,
 * the split and quick amounts, and take everything they need as arguments. The dialog keeps the
 * chosen method in a shared state and reads the text fields live. Every tap or edit runs one
 * refresh, which applies those same functions to the visible inputs and the confirm button.
 * Confirming builds the maps again, stores them in the state and accepts the dialog, which resumes
 * the waiting coroutine.
 */
#include "ui/pos/pay_dialog.h"

#include "core/format.h"
#include "core/l10n.h"
#include "ui/pos/pos_dialog.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/flow_layout.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <memory>
#include <set>

namespace dm {

namespace {

// The order here is the order of the chips. Each key is also the value sent as "method", except
// "split", which paymentMaps breaks into a cash and a mada map.
const char* const kMethods[] = {"cash",  "mada",   "credit_card", "applepay", "stcpay",
                                "tabby", "tamara", "transfer",    "split",    "credit"};

// A blank reference leaves the key out of the map instead of sending an empty string.
Json withReference(Json map, const QString& reference) {
  const QString ref = reference.trimmed();
  if (!ref.isEmpty()) map["reference"] = str(ref);
  return map;
}

}  // namespace

QStringList offeredMethods(const PayRequest& request) {
  QStringList out;
  for (const char* m : kMethods) {
    const QString key = QString::fromLatin1(m);
    // Without an `offers` function every method counts as offered. Credit has to pass this test
    // and also `allowCredit` below.
    const bool offered = key == u"cash" || !request.offers || request.offers(key);
    if (!offered) continue;
    if (key == u"credit" && !request.allowCredit) continue;
    out << key;
  }
  return out;
}

// Blank and unreadable text differ: blank means the exact amount was handed over, unreadable gives
// none and so blocks a cash payment.
std::optional<double> receivedValue(const PayEntry& entry, double total) {
  if (entry.received.trimmed().isEmpty()) return total;
  return parseAmount(entry.received);
}

// Unreadable text gives a negative change, for example -57.5 for a total of 57.5, so the dialog
// treats it like too little cash.
double changeOf(const PayEntry& entry, double total) { return round2(receivedValue(entry, total).value_or(0) - total); }

double cashPartValue(const PayEntry& entry, double total) {
  // The clamp needs a total that is not negative, since its upper bound must not lie below 0. With
  // 57.5 due, a typed 80 becomes 57.5.
  return std::clamp(parseAmount(entry.cashPart).value_or(0), 0.0, total);
}

// Decides only whether the reference field shows; paymentMaps does not ask it. Any method added to
// the list takes a reference unless it is excluded here.
bool takesReference(const QString& method) { return method != u"cash" && method != u"credit"; }

std::optional<Json> paymentMaps(const PayEntry& entry, double total, bool hasCustomer) {
  const QString& m = entry.method;
  if (m == u"cash") {
    const auto received = receivedValue(entry, total);
    // The 0.004 margin, less than half a cent, keeps floating-point noise from refusing an exact
    // payment. "amount" stays the total even when more is received, so the change is never booked
    // as paid.
    if (!received || *received < total - 0.004) return std::nullopt;
    return Json::array({Json{{"method", "cash"}, {"amount", total}, {"received", round2(*received)}}});
  }
  if (m == u"split") {
    // The cash part is rounded first and mada takes the remainder, so the two add up to the total:
    // 57.5 with 20 in cash gives 20 and 37.5. A part of zero is left out, so 0 in cash yields a
    // single mada map, and a total of 0 yields an empty array, which callers must check for.
    const double cash = round2(cashPartValue(entry, total));
    const double mada = round2(total - cash);
    Json out = Json::array();
    if (cash > 0) out.push_back(Json{{"method", "cash"}, {"amount", cash}});
    if (mada > 0) out.push_back(withReference(Json{{"method", "mada"}, {"amount", mada}}, entry.reference));
    return out;
  }
  if (m == u"credit") {
    if (!hasCustomer) return std::nullopt;
    return Json::array({Json{{"method", "credit"}, {"amount", total}}});
  }
  return Json::array({withReference(Json{{"method", str(m)}, {"amount", total}}, entry.reference)});
}

std::vector<double> quickAmounts(double total) {
  const long long cents = centsOf(total).value_or(0);
  std::set<long long> values{cents};
  // Rounds up in whole cents, where integer division is exact. For 57.5, 5750 goes to 10000, 10000
  // and 50000; the set drops the repeat and sorts, leaving 57.5, 100 and 500. A total already on a
  // step stays as it is.
  for (long long step : {5000LL, 10000LL, 50000LL}) values.insert((cents + step - 1) / step * step);
  std::vector<double> out;
  for (long long v : values) out.push_back(double(v) / 100.0);
  return out;
}

// The request is taken by value because a coroutine may outlive its caller's arguments. `context`
// is used only before the first suspension.
QCoro::Task<std::optional<Json>> showPayDialog(QWidget* context, PayRequest request) {
  const double total = request.total;
  const QStringList methods = offeredMethods(request);
  QDialog* dialog = tillDialog(context, "payDialog", 440);
  auto* col = new QVBoxLayout(dialog);
  col->setContentsMargins(22, 20, 22, 18);
  col->setSpacing(12);
  // The dialog grows with the inputs of the chosen method.
  col->setSizeConstraint(QLayout::SetMinimumSize);
  col->addWidget(
      dialogHead(Icon::Payments, Ink(Shade::Brand), Ink(Shade::BrandSoft), t(QStringLiteral("pay_title"))));

  // The amount due, large.
  auto* totalBox = new QFrame;
  totalBox->setObjectName(QStringLiteral("totalBox"));
  totalBox->setStyleSheet(QStringLiteral("QFrame#totalBox { background: %1; border-radius: 12px; }")
                              .arg(cssColor(QColor::fromRgba(ink::neutralSoft))));
  auto* totalRow = new QHBoxLayout(totalBox);
  totalRow->setContentsMargins(14, 10, 14, 10);
  totalRow->addWidget(makeLabel(t(QStringLiteral("total")), "secondary"));
  totalRow->addStretch(1);
  auto* due = new Money(total, textFont(26, 800));
  due->setObjectName(QStringLiteral("due"));
  totalRow->addWidget(due);
  col->addWidget(totalBox);

  // The method chips.
  auto* chips = new QWidget;
  auto* flow = new QGridLayout(chips);  // three to a row: at most four rows of ten
  flow->setContentsMargins(0, 0, 0, 0);
  flow->setSpacing(8);
  int chipIndex = 0;
  auto* group = new QButtonGroup(dialog);
  group->setExclusive(true);
  for (const QString& m : methods) {
    QPushButton* chip = makeButton(methodLabel(m), "chip");
    chip->setIcon(makeIcon(methodIcon(m), Ink(ink::text)));
    chip->setCheckable(true);
    chip->setObjectName(QStringLiteral("method_") + m);
    chip->setProperty("method", m);
    // An auto-default button could be clicked by QDialog when Enter is pressed in a field. Enter
    // is meant to reach doConfirm through returnPressed alone.
    chip->setAutoDefault(false);
    // A tap leaves the keyboard focus where it is; `pick` then moves it to the input of the chosen
    // method.
    chip->setFocusPolicy(Qt::NoFocus);
    group->addButton(chip);
    flow->addWidget(chip, chipIndex / 3, chipIndex % 3);
    ++chipIndex;
  }
  col->addWidget(chips);

  // Cash: the amount received, quick amounts and the change.
  auto* cashBox = new QWidget;
  auto* cashCol = new QVBoxLayout(cashBox);
  cashCol->setContentsMargins(0, 0, 0, 0);
  cashCol->addWidget(makeLabel(t(QStringLiteral("received")), "fieldLabel"));
  QLineEdit* received = ltrField({}, "received", 20);
  // The placeholder shows the amount that a blank field stands for in receivedValue.
  received->setPlaceholderText(n2(total));
  cashCol->addWidget(received);
  auto* quick = new QWidget;
  auto* quickFlow = new QHBoxLayout(quick);  // at most four chips: one row
  quickFlow->setContentsMargins(0, 0, 0, 0);
  quickFlow->setSpacing(6);
  for (double v : quickAmounts(total)) {
    // Compared with a tolerance because `v` went through cents and back, so it may differ from
    // `total` in the last bits.
    const bool exact = std::abs(v - total) < 0.005;
    QPushButton* b = makeButton(exact ? t(QStringLiteral("exact")) + QStringLiteral(" · ") + n2(v) : n2(v), "tonal");
    b->setObjectName(QStringLiteral("quick_") + QString::number(v, 'f', 2));
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::NoFocus);
    // Setting the text emits textChanged, which refreshes the change and the confirm button.
    QObject::connect(b, &QPushButton::clicked, received,
                     [received, v] { received->setText(QString::number(v, 'f', 2)); });
    quickFlow->addWidget(b);
  }
  quickFlow->addStretch(1);
  cashCol->addWidget(quick);
  auto* changeRow = new QWidget;
  auto* changeLine = new QHBoxLayout(changeRow);
  changeLine->setContentsMargins(0, 0, 0, 0);
  changeLine->addWidget(makeLabel(t(QStringLiteral("change")), "secondary"));
  changeLine->addStretch(1);
  auto* change = new Money(0, textFont(18, 800));
  change->setObjectName(QStringLiteral("change"));
  changeLine->addWidget(change);
  cashCol->addWidget(changeRow);
  QLabel* low = makeLabel(t(QStringLiteral("received_low")), "error");
  low->setObjectName(QStringLiteral("receivedLow"));
  cashCol->addWidget(low);
  col->addWidget(cashBox);

  // Split: the cash part and the rest on Mada.
  auto* splitBox = new QWidget;
  auto* splitCol = new QVBoxLayout(splitBox);
  splitCol->setContentsMargins(0, 0, 0, 0);
  splitCol->addWidget(makeLabel(t(QStringLiteral("cash_part")), "fieldLabel"));
  QLineEdit* cashPart = ltrField({}, "cashPart", 18);
  splitCol->addWidget(cashPart);
  auto* madaRow = new QHBoxLayout;
  madaRow->addWidget(makeLabel(t(QStringLiteral("mada_part")), "secondary"));
  madaRow->addStretch(1);
  auto* mada = new Money(total, textFont(16, 700));
  mada->setObjectName(QStringLiteral("madaPart"));
  madaRow->addWidget(mada);
  splitCol->addLayout(madaRow);
  col->addWidget(splitBox);

  // The reference of card, wallet and transfer payments.
  auto* refBox = new QWidget;
  auto* refCol = new QVBoxLayout(refBox);
  refCol->setContentsMargins(0, 0, 0, 0);
  refCol->addWidget(makeLabel(t(QStringLiteral("pay_reference")), "fieldLabel"));
  QLineEdit* reference = ltrField({}, "reference");
  reference->setMaxLength(60);
  refCol->addWidget(reference);
  col->addWidget(refBox);

  // On credit: the customer or the warning.
  Notice* creditNotice =
      request.customer
          ? new Notice(request.customer->name + QStringLiteral(" · ") +
                           t(QStringLiteral("balance_due"), {{QStringLiteral("a"), n2(request.customer->balance)}}),
                       Icon::Person, Ink(ink::text), Ink(ink::neutralSoft))
          : Notice::warn(t(QStringLiteral("credit_needs_customer")));
  creditNotice->setObjectName(QStringLiteral("creditNotice"));
  col->addWidget(creditNotice);

  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  QPushButton* cancel = makeButton(t(QStringLiteral("cancel")), "outlined");
  cancel->setObjectName(QStringLiteral("cancel"));
  cancel->setAutoDefault(false);
  QPushButton* confirm = makeButton(t(QStringLiteral("confirm_pay"), {{QStringLiteral("a"), n2(total)}}), "filled");
  confirm->setObjectName(QStringLiteral("confirm"));
  confirm->setAutoDefault(false);
  actions->addWidget(cancel);
  actions->addWidget(confirm);
  col->addLayout(actions);

  // Shared by the coroutine and the handlers, whose lambdas capture by copy; the shared pointer
  // lets them all see one state. Of `entry` only the method is kept up to date here.
  struct State {
    PayEntry entry;
    bool done = false;
    std::optional<Json> result;
  };
  auto state = std::make_shared<State>();
  const bool hasCustomer = request.customer.has_value();
  // Joins the stored method with the current field texts, so no handler has to copy text into the
  // state.
  const auto entry = [=]() {
    PayEntry e = state->entry;
    e.received = received->text();
    e.cashPart = cashPart->text();
    e.reference = reference->text();
    return e;
  };
  // Has to run after every change of method or text. The cash figures are worked out for every
  // method, which does no harm as their box is hidden unless cash is chosen.
  const auto refresh = [=]() {
    const PayEntry e = entry();
    const QString& m = e.method;
    cashBox->setVisible(m == u"cash");
    splitBox->setVisible(m == u"split");
    refBox->setVisible(takesReference(m));
    creditNotice->setVisible(m == u"credit");
    const auto rv = receivedValue(e, total);
    const double ch = changeOf(e, total);
    const bool ok = rv && ch >= 0;
    changeRow->setVisible(ok);
    low->setVisible(!ok);
    change->setAmount(ok ? ch : 0);
    // Rounds in the same steps as paymentMaps, so the mada amount shown is the one that gets sent.
    mada->setAmount(round2(total - round2(cashPartValue(e, total))));
    const auto maps = paymentMaps(e, total, hasCustomer);
    confirm->setEnabled(maps && !maps->empty());
  };
  // Enter in a field comes here without passing the confirm button, so the maps are checked again
  // even though the button may be disabled. `done` lets only the first confirmation through, and
  // the result is stored before accept() because accepting ends the wait below.
  const auto doConfirm = [=]() {
    if (state->done) return;
    const auto maps = paymentMaps(entry(), total, hasCustomer);
    if (!maps || maps->empty()) return;
    state->done = true;
    state->result = maps;
    dialog->accept();
  };
  const QPointer<QDialog> guard(dialog);
  const auto pick = [=](const QString& method) {
    // Must be set before refresh(), which reads the method from the state.
    state->entry.method = method;
    refresh();
    // After the frame, the focus goes where the method's input is.
    QTimer::singleShot(0, dialog, [=] {
      if (!guard) return;
      if (method == u"cash")
        received->setFocus();
      else if (method == u"split")
        cashPart->setFocus();
      else if (method == u"credit")
        confirm->setFocus();
      else
        reference->setFocus();
    });
  };
  // The chip's "method" property carries the key, so the handler does not depend on the translated
  // label.
  QObject::connect(group, &QButtonGroup::buttonClicked, dialog,
                   [=](QAbstractButton* b) { pick(b->property("method").toString()); });
  for (QLineEdit* f : {received, cashPart, reference}) {
    QObject::connect(f, &QLineEdit::textChanged, dialog, [=] { refresh(); });
    QObject::connect(f, &QLineEdit::returnPressed, dialog, doConfirm);
  }
  QObject::connect(confirm, &QPushButton::clicked, dialog, doConfirm);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);

  // setChecked does not emit buttonClicked, so `pick` does not run here. The state already starts
  // with "cash", and the refresh below brings the boxes in line with it.
  if (auto* first = chips->findChild<QPushButton*>(QStringLiteral("method_cash"))) first->setChecked(true);
  refresh();
  dialog->open();
  received->setFocus();
  DialogFinished finished(dialog);
  // open() returns at once, so the coroutine suspends here until the dialog finishes, while the
  // event loop keeps running.
  const int result = co_await finished;
  // Reads only `result` and the shared state, not the dialog or its widgets. Cancelling gives
  // none.
  co_return result == QDialog::Accepted ? state->result : std::nullopt;
}

}  // namespace dm
