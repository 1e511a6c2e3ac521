/*
 * Keeps sales made without the backend and sends them once it can be reached. The load turns saved
 * files into the list in cur_, sync sends the pending ones in turn, and each outcome ends in
 * commit or recordFailure. Steps that change the files or the list run as jobs of offlineQueue(),
 * shared with selling, while the network calls stay outside it so that a slow answer does not hold
 * up the till. Code changes cur_ first and then calls publish to show it. Passes start from a
 * timer, a sign-in change, the load, a retry or a return online, and the syncing flag keeps two
 * from overlapping.
 */
#include "offline/outbox.h"

#include "core/failure.h"
#include "data/json_read.h"
#include "dm/backend/client.h"
#include "dm/clock.h"
#include "offline/device_unit.h"
#include "offline/fault_point.h"
#include "core/local_store.h"
#include "offline/serial_queue.h"
#include "offline/support_folder.h"
#include "offline/till_clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>

#include <algorithm>

namespace dm {

namespace {

constexpr std::chrono::seconds kPassEvery(20);
// Applies to each sale's call, not to the whole pass.
constexpr std::chrono::seconds kSendLimit(20);
// The look for a backend that went away: short, so that a hung network costs little.
constexpr std::chrono::seconds kProbeLimit(5);

QString textOf(const Json& j, const char* key) {
  const Json& v = field::at(j, key);
  return v.is_string() ? qstr(v.get<std::string>()) : QString();
}

// A sale that has left the list meanwhile is not put back.
void replaceItem(std::vector<PendingSale>& items, const PendingSale& sale) {
  for (PendingSale& s : items)
    if (s.clientId == sale.clientId) {
      s = sale;
      return;
    }
}

}  // namespace

// Counts only what the present user may send; other sales stay in the list uncounted.
int OutboxState::pending() const {
  int n = 0;
  for (const PendingSale& s : items)
    if (s.sendableBy(userId) && s.status == u"pending") ++n;
  return n;
}

int OutboxState::failed() const {
  int n = 0;
  for (const PendingSale& s : items)
    if (s.sendableBy(userId) && s.status == u"failed") ++n;
  return n;
}

OutboxNotifier::~OutboxNotifier() = default;

OutboxState OutboxNotifier::build() {
  // While this is set, publish does nothing, because the state is handed over by the return value,
  // and the sign-in listener's first call starts no pass.
  building_ = true;
  // The provider builds the same notifier again after an invalidation: it is alive once more, and
  // a load of the earlier build that is still reading must not land in this one.
  disposed_ = false;
  ++generation_;
  client_ = ref().read(backendClientProvider);
  api_ = Api(client_);
  const QString folder = ref().read(supportFolderProvider);
  supportFolder_ = folder;
  files_ = createSaleFiles(folder);
  archive_ = createTillArchive(folder);
  cur_ = OutboxState{};
  cur_.userId = currentUser();
  // The callbacks hold only a weak pointer, so neither the timer nor the listener keeps a dropped
  // notifier alive.
  const std::weak_ptr<OutboxNotifier> weak = weak_from_this();
  timer_ = defaultClock().every(kPassEvery, [weak] {
    if (auto self = weak.lock()) {
      // A pass with nothing to send returns without calling the backend, so while offline a
      // separate probe is needed to notice its return.
      self->detach(self->sync(), "a timed pass");
      if (!self->cur_.online) self->detach(self->probe(), "a look for the backend");
    }
  });
  if (client_) {
    // Delivers the present state at once, then every change.
    auto subscription = std::make_shared<backend::Subscription>(client_->auth().listen([weak](const backend::AuthState&) {
      if (auto self = weak.lock()) self->userChanged();
    }));
    authListener_ = subscription;
  }
  ref().onDispose([weak] {
    if (auto self = weak.lock()) {
      self->disposed_ = true;
      self->timer_.reset();
      self->authListener_.reset();
    }
  });
  // Posted to the event loop, so the load begins after build has returned its first, empty state.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [weak] {
        if (auto self = weak.lock()) self->detach(self->load(), "the load");
      },
      Qt::QueuedConnection);
  building_ = false;
  return cur_;
}

