#include "ui/shell/announcement_bar.h"

#include "core/l10n.h"
#include "core/theme.h"
#include "dm/clock.h"
#include "core/local_store.h"
#include "state/providers.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/common.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace dm {
namespace r = reactive;

const r::FutureProvider<std::vector<Announcement>> announcementsProvider(
    [](r::Ref& ref) -> QCoro::Task<std::vector<Announcement>> {
      auto userTask = ref.watch(authUserProvider.future());
      const std::optional<backend::User> user = co_await std::move(userTask);
      if (!user) co_return std::vector<Announcement>();
      // A superseded build never gets here with a live ref: hold() then drops the timer at once.
      r::Ref* self = &ref;
      ref.hold(defaultClock().every(std::chrono::seconds(kAnnouncementRefreshSeconds),
                                    [self] { self->invalidateSelf(); }));
      const Api api = ref.read(apiProvider);
      std::vector<Announcement> list;
      try {
        list = co_await api.announcements();
      } catch (...) {
        // No bar and no error: the next tick tries again.
        list.clear();
      }
      co_return list;
    });

namespace detail {

namespace {

QSet<QString> storedDismissed() {
  QSet<QString> out;
  const std::optional<Json> stored = LocalStore::getJson(QString::fromLatin1(kDismissedAnnouncementsKey));
  if (!stored || !stored->is_array()) return out;
  for (const Json& v : *stored)
    if (v.is_string()) out.insert(qstr(v.get<std::string>()));
  return out;
}

}  // namespace

QSet<QString> DismissedAnnouncements::build() {
  // The preferences store is opened before the screens exist; when it is not there (it could
  // not be opened, or a test runs without it) the set starts empty and is merged in later.
  if (LocalStore::available()) {
    loaded_ = true;
    return storedDismissed();
  }
  return {};
}

QCoro::Task<void> DismissedAnnouncements::dismiss(QString id) {
  QSet<QString> next = hasState() ? state() : QSet<QString>();
  next.insert(id);
  if (!loaded_ && LocalStore::available()) {
    loaded_ = true;
    next.unite(storedDismissed());
  }
  setState(next);
  QStringList sorted(next.begin(), next.end());
  sorted.sort();
  Json list = Json::array();
  for (const QString& s : sorted) list.push_back(str(s));
  const QString key = QString::fromLatin1(kDismissedAnnouncementsKey);
  // A failed write is ignored: the announcement stays hidden until the process ends.
  co_await LocalStore::putJson(key, list);
}

const r::NotifierProvider<DismissedAnnouncements> dismissedAnnouncementsProvider;

}  // namespace detail

