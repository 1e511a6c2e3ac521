/*
 * Draws the open sale at the till and passes presses on. refresh() clears the head, the business
 * switch, the lines and the footer and rebuilds them from the cart, the till and the exchange
 * credit; it runs when the cart, the busy state, the language or the key marks change, and through
 * build() when a watched provider does. Presses go to the cart or the till controller, and the
 * cart's signal brings the new state back here. A press can thus discard the button that sent it,
 * so old widgets are hidden and deleted later. The last highlighted line is remembered between
 * rebuilds so that its tint fades once.
 */
#include "ui/pos/cart_panel.h"

#include "core/format.h"
#include "core/l10n.h"
#include "data/sales_api.h"
#include "ui/pos/pos_controller.h"
#include "ui/pos/pos_dialog.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/common.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace dm {

namespace {

QString nameOf(const Product& p) { return l10n().pick(p.name, p.nameEn.value_or(QString())); }

QToolButton* iconButton(const QIcon& icon, const char* name, const QString& tip = {}) {
  auto* b = new QToolButton;
  b->setObjectName(QString::fromLatin1(name));
  b->setIcon(icon);
  b->setToolTip(tip);
  b->setAutoRaise(true);
  b->setFocusPolicy(Qt::NoFocus);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

// A grey label with the amount at the row's end.
QWidget* totRow(const QString& label, double amount, const char* name) {
  auto* w = new QWidget;
  w->setObjectName(QString::fromLatin1(name));
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(makeLabel(label, "secondary"), 1);
  QLabel* value = makeLabel(ltrRun(n2(amount)), "secondary");
  value->setObjectName(QStringLiteral("amount"));
  row->addWidget(value);
  return w;
}

// Widgets go later, not now: the button whose press led here may still be in its handler.
void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Deletion waits for the event loop, and until then the old widget would still be painted
      // beside its replacement.
      w->hide();
      w->deleteLater();
    }
    // Rows such as the total line are layouts without a widget of their own; their labels are
    // reached only by going down into the layout.
    if (QLayout* l = item->layout()) {
      clearLayout(l);
      delete l;  // a layout is its own item
      continue;
    }
    delete item;
  }
}

// A full-width button whose icon and text sit together in its middle in both directions; the
// text is also its accessible name.
QPushButton* wideButton(const QString& text, const char* role, QWidget* icon, const QColor& color, int pixelSize) {
  // The button gets no text of its own, since the label in its layout shows it. Its size hint does
  // not count that layout, so both callers fix the height.
  QPushButton* b = makeButton(QString(), role);
  b->setAccessibleName(text);
  auto* row = new QHBoxLayout(b);
  row->setContentsMargins(12, 0, 12, 0);
  row->setSpacing(10);
  row->addStretch(1);
  if (icon) {
    // The icon and the label are passed over when the mouse target is found, so a press lands on
    // the button itself.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon);
  }
  QLabel* label = new QLabel(text);
  label->setObjectName(QStringLiteral("label"));
  label->setTextFormat(Qt::PlainText);
  label->setFont(textFont(pixelSize, 800));
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(color)));
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(label);
  row->addStretch(1);
  return b;
}

// A widget refuses a second layout while it has one, so the old layout is deleted right away,
// although the widgets it held are only scheduled for deletion.
void resetBox(QWidget* box) {
  if (QLayout* old = box->layout()) {
    clearLayout(old);
    delete old;
  }
}

}  // namespace

// ---- CartRow --------------------------------------------------------------------------------

