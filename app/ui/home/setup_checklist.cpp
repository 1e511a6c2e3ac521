/*
 * Turns the backend's report on a store into an ordered list of steps and draws it as a card with
 * a button on each open step. Each build refills steps_ from the checklist, the hidden flag and
 * the print settings, and render() then replaces the old card with a new one. A button runs its
 * step's action and invalidates the checklist; hiding stores a flag on the device and invalidates
 * that flag. The card is redrawn through those watched providers, so neither path touches its
 * widgets directly.
 */
#include "ui/home/setup_checklist.h"

#include "core/l10n.h"
#include "core/local_store.h"
#include "print/print_settings.h"
#include "router.h"
#include "state/providers.h"
#include "ui/products/products.h"
#include "ui/sales/print_settings_dialog.h"
#include "ui/widgets/common.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace dm {
namespace r = reactive;

namespace {

constexpr QRgb kGreen = 0xFF15803D;

// The tenant is part of the key, so hiding the card for one store leaves it in place for another
// store on the same device.
QString hiddenKey(const QString& tenantId) { return QStringLiteral("setup_hidden.") + tenantId; }

// Goes to `location` once the click that asked for it is handled: the page holding the button
// gives way to the next one.
void go(r::Container& c, const QString& location) {
  // The container is captured by reference and must still exist when the event loop runs this; the
  // location is copied because the caller's string may be gone by then.
  QTimer::singleShot(0, [&c, location] { c.read(routerProvider)->go(location); });
}

SetupStep navigate(const QString& key, bool done, bool required, const QString& route) {
  SetupStep s{key, done, required, route, {}};
  // The action ends before the page changes, as go() only queues the move. The code that awaits it
  // can therefore finish its own work first.
  s.action = [route](QWidget*, r::Container& c) -> QCoro::Task<void> {
    go(c, route);
    co_return;
  };
  return s;
}

// A round mark: a green check when done, an empty grey circle otherwise.
class StepMark : public QWidget {
public:
  StepMark(bool done, QWidget* parent) : QWidget(parent), done_(done) { setFixedSize(22, 22); }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset of 1.5 leaves room for half of the 1.6 wide pen, which would otherwise be cut off
    // at the widget's edge. The circle is 19 across, and the check inside it 11.
    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    if (done_) {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor::fromRgba(kGreen));
      p.drawEllipse(box);
      paintIcon(p, box.adjusted(4, 4, -4, -4), Icon::Check, Qt::white);
    } else {
      p.setPen(QPen(QColor::fromRgba(ink::muted), 1.6));
      p.drawEllipse(box);
    }
  }

private:
  bool done_;
};

// A thin bar filled from the start side in the brand colour.
class ThinProgress : public QWidget {
public:
  ThinProgress(double fraction, QWidget* parent) : QWidget(parent), fraction_(std::clamp(fraction, 0.0, 1.0)) {
    setFixedHeight(6);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(ink::neutralSoft));
    p.drawRoundedRect(QRectF(rect()), 3, 3);
    // With nothing done only the grey track is shown.
    if (fraction_ <= 0) return;
    const double w = width() * fraction_;
    p.setBrush(shadeColor(Shade::Brand));
    // The filled part starts at the right edge in a right-to-left layout: at width 200 and
    // fraction 0.25 it is 50 wide and begins at x 150.
    p.drawRoundedRect(QRectF(layoutDirection() == Qt::RightToLeft ? width() - w : 0, 0, w, height()), 3, 3);
  }

private:
  double fraction_;
};

}  // namespace

