/*
 * Turns audit events into readable rows and shows them as a paged list for the store's owner. The
 * detail functions make the texts of one entry, EventTile lays them out once, and ActivityPage
 * holds the entries read so far. build() follows the current store and starts a read when it
 * changes, load() appends a page to entries_ or starts over, and show() brings the widgets in line
 * with that state. shownTiles_ counts the entries that already have a tile; -1 before show() makes
 * them anew. generation_ ties an answer to the store it was asked for.
 */
#include "ui/settings/activity_page.h"

#include "core/failure.h"
#include "core/format.h"
#include "core/l10n.h"
#include "data/review_api.h"
#include "state/providers.h"
#include "ui/onboarding/activity_picker.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/common.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/labels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace dm {

QString fmtQtyOrMoney(double n) {
  if (std::isfinite(n) && n == std::round(n)) return QString::number(qint64(std::round(n)));
  return QString::number(n, 'f', 2);
}

// An action without a dot is its own first segment, so "drawer" and "drawer.opened" both give
// Till. The match is exact and case-sensitive; a segment with no line here, or an empty action,
// gets the History picture.
EventIcon eventIcon(const QString& action) {
  const QString first = action.section(u'.', 0, 0);
  if (first == u"role" || first == u"member") return EventIcon::Shield;
  if (first == u"product" || first == u"products" || first == u"stock") return EventIcon::Box;
  if (first == u"store" || first == u"branch") return EventIcon::Shop;
  if (first == u"drawer") return EventIcon::Till;
  if (first == u"invoice") return EventIcon::Receipt;
  if (first == u"transfer") return EventIcon::Truck;
  if (first == u"count") return EventIcon::Checklist;
  if (first == u"purchase") return EventIcon::Cart;
  if (first == u"platform") return EventIcon::Megaphone;
  return EventIcon::History;
}