CartRow::CartRow(PosController* till, const CartLine& line, bool highlighted, bool fadeIn, bool canEditPrice)
    : line_(line.id), highlighted_(highlighted) {
  setObjectName(QStringLiteral("cartRow"));
  setProperty("product", line.product.id);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 10, 12, 10);
  row->setSpacing(8);
  // The till may be destroyed before this row; the guarded pointer then turns null and a press
  // does nothing.
  const QPointer<PosController> t_(till);
  // The handlers keep the id and not the line, because the reference points into the cart's own
  // list, which can change before a press.
  const LineId id = line.id;

  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  QLabel* name = strongLabel(nameOf(line.product), 14, 600);
  name->setObjectName(QStringLiteral("name"));
  name->setWordWrap(true);
  texts->addWidget(name);
  auto* price = new QPushButton;
  price->setObjectName(QStringLiteral("price"));
  price->setFlat(true);
  price->setFocusPolicy(Qt::NoFocus);
  price->setEnabled(canEditPrice);
  price->setStyleSheet(
      QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; text-align: %1; }")
          .arg(layoutDirection() == Qt::RightToLeft ? QStringLiteral("right") : QStringLiteral("left")));
  auto* priceRow = new QHBoxLayout(price);
  priceRow->setContentsMargins(0, 0, 0, 0);
  priceRow->setSpacing(6);
  if (canEditPrice) priceRow->addWidget(new IconView(Icon::Edit, Ink(ink::secondary), 13));
  // Prices carry two decimals, so a real edit differs by at least 0.01, while the 0.004 margin
  // swallows floating-point noise: 9.99 against 10.00 is edited, 10.0000001 is not. A price raised
  // above the list counts as edited too.
  const bool edited = std::abs(line.unitPrice - line.listPrice()) > 0.004;
  QLabel* unit = new QLabel(ltrRun(n2(line.unitPrice)));
  unit->setObjectName(QStringLiteral("unit"));
  unit->setFont(textFont(13, edited ? 700 : 400));
  unit->setStyleSheet(QStringLiteral("color: %1;")
                          .arg(edited ? QStringLiteral("#B45309") : cssColor(QColor::fromRgba(ink::secondary))));
  priceRow->addWidget(unit);
  if (edited) {
    QLabel* list = new QLabel(ltrRun(n2(line.listPrice())));
    list->setObjectName(QStringLiteral("list"));
    QFont f = textFont(12);
    f.setStrikeOut(true);
    list->setFont(f);
    list->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(QColor::fromRgba(ink::muted))));
    priceRow->addWidget(list);
  }
  priceRow->addStretch(1);
  price->setMinimumHeight(20);
  if (canEditPrice)
    QObject::connect(price, &QPushButton::clicked, this, [t_, id] {
      if (t_) t_->editPrice(id);
    });
  texts->addWidget(price);
  row->addLayout(texts, 1);

  // The stepper on a beige pill.
  auto* stepper = new QFrame;
  stepper->setObjectName(QStringLiteral("stepper"));
  stepper->setStyleSheet(QStringLiteral("QFrame#stepper { background: #EFEAE0; border-radius: 16px; }"));
  auto* steps = new QHBoxLayout(stepper);
  steps->setContentsMargins(2, 2, 2, 2);
  steps->setSpacing(0);
  QToolButton* minus = iconButton(makeIcon(Icon::Remove, Ink(ink::text)), "minus");
  quantity_ = new QPushButton(QString::number(line.quantity));
  quantity_->setObjectName(QStringLiteral("quantity"));
  quantity_->setFocusPolicy(Qt::NoFocus);
  quantity_->setCursor(Qt::PointingHandCursor);
  quantity_->setMinimumWidth(30);
  quantity_->setStyleSheet(
      QStringLiteral("QPushButton { border: none; background: transparent; font-weight: 700; "
                     "text-decoration: underline; padding: 0 4px; }"));
  QToolButton* plus = iconButton(makeIcon(Icon::Add, Ink(ink::text)), "plus");
  steps->addWidget(minus);
  steps->addWidget(quantity_);
  steps->addWidget(plus);
  row->addWidget(stepper, 0, Qt::AlignVCenter);
  // The handlers do not redraw the row. The cart announces the change, the panel rebuilds and this
  // row is thrown away, so nothing here may use the row after the call.
  QObject::connect(minus, &QToolButton::clicked, this, [t_, id] {
    if (t_) t_->cart().decrement(id);
  });
  QObject::connect(plus, &QToolButton::clicked, this, [t_, id] {
    if (!t_) return;
    // A value comes back only when stock refused the piece; it is the stock that stopped it.
    if (const auto stock = t_->cart().increment(id)) t_->warnStock(*stock);
  });
  QObject::connect(quantity_, &QPushButton::clicked, this, [t_, id] {
    if (t_) t_->editQuantity(id);
  });

  QLabel* total = strongLabel(ltrRun(n2(line.lineTotal())), 14, 700);
  total->setObjectName(QStringLiteral("lineTotal"));
  total->setFixedWidth(70);
  // A text label would otherwise align by the direction of its text. The side is resolved here
  // from the row's direction: right in a left-to-right layout, left in an Arabic one.
  total->setAlignment(QStyle::visualAlignment(layoutDirection(), Qt::AlignTrailing) | Qt::AlignVCenter);
  row->addWidget(total);
  QToolButton* remove = iconButton(makeIcon(Icon::Close, Ink(ink::muted)), "remove");
  QObject::connect(remove, &QToolButton::clicked, this, [t_, id] {
    if (t_) t_->cart().remove(id);
  });
  row->addWidget(remove);

  // Full tint at once is for a line that was already highlighted before the rebuild; a fading row
  // leaves the value to the animation.
  tint_ = highlighted && !fadeIn ? 1 : 0;
  if (fadeIn) {
    fade_ = new QVariantAnimation(this);
    fade_->setDuration(400);
    // A newly highlighted line runs from 0 to 1, one that has just lost the highlight from 1 to 0.
    // The animation belongs to the row, so a rebuild in mid-fade ends it, and the new row shows
    // the final state.
    fade_->setStartValue(highlighted ? 0.0 : 1.0);
    fade_->setEndValue(highlighted ? 1.0 : 0.0);
    QObject::connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      tint_ = v.toDouble();
      update();
    });
    fade_->start();
  }
}