// The order of the pushes is the display order. The address appears once in either case: required
// near the top for a VAT registered store, optional further down for the others. The products step
// is added for every store, so the required group has at least one entry.
std::vector<SetupStep> setupSteps(const StoreContext& store, const SetupChecklist& c, bool printerDone) {
  const bool registered = store.vatRegistered;
  std::vector<SetupStep> out;
  if (registered) {
    out.push_back(navigate(QStringLiteral("setup_vat"), c.vat, true, QStringLiteral("/settings?focus=vat_number&from=setup")));
    out.push_back(navigate(QStringLiteral("setup_address"), c.address, true, QStringLiteral("/settings?focus=address&from=setup")));
  }
  // The products step: starter items to price first, then stock, then products at all.
  const bool starter = c.starterLeft > 0 && !c.products;
  // The text follows the first case that holds: 5 starter items left and products not done gives
  // "setup_starter"; none left but products without stock gives "setup_products_stock"; otherwise
  // it is "setup_products".
  const QString productsKey = starter               ? QStringLiteral("setup_starter")
                              : c.productsNoStock ? QStringLiteral("setup_products_stock")
                                                  : QStringLiteral("setup_products");
  SetupStep products{productsKey, c.products, true, QString(), {}};
  // The form for a new product is opened only when there is nothing to price and nothing waiting
  // for stock. With 3 starter items left the target is the plain product list.
  const bool newProduct = !c.productsNoStock && c.starterLeft < 1;
  const QString target = newProduct ? QStringLiteral("/products?new=1") : QStringLiteral("/products");
  products.route = starter ? QString() : target;
  // Everything is captured by value because the action runs long after this function has returned.
  products.action = [starter, target, store](QWidget* context, r::Container& container) -> QCoro::Task<void> {
    // The widget may be destroyed while the pricing is open. The guard then turns null and the
    // user is not pulled to another page.
    QPointer<QWidget> guard(context);
    if (starter) {
      const bool priced = co_await openStarterPricing(context, container, store);
      // A true result ends the step here; a false one falls through to the product list.
      if (priced) co_return;
    }
    if (guard) go(container, target);
  };
  out.push_back(std::move(products));
  // An absent value leaves the step out altogether, while a present false still lists it as open.
  if (c.firstSale) out.push_back(navigate(QStringLiteral("setup_first_sale"), *c.firstSale, true, QStringLiteral("/pos")));
  out.push_back(navigate(QStringLiteral("setup_store"), c.store, false, QStringLiteral("/settings?focus=phone&from=setup")));
  if (!registered)
    out.push_back(navigate(QStringLiteral("setup_address"), c.address, false, QStringLiteral("/settings?focus=address&from=setup")));
  out.push_back(navigate(QStringLiteral("setup_branch"), c.branch, false, QStringLiteral("/settings")));
  if (registered && c.taxReviewNeeded)
    out.push_back(navigate(QStringLiteral("setup_tax_review"), c.taxReview, false, QStringLiteral("/products")));
  // Whether this step is done comes from the caller, unlike the other steps, which read it from
  // the checklist. The route is empty because a dialog opens over the current page.
  SetupStep printer{QStringLiteral("setup_printer"), printerDone, false, QString(), {}};
  printer.action = [](QWidget* context, r::Container& container) -> QCoro::Task<void> {
    co_await showPrintSettingsDialog(context, container);
  };
  out.push_back(std::move(printer));
  if (store.can(QStringLiteral("staff.manage")))
    out.push_back(navigate(QStringLiteral("setup_staff"), c.staff, false, QStringLiteral("/staff")));
  if (c.zatcaNeeded && store.can(QStringLiteral("zatca.manage")))
    out.push_back(navigate(QStringLiteral("setup_zatca"), c.zatca, false, QStringLiteral("/zatca")));
  return out;
}

// The result is an index into the whole list, not a count among the required steps. With the VAT
// number done and the address open it is 1; optional steps are passed over.
std::optional<std::size_t> nextStep(const std::vector<SetupStep>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i)
    if (steps[i].required && !steps[i].done) return i;
  return std::nullopt;
}

const r::FutureProviderFamily<std::optional<SetupChecklist>, QString> setupChecklistProvider(
    [](r::Ref& ref, const QString& tenantId) -> QCoro::Task<std::optional<SetupChecklist>> {
      // Watching the api, rather than reading it once, makes a replaced api fetch the checklist
      // again.
      const Api api = ref.watch(apiProvider);
      try {
        co_return co_await api.setupChecklist(tenantId);
      } catch (const r::BuildSuperseded&) {
        // This has to stand before the catch-all, which would otherwise turn a superseded build
        // into an answer of "no checklist".
        throw;
      } catch (...) {
        // The card simply stays away; the next showing of the home screen asks again.
        co_return std::nullopt;
      }
    },
    r::Lifetime::AutoDispose);

