/*
 * Pages backwards through the operators' audit trail: the created_at text of the last row held
 * goes back to the server as the bound of the next request. load() changes the state (rows,
 * loading, ended, error) and calls render() twice, once before the call to show the spinner and
 * once after it to show the outcome. render() adds widgets only for rows beyond tiles_, so a
 * change in how existing rows read needs dropTiles() before it. Both a language change and the
 * arrival of the permission catalogue in build() follow that order.
 */
#include "ui/platform/platform_activity_page.h"

#include "core/failure.h"
#include "core/l10n.h"
#include "router.h"
#include "state/providers.h"
#include "ui/widgets/icons.h"
#include "ui/settings/activity_page.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/common.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace dm {
namespace r = reactive;

namespace detail {

QCoro::Task<Json> adminActivityPage(Api api, std::optional<QString> before) {
  const Json params = procParams({{"before", before ? Json(str(*before)) : Json()}, {"limit", kActivityPage}});
  co_return co_await api.rpc("admin_activity", params);
}

int appendActivity(const Json& answer, std::vector<ActivityRow>& rows) {
  const std::vector<Json> list = field::list(answer);
  for (const Json& row : list) {
    ActivityRow r{AuditEvent::fromJson(row), field::optText(row, "tenant_name"), field::reqText(row, "created_at")};
    rows.push_back(std::move(r));
  }
  // Counts this answer alone, not everything in `rows`, because load() compares it with the page
  // size.
  return int(list.size());
}

}  // namespace detail