// The tint goes under the frame's own painting; a tint of 0.4 gives an alpha of 0.2. The painter
// lives inside the if block so that it has ended before QFrame::paintEvent paints on the same
// widget.
void CartRow::paintEvent(QPaintEvent* e) {
  if (tint_ > 0) {
    QPainter p(this);
    QColor c = shadeColor(Shade::BrandSoft);
    c.setAlphaF(0.5 * tint_);
    p.fillRect(rect(), c);
  }
  QFrame::paintEvent(e);
}

// ---- CartPanel ------------------------------------------------------------------------------

CartPanel::CartPanel(reactive::Container& container, PosController* till, QWidget* parent)
    : ConsumerWidget(container, parent), till_(till) {
  setObjectName(QStringLiteral("cartPanel"));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor::fromRgba(ink::surface));
  setPalette(pal);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  head_ = new QWidget;
  col->addWidget(head_);
  business_ = new QWidget;
  col->addWidget(business_);
  auto* divider = new QFrame;
  setRole(divider, "divider");
  divider->setFixedHeight(1);
  col->addWidget(divider);
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("cartLines"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  linesBox_ = new QWidget;
  lines_ = new QVBoxLayout(linesBox_);
  lines_->setContentsMargins(0, 0, 0, 0);
  lines_->setSpacing(0);
  scroll->setWidget(linesBox_);
  col->addWidget(scroll, 1);
  footerBox_ = new QFrame;
  footerBox_->setObjectName(QStringLiteral("cartFooter"));
  footerBox_->setStyleSheet(
      QStringLiteral("QFrame#cartFooter { background: #EFEAE0; border-top: 1px solid #E4DCCB; }"));
  footer_ = new QVBoxLayout(footerBox_);
  footer_->setContentsMargins(16, 12, 16, 14);
  footer_->setSpacing(6);
  col->addWidget(footerBox_);
  // A null till is accepted: its signals are not connected, and build() and refresh() return
  // early.
  if (till) {
    QObject::connect(&till->cart(), &Cart::changed, this, [this] { refresh(); });
    QObject::connect(till, &PosController::busyChanged, this, [this] { refresh(); });
  }
  QObject::connect(&Language::instance(), &Language::changed, this, [this] { refresh(); });
}