std::optional<QString> OutboxNotifier::currentUser() const {
  if (!client_) return std::nullopt;
  const std::optional<backend::User> user = client_->auth().currentUser();
  // A user without an id counts as nobody signed in, so no pass runs for them.
  if (!user || user->id.isEmpty()) return std::nullopt;
  return user->id;
}

void OutboxNotifier::publish() {
  if (building_ || disposed_) return;
  try {
    setState(cur_);
  } catch (const reactive::ProviderDisposed&) {
    // Remembered so that later passes and publishes stop early instead of meeting the same
    // exception.
    disposed_ = true;
  }
}

// Runs a task that nobody waits for and logs its exceptions, which would otherwise go unseen. The
// task and the label are parameters of the inner coroutine, not captures: the lambda object is
// gone after this statement, while parameters live as long as the coroutine.
void OutboxNotifier::detach(QCoro::Task<void> task, const char* what) {
  [](QCoro::Task<void> t, QString what) -> QCoro::Task<void> {
    try {
      co_await std::move(t);
    } catch (const std::exception& e) {
      qWarning("dunmora: outbox, %s failed: %s", qPrintable(what), e.what());
    }
  }(std::move(task), QString::fromLatin1(what));
}

void OutboxNotifier::userChanged() {
  cur_.userId = currentUser();
  publish();
  if (!building_) detach(sync(), "a pass after a sign-in change");
}

// ---- Load -------------------------------------------------------------------------------------

QCoro::Task<void> OutboxNotifier::load() {
  std::shared_ptr<OutboxNotifier> self = shared_from_this();
  // Named: GCC 12 destroys a temporary inside a co_await expression twice.
  std::function<QCoro::Task<void>()> action = [self]() -> QCoro::Task<void> { co_await self->loadInQueue(); };
  co_await offlineQueue().run<void>(action);
  if (!self->cur_.items.empty()) self->detach(self->sync(), "the pass after the load");
}

QCoro::Task<void> OutboxNotifier::loadInQueue() {
  // Taken before the first wait, to be compared after the reads.
  const int generation = generation_;
  SaleFileListing listing = co_await files_->all();
  const TillArchiveDamage archiveDamage = co_await findTillArchiveDamage(supportFolder_);
  // The files were read on a worker: the outbox, and the backend client it asks after the user,
  // may have gone meanwhile, or been built again with a load of its own.
  if (disposed_ || generation != generation_) co_return;
  const QDateTime now = defaultClock().now();
  std::vector<PendingSale> list;
  list.reserve(listing.records.size());
  QStringList unreadable = listing.damaged;
  for (auto& [name, record] : listing.records) {
    try {
      list.push_back(PendingSale::fromJson(record, now));
    } catch (const std::exception&) {
      // JSON but not a sale: left on disk as it is, and reported with the damaged files.
      unreadable << name;
    }
    // Lets go of each parsed record once it has been handled, so a long queue is not held twice in
    // memory.
    record = Json();
  }
  unreadable.sort();
  // The queue as an earlier version kept it, in one preference: its sales become files. An
  // element that is not a sale stays under the key on its own; it no longer holds up the rest.
  const std::optional<Json> earlier = LocalStore::getJson(QStringLiteral("outbox"));
  if (earlier && earlier->is_array()) {
    Json kept = Json::array();
    for (const Json& element : *earlier) {
      std::optional<PendingSale> sale;
      try {
        sale = PendingSale::fromJson(element, now);
      } catch (const std::exception&) {
        kept.push_back(element);
        continue;
      }
      // A sale can be in both places if the till stopped after writing its file but before
      // clearing the key. The file counts, and the old element is dropped.
      const bool known = std::any_of(list.begin(), list.end(), [&](const PendingSale& s) { return s.clientId == sale->clientId; });
      if (known) continue;
      bool written = true;
      try {
        const QByteArray text = bytes(sale->toJson());
        co_await files_->put(sale->clientId, text);
      } catch (const std::exception&) {
        written = false;
      }
      // An element leaves the key only when its file is written. After a failed write it stays
      // there for the next load and is not in this run's list.
      if (!written) {
        kept.push_back(element);
        continue;
      }
      list.push_back(std::move(*sale));
    }
    const QString key = QStringLiteral("outbox");
    if (kept.empty())
      co_await LocalStore::remove(key);
    else
      co_await LocalStore::putJson(key, kept);
  }
  // Sales go out in the order they were made, and those with equal times keep the order of the
  // listing.
  std::stable_sort(list.begin(), list.end(), [](const PendingSale& a, const PendingSale& b) { return a.createdAt < b.createdAt; });
  // Makes up for an archiving that failed or was cut short in an earlier run.
  for (const PendingSale& s : list) co_await keepSigned(s);
  cur_.items = std::move(list);
  cur_.unreadableSales = unreadable;
  cur_.salesFolder = QDir::toNativeSeparators(files_->location());
  cur_.unreadableArchive = archiveDamage.unreadable;
  cur_.archiveFolder = archiveDamage.folder;
  // Until this is set, sync returns at once, so it does not work from a list that is still being
  // read.
  cur_.loaded = true;
  cur_.userId = currentUser();
  publish();
}