namespace {

constexpr QRgb kWarnBackground = 0xFFFEF3C7;
constexpr QRgb kWarnInk = 0xFFB45309;
constexpr QRgb kStripLine = 0xFFE4DCCB;
constexpr QRgb kBodyInk = 0xFF10251D;
constexpr QRgb kCloseInk = 0xFF5C6C64;

// One announcement: coloured ground, a 1-px line under it.
class Strip : public QWidget {
public:
  Strip(const Announcement& a, const L10n& tr, QWidget* parent) : QWidget(parent), warn_(a.level == QLatin1String("warn")) {
    setObjectName(QStringLiteral("announcement:") + a.id);
    setAttribute(Qt::WA_StyledBackground, false);
    // Read out as it appears, like a live region.
    setAccessibleName(a.title);
    if (a.body) setAccessibleDescription(*a.body);
    row_ = new QHBoxLayout(this);
    row_->setSpacing(10);
    QWidget* icon = warn_ ? static_cast<QWidget*>(new IconView(Icon::Warning, Ink(kWarnInk), 20))
                          : static_cast<QWidget*>(new IconView(Icon::Megaphone, Ink(Shade::Brand), 20));
    row_->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = makeLabel(a.title);
    title->setObjectName(QStringLiteral("title"));
    title->setWordWrap(true);
    QFont tf = textFont(14, 700);
    title->setFont(tf);
    const QColor titleInk = warn_ ? QColor::fromRgba(kWarnInk) : shadeColor(Shade::BrandDark);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(titleInk.name()));
    texts->addWidget(title);
    if (a.body && !a.body->isEmpty()) {
      auto* body = makeLabel(*a.body);
      body->setObjectName(QStringLiteral("body"));
      body->setWordWrap(true);
      body->setFont(textFont(12.5));
      body->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(kBodyInk).name()));
      texts->addWidget(body);
    }
    row_->addLayout(texts, 1);
    close_ = new QToolButton;
    close_->setObjectName(QStringLiteral("dismiss"));
    close_->setIcon(makeIcon(Icon::Close, Ink(kCloseInk)));
    close_->setIconSize(QSize(18, 18));
    close_->setToolTip(tr.t(QStringLiteral("an_dismiss")));
    close_->setAccessibleName(tr.t(QStringLiteral("an_dismiss")));
    close_->setAutoRaise(true);
    close_->setCursor(Qt::PointingHandCursor);
    row_->addWidget(close_, 0, Qt::AlignTop);
  }

  QToolButton* closeButton() const { return close_; }

  // 10 above and below, 8 at the end, 24 (16 in a narrow window) at the start.
  void placeMargins(bool narrow) {
    const int start = narrow ? 16 : 24, end = 8;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Box layouts mirror their items but not their margins.
    row_->setContentsMargins(rtl ? end : start, 10, rtl ? start : end, 11);
    // Texts start at the reading side of the screen, whatever the language they are written in.
    const Qt::Alignment side = Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop;
    for (QLabel* l : findChildren<QLabel*>()) l->setAlignment(side);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QColor ground = warn_ ? QColor::fromRgba(kWarnBackground) : shadeColor(Shade::BrandSoft);
    p.fillRect(rect(), ground);
    p.fillRect(QRect(0, height() - 1, width(), 1), QColor::fromRgba(kStripLine));
  }

private:
  bool warn_;
  QHBoxLayout* row_;
  QToolButton* close_;
};

}  // namespace

AnnouncementBar::AnnouncementBar(r::Container& container, QWidget* parent) : ConsumerWidget(container, parent) {
  setObjectName(QStringLiteral("AnnouncementBar"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  // The strips take the brand look of the palette in force.
  QPointer<AnnouncementBar> self(this);
  connect(&ThemeEvents::instance(), &ThemeEvents::paletteChanged, this, [self] {
    if (self && self->buildCount() > 0) self->rebuildNow();
  });
}

QStringList AnnouncementBar::shownIds() const { return ids_; }

void AnnouncementBar::build(r::WidgetRef& ref) {
  const L10n tr = L10n::forLanguage(ref.watch(localeProvider));
  const QSet<QString> hidden = ref.watch(detail::dismissedAnnouncementsProvider);
  const r::AsyncValue<std::vector<Announcement>> list = ref.watch(announcementsProvider);
  std::vector<Announcement> live;
  if (const auto* all = list.valueOrNull())
    for (const Announcement& a : *all)
      if (a.isLive() && !hidden.contains(a.id)) live.push_back(a);

  // Old strips go on the event loop: a close button may be the one that asked for this build.
  for (QWidget* s : strips_) {
    s->hide();
    column_->removeWidget(s);
    s->deleteLater();
  }
  strips_.clear();
  ids_.clear();
  r::Container* c = &container();
  for (const Announcement& a : live) {
    auto* strip = new Strip(a, tr, this);
    const QString id = a.id;
    connect(strip->closeButton(), &QToolButton::clicked, this, [c, id] {
      c->read(detail::dismissedAnnouncementsProvider.notifier()).dismiss(id);
    });
    column_->addWidget(strip);
    strips_.append(strip);
    ids_.append(a.id);
  }
  setVisible(!live.empty());
  placeStrips();
}

void AnnouncementBar::placeStrips() {
  const bool narrow = isNarrow(this);
  for (QWidget* s : strips_) static_cast<Strip*>(s)->placeMargins(narrow);
}

void AnnouncementBar::resizeEvent(QResizeEvent* e) {
  ConsumerWidget::resizeEvent(e);
  placeStrips();
}

void AnnouncementBar::changeEvent(QEvent* e) {
  ConsumerWidget::changeEvent(e);
  if (e->type() == QEvent::LayoutDirectionChange) placeStrips();
}

}  // namespace dm