const r::FutureProviderFamily<bool, QString> setupHiddenProvider(
    [](r::Ref&, const QString& tenantId) -> QCoro::Task<bool> {
      const std::optional<Json> value = LocalStore::getJson(hiddenKey(tenantId));
      // The type is checked before the value is taken, so a missing entry or one that is not a
      // boolean counts as not hidden.
      co_return value && value->is_boolean() && value->get<bool>();
    },
    r::Lifetime::AutoDispose);

SetupChecklistCard::SetupChecklistCard(r::Container& container, StoreContext store, QWidget* parent)
    : ConsumerWidget(container, parent), store_(std::move(store)) {
  setObjectName(QStringLiteral("setupChecklist"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
}

void SetupChecklistCard::build(r::WidgetRef& ref) {
  // Clearing first means that both early returns below render an empty card.
  steps_.clear();
  // For anyone but the owner the build stops before the watches, so this card asks for no
  // checklist on their behalf.
  if (!store_.isOwner) {
    render();
    return;
  }
  const auto checklist = ref.watch(setupChecklistProvider(store_.tenantId));
  const auto hidden = ref.watch(setupHiddenProvider(store_.tenantId));
  const auto print = ref.watch(printSettingsProvider);
  const auto* c = checklist.valueOrNull();
  const auto* h = hidden.valueOrNull();
  // Four cases keep the card away: the checklist has no value yet, its fetch failed, the hidden
  // flag is not known yet, or the card is hidden. Waiting for the flag avoids showing a hidden
  // card for a moment.
  if (!c || !*c || !h || *h) {
    render();
    return;
  }
  const auto* settings = print.valueOrNull();
  // Until the print settings have loaded the printer counts as not set up.
  const bool printerDone = settings && (settings->saved || settings->printerUrl.has_value());
  steps_ = setupSteps(store_, **c, printerDone);
  // Optional steps count here too: a single open one keeps the card on screen.
  if (std::all_of(steps_.begin(), steps_.end(), [](const SetupStep& s) { return s.done; })) steps_.clear();
  render();
}

QCoro::Task<void> SetupChecklistCard::runStep(std::size_t index) {
  if (index >= steps_.size()) co_return;
  // The container and the tenant are taken before the await because the card, and store_ with it,
  // may be destroyed while the action runs.
  r::Container& c = container();
  const QString tenant = store_.tenantId;
  // The function is copied into this coroutine's frame. A rebuild during the await clears steps_,
  // and a suspended lambda coroutine still reads its captures from the function object it was
  // called on.
  const auto action = steps_[index].action;
  if (action) co_await action(this, c);
  c.invalidate(setupChecklistProvider(tenant));
}

QCoro::Task<void> SetupChecklistCard::hideOnDevice() {
  r::Container& c = container();
  const QString tenant = store_.tenantId;
  // A failed write leaves the card where it is, without a message.
  co_await LocalStore::putJson(hiddenKey(tenant), Json(true));
  // The hidden provider then reads the stored flag again, and the build watching it empties the
  // card.
  c.invalidate(setupHiddenProvider(tenant));
}

void SetupChecklistCard::render() {
  delete content_;
  // The pointer is reset because the empty case returns without a new card, and the next render
  // deletes content_ again.
  content_ = nullptr;
  if (steps_.empty()) {
    setVisible(false);
    return;
  }
  setVisible(true);
  auto* card = new SectionCard(QString(), this);
  card->setObjectName(QStringLiteral("setupCard"));
  content_ = card;
  layout()->addWidget(card);

  std::vector<std::size_t> required, later;
  // Indexes are kept instead of steps, so they can be compared with nextStep() and passed to
  // runStep(), which both count in steps_.
  for (std::size_t i = 0; i < steps_.size(); ++i) (steps_[i].required ? required : later).push_back(i);
  int done = 0;
  for (std::size_t i : required) done += steps_[i].done;
  const bool ready = done == int(required.size());
  card->setTitle(t(ready ? QStringLiteral("setup_title_later") : QStringLiteral("setup_title")));
  const std::optional<std::size_t> next = nextStep(steps_);

  QVBoxLayout* col = card->body();
  col->setSpacing(10);
  // This lambda captures by reference and is only called within render(). The click handler inside
  // it outlives render() and so takes its own copy of the index.
  const auto line = [&](std::size_t i) {
    const SetupStep& s = steps_[i];
    auto* row = new QWidget(card);
    row->setObjectName(QStringLiteral("step_") + s.key);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    h->addWidget(new StepMark(s.done, row), 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(1);
    QLabel* name = makeLabel(t(s.key), s.done ? "muted" : nullptr, row);
    name->setObjectName(QStringLiteral("stepName"));
    if (s.done) {
      QFont f = name->font();
      f.setStrikeOut(true);
      name->setFont(f);
    }
    text->addWidget(name);
    if (!s.done) {
      QLabel* hint = makeLabel(t(s.key + QStringLiteral("_hint")), "muted", row);
      hint->setObjectName(QStringLiteral("stepHint"));
      hint->setWordWrap(true);
      text->addWidget(hint);
    }
    h->addLayout(text, 1);
    if (!s.done) {
      // One button at most is filled. When no required step is open, next is empty, equals no
      // index, and the optional steps get text buttons.
      QPushButton* b = makeButton(t(QStringLiteral("setup_do")), next == i ? "filled" : "text", std::nullopt, row);
      b->setObjectName(QStringLiteral("setupDo"));
      connect(b, &QPushButton::clicked, this, [this, i] {
        // Runs on by itself; the card may be gone when it ends.
        QCoro::Task<void> running = runStep(i);
      });
      h->addWidget(b, 0, Qt::AlignVCenter);
    }
    col->addWidget(row);
  };

  if (!ready) {
    QLabel* progress = makeLabel(t(QStringLiteral("setup_progress_now"), {{QStringLiteral("done"), QString::number(done)},
                                                                           {QStringLiteral("all"), QString::number(required.size())}}),
                                 "secondary", card);
    progress->setObjectName(QStringLiteral("setupProgress"));
    col->addWidget(progress);
    // With 2 of 4 required steps done the bar is half full; the test for an empty group prevents a
    // division by zero.
    auto* bar = new ThinProgress(required.empty() ? 0 : double(done) / double(required.size()), card);
    bar->setObjectName(QStringLiteral("setupBar"));
    col->addWidget(bar);
    for (std::size_t i : required) line(i);
    auto* divider = new QFrame(card);
    setRole(divider, "divider");
    divider->setFixedHeight(1);
    col->addWidget(divider);
    QLabel* laterCaption = makeLabel(t(QStringLiteral("setup_later")), "caption", card);
    laterCaption->setObjectName(QStringLiteral("setupLater"));
    col->addWidget(laterCaption);
  } else {
    QLabel* readyLine = makeLabel(t(QStringLiteral("setup_ready")), nullptr, card);
    readyLine->setObjectName(QStringLiteral("setupReady"));
    readyLine->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(cssColor(QColor::fromRgba(kGreen))));
    col->addWidget(readyLine);
  }
  // The optional steps and the hide button are shown in both states, under the progress or under
  // the ready line.
  for (std::size_t i : later) line(i);
  QPushButton* hideButton = makeButton(t(QStringLiteral("setup_hide")), "text", std::nullopt, card);
  hideButton->setObjectName(QStringLiteral("setupHide"));
  connect(hideButton, &QPushButton::clicked, this, [this] { QCoro::Task<void> running = hideOnDevice(); });
  col->addWidget(hideButton, 0, Qt::AlignTrailing);
}

}  // namespace dm