namespace detail {

namespace {

// A text from the tables, or none when the tables only give the key back.
std::optional<QString> known(const QString& key) {
  const QString text = t(key);
  if (text == key) return std::nullopt;
  return text;
}

// A field without a text of its own is shown under its raw name, not as "fld_" plus the name.
QString fieldLabel(const QString& field) { return known(QStringLiteral("fld_") + field).value_or(field); }

// A number in its plain form (3, 150.5), any other value as text.
QString plain(const Json& v) {
  // Strings are taken out directly, since dump() would put JSON quotes round them.
  if (v.is_string()) return qstr(v.get<std::string>());
  // Integers have their own branch: is_number() holds for them too, and a double loses digits
  // above 2^53.
  if (v.is_number_integer()) return QString::number(v.get<long long>());
  if (v.is_number()) return QString::number(v.get<double>(), 'g', QLocale::FloatingPointShortest);
  return qstr(v.dump());
}

// A key holding an explicit null counts as not there, so eventSummary() leaves such a fact out.
bool present(const Json& details, const char* key) { return !field::at(details, key).is_null(); }

}  // namespace

QString eventTitle(const QString& action) {
  QString key = QStringLiteral("act_") + action;
  key.replace(u'.', u'_');
  if (const auto text = known(key)) return *text;
  // An action of the server's that this version has no words for: its name read as words
  // ("store.activity_changed" as "Store activity changed") rather than as a code.
  QString words = action.simplified();
  words.replace(u'.', u' ').replace(u'_', u' ');
  // Simplified a second time because the replacements can leave double or outer spaces:
  // "stock..count_" turns into words with two spaces between and one behind, and ends as "stock
  // count".
  words = words.simplified();
  // A name of nothing but dots, underscores or spaces leaves no words, and words[0] below needs at
  // least one character.
  if (words.isEmpty()) return action;
  words[0] = words[0].toUpper();
  return words;
}

QString eventActor(const std::optional<QString>& actorName) {
  if (!actorName || actorName->isEmpty() || *actorName == u"system") return t(QStringLiteral("activity_system"));
  // U+2068 (first strong isolate) and U+2069 (pop directional isolate) let the name take its
  // direction from its own letters without reordering the text round it. They are part of the
  // returned string, so it does not compare equal to the bare name.
  return QChar(0x2068) + *actorName + QChar(0x2069);
}

// Numbers take the quantity form here, unlike in plain(): 2.5 reads "2.50" here and "2.5" there.
// An array or object falls through to its JSON text.
QString eventValue(const Json& value) {
  if (value.is_null()) return QStringLiteral("—");
  if (value.is_boolean()) return t(value.get<bool>() ? QStringLiteral("yes") : QStringLiteral("no"));
  if (value.is_number()) return fmtQtyOrMoney(value.get<double>());
  if (value.is_string()) return qstr(value.get<std::string>());
  return qstr(value.dump());
}

// Each fact is tested on its own and skipped when absent. Details with none of the known keys give
// an empty list, for which EventTile hides its summary line.
QStringList eventSummary(const Json& details, const QMap<QString, PermissionInfo>& permissions) {
  QStringList out;
  for (const char* key : {"name", "product", "role", "branch", "invoice_no", "offline_no", "transfer_no", "count_no",
                          "purchase_no", "supplier", "supplier_invoice_no"})
    if (present(details, key)) out << plain(field::at(details, key));
  // The catalogue may still be on its way or may lack this key; the raw key stands in then.
  // ActivityPage makes its tiles anew when the catalogue's keys change, and the name takes its
  // place.
  if (present(details, "permission")) {
    const QString key = plain(field::at(details, "permission"));
    if (permissions.contains(key)) {
      const PermissionInfo& p = permissions[key];
      out << l10n().pick(p.nameAr, p.nameEn);
    } else {
      out << key;
    }
  }
  if (present(details, "effect")) {
    const Json& effect = field::at(details, "effect");
    // Just the string "deny" reads as a denial; another value that is not null reads as a grant.
    out << t(effect.is_string() && effect.get<std::string>() == "deny" ? QStringLiteral("ov_deny")
                                                                       : QStringLiteral("ov_grant"));
  }
  // The number goes through eventValue(), so 10 ends as "10%" and 12.5 as "12.50%".
  if (present(details, "limit"))
    out << fieldLabel(QStringLiteral("limit")) + QStringLiteral(": ") + eventValue(field::at(details, "limit")) +
               QStringLiteral("%");
  // One of the two is enough: with a "to" of 5 and no "from", the pair is made of "—" and "5".
  if (present(details, "from") || present(details, "to"))
    out << fromTo(eventValue(field::at(details, "from")), eventValue(field::at(details, "to")),
                  Language::instance().direction());
  const Json& changes = field::at(details, "changes");
  if (changes.is_object()) {
    for (auto it = changes.begin(); it != changes.end(); ++it) {
      const QString name = qstr(it.key());
      const Json& change = it.value();
      // Status values are codes with their own texts, so a "from" of "open" is looked up as
      // "st_open". Other fields, and a status that is not a string, go through eventValue().
      const auto side = [&](const char* which) {
        const Json& v = field::at(change, which);
        if (name == u"status" && v.is_string()) return t(QStringLiteral("st_") + qstr(v.get<std::string>()));
        return eventValue(v);
      };
      out << fieldLabel(name) + QStringLiteral(": ") + fromTo(side("from"), side("to"), Language::instance().direction());
    }
  }
  // These go through plain(), so a total of 150.5 stays "150.5", whereas "counted" below would
  // give it two decimals.
  for (const char* key : {"created", "updated", "stock", "items", "differences", "total"})
    if (present(details, key))
      out << fieldLabel(QString::fromLatin1(key)) + QStringLiteral(": ") + plain(field::at(details, key));
  if (present(details, "counted"))
    out << fieldLabel(QStringLiteral("counted")) + QStringLiteral(": ") + eventValue(field::at(details, "counted"));
  const Json& shortFlag = field::at(details, "short");
  // A false flag is not null but still adds nothing; only true is worth telling.
  if (shortFlag.is_boolean() && shortFlag.get<bool>()) out << t(QStringLiteral("tr_short"));
  if (present(details, "note")) out << plain(field::at(details, "note"));
  if (present(details, "reason")) out << plain(field::at(details, "reason"));
  return out;
}

}  // namespace detail

