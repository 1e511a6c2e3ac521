/*
 * Draws two store-wide settings as cards and writes them back through saveStoreSetting. Each card
 * holds its own copy of the store context; setStore replaces the copy, and sync redraws texts,
 * choice and enabled state from it. A tap only calls set(), which starts the write, so the control
 * follows once a new context arrives through setStore. The busy flag locks the controls for the
 * length of a write and turns away a second one.
 */
#include "ui/settings/switch_cards.h"

#include "core/format.h"
#include "core/l10n.h"
#include "data/management_api.h"
#include "state/providers.h"
#include "ui/sales/sales_widgets.h"
#include "ui/settings/settings_form.h"
#include "ui/settings/store_setting.h"
#include "ui/widgets/snack.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace dm {

namespace r = reactive;

// The order also indexes PaymentMethodsCard::rows_: row i belongs to key i, so the list has to
// stay the same for the life of a card.
const QStringList& paymentMethodKeys() {
  static const QStringList keys{QStringLiteral("cash"),     QStringLiteral("mada"),     QStringLiteral("credit_card"),
                                QStringLiteral("applepay"), QStringLiteral("stcpay"),   QStringLiteral("tabby"),
                                QStringLiteral("tamara"),   QStringLiteral("transfer"), QStringLiteral("split"),
                                QStringLiteral("credit")};
  return keys;
}

// The split note needs a stored "mada" entry that is false. With no entry the method counts as on,
// as in paymentMethodOn, so an empty map gives "split" no note while {mada: false} gives it one.
std::optional<QString> paymentMethodNote(const QString& method, const QMap<QString, bool>& methods) {
  if (method == u"split" && methods.contains(QStringLiteral("mada")) && !methods.value(QStringLiteral("mada")))
    return QStringLiteral("pay_methods_split_hint");
  if (method == u"credit") return QStringLiteral("pay_methods_credit_hint");
  return std::nullopt;
}

// A method without an entry is on: with {tabby: false}, "tabby" is off and "tamara" is on, while
// "cash" stays on even if its entry is false.
bool paymentMethodOn(const QString& method, const QMap<QString, bool>& methods) {
  return method == u"cash" || methods.value(method, true);
}

// An hour past noon tells the two clocks apart, since 18 exists only on the 24-hour one.
QString clockExample(bool h24, bool arabic) {
  return fmtTime(QDateTime(QDate(2025, 1, 1), QTime(18, 30)), arabic, h24);
}

namespace detail {

namespace {

// A payment method's picture.
class MethodIcon : public QWidget {
 public:
  MethodIcon(const QString& method, QWidget* parent = nullptr) : QWidget(parent), glyph_(methodIcon(method)) {
    setFixedSize(22, 22);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintIcon(p, QRectF(rect()), glyph_, shadeColor(Shade::Brand));
  }

