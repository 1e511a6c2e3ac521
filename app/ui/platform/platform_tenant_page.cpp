/*
 * Shows one store out of the shared list: build() watches adminTenantsProvider and hands its state
 * to an AsyncBody, which calls viewFor() to make the page once there is a list. viewFor() looks
 * the store up by id_ and builds new widgets each time, with the texts and the time fixed at that
 * moment. That is why a language change triggers a full rebuild. zatca_ points into the current
 * view, and fitCard() adapts that card's width after each build and on every resize.
 */
#include "ui/platform/platform_tenant_page.h"

#include "core/l10n.h"
#include "dm/clock.h"
#include "router.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/async_body.h"
#include "ui/widgets/common.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace dm {
namespace r = reactive;

namespace {

QColor toneColor(Tone tone) { return toneInk(tone).color.color(); }

QToolButton* backButton(r::Container& c, QWidget* parent) {
  auto* back = new QToolButton(parent);
  back->setObjectName(QStringLiteral("back"));
  back->setAutoRaise(true);
  back->setIcon(makeIcon(Icon::ArrowBack));
  back->setIconSize(QSize(22, 22));
  back->setToolTip(t(QStringLiteral("back")));
  back->setCursor(Qt::PointingHandCursor);
  // Navigation destroys this page and the button with it, so it waits for the event loop until the
  // click has been delivered. With the button as the timer's context, the call is dropped if the
  // button goes first. The container is held by reference and must outlive the button.
  QObject::connect(back, &QToolButton::clicked, back, [&c, back] {
    QTimer::singleShot(0, back, [&c] { c.read(routerProvider)->go(QStringLiteral("/platform")); });
  });
  return back;
}

}  // namespace

// A snapshot: detail::zatcaCard() decides the tone, rows and note from the store and the given
// time, and the constructor only lays them out. Nothing updates later; a new state needs a new
// card.
ZatcaCard::ZatcaCard(const AdminTenant& store, const QDateTime& now, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("zatcaCard"));
  const L10n l = l10n();
  view_ = detail::zatcaCard(store, now, l);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  card_ = new SectionCard(l.t(QStringLiteral("zh_title")), this);
  card_->setSubtitle(l.t(QStringLiteral("zh_sub")));
  const QColor color = toneColor(view_.tone);
  QColor soft = color;
  soft.setAlphaF(0.12);
  card_->setTrailing(new IconBadge(Icon::LongReceipt, Ink(color), Ink(soft), 40));
  column->addWidget(card_);

  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(10);
  // An unregistered store gets one line of text and no rows, certificate or note. This path sets
  // the card's child itself because it returns before the shared call at the end.
  if (view_.unregistered) {
    QLabel* none = makeLabel(l.t(QStringLiteral("zh_none")), "secondary", body);
    none->setObjectName(QStringLiteral("zhNone"));
    none->setWordWrap(true);
    col->addWidget(none);
    card_->setChild(body);
    return;
  }
  for (const detail::ZatcaRow& row : view_.rows) {
    auto* line = new QHBoxLayout;
    QLabel* label = makeLabel(l.t(row.key), nullptr, body);
    QLabel* value = makeLabel(QString::number(row.value), nullptr, body);
    // The row's key serves both as translation key and, after "zh:", as object name, so renaming a
    // key changes how the value label is found.
    value->setObjectName(QStringLiteral("zh:") + row.key);
    value->setFont(textFont(15, 700));
    value->setStyleSheet(
        QStringLiteral("color: %1;").arg(cssColor(QColor::fromRgba(row.red ? ink::error : ink::text))));
    line->addWidget(label, 1);
    line->addWidget(value);
    col->addLayout(line);
  }
  if (view_.certLine) {
    QLabel* cert = makeLabel(*view_.certLine, "secondary", body);
    cert->setObjectName(QStringLiteral("zhCert"));
    cert->setFont(textFont(12.5));
    col->addWidget(cert);
  }
  if (view_.note == detail::ZatcaNote::Ok) {
    auto* ok = Pill::good(l.t(QStringLiteral("zh_ok")), Icon::CheckCircle);
    ok->setObjectName(QStringLiteral("zhOk"));
    col->addWidget(ok, 0, Qt::AlignLeading);
  } else {
    // Any note other than Ok or CertSoon falls through to the general "zh_look" notice, so a new
    // enum value would show that text until it gets a case here.
    const QString key =
        view_.note == detail::ZatcaNote::CertSoon ? QStringLiteral("zh_cert_soon") : QStringLiteral("zh_look");
    auto* notice = new Notice(l.t(key), Icon::Warning, Ink(ink::secondary), Ink(ink::neutralSoft), body);
    notice->setObjectName(view_.note == detail::ZatcaNote::CertSoon ? QStringLiteral("zhCertSoon")
                                                                    : QStringLiteral("zhLook"));
    col->addWidget(notice);
  }
  card_->setChild(body);
}