PlatformActivityPage::PlatformActivityPage(r::Container& container, QWidget* parent)
    : ConsumerWidget(container, parent), scope_(container) {
  setObjectName(QStringLiteral("PlatformActivityPage"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* page = new PageBody(900, this);
  outer->addWidget(page);

  auto* header = new PageHeader(QString());
  header_ = header;
  auto* back = new QToolButton(header);
  back_ = back;
  back->setObjectName(QStringLiteral("back"));
  back->setAutoRaise(true);
  back->setIcon(makeIcon(Icon::ArrowBack));
  back->setIconSize(QSize(22, 22));
  // The move waits for the next turn of the event loop, so it runs after the button's clicked
  // signal has returned. The inner lambda holds the container and not the page, which may be gone
  // by then.
  connect(back, &QToolButton::clicked, this, [c = &container] {
    QTimer::singleShot(0, [c] { c->read(routerProvider)->go(QStringLiteral("/platform")); });
  });
  header->setLeading(back);
  refresh_ = new QToolButton(header);
  refresh_->setObjectName(QStringLiteral("refresh"));
  refresh_->setAutoRaise(true);
  refresh_->setIcon(makeIcon(Icon::Refresh));
  refresh_->setIconSize(QSize(22, 22));
  connect(refresh_, &QToolButton::clicked, this, [this] { start(true); });
  header->addAction(refresh_);
  page->addWidget(header);
  page->addSpacing(18);

  auto* body = new QWidget;
  bodyColumn_ = new QVBoxLayout(body);
  bodyColumn_->setContentsMargins(0, 0, 0, 0);
  bodyColumn_->setSpacing(12);
  card_ = new QFrame(body);
  card_->setObjectName(QStringLiteral("activityCard"));
  setRole(card_, "card");
  cardColumn_ = new QVBoxLayout(card_);
  cardColumn_->setContentsMargins(16, 8, 16, 8);
  cardColumn_->setSpacing(0);
  bodyColumn_->addWidget(card_);
  QLabel* none = makeLabel(QString(), "secondary", body);
  none->setObjectName(QStringLiteral("activityNone"));
  none->setAlignment(Qt::AlignCenter);
  none->setContentsMargins(0, 32, 0, 32);
  none_ = none;
  bodyColumn_->addWidget(none_);
  spinner_ = new Spinner(32, body);
  bodyColumn_->addWidget(spinner_, 0, Qt::AlignHCenter);
  more_ = makeButton(QString(), "outlined", Icon::ChevronDown, body);
  more_->setObjectName(QStringLiteral("activityMore"));
  connect(more_, &QPushButton::clicked, this, [this] { start(false); });
  bodyColumn_->addWidget(more_, 0, Qt::AlignHCenter);
  page->addWidget(body);
  page->addStretch();
  // The header, the buttons and the empty text were made without words; this fills them in, and
  // render() then sets which parts are visible.
  retranslate();
  render();
  connect(&Language::instance(), &Language::changed, this, [this] {
    retranslate();
    // The rows name their actions, fields and stores anew.
    dropTiles();
    render();
  });

  // The first page starts loading as soon as this step of the event loop ends.
  QTimer::singleShot(0, this, [this] { start(true); });
}

void PlatformActivityPage::retranslate() {
  header_->setTitle(t(QStringLiteral("pa_title")));
  header_->setSubtitle(t(QStringLiteral("pa_sub")));
  back_->setToolTip(t(QStringLiteral("back")));
  refresh_->setToolTip(t(QStringLiteral("retry")));
  // none_ is kept as a plain QWidget, but the constructor makes it a QLabel, which this cast
  // relies on.
  static_cast<QLabel*>(none_)->setText(t(QStringLiteral("activity_none")));
  more_->setText(t(QStringLiteral("activity_more")));
}

// Empties the card but leaves rows_ alone; with tiles_ back at 0 the next render() builds every
// row again. takeAt() hands over the layout item, and deleting that item does not delete its
// widget, so both are deleted here.
void PlatformActivityPage::dropTiles() {
  while (QLayoutItem* item = cardColumn_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  tiles_ = 0;
}

void PlatformActivityPage::build(r::WidgetRef& ref) {
  const auto catalogue = ref.watch(permissionsCatalogProvider);
  QMap<QString, PermissionInfo> map;
  // Without a value the map stays empty, the same size as permissions_ at the start, so a first
  // build before the catalogue arrives ends at the check below.
  if (const auto* list = catalogue.valueOrNull())
    for (const PermissionInfo& p : *list) map.insert(p.key, p);
  if (map.size() == permissions_.size()) return;
  // The catalogue arrived (or went): name the permissions in every row again.
  permissions_ = map;
  dropTiles();
  render();
}

void PlatformActivityPage::start(bool reset) {
  // Runs on by itself; it checks that the screen is still there after the call.
  QCoro::Task<void> running = load(reset);
}

QCoro::Task<void> PlatformActivityPage::load(bool reset) {
  if (loading_) co_return;
  // Set before the first co_await, so a second click or a refresh during a running load is dropped
  // by the check above, not queued.
  loading_ = true;
  error_ = nullptr;
  // Clearing the rows also clears the cursor: `before` below becomes none and the first page is
  // asked for. A failed refresh therefore ends with the warning and no rows.
  if (reset) {
    rows_.clear();
    ended_ = false;
  }
  render();
  // The page can be deleted while the call is pending, so this pointer is checked before any
  // member is touched again.
  QPointer<PlatformActivityPage> self(this);
  const Api api = container().read(apiProvider);
  const std::optional<QString> before = rows_.empty() ? std::nullopt : std::optional<QString>(rows_.back().createdText);
  Json answer;
  std::exception_ptr failure;
  try {
    answer = co_await detail::adminActivityPage(api, before);
  } catch (...) {
    // Only kept here: writing to error_ has to wait until the page is known to be there still.
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (!failure) {
    try {
      const int count = detail::appendActivity(answer, rows_);
      // A short page is the last one: 37 rows end the list, 100 leave it open. When the trail ends
      // exactly on a full page, one more request comes back with 0 rows and ends it.
      ended_ = count < kActivityPage;
    } catch (...) {
      failure = std::current_exception();
    }
  }
  error_ = failure;
  loading_ = false;
  render();
}

void PlatformActivityPage::render() {
  // Rows of a reset go; rows that arrived are added after those already shown.
  if (int(rows_.size()) < tiles_) dropTiles();
  const QString platform = t(QStringLiteral("pa_platform"));
  const Qt::LayoutDirection dir = Language::instance().direction();
  // New rows go in while the card is hidden and show with it at once: each row shown on its own
  // would lay the whole page out again.
  if (tiles_ < int(rows_.size())) card_->setVisible(false);
  // Goes on from the rows already built: with 100 tiles and 200 rows, only rows 100 to 199 are
  // made.
  for (; tiles_ < int(rows_.size()); ++tiles_) {
    const ActivityRow& row = rows_[std::size_t(tiles_)];
    if (tiles_ > 0) {
      auto* divider = new QFrame(card_);
      setRole(divider, "divider");
      divider->setFixedHeight(1);
      cardColumn_->addWidget(divider);
    }
    // A store's name in either script leads the line without turning it around: isolated, and
    // the line held to the screen's direction.
    const QString store = inDirection(isolated(row.tenantName.value_or(platform)), dir);
    auto* tile = new EventTile(row.event, permissions_, store, card_);
    tile->setObjectName(QStringLiteral("eventTile"));
    cardColumn_->addWidget(tile);
  }
  // Made anew at each render. load() clears error_ before its first render, so an old warning goes
  // as soon as another try starts; deleting a null pointer does nothing.
  delete notice_;
  notice_ = nullptr;
  const bool empty = rows_.empty();
  if (error_ && empty) {
    auto* notice = Notice::warn(friendlyError(l10n(), error_));
    notice->setObjectName(QStringLiteral("activityError"));
    notice_ = notice;
    bodyColumn_->insertWidget(0, notice_);
  }
  // Also brings back the card hidden above. With no rows, an error shows the notice alone, a
  // running load shows the card and the spinner, and a finished load shows the empty text. An
  // error with rows present keeps those rows and offers the button again.
  card_->setVisible(!(error_ && empty) && (!empty || loading_));
  none_->setVisible(!(error_ && empty) && empty && !loading_);
  spinner_->setVisible(loading_);
  more_->setVisible(!loading_ && !ended_ && !empty);
}

}  // namespace dm