 private:
  Icon glyph_;
};

}  // namespace

// ---- ClockCard --------------------------------------------------------------------------------

ClockCard::ClockCard(r::Container& container, StoreContext store, QWidget* parent)
    : SectionCard(QString(), parent), container_(container), store_(std::move(store)) {
  setObjectName(QStringLiteral("clockCard"));
  body()->setSpacing(10);
  setTrailing(new PaintedBadge(
      [](QPainter& p, const QRectF& box, const QColor& ink) { paintIcon(p, box, Icon::Clock, ink); }));
  hint_ = makeLabel(QString(), "secondary");
  hint_->setWordWrap(true);
  body()->addWidget(hint_);
  selector_ = new Segmented(QStringLiteral("clockSelector"));
  // Index 1 is the 24-hour side, matching the order of the texts and the selection in sync().
  selector_->onRequest = [this](int index) { set(index == 1); };
  body()->addWidget(selector_);
  example_ = makeLabel(QString(), "muted");
  example_->setObjectName(QStringLiteral("clockExample"));
  body()->addWidget(example_);
  connect(&Language::instance(), &Language::changed, this, [this] { sync(); });
  sync();
}

void ClockCard::setStore(const StoreContext& store) {
  store_ = store;
  sync();
}

void ClockCard::sync() {
  setTitle(t(QStringLiteral("clock_card")));
  hint_->setText(t(QStringLiteral("clock_hint")));
  selector_->setTexts(t(QStringLiteral("clock_12")), t(QStringLiteral("clock_24")));
  // Taken from the stored context and not from the last tap, so a failed write leaves the old
  // choice showing.
  selector_->setSelected(store_.clock24h ? 1 : 0);
  selector_->setEnabled(!busy_);
  example_->setText(t(QStringLiteral("clock_example"),
                      {{QStringLiteral("t"), clockExample(store_.clock24h, Language::instance().code() == u"ar")}}));
}

QCoro::Task<void> ClockCard::set(bool on) {
  if (busy_) co_return;
  // Copied into the write's closure, which then needs nothing from the card while the call is
  // under way.
  const QString tenant = store_.tenantId;
  QCoro::Task<void> saving = saveStoreSetting(
      this, container_, &busy_, [this] { sync(); },
      [tenant, on](const ManagementApi& m) { return m.setClock24h(tenant, on); });
  co_await std::move(saving);
}

// ---- PaymentMethodsCard -----------------------------------------------------------------------

PaymentMethodsCard::PaymentMethodsCard(r::Container& container, StoreContext store, QWidget* parent)
    : SectionCard(QString(), parent), container_(container), store_(std::move(store)) {
  setObjectName(QStringLiteral("paymentMethodsCard"));
  body()->setSpacing(4);
  setTrailing(new PaintedBadge(
      [](QPainter& p, const QRectF& box, const QColor& ink) { paintIcon(p, box, Icon::Card, ink); }));
  hint_ = makeLabel(QString(), "secondary");
  hint_->setWordWrap(true);
  body()->addWidget(hint_);
  for (const QString& method : paymentMethodKeys()) {
    auto* row = new SwitchRow(QStringLiteral("method_") + method, QString(), QString(), new MethodIcon(method));
    row->toggle()->onRequest = [this, method](bool on) { set(method, on); };
    rows_.push_back(row);
    body()->addWidget(row);
  }
  connect(&Language::instance(), &Language::changed, this, [this] { sync(); });
  sync();
}

// Looks the key up in paymentMethodKeys() and uses its position in rows_; an unknown method gives
// null, so callers have to check.
SwitchRow* PaymentMethodsCard::row(const QString& method) const {
  const int i = int(paymentMethodKeys().indexOf(method));
  return i < 0 ? nullptr : rows_[std::size_t(i)];
}

void PaymentMethodsCard::setStore(const StoreContext& store) {
  store_ = store;
  sync();
}

void PaymentMethodsCard::sync() {
  setTitle(t(QStringLiteral("pay_methods_card")));
  hint_->setText(t(QStringLiteral("pay_methods_hint")));
  for (int i = 0; i < int(rows_.size()); ++i) {
    const QString& method = paymentMethodKeys()[i];
    SwitchRow* row = rows_[std::size_t(i)];
    // A note can depend on another method: switching Mada off changes the text under split, so
    // every row is redrawn on each sync.
    const auto note = paymentMethodNote(method, store_.paymentMethods);
    row->setTexts(methodLabel(method), note ? t(*note) : QString());
    row->toggle()->setChecked(paymentMethodOn(method, store_.paymentMethods));
    // Cash is always taken.
    row->toggle()->setEnabled(!busy_ && method != u"cash");
  }
}

QCoro::Task<void> PaymentMethodsCard::set(QString method, bool on) {
  // set() is public, so cash is refused here as well as by its disabled switch.
  if (busy_ || method == u"cash") co_return;
  const QString tenant = store_.tenantId;
  QCoro::Task<void> saving = saveStoreSetting(
      this, container_, &busy_, [this] { sync(); },
      [tenant, method, on](const ManagementApi& m) { return m.setPaymentMethod(tenant, method, on); });
  co_await std::move(saving);
}

}  // namespace detail
}  // namespace dm