// True means that no signed copy is still owed to the archive, which includes a sale without a
// stamp. A failure is logged and returned as false, and commit then keeps the sale's file.
QCoro::Task<bool> OutboxNotifier::keepSigned(PendingSale sale) {
  const Json& stamp = field::at(sale.params, "p_zatca");
  const QString xml = stamp.is_object() ? textOf(stamp, "xml") : QString();
  if (xml.isEmpty()) co_return true;
  const std::optional<long long> icv = field::integer(field::at(stamp, "icv"));
  bool kept = true;
  try {
    const QString tenant = textOf(sale.params, "p_tenant"), invoiceNo = sale.invoiceNo();
    co_await archive_->keep(tenant, xml, icv, invoiceNo);
  } catch (const std::exception& e) {
    qWarning("dunmora: outbox, the e-invoice %s is not archived yet: %s", qPrintable(sale.invoiceNo()), e.what());
    kept = false;
  }
  co_return kept;
}

// ---- Send pass --------------------------------------------------------------------------------

QCoro::Task<void> OutboxNotifier::sync() {
  // There is no co_await between this test and setting the flag, so a second call cannot slip in
  // between.
  if (cur_.syncing || !cur_.loaded || disposed_) co_return;
  const std::optional<QString> user = currentUser();
  if (!user) co_return;
  // Copies, because the list can change during the waits below when a new sale is added or a
  // commit removes one.
  std::vector<PendingSale> todo;
  for (const PendingSale& s : cur_.items)
    if (s.status == u"pending" && s.sendableBy(user)) todo.push_back(s);
  if (todo.empty()) co_return;
  std::shared_ptr<OutboxNotifier> self = shared_from_this();
  cur_.syncing = true;
  cur_.userId = user;
  publish();

  // A copy again, as a rebuild may replace api_ while this pass is waiting.
  const Api api = api_;
  TillClock::ServerTime fetch = [api]() { return serverTime(api); };
  co_await TillClock::refresh(fetch);
  // Starts from the present value, so a pass that stops before any answer leaves it as it was.
  bool online = cur_.online;
  int count = 0;
  std::exception_ptr escaped;
  try {
    for (PendingSale& sale : todo) {
      if (self->disposed_) break;
      std::exception_ptr error;
      try {
        const QString name = QStringLiteral("create_sale");
        const Json params = sale.params;
        const backend::Timeout limit = std::chrono::milliseconds(kSendLimit);
        co_await api.client().rpc(name, params, limit);
        fault::point("commit.answer");
        ++count;
        std::function<QCoro::Task<void>()> commit = [self, sale]() -> QCoro::Task<void> { co_await self->commit(sale); };
        co_await offlineQueue().run<void>(commit);
        online = true;
      } catch (...) {
        error = std::current_exception();
      }
      if (!error) continue;
      // A network error ends the pass and leaves the sale pending. If the second of three sales
      // meets one, the first is committed and the other two wait for a later pass.
      if (isNetworkError(error)) {
        online = false;
        break;
      }
      // Any other error marks this sale alone as failed and the pass goes on. It is not sent again
      // until retry sets it back to pending.
      sale.status = QStringLiteral("failed");
      sale.error = failureText(error);
      std::function<QCoro::Task<void>()> record = [self, sale]() -> QCoro::Task<void> {
        co_await self->recordFailure(sale);
      };
      co_await offlineQueue().run<void>(record);
      online = true;
    }
  } catch (...) {
    // Held back so that the syncing flag is cleared and the state published before it is thrown
    // again; otherwise no later pass could start.
    escaped = std::current_exception();
  }
  LocalStore::online().set(online);
  self->cur_.syncing = false;
  self->cur_.online = online;
  self->cur_.sent += count;
  self->publish();
  if (escaped) std::rethrow_exception(escaped);
}