namespace {

// A rounded badge holding the entry's picture in the brand colours.
class EventBadge : public QWidget {
 public:
  EventBadge(EventIcon icon, QWidget* parent) : QWidget(parent), icon_(icon) { setFixedSize(36, 36); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(shadeColor(Shade::BrandSoft));
    p.drawRoundedRect(QRectF(rect()), 11.5, 11.5);
    // The 36 pixel badge less 9 on each side leaves an 18 by 18 box for the picture.
    const QRectF box = QRectF(rect()).adjusted(9, 9, -9, -9);
    const QColor ink = shadeColor(Shade::BrandDark);
    // There is no default case: an EventIcon added to the enum paints a bare badge until it gets a
    // case here.
    switch (icon_) {
      case EventIcon::Shield:
        paintIcon(p, box, Icon::AdminShield, ink);
        break;
      case EventIcon::Box:
        paintIcon(p, box, Icon::Box, ink);
        break;
      case EventIcon::Shop:
        paintIcon(p, box, Icon::Store, ink);
        break;
      case EventIcon::Till:
        paintIcon(p, box, Icon::Till, ink);
        break;
      case EventIcon::Receipt:
        paintIcon(p, box, Icon::LongReceipt, ink);
        break;
      case EventIcon::Truck:
        paintIcon(p, box, Icon::Truck, ink);
        break;
      case EventIcon::Cart:
        paintIcon(p, box, Icon::Cart, ink);
        break;
      case EventIcon::Megaphone:
        paintIcon(p, box, Icon::Megaphone, ink);
        break;
      case EventIcon::History:
        paintIcon(p, box, Icon::History, ink);
        break;
      case EventIcon::Checklist:
        paintIcon(p, box, Icon::ClipboardCheck, ink);
        break;
    }
  }

 private:
  EventIcon icon_;
};

}  // namespace