void CartPanel::setShowKeys(bool on) {
  if (on == showKeys_) return;
  showKeys_ = on;
  refresh();
}

void CartPanel::build(reactive::WidgetRef& ref) {
  if (!till_) return;
  // Watching brings build() back when the cash summary or the exchange credit changes. refresh()
  // fetches its values itself, as it also runs from signals, where there is no ref.
  ref.watch(cashSummaryProvider(till_->key()));
  ref.watch(exchangeCreditProvider);
  refresh();
}

// Runs in full on each call, straight from the signal that caused it. Pointers to rows, buttons or
// totals must not be kept across a call. The steps below must not change the cart, as that would
// announce a change and start a second refresh inside the first.
void CartPanel::refresh() {
  if (!till_) return;
  PosController* till = till_;
  Cart& cart = till->cart();
  const StoreContext& store = till->store();
  const std::optional<CashSummary> summary = till->summary();
  const std::optional<ExchangeCredit> credit = container().read(exchangeCreditProvider);
  const bool busy = till->busy();
  const bool canEditPrice = store.can(QStringLiteral("pos.edit_price"));
  const bool hasLines = !cart.isEmpty();
  const QPointer<PosController> t_(till);

  // 1: title, customer chip, clear.
  resetBox(head_);
  auto* head = new QHBoxLayout(head_);
  head->setContentsMargins(16, 12, 10, 10);
  head->setSpacing(8);
  QLabel* title = strongLabel(t(QStringLiteral("cart_title")), 16, 800);
  head->addWidget(title);
  head->addStretch(1);
  if (store.can(QStringLiteral("customers.view"))) {
    QPushButton* chip = makeButton(cart.customer() ? cart.customer()->name : t(QStringLiteral("walk_in")), "chip");
    chip->setObjectName(QStringLiteral("customerChip"));
    chip->setIcon(makeIcon(Icon::Person, Ink(cart.customer() ? Shade::Brand : Shade::BrandDark)));
    chip->setFocusPolicy(Qt::NoFocus);
    chip->setMaximumWidth(180);
    QObject::connect(chip, &QPushButton::clicked, this, [t_] {
      if (t_) t_->pickCustomer();
    });
    head->addWidget(chip);
  }
  QToolButton* clear =
      iconButton(makeIcon(Icon::Delete, Ink(ink::secondary)), "clearCart", t(QStringLiteral("clear_cart")));
  clear->setEnabled(hasLines);
  QObject::connect(clear, &QToolButton::clicked, this, [t_] {
    if (t_) t_->clearCart();
  });
  head->addWidget(clear);

  // 2: the business switch.
  resetBox(business_);
  const bool showBusiness = store.can(QStringLiteral("invoices.b2b")) && cart.customer().has_value();
  business_->setVisible(showBusiness);
  if (showBusiness) {
    const Customer& customer = *cart.customer();
    // Two questions choose the captions: a country other than SA gives the export wording, and
    // missing business details replace the second line with a notice and lock the switch.
    const bool foreign = customer.country != u"SA";
    const bool ready = customer.hasBusinessDetails();
    auto* box = new QHBoxLayout(business_);
    box->setContentsMargins(12, 0, 12, 10);
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("businessBox"));
    frame->setStyleSheet(QStringLiteral("QFrame#businessBox { background: %1; border-radius: 12px; }")
                             .arg(cart.business() ? QStringLiteral("#F1E8F4") : QStringLiteral("#F6F2E8")));
    auto* inner = new QHBoxLayout(frame);
    inner->setContentsMargins(12, 8, 12, 8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(
        strongLabel(t(foreign ? QStringLiteral("export_switch") : QStringLiteral("b2b_switch")), 13.5, 700));
    QLabel* sub = makeLabel(t(ready ? (foreign ? QStringLiteral("export_switch_sub") : QStringLiteral("b2b_switch_sub"))
                                    : (foreign ? QStringLiteral("export_missing") : QStringLiteral("b2b_missing"))),
                            ready ? "secondary" : nullptr);
    sub->setObjectName(QStringLiteral("businessSub"));
    sub->setWordWrap(true);
    if (!ready) sub->setStyleSheet(QStringLiteral("color: #B45309;"));
    texts->addWidget(sub);
    inner->addLayout(texts, 1);
    auto* sw = new QCheckBox;
    sw->setObjectName(QStringLiteral("businessSwitch"));
    // Set before the handler is connected. The other way round, setChecked(true) would emit
    // toggled and call setBusiness() while the panel is half built.
    sw->setChecked(cart.business());
    sw->setEnabled(ready);
    sw->setFocusPolicy(Qt::NoFocus);
    QObject::connect(sw, &QCheckBox::toggled, this, [t_](bool on) {
      if (t_) t_->cart().setBusiness(on);
    });
    inner->addWidget(sw);
    box->addWidget(frame);
  }

  // 4: the lines, or the empty state.
  clearLayout(lines_);
  const std::optional<QString> last = cart.lastAddedId();
  CartRow* highlightedRow = nullptr;
  std::optional<LineId> highlighted;
  // The cart names the product last added, not the line. Where several lines hold that product the
  // last one wins; with none left, nothing is highlighted.
  for (const CartLine& l : cart.lines())
    if (last && l.product.id == *last) highlighted = l.id;
  if (!hasLines) {
    auto* empty = new QWidget;
    empty->setObjectName(QStringLiteral("cartEmpty"));
    auto* ec = new QVBoxLayout(empty);
    ec->addStretch(1);
    ec->addWidget(new SalesBadge(Icon::Bag, Ink(Shade::Brand), Ink(Shade::BrandSoft), 56), 0, Qt::AlignHCenter);
    QLabel* a = strongLabel(t(QStringLiteral("cart_empty")), 15, 700);
    a->setAlignment(Qt::AlignHCenter);
    ec->addWidget(a);
    QLabel* b = makeLabel(t(QStringLiteral("cart_empty_sub")), "secondary");
    b->setAlignment(Qt::AlignHCenter);
    b->setWordWrap(true);
    ec->addWidget(b);
    ec->addStretch(1);
    lines_->addWidget(empty, 1);
  } else {
    bool first = true;
    for (const CartLine& l : cart.lines()) {
      if (!first) {
        auto* d = new QFrame;
        d->setFixedHeight(1);
        d->setStyleSheet(QStringLiteral("background: #E4DCCB; margin: 0 16px;"));
        lines_->addWidget(d);
      }
      first = false;
      const bool on = highlighted && l.id == *highlighted;
      // Comparing with the previous rebuild tells a change of highlight from a mere redraw. When
      // the highlight moves from A to B, A has on false and wasOn true and fades out, while B has
      // the reverse and fades in. If the next rebuild finds the same highlight, the two flags
      // agree and nothing moves.
      const bool wasOn = lastHighlighted_ && l.id == *lastHighlighted_;
      auto* row = new CartRow(till, l, on, on != wasOn, canEditPrice);
      if (on) highlightedRow = row;
      lines_->addWidget(row);
    }
    lines_->addStretch(1);
  }
  // Stored only after the rows are made, because they compare with the old value.
  lastHighlighted_ = highlighted;
  // A scroll area keeps its content in a viewport, so it sits two parents above linesBox_.
  if (highlightedRow)
    if (auto* scroll = qobject_cast<QScrollArea*>(linesBox_->parentWidget()->parentWidget()))
      scroll->ensureWidgetVisible(highlightedRow, 0, 0);

  // 5: the footer.
  clearLayout(footer_);
  // The old button is on its way out. The member stays null while the closed-drawer notice takes
  // the button's place, so callers of payButton() must test it.
  pay_ = nullptr;
  // This box shows even for an empty cart; the credit and due rows further down wait for the first
  // line.
  if (credit) {
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("creditBox"));
    box->setStyleSheet(QStringLiteral("QFrame#creditBox { background: #DDEDE6; border-radius: 12px; }"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 8, 6, 8);
    row->addWidget(new SalesBadge(Icon::Swap, Ink(0xFF1E6A53), Ink(0xFFFFFFFF), 30));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(strongLabel(t(QStringLiteral("exchange_credit")), 13, 700));
    texts->addWidget(makeLabel(ltrRun(credit->number), "secondary"));
    row->addLayout(texts, 1);
    auto* amount = new Money(credit->amount, textFont(16, 800));
    amount->setObjectName(QStringLiteral("creditAmount"));
    amount->setColor(Ink(0xFF1E6A53));
    row->addWidget(amount);
    QToolButton* drop =
        iconButton(makeIcon(Icon::Close, Ink(ink::secondary)), "clearCredit", t(QStringLiteral("exchange_cancel")));
    QObject::connect(drop, &QToolButton::clicked, this, [t_] {
      if (t_) t_->clearCredit();
    });
    row->addWidget(drop);
    footer_->addWidget(box);
  }
  if (canEditPrice && hasLines) {
    QPushButton* discount = makeButton(t(QStringLiteral("disc_btn")), "text");
    discount->setObjectName(QStringLiteral("discountButton"));
    discount->setIcon(makeIcon(Icon::Percent, Ink(Shade::Accent)));
    discount->setFocusPolicy(Qt::NoFocus);
    QObject::connect(discount, &QPushButton::clicked, this, [t_] {
      if (t_) t_->openDiscount();
    });
    footer_->addWidget(discount, 0, Qt::AlignLeading);
  }
  // This compares whole totals, so a price raised above the list offsets one that was lowered, and
  // the row appears only when the sum is below the list total. A list total of 100.00 charged at
  // 90.00 gives -10.00.
  if (cart.listTotal() - cart.total() > 0.004)
    footer_->addWidget(
        totRow(t(QStringLiteral("disc_total")), -round2(cart.listTotal() - cart.total()), "discountRow"));
  if (cart.vatRegistered()) {
    footer_->addWidget(totRow(t(QStringLiteral("subtotal")), cart.subtotal(), "subtotalRow"));
    // One line at another rate switches to the general caption. An empty cart keeps the 15 %
    // caption, as the loop finds nothing against it.
    bool all15 = true;
    for (const CartLine& l : cart.lines()) all15 = all15 && std::abs(l.product.vatRate - 15) < 1e-9;
    footer_->addWidget(totRow(t(all15 ? QStringLiteral("vat15") : QStringLiteral("vat_label")), cart.vat(), "vatRow"));
    if (std::abs(cart.rounding()) >= 0.005)
      footer_->addWidget(totRow(t(QStringLiteral("rounding")), cart.rounding(), "roundingRow"));
  }
  auto* totalRow = new QHBoxLayout;
  QLabel* totalLabel = strongLabel(t(QStringLiteral("total")), 18, 800);
  totalRow->addWidget(totalLabel, 1);
  auto* total = new Money(cart.total(), textFont(22, 800));
  total->setObjectName(QStringLiteral("cartTotal"));
  totalRow->addWidget(total);
  footer_->addLayout(totalRow);
  if (credit && hasLines) {
    footer_->addWidget(totRow(t(QStringLiteral("exchange_credit")), -credit->amount, "creditRow"));
    // Not held at zero, unlike the amount on the pay button: a total of 80.00 with a credit of
    // 100.00 gives -20.00 here and 0.00 to pay.
    footer_->addWidget(totRow(t(QStringLiteral("exchange_due")), round2(cart.total() - credit->amount), "dueRow"));
  }
  if (cart.quoteNo()) {
    auto* from = new QHBoxLayout;
    from->addWidget(new SalesBadge(Icon::Quote, Ink(0xFF1E6A53), Ink(0x00000000), 22));
    QLabel* l = makeLabel(t(QStringLiteral("qt_from"), {{QStringLiteral("n"), ltrRun(*cart.quoteNo())}}));
    l->setObjectName(QStringLiteral("quoteFrom"));
    l->setStyleSheet(QStringLiteral("color: #1E6A53;"));
    from->addWidget(l, 1);
    footer_->addLayout(from);
  }
  if (till->quotesOn() && hasLines && !cart.quoteNo()) {
    QPushButton* quote =
        wideButton(t(QStringLiteral("qt_btn")), "outlined", new IconView(Icon::Quote, Ink(ink::text), 18),
                   QColor::fromRgba(ink::text), 14);
    quote->setObjectName(QStringLiteral("quoteButton"));
    quote->setFixedHeight(44);
    quote->setEnabled(!busy);
    quote->setFocusPolicy(Qt::NoFocus);
    QObject::connect(quote, &QPushButton::clicked, this, [t_] {
      if (t_) t_->makeQuote();
    });
    footer_->addWidget(quote);
  }
  // A missing summary does not count as closed, so the pay button stays. It gives way only when
  // the drawer is enabled and reported as not open.
  const bool drawerClosed = summary && summary->enabled && !summary->open;
  if (drawerClosed) {
    const bool canOpen = store.can(QStringLiteral("cash.open"));
    Notice* notice =
        Notice::warn(t(canOpen ? QStringLiteral("drawer_closed_msg") : QStringLiteral("drawer_closed_noperm")));
    notice->setObjectName(QStringLiteral("drawerClosed"));
    footer_->addWidget(notice);
    if (canOpen) {
      QPushButton* open = makeButton(t(QStringLiteral("drawer_open_btn")), "outlined");
      open->setObjectName(QStringLiteral("openDrawer"));
      open->setIcon(makeIcon(Icon::Till, Ink(ink::text)));
      open->setFocusPolicy(Qt::NoFocus);
      QObject::connect(open, &QPushButton::clicked, this, [t_] {
        if (t_) t_->openDrawer();
      });
      footer_->addWidget(open);
    }
  } else {
    const double toPay = credit ? std::max(0.0, round2(cart.total() - credit->amount)) : cart.total();
    // The spinner while a sale is being closed, the payments picture otherwise.
    QWidget* icon = busy ? static_cast<QWidget*>(new Spinner(22, nullptr, Ink(Qt::white)))
                         : new IconView(Icon::Payments, Ink(Qt::white), 22);
    pay_ =
        wideButton(t(QStringLiteral("pay")) + QStringLiteral(" · ") + ltrRun(n2(toPay)), "filled", icon, Qt::white, 17);
    pay_->setObjectName(QStringLiteral("pay"));
    pay_->setFixedHeight(54);
    pay_->setFocusPolicy(Qt::NoFocus);
    // Disabled while a sale is being closed, so a second press cannot start another; busyChanged
    // rebuilds the panel and with it this state.
    pay_->setEnabled(hasLines && !busy);
    if (showKeys_) {
      QLabel* keyMark = new QLabel(QStringLiteral("F9"));
      keyMark->setObjectName(QStringLiteral("keyMark"));
      keyMark->setFont(textFont(11, 700));
      keyMark->setStyleSheet(
          QStringLiteral("color: white; background: rgba(255,255,255,40); border-radius: 5px; padding: 1px 5px;"));
      keyMark->setAttribute(Qt::WA_TransparentForMouseEvents);
      keyMark->setFixedHeight(20);
      // wideButton() lays out stretch, icon, label, stretch, so count() is 4 and index 3 puts the
      // mark before the closing stretch, centred with the rest. The cast relies on wideButton()
      // having made a QHBoxLayout.
      static_cast<QHBoxLayout*>(pay_->layout())->insertWidget(pay_->layout()->count() - 1, keyMark);
    }
    QObject::connect(pay_, &QPushButton::clicked, this, [t_] {
      if (t_) t_->pay();
    });
    footer_->addWidget(pay_);
  }
}

}  // namespace dm