PlatformTenantPage::PlatformTenantPage(r::Container& container, QString id, QWidget* parent)
    : ConsumerWidget(container, parent), scope_(container), id_(std::move(id)) {
  setObjectName(QStringLiteral("PlatformTenantPage"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // Retrying invalidates the shared provider, so the stores list gets the fresh load too.
  auto* body = new AsyncBody<std::vector<AdminTenant>>(
      [this](const std::vector<AdminTenant>& stores) { return viewFor(stores); },
      [this] { ref().invalidate(adminTenantsProvider); }, this);
  body_ = body;
  outer->addWidget(body);
  connect(&Language::instance(), &Language::changed, this, [this] { rebuildNow(); });
}

void PlatformTenantPage::build(r::WidgetRef& ref) {
  // body_ is held as its base type; the cast is valid only while the element type here matches the
  // AsyncBody made in the constructor.
  static_cast<AsyncBody<std::vector<AdminTenant>>*>(body_)->setValue(ref.watch(adminTenantsProvider));
}

QWidget* PlatformTenantPage::viewFor(const std::vector<AdminTenant>& stores) {
  // The old card belongs to the view being replaced. Clearing the pointer before the lookup means
  // that an unknown id leaves null, which fitCard() accepts, and no stale card.
  zatca_ = nullptr;
  const AdminTenant* store = detail::findTenant(stores, id_);
  if (!store) return new NoAccess;
  const L10n l = l10n();
  auto* page = new PageBody(1100);
  page->setObjectName(QStringLiteral("tenantView"));
  auto* header = new PageHeader(store->name, detail::tenantSubtitle(*store, l));
  header->setObjectName(QStringLiteral("tenantHeader"));
  header->setLeading(backButton(container(), header));
  header->addAction(statusPill(store->status));
  page->addWidget(header);
  page->addSpacing(18);
  zatca_ = new ZatcaCard(*store, defaultClock().now().toLocalTime());
  // The card and the room beside it: on a wide window a column at the start side, else all of it.
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->addWidget(zatca_);
  line->addStretch();
  page->addWidget(row);
  // Only after the card is in its row: fitCard() goes through the card's parent to reach the
  // layout.
  fitCard();
  page->addStretch();
  return page;
}

// The limit is tested on the whole window, not on this page. At 1100 pixels the card is held at
// exactly 380 and the spacer takes the rest; at 1099 the limits are lifted and the card takes the
// full row. Indexes 0 and 1 are the card and the spacer, in the order viewFor() adds them.
void PlatformTenantPage::fitCard() {
  if (!zatca_) return;
  const bool wide = window() && window()->width() >= 1100;
  zatca_->setMinimumWidth(wide ? 380 : 0);
  zatca_->setMaximumWidth(wide ? 380 : QWIDGETSIZE_MAX);
  if (auto* line = qobject_cast<QHBoxLayout*>(zatca_->parentWidget()->layout())) {
    line->setStretch(0, wide ? 0 : 1);
    line->setStretch(1, wide ? 1 : 0);
  }
}

void PlatformTenantPage::resizeEvent(QResizeEvent* e) {
  ConsumerWidget::resizeEvent(e);
  fitCard();
}

}  // namespace dm