// The texts are worked out once, in the language of the moment, and the event itself is not kept.
// A tile has no way to refresh them, so a change of language or of permission names needs a new
// tile.
EventTile::EventTile(const AuditEvent& event, const QMap<QString, PermissionInfo>& permissions,
                     const std::optional<QString>& storeName, QWidget* parent)
    : QWidget(parent), icon_(eventIcon(event.action)) {
  setObjectName(QStringLiteral("eventTile"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 8, 0, 8);
  row->setSpacing(12);
  row->addWidget(new EventBadge(icon_, this), 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  // Every line starts on the screen's side, whatever script its first word is in.
  title_ = new DirectedLabel(detail::eventTitle(event.action));
  title_->setObjectName(QStringLiteral("title"));
  title_->setFont(textFont(14, 700));
  title_->setWordWrap(true);
  texts->addWidget(title_);
  QStringList second;
  if (storeName) second << isolated(*storeName);
  // The date and time read left to right inside an Arabic line too.
  second << detail::eventActor(event.actorName) << shownDateTime(event.createdAt);
  subtitle_ = new DirectedLabel(second.join(QStringLiteral(" · ")));
  setRole(subtitle_, "muted");
  subtitle_->setObjectName(QStringLiteral("subtitle"));
  subtitle_->setWordWrap(true);
  texts->addWidget(subtitle_);
  QStringList facts = detail::eventSummary(event.details, permissions);
  // Wrapped one by one before the join, which keeps the separators outside the facts.
  for (QString& fact : facts) fact = isolated(fact);
  summary_ = new DirectedLabel(facts.join(QStringLiteral(" · ")));
  setRole(summary_, "secondary");
  summary_->setObjectName(QStringLiteral("summary"));
  summary_->setWordWrap(true);
  summary_->setVisible(!facts.isEmpty());
  texts->addWidget(summary_);
  row->addLayout(texts, 1);
}

QString EventTile::title() const { return title_->fullText(); }
QString EventTile::subtitle() const { return subtitle_->fullText(); }
// isHidden() tells whether the label itself was hidden, so the answer holds before the tile is on
// screen, when isVisible() would still be false.
QString EventTile::summary() const { return summary_->isHidden() ? QString() : summary_->fullText(); }

// ---- ActivityPage -------------------------------------------------------------------------------

ActivityPage::ActivityPage(reactive::Container& container, QWidget* parent) : ConsumerWidget(container, parent) {
  setObjectName(QStringLiteral("ActivityPage"));
  // The pages must go in by the index build() uses: 0 the spinner, 1 no access, 2 the log.
  stack_ = new QStackedLayout(this);
  auto* loadingPage = new QWidget;
  (new QVBoxLayout(loadingPage))->addWidget(new Spinner, 0, Qt::AlignCenter);
  stack_->addWidget(loadingPage);
  stack_->addWidget(new NoAccess);
  body_ = new PageBody(900);
  // Texts stay empty while the widgets are made; retranslate() fills them below and again on a
  // language change.
  header_ = new PageHeader(QString());
  refresh_ = makeButton(QString(), "text", Icon::Refresh);
  refresh_->setObjectName(QStringLiteral("refresh"));
  header_->addAction(refresh_);
  body_->addWidget(header_);
  notice_ = Notice::warn(QString());
  notice_->setObjectName(QStringLiteral("activityError"));
  body_->addWidget(notice_);
  card_ = new QFrame;
  card_->setObjectName(QStringLiteral("activityList"));
  setRole(card_, "card");
  rows_ = new QVBoxLayout(card_);
  rows_->setContentsMargins(18, 8, 18, 8);
  rows_->setSpacing(0);
  body_->addWidget(card_);
  none_ = makeLabel(QString(), "secondary");
  none_->setObjectName(QStringLiteral("activityNone"));
  none_->setAlignment(Qt::AlignCenter);
  body_->addWidget(none_);
  body_->addSpacing(12);
  spinner_ = new Spinner(28);
  body_->addWidget(spinner_, 0, Qt::AlignHCenter);
  more_ = makeButton(QString(), "outlined", Icon::ChevronDown);
  more_->setObjectName(QStringLiteral("activityMore"));
  body_->addWidget(more_, 0, Qt::AlignHCenter);
  stack_->addWidget(body_);
  connect(refresh_, &QPushButton::clicked, this, [this] {
    // tenant_ is unset until build() has met an owner's store, so a click before that reads
    // nothing.
    if (tenant_) load(*tenant_, true);
  });
  connect(more_, &QPushButton::clicked, this, [this] {
    if (tenant_) load(*tenant_);
  });
  connect(&Language::instance(), &Language::changed, this, [this] {
    retranslate();
    // Tiles carry finished texts that retranslate() does not reach, so show() has to make them
    // anew.
    shownTiles_ = -1;
    show();
  });
  retranslate();
  show();
}

void ActivityPage::retranslate() {
  header_->setTitle(t(QStringLiteral("nav_activity")));
  header_->setSubtitle(t(QStringLiteral("activity_sub")));
  refresh_->setToolTip(t(QStringLiteral("retry")));
  none_->setText(t(QStringLiteral("activity_none")));
  more_->setText(t(QStringLiteral("activity_more")));
}

// The layout holds dividers as well, so its count is not the number of entries: three tiles come
// with two lines, five items in all.
int ActivityPage::tileCount() const {
  int n = 0;
  for (int i = 0; i < rows_->count(); ++i) n += dynamic_cast<EventTile*>(rows_->itemAt(i)->widget()) != nullptr;
  return n;
}

// The index counts tiles and passes over dividers; one out of range, negative included, gives
// null.
EventTile* ActivityPage::tile(int index) const {
  int seen = 0;
  for (int i = 0; i < rows_->count(); ++i)
    if (auto* tile = dynamic_cast<EventTile*>(rows_->itemAt(i)->widget())) {
      if (seen == index) return tile;
      ++seen;
    }
  return nullptr;
}

// May run many times for the same store, so a read is started only when the tenant differs from
// the last one.
void ActivityPage::build(reactive::WidgetRef& ref) {
  const auto context = ref.watch(storeContextProvider);
  const std::optional<StoreContext>* held = context.valueOrNull();
  // Either there is no value yet or the value holds no store; both wait on the spinner page.
  if (!held || !*held) {
    stack_->setCurrentIndex(0);
    return;
  }
  // The log is the owner's: anyone else sees that, and nothing is read for them.
  if (!(*held)->isOwner) {
    stack_->setCurrentIndex(1);
    return;
  }
  stack_->setCurrentIndex(2);
  const QString tenant = (*held)->tenantId;
  // tenant_ starts out unset and so differs from a real id, which sends the first store down this
  // path too.
  if (tenant != tenant_) {
    tenant_ = tenant;
    // Another store: its own list from the first page. An answer still on its way for the
    // previous store is dropped when it comes.
    ++generation_;
    entries_.clear();
    end_ = false;
    error_ = nullptr;
    shownTiles_ = -1;
    if (loading_) {
      // load() would return at once while another runs, so the wish is noted here and the running
      // load() acts on it when its answer comes.
      reloadPending_ = true;
    } else {
      QPointer<ActivityPage> self(this);
      // load() calls show() straight away, so it is put off until build() has returned: build()
      // still has to set permissions_ below.
      QTimer::singleShot(0, this, [self, tenant] {
        if (self) self->load(tenant, true);
      });
    }
  }
  const auto catalogue = ref.watch(permissionsCatalogProvider);
  QMap<QString, PermissionInfo> permissions;
  if (const auto* list = catalogue.valueOrNull())
    for (const PermissionInfo& p : *list) permissions.insert(p.key, p);
  // Must be compared before permissions_ is replaced. QMap gives its keys sorted, so equal sets
  // compare equal. When the catalogue arrives after the rows, the keys go from none to some and
  // the tiles are remade with names.
  if (permissions.keys() != permissions_.keys()) shownTiles_ = -1;
  permissions_ = std::move(permissions);
  show();
}

// Call this after changing entries_, loading_, end_ or error_. It hides QWidget::show() by name,
// so a plain show() inside this class lands here and does not make the page itself visible.
void ActivityPage::show() {
  if (shownTiles_ < 0 || shownTiles_ > int(entries_.size())) {
    while (QLayoutItem* item = rows_->takeAt(0)) {
      // takeAt() hands over the layout item, which does not own its widget, so the two are freed
      // separately; the widget goes through the event loop in case it still has an event in hand.
      if (QWidget* w = item->widget()) w->deleteLater();
      delete item;
    }
    shownTiles_ = 0;
  }
  // New rows go in while the card is hidden and show with it at once: each row shown on its own
  // would lay the whole page out again, which grows with every page read.
  if (shownTiles_ < int(entries_.size())) card_->setVisible(false);
  // Adds just the entries that have no tile: with 100 shown and 150 held, the tiles at 100 to 149
  // are made and the earlier ones stay untouched.
  for (; shownTiles_ < int(entries_.size()); ++shownTiles_) {
    if (shownTiles_ > 0) {
      auto* line = new QFrame;
      setRole(line, "divider");
      line->setFixedHeight(1);
      rows_->addWidget(line);
    }
    rows_->addWidget(new EventTile(entries_[std::size_t(shownTiles_)], permissions_));
  }
  const bool empty = entries_.empty();
  // An error is told only when there are no rows. Otherwise the rows stay, and more_ remains as
  // the way to try again.
  notice_->setVisible(error_ && empty);
  if (error_ && empty) notice_->setText(friendlyError(l10n(), error_));
  // During a first read the card stands empty above the spinner; with no rows, no read and no
  // error it makes way for none_.
  card_->setVisible(!(error_ && empty) && (!empty || loading_));
  none_->setVisible(!error_ && empty && !loading_);
  spinner_->setVisible(loading_);
  more_->setVisible(!loading_ && !end_ && !empty);
}

// tenantId is taken by value because the coroutine goes on after the caller has moved on; a
// reference could dangle after the wait.
QCoro::Task<void> ActivityPage::load(QString tenantId, bool reset) {
  if (loading_) co_return;  // a refresh or "show more" while a page is on its way is dropped
  QPointer<ActivityPage> self(this);
  loading_ = true;
  error_ = nullptr;
  if (reset) {
    entries_.clear();
    end_ = false;
    shownTiles_ = -1;
  }
  show();
  // Kept to tell, after the wait, whether build() has moved to another store in the meantime.
  const int generation = generation_;
  std::optional<QString> before;
  // The last entry held marks where the next page starts. After a reset there is none, which asks
  // for the first page.
  if (!entries_.empty()) before = entries_.back().createdAtText;
  const ReviewApi review(container().read(apiProvider));
  std::vector<AuditEvent> page;
  std::exception_ptr failed;
  try {
    QCoro::Task<std::vector<AuditEvent>> reading = review.auditEventsBefore(tenantId, before);
    page = co_await std::move(reading);
  } catch (...) {
    // Kept rather than handled here, so that success and failure both pass the checks for a
    // deleted page and a changed store first.
    failed = std::current_exception();
  }
  if (!self) co_return;
  // Has to be cleared before the load() below, which would otherwise return at once.
  loading_ = false;
  if (generation != generation_) {
    // The store changed while this page was on its way: its answer belongs to the other store.
    if (reloadPending_ && tenant_) {
      reloadPending_ = false;
      load(*tenant_, true);
    }
    co_return;
  }
  if (failed) {
    error_ = failed;  // the rows shown stay; "show more" asks for the same page again
  } else {
    for (AuditEvent& e : page) entries_.push_back(std::move(e));
    // A page that is not full is the last: 250 entries come as 100, 100 and 50. With exactly 200,
    // it takes a third, empty page to set end_.
    if (int(page.size()) < kActivityLogPage) end_ = true;
  }
  show();
}

}  // namespace dm
