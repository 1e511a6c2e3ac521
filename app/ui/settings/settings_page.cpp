/*
 * Shows a store's settings as two columns of cards and keeps them in step with the watched store
 * context and store details. Each build picks a page of the stack: a spinner, the no-access notice
 * or the body. For the body, showDetails() fills the first column from the loaded details, then
 * buildCards() lays out the second from the context. Cards are kept between builds where possible,
 * and the tenant, load count and keys held by the page decide when one must be made anew. A change
 * of store clears them all before either column is filled.
 */
#include "ui/settings/settings_page.h"

#include "core/failure.h"
#include "core/l10n.h"
#include "data/management_api.h"
#include "router.h"
#include "state/providers.h"
#include "ui/settings/activity_card.h"
#include "ui/settings/brand_colors_card.h"
#include "ui/settings/branches_card.h"
#include "ui/settings/business_card.h"
#include "ui/settings/customer_display_card.h"
#include "ui/settings/logo_card.h"
#include "ui/settings/switch_cards.h"
#include "ui/settings/terms_card.h"
#include "ui/widgets/common.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>

namespace dm {

namespace r = reactive;

namespace {

// Hides at once, because deleteLater() waits for the event loop; waiting also lets a card whose
// own signal led here finish its call. The pointer is taken by reference and nulled, so the next
// build sees that the card is gone. A null pointer is left alone.
template <class W>
void drop(W*& w) {
  if (!w) return;
  w->hide();
  w->deleteLater();
  w = nullptr;
}

}  // namespace

SettingsPage::SettingsPage(r::Container& container, std::optional<QString> focus, bool fromSetup, QWidget* parent)
    : ConsumerWidget(container, parent), focus_(std::move(focus)), fromSetup_(fromSetup) {
  setObjectName(QStringLiteral("SettingsPage"));
  // The order in which pages are added is the index build() uses: 0 for the spinner, 1 for no
  // access, 2 for the body.
  stack_ = new QStackedLayout(this);
  auto* loadingPage = new QWidget;
  auto* loadingLayout = new QVBoxLayout(loadingPage);
  loading_ = new Spinner;
  loadingLayout->addWidget(loading_, 0, Qt::AlignCenter);
  stack_->addWidget(loadingPage);
  noAccess_ = new NoAccess;
  stack_->addWidget(noAccess_);

  body_ = new PageBody(1100);
  header_ = new PageHeader(QString());
  body_->addWidget(header_);
  auto* columns = new QWidget;
  columns_ = new QBoxLayout(QBoxLayout::LeftToRight, columns);
  columns_->setContentsMargins(0, 0, 0, 0);
  columns_->setSpacing(18);
  detailsColumn_ = new QWidget;
  details_ = new QVBoxLayout(detailsColumn_);
  details_->setContentsMargins(0, 0, 0, 0);
  details_->setSpacing(18);
  detailsLoading_ = new Spinner;
  details_->addWidget(detailsLoading_, 0, Qt::AlignHCenter);
  detailsError_ = new QWidget;
  auto* errorLayout = new QVBoxLayout(detailsError_);
  detailsErrorText_ = makeLabel(QString(), "error");
  detailsErrorText_->setObjectName(QStringLiteral("detailsError"));
  detailsErrorText_->setWordWrap(true);
  detailsRetry_ = makeButton(QString(), "outlined", Icon::Refresh);
  detailsRetry_->setObjectName(QStringLiteral("detailsRetry"));
  errorLayout->addWidget(detailsErrorText_, 0, Qt::AlignHCenter);
  errorLayout->addWidget(detailsRetry_, 0, Qt::AlignHCenter);
  detailsError_->hide();
  details_->addWidget(detailsError_);
  // The business and terms cards are later inserted at 0 and 1, ahead of the spinner, the error
  // box and this stretch.
  details_->addStretch(1);
  auto* cardsColumn = new QWidget;
  cards_ = new QVBoxLayout(cardsColumn);
  cards_->setContentsMargins(0, 0, 0, 0);
  cards_->setSpacing(18);
  columns_->addWidget(detailsColumn_, 3, Qt::AlignTop);
  columns_->addWidget(cardsColumn, 2, Qt::AlignTop);
  body_->addWidget(columns);
  stack_->addWidget(body_);
  connect(detailsRetry_, &QPushButton::clicked, this, [this] {
    // tenant_ is empty until the first store has been shown, and then there are no details to load
    // again. Invalidating the provider build() watches is enough to start the reload.
    if (!tenant_.isEmpty()) ref().invalidate(storeSettingsProvider(tenant_));
  });
  connect(&Language::instance(), &Language::changed, this, [this] { retranslate(); });
  retranslate();
}

void SettingsPage::retranslate() {
  header_->setTitle(t(QStringLiteral("nav_settings")));
  header_->setSubtitle(t(QStringLiteral("settings_sub")));
  detailsRetry_->setText(t(QStringLiteral("retry")));
  // The card exists only for those allowed to see it, and the page keeps no pointers to its
  // children, so they are found by object name. The names must match those set in buildCards().
  if (zatca_) {
    zatca_->setTitle(t(QStringLiteral("zatca_title")));
    if (auto* text = zatca_->findChild<QLabel*>(QStringLiteral("zatcaText")))
      text->setText(t(QStringLiteral("zatca_card")));
    if (auto* open = zatca_->findChild<QPushButton*>(QStringLiteral("zatcaOpen")))
      open->setText(t(QStringLiteral("zatca_open")));
  }
}

void SettingsPage::resizeEvent(QResizeEvent* e) {
  ConsumerWidget::resizeEvent(e);
  adapt();
}

void SettingsPage::adapt() {
  // Side by side from a window 1100 wide; the details above the cards below that.
  const bool wide = window()->width() >= kSettingsTwoColumns;
  twoColumns_ = wide;
  columns_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  // Side by side, the columns share the width about 3 to 2. Stacked, the same factors would share
  // out the height instead, so they go to 0.
  columns_->setStretch(0, wide ? 3 : 0);
  columns_->setStretch(1, wide ? 2 : 0);
}

void SettingsPage::clearAll() {
  drop(business_);
  drop(terms_);
  drop(logo_);
  drop(activity_);
  drop(clock_);
  drop(brand_);
  drop(payments_);
  drop(display_);
  drop(zatca_);
  drop(branches_);
  // The keys go with the cards they describe, so no new card is compared with one that has been
  // dropped.
  termsKey_.reset();
  displayKey_.reset();
  businessLoad_ = -1;
}

void SettingsPage::build(r::WidgetRef& ref) {
  adapt();
  const auto context = ref.watch(storeContextProvider);
  // There are two ways to have no store: the provider holds no value, or its value is an empty
  // optional. Both show the spinner and leave existing cards alone.
  const std::optional<StoreContext>* held = context.valueOrNull();
  if (!held || !*held) {
    stack_->setCurrentIndex(0);
    return;
  }
  const StoreContext& store = **held;
  // Either permission opens the page; buildCards() then checks again for single cards.
  if (!store.can(QStringLiteral("settings.manage")) && !store.can(QStringLiteral("branches.manage"))) {
    clearAll();
    stack_->setCurrentIndex(1);
    return;
  }
  stack_->setCurrentIndex(2);
  if (store.tenantId != tenant_) {
    // Another store: every card is made anew from its context.
    clearAll();
    tenant_ = store.tenantId;
    // Makes the first details of the new store count as a fresh load, even if the provider already
    // has them and never reports loading.
    settingsLoading_ = true;
  }
  showDetails(ref, store);
  buildCards(store);
}

void SettingsPage::showDetails(r::WidgetRef& ref, const StoreContext& store) {
  const auto settings = ref.watch(storeSettingsProvider(store.tenantId));
  // Each fresh load of the details (a visit, the retry, the terms card's save) makes the business
  // card anew from what was loaded; a load that brings other terms makes the terms card anew.
  if (settings.isLoading())
    settingsLoading_ = true;
  else if (settingsLoading_ && settings.hasValue()) {
    // Counts a load once, when loading turns into a value. If loads_ goes from 3 to 4 while
    // businessLoad_ is 3, the business card is made anew; a build caused only by the store context
    // leaves both at 4 and keeps the card.
    settingsLoading_ = false;
    ++loads_;
  }
  // The spinner is for having neither a value nor an error, so a reload that still holds the
  // earlier value leaves the cards in view.
  detailsLoading_->setVisible(!settings.hasValue() && !settings.hasError());
  detailsError_->setVisible(settings.hasError());
  if (settings.hasError()) {
    detailsErrorText_->setText(friendlyError(l10n(), settings.error()));
    // After a failed load the error and its retry button stand in place of the cards; forgetting
    // the keys lets the next good load make both again.
    drop(business_);
    drop(terms_);
    termsKey_.reset();
    businessLoad_ = -1;
    return;
  }
  const StoreSettings* loaded = settings.valueOrNull();
  if (!loaded) return;
  if (!business_ || businessLoad_ != loads_) {
    drop(business_);
    business_ = new detail::BusinessCard(container(), store, *loaded, focus_, fromSetup_);
    // A dropped card can still be in the layout, hidden, until it is deleted; inserting at a fixed
    // index puts the new one ahead of it.
    details_->insertWidget(0, business_);
    businessLoad_ = loads_;
    business_->show();
  }
  // Compares the terms themselves, not the load count, so a reload that brings the same terms
  // keeps the card and what is being typed in it.
  const size_t key = termsKey(loaded->invoiceTerms);
  if (!terms_ || termsKey_ != key) {
    drop(terms_);
    terms_ = new detail::TermsCard(container(), store, loaded->invoiceTerms);
    details_->insertWidget(1, terms_);
    termsKey_ = key;
    terms_->show();
  }
}

// Deleting a layout item does not delete its widget, so the cards survive being taken out. Adding
// them again in a fixed order puts a card that has just become allowed in its proper place, not at
// the end.
void SettingsPage::buildCards(const StoreContext& store) {
  r::Container& c = container();
  const bool manage = store.can(QStringLiteral("settings.manage"));
  // Taken out and put back below, in their order.
  while (QLayoutItem* item = cards_->takeAt(0)) delete item;

  if (!logo_)
    logo_ = new detail::LogoCard(c, store);
  else
    logo_->setStore(store);
  cards_->addWidget(logo_);

  // Needs both the store's support and the permission; when either goes, the card is dropped. The
  // payment and display cards follow the same rule.
  if (store.hasActivity && manage) {
    if (!activity_)
      activity_ = new detail::ActivityCard(c, store);
    else
      activity_->setStore(store);
    cards_->addWidget(activity_);
  } else {
    drop(activity_);
  }
  if (manage) {
    if (!clock_)
      clock_ = new detail::ClockCard(c, store);
    else
      clock_->setStore(store);
    cards_->addWidget(clock_);
    if (!brand_)
      brand_ = new BrandColorsCard(c, store);
    else
      brand_->setStore(store);
    cards_->addWidget(brand_);
  } else {
    drop(clock_);
    drop(brand_);
  }
  if (store.hasPaymentMethods && manage) {
    if (!payments_)
      payments_ = new detail::PaymentMethodsCard(c, store);
    else
      payments_->setStore(store);
    cards_->addWidget(payments_);
  } else {
    drop(payments_);
  }
  if (store.hasCustomerDisplay && manage) {
    // Made anew whenever the saved display settings change.
    const std::string key = store.customerDisplay.toJson().dump();
    if (!display_ || displayKey_ != key) {
      drop(display_);
      display_ = new CustomerDisplayCard(c, store);
      displayKey_ = key;
    }
    cards_->addWidget(display_);
  } else {
    drop(display_);
    displayKey_.reset();
  }
  // Has a permission of its own, so it can show without "settings.manage".
  if (store.can(QStringLiteral("zatca.manage"))) {
    if (!zatca_) {
      zatca_ = new SectionCard;
      zatca_->setObjectName(QStringLiteral("zatcaCard"));
      zatca_->setIcon(Icon::Verified);
      auto* text = makeLabel(QString(), "secondary");
      text->setObjectName(QStringLiteral("zatcaText"));
      text->setWordWrap(true);
      zatca_->body()->addWidget(text);
      auto* open = makeButton(QString(), "outlined", Icon::ArrowForward);
      open->setObjectName(QStringLiteral("zatcaOpen"));
      auto* line = new QHBoxLayout;
      line->addWidget(open);
      line->addStretch(1);
      zatca_->body()->addLayout(line);
      connect(open, &QPushButton::clicked, this,
              [this] { container().read(routerProvider)->go(QStringLiteral("/zatca")); });
      // The labels and the button were made with empty texts. This must come after zatca_ is set,
      // since retranslate() skips a null card.
      retranslate();
    }
    cards_->addWidget(zatca_);
  } else {
    drop(zatca_);
  }
  // Made once for a store and kept through later builds; clearAll() drops it when the store
  // changes.
  if (!branches_) branches_ = new detail::BranchesCard(c, store);
  cards_->addWidget(branches_);
  // The old stretch was taken out with the cards, so each build adds one again to keep them at the
  // top.
  cards_->addStretch(1);
  // Cards made while the page is already on screen need showing. The stretch has no widget and is
  // passed over.
  for (int i = 0; i < cards_->count(); ++i)
    if (QWidget* w = cards_->itemAt(i)->widget()) w->show();
}

}  // namespace dm