// The sale's file goes only after the unit and the archive are settled. If the till stops earlier,
// the sale is still on disk and the next load finds it under the same client id.
QCoro::Task<void> OutboxNotifier::commit(PendingSale sale) {
  const Json& stamp = field::at(sale.params, "p_zatca");
  if (stamp.is_object()) {
    const QString tenant = textOf(sale.params, "p_tenant"), branch = textOf(sale.params, "p_branch");
    // A unit record that cannot be read is left to the next till start; the sale still leaves.
    const std::optional<DeviceUnit> unit = DeviceUnitStore::readOrNone(tenant, branch);
    // The branch may have a new unit by now, and a stamp of the old one must not move the new
    // one's counter.
    if (unit && unit->unitId == textOf(stamp, "unit_id")) {
      const DeviceUnit next =
          unit->advance(field::integer(field::at(stamp, "icv")).value_or(0), textOf(stamp, "invoice_hash"));
      // Often there is nothing to write, because selling has already advanced the unit; this
      // catches up where that write failed.
      if (!(next == *unit)) co_await DeviceUnitStore::write(next);
    }
  }
  const bool kept = co_await keepSigned(sale);
  fault::point("commit.kept");
  // When archiving failed, the file stays as the place where the signed invoice is kept, although
  // the sale leaves the list below.
  if (kept) co_await files_->remove(sale.clientId);
  fault::point("commit.removed");
  std::erase_if(cur_.items, [&](const PendingSale& s) { return s.clientId == sale.clientId; });
  publish();
}

QCoro::Task<void> OutboxNotifier::recordFailure(PendingSale sale) { co_await rewrite(sale); }

// The file is written before the list changes, so after a failed write the list still shows what
// is on disk.
QCoro::Task<void> OutboxNotifier::rewrite(PendingSale sale) {
  fault::point("failure.rewrite");
  const QByteArray text = bytes(sale.toJson());
  co_await files_->put(sale.clientId, text);
  replaceItem(cur_.items, sale);
  publish();
}

QCoro::Task<void> OutboxNotifier::retry(QString clientId) {
  const auto it = std::find_if(cur_.items.begin(), cur_.items.end(), [&](const PendingSale& s) { return s.clientId == clientId; });
  if (it == cur_.items.end()) co_return;
  // Works on a copy, so the list keeps the old status until rewrite has stored the new one. An
  // unknown id was ignored above.
  PendingSale sale = *it;
  sale.status = QStringLiteral("pending");
  sale.error.reset();
  std::shared_ptr<OutboxNotifier> self = shared_from_this();
  std::function<QCoro::Task<void>()> action = [self, sale]() -> QCoro::Task<void> { co_await self->rewrite(sale); };
  co_await offlineQueue().run<void>(action);
  // Does nothing if a pass is already running; the timer then picks the sale up later.
  co_await self->sync();
}

QCoro::Task<void> OutboxNotifier::probe() {
  // One probe at a time, and only while offline.
  if (probing_ || cur_.online || disposed_ || !client_) co_return;
  std::shared_ptr<OutboxNotifier> self = shared_from_this();
  probing_ = true;
  bool answered = false;
  try {
    const QString name = QStringLiteral("server_time");
    const Json params = Json::object();
    const backend::Timeout limit = std::chrono::milliseconds(kProbeLimit);
    co_await api_.client().rpc(name, params, limit);
    answered = true;
  } catch (...) {
    // A refusal is an answer too: the backend is there.
    answered = !isNetworkError(std::current_exception());
  }
  self->probing_ = false;
  if (answered && !self->disposed_) self->markOnline();
}

// The stored flag is set on each call, but listeners hear only of a real change. A pass starts
// only if the present user has pending sales.
void OutboxNotifier::markOnline() {
  LocalStore::online().set(true);
  if (!cur_.online) {
    cur_.online = true;
    publish();
  }
  if (cur_.pending() > 0) detach(sync(), "the pass after an online sale");
}

const reactive::NotifierProvider<OutboxNotifier> outboxProvider;

}  // namespace dm
