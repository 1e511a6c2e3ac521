/*
 * Turns each data request of the screens into a coroutine that calls the backend client and
 * converts the JSON answer into typed rows. Requests go out as stored procedures, table queries,
 * auth calls or a server function, and rpc carries the procedures that need no time limit of their
 * own. Reads that must also work offline pass a fetch to cached, or to cachedPages followed by
 * keep, which falls back on entries in LocalStore named after the signed-in user. Those two also
 * set the shared online flag. Failures reach the caller as exceptions when the task is awaited.
 */
#include "data/api.h"

#include "core/failure.h"
#include "core/local_store.h"

#include <QRegularExpression>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace dm {

// Parameters are given by their bare names and sent with the prefix "p_", so {"tenant", x} goes
// out as p_tenant. A key added to the result by hand, as createTenant does, has to carry the
// prefix itself.
Json procParams(std::initializer_list<std::pair<const char*, Json>> params) {
  Json out = Json::object();
  for (const auto& [name, value] : params) out[std::string("p_") + name] = value;
  return out;
}

// An absent text becomes JSON null, while a present but empty one is still sent as "".
Json orNull(const std::optional<QString>& text) { return text ? Json(str(*text)) : Json(); }

// Here whitespace counts as absence: "  " gives null and " a " gives "a". Compare orNull, which
// keeps an empty text as it is.
Json blankAsNull(const QString& text) {
  const QString t = text.trimmed();
  return t.isEmpty() ? Json() : Json(str(t));
}

// Converts to UTC first, so the text does not depend on the device's time zone: noon at +03:00
// ends in T09:00:00.000Z. An invalid instant gives an empty string.
QString isoUtc(const QDateTime& instant) { return instant.toUTC().toString(Qt::ISODateWithMs); }

// A null client has two meanings, told apart by bound_: a client that has closed is reported as a
// network failure, and one that was never set up as a programming error. Call this rather than
// using client_ directly wherever a request is made, since client_ may be null.
backend::Client& Api::client() const {
  if (!client_) {
    if (bound_) throw backend::NetworkError("ClientException: Request cancelled (the client has closed)");
    throw std::logic_error("the backend client is not initialised");
  }
  return *client_;
}

// ---- read-through cache ---------------------------------------------------------------

namespace {
// Takes the raw pointer and accepts null, so that cache names can be built without a client. No
// client and no signed-in user both share the "anon" entries.
QString userKey(const backend::Client* client) {
  if (!client) return QStringLiteral("anon");
  const auto user = client->auth().currentUser();
  return user ? user->id : QStringLiteral("anon");
}
}  // namespace

// Names the entry for whoever is signed in at the moment of the call. The cached reads build the
// same name from a user remembered at their start, so the two forms must stay identical.
QString Api::cacheKey(const QString& key) const { return QStringLiteral("cache.") + userKey(client_) + u'.' + key; }

// Network first, store second: the stored copy is used only when the fetch fails with a network
// error, and any other error passes through untouched. Both parameters are taken by value so that
// they live in the coroutine's frame. This matters for fetch, whose captures are still read while
// its own coroutine is suspended.
QCoro::Task<Json> Api::cached(QString key, Fetch fetch) const {
  // The entry belongs to the user signed in when the read started: an answer that arrives
  // after another user signed in must neither land in nor come from that user's entries.
  const QString user = userKey(client_);
  const QString entry = QStringLiteral("cache.") + user + u'.' + key;
  Json answer;
  try {
    answer = co_await fetch(LocalStore::wait());
  } catch (...) {
    const auto error = std::current_exception();
    if (!isNetworkError(error)) throw;
    LocalStore::online().set(false);
    // The sign-in may have changed while the request was waiting, so the check is made again
    // before the store is read. On a mismatch the caller gets the network error and not the
    // earlier user's data.
    if (userKey(client_) != user) std::rethrow_exception(error);
    auto stored = LocalStore::getJson(entry);
    // Anything but an object with a "v" member counts as no entry, and the original network error
    // is thrown on. A stored {"v":null} does count, and returns null as a valid answer.
    if (stored && stored->is_object() && stored->contains("v")) {
      Json value = std::move(stored->at("v"));
      co_return value;
    }
    std::rethrow_exception(error);
  }
  LocalStore::online().set(true);
  // The server did answer, so the online flag is already set, but the answer belongs to the
  // earlier user and is dropped before anything is written.
  if (userKey(client_) != user) throw LocalFailure(QStringLiteral("session_changed"));
  // The answer is lent to the stored form and taken back rather than copied: a branch's
  // product list is 100,000 rows, and copying and freeing them held the UI thread.
  Json wrapped = Json::object();
  // Until the write has finished the rows live in wrapped and answer is only a moved-from shell.
  // Use answer again only after it has been moved back below.
  wrapped["v"] = std::move(answer);
  co_await LocalStore::putJson(entry, wrapped);
  answer = std::move(wrapped["v"]);
  co_return answer;
}

namespace {

// The stored form of a list is the one a cached answer has: {"v":[...]}. It is put together from
// the pages' own texts, without reading them again.
QByteArray storedList(const std::vector<QByteArray>& pages) {
  // Eight bytes are the wrapper itself, six for {"v":[ and two for ]}. Each page adds its length
  // plus one for a comma, so the buffer never has to grow while it is filled.
  qsizetype size = 8;
  for (const QByteArray& p : pages) size += p.size() + 1;
  QByteArray out;
  out.reserve(size);
  out += "{\"v\":[";
  bool first = true;
  for (const QByteArray& page : pages) {
    const QByteArray t = page.trimmed();
    // A text that is not an array is left out. The length test comes first because front() and
    // back() need a non-empty text, and a lone "[" must not pass as both brackets.
    if (t.size() < 2 || t.front() != '[' || t.back() != ']') continue;
    const QByteArray rows = t.mid(1, t.size() - 2).trimmed();
    // Empty pages are skipped before the comma is written, otherwise the result would not be valid
    // JSON. The pages [1,2], [] and [3] become {"v":[1,2,3]}.
    if (rows.isEmpty()) continue;
    if (!first) out += ',';
    out += rows;
    first = false;
  }
  out += "]}";
  return out;
}

// The list inside a stored entry, or nothing when the entry is not a stored list.
std::optional<QByteArray> storedRows(const QByteArray& text) {
  const QByteArray t = text.trimmed();
  static const QByteArray head = "{\"v\":";
  if (!t.startsWith(head) || !t.endsWith('}')) return std::nullopt;
  // Cuts off the head and the closing brace: {"v":[1]} has 9 bytes and the head 5, so 9 - 5 - 1 =
  // 3 bytes remain, which is [1].
  const QByteArray rows = t.mid(head.size(), t.size() - head.size() - 1).trimmed();
  // Only the first character is checked, the rows are not parsed. The word null is accepted
  // because a null answer is stored in that form, so users of the text must be ready for it.
  if (rows.isEmpty() || (rows.front() != '[' && rows != "null")) return std::nullopt;
  return rows;
}

}  // namespace

// The counterpart of cached for long lists, which stay as raw JSON text instead of being parsed
// here. Nothing is stored by this read: the caller hands the pages to keep when it is done with
// them.
QCoro::Task<Api::Pages> Api::cachedPages(QString key, PagedFetch fetch) const {
  const QString user = userKey(client_);
  Pages pages;
  pages.entry = QStringLiteral("cache.") + user + u'.' + key;
  // The error is carried out of the handler because C++ forbids co_await inside a catch block, and
  // the fallback below has to await the store.
  std::exception_ptr error;
  try {
    pages.texts = co_await fetch(LocalStore::wait());
  } catch (...) {
    error = std::current_exception();
  }
  if (error) {
    if (!isNetworkError(error)) std::rethrow_exception(error);
    LocalStore::online().set(false);
    if (userKey(client_) != user) std::rethrow_exception(error);
    const QString entry = pages.entry;
    std::optional<QByteArray> stored = co_await LocalStore::getLarge(entry);
    std::optional<QByteArray> rows = stored ? storedRows(*stored) : std::nullopt;
    if (!rows) std::rethrow_exception(error);
    // The whole stored list comes back as a single text, however many pages it was fetched in.
    // Callers must not rely on page count or page size.
    pages.texts.push_back(std::move(*rows));
    co_return pages;
  }
  LocalStore::online().set(true);
  if (userKey(client_) != user) throw LocalFailure(QStringLiteral("session_changed"));
  // Set only when the server answered, and keep relies on it: pages read from the store are not
  // written back to it.
  pages.fresh = true;
  co_return pages;
}

// Takes the pages over and stores them in the background, returning without waiting for the write.
// The entry name was fixed when the read began, so the list lands with the user it was read for
// even if somebody else has signed in since.
void Api::keep(Pages pages) {
  if (!pages.fresh) return;
  auto given = std::make_shared<std::vector<QByteArray>>(std::move(pages.texts));
  const QString entry = pages.entry;
  // The lambda captures nothing and receives all it needs as parameters. Parameters are copied
  // into the coroutine's frame, whereas captures would die with the lambda when keep returns,
  // while the coroutine is still running.
  const auto store = [](QString entry, std::shared_ptr<std::vector<QByteArray>> given) -> QCoro::Task<void> {
    auto text = std::make_shared<QByteArray>();
    // Joining the texts of a long list is done on a pool thread so that the calling thread stays
    // free. The job and the coroutine share both buffers by pointer, and text is read only after
    // joining has finished, so the two never touch it at the same time.
    QFuture<void> joining = QtConcurrent::run([given, text] {
      *text = storedList(*given);
      given->clear();
    });
    co_await joining;
    co_await LocalStore::putLarge(entry, std::move(*text));
  };
  // The task is dropped on purpose of running detached: a QCoro task starts at once and goes on
  // without its handle. An exception from the write therefore reaches nobody.
  store(entry, std::move(given));
}

QCoro::Task<Json> Api::rpc(const char* name, Json params) const {
  const QString procedure = QString::fromLatin1(name);
  // No limit of its own: the client's default (30 s) bounds it. Calls that have a limit of their
  // own (the cached reads, the till's sale) pass it to the client directly.
  const backend::Timeout clientDefault;
  Json answer = co_await client().rpc(procedure, params, clientDefault);
  co_return answer;
}

// For procedures without parameters: an empty object is sent, not null.
QCoro::Task<Json> Api::rpc(const char* name) const {
  const Json params = Json::object();
  Json answer = co_await rpc(name, params);
  co_return answer;
}

// ---- auth -------------------------------------------------------------------------------

QCoro::Task<void> Api::signIn(QString email, QString password) const {
  // Spaces around the address are removed, but the password goes out exactly as typed, since a
  // space can be part of it. The other auth calls follow the same rule.
  co_await client().auth().signInWithPassword(email.trimmed(), password);
}

// True means the new user already has a session, false that the account was accepted without one.
QCoro::Task<bool> Api::signUp(QString email, QString password) const {
  const backend::SignUpResult r = co_await client().auth().signUp(email.trimmed(), password);
  if (r.session) co_return true;
  // An identities list that is present but empty marks an address that is already registered, and
  // is turned into the error email_exists. A missing list proves nothing and falls through to
  // false.
  if (r.user && r.user->identities && r.user->identities->empty())
    throw backend::AuthError(QStringLiteral("email_exists"), 422, QStringLiteral("email_exists"));
  co_return false;
}

QCoro::Task<void> Api::resendSignUpEmail(QString email) const { co_await client().auth().resendSignUp(email.trimmed()); }
QCoro::Task<void> Api::signOut() const { co_await client().auth().signOut(); }
QCoro::Task<void> Api::updatePassword(QString password) const { co_await client().auth().updatePassword(password); }
QCoro::Task<void> Api::sendPasswordReset(QString email) const {
  co_await client().auth().resetPasswordForEmail(email.trimmed());
}
QCoro::Task<void> Api::verifyRecovery(QString tokenHash) const {
  const QString kind = QStringLiteral("recovery");
  co_await client().auth().verifyTokenHash(tokenHash, kind);
}

// ---- session reads ------------------------------------------------------------------------

// GCC 12 miscompiles temporaries inside a co_await expression: keys and fetches are named first.

QCoro::Task<std::vector<TenantSummary>> Api::myTenants() const {
  // Resolved before cached is entered, so a missing or closed client throws straight to the caller
  // and the stored copy is not tried. The fetch keeps this raw pointer, so the client has to
  // outlive the request.
  backend::Client* c = &client();
  const QString key = QStringLiteral("my_tenants");
  Fetch fetch = [c](backend::Timeout t) -> QCoro::Task<Json> {
    const QString name = QStringLiteral("my_tenants");
    const Json none = Json::object();
    co_return co_await c->rpc(name, none, t);
  };
  const Json answer = co_await cached(key, fetch);
  co_return rowsOf<TenantSummary>(answer);
}

QCoro::Task<std::optional<StoreContext>> Api::myContext(QString tenantId) const {
  backend::Client* c = &client();
  const Json params = procParams({{"tenant", str(tenantId)}});
  // The store's identifier is part of the key, so a user with several stores keeps one context for
  // each instead of overwriting a single entry.
  const QString key = QStringLiteral("context.") + tenantId;
  Fetch fetch = [c, params](backend::Timeout t) -> QCoro::Task<Json> {
    const QString name = QStringLiteral("my_context");
    co_return co_await c->rpc(name, params, t);
  };
  const Json answer = co_await cached(key, fetch);
  // Null is a regular answer meaning no context, and must be caught before fromJson. It comes out
  // the same whether it was just fetched or read from the cache.
  if (answer.is_null()) co_return std::nullopt;
  co_return StoreContext::fromJson(answer);
}

QCoro::Task<std::vector<BranchInfo>> Api::branches(QString tenantId) const {
  backend::Client* c = &client();
  const QString key = QStringLiteral("branches.") + tenantId;
  Fetch fetch = [c, tenantId](backend::Timeout t) -> QCoro::Task<Json> {
    auto q = c->from(QStringLiteral("branches"));
    q.select(QStringLiteral("id, name, name_en, code, is_active"))
        .eq(QStringLiteral("tenant_id"), tenantId)
        .order(QStringLiteral("created_at"), backend::Order::Asc)
        .order(QStringLiteral("code"), backend::Order::Asc);
    // Without a given limit the query keeps the client's own default.
    if (t) q.timeout(*t);
    co_return co_await q.exec();
  };
  const Json answer = co_await cached(key, fetch);
  co_return rowsOf<BranchInfo>(answer);
}

// ---- stores, activities, roles, staff, platform -----------------------------------------

QCoro::Task<QString> Api::createTenant(NewTenant n) const {
  // Texts are trimmed here, so callers may pass field contents directly. The VAT number is sent
  // only for a registered store: a number left in the form after the choice was switched off goes
  // out as null.
  Json params = procParams({{"name", str(n.name.trimmed())},
                            {"owner_name", str(n.ownerName.trimmed())},
                            {"branch_name", str(n.branchName.trimmed())},
                            {"vat_registered", n.vatRegistered},
                            {"vat_number", n.vatRegistered ? Json(str(n.vatNumber.trimmed())) : Json()},
                            {"address", str(n.address.trimmed())},
                            {"activity", orNull(n.activity)},
                            {"secondary", Json()}});
  // With no secondary activities p_secondary stays null, not an empty array. The activity-change
  // calls differ here, as textList gives [] for an empty list.
  if (!n.secondary.isEmpty()) {
    Json list = Json::array();
    for (const auto& s : n.secondary) list.push_back(str(s));
    params["p_secondary"] = list;
  }
  // The activity code is sent only when one was chosen.
  if (n.isic) params["p_isic"] = str(*n.isic);
  const Json answer = co_await rpc("create_tenant", params);
  if (!answer.is_string()) throw TypeError("create_tenant: expected the new store's identifier");
  co_return qstr(answer.get<std::string>());
}

QCoro::Task<std::vector<BusinessActivity>> Api::businessActivities() const {
  auto q = client().from(QStringLiteral("business_activities"));
  q.select(QStringLiteral("key, name_ar, name_en, description_ar, description_en, icon, sort, profile"))
      .order(QStringLiteral("sort"), backend::Order::Desc);
  const Json answer = co_await q.exec();
  co_return rowsOf<BusinessActivity>(answer);
}

QCoro::Task<std::vector<IsicActivity>> Api::searchIsic(QString query) const {
  const QString text = query.trimmed();
  // Shorter input is answered with an empty list and no request, which spares the server a search
  // at the first keystroke.
  if (text.size() < 2) co_return std::vector<IsicActivity>{};
  auto q = client().from(QStringLiteral("isic_activities"));
  q.select(QStringLiteral("code, name_ar, group_key"));
  static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  // Text made only of the digits 0 to 9 is a search by code prefix, so "47" asks for 47%.
  // Everything else, including digits of other scripts, is matched against the name.
  if (digits.match(text).hasMatch()) {
    q.like(QStringLiteral("code"), text + u'%');
  } else {
    int used = 0;
    for (QString word : text.split(blanks, Qt::SkipEmptyParts)) {
      // One-letter words are passed over without counting towards the limit. The counter is
      // compared before it grows, so four words become filters and the fifth one ends the loop.
      if (word.size() < 2) continue;
      if (used++ == 4) break;
      // % and _ are wildcards in a LIKE pattern, so typed ones are taken out before the word is
      // wrapped in the wildcards meant here.
      word.remove(u'%').remove(u'_');
      q.ilike(QStringLiteral("name_ar"), u'%' + word + u'%');
    }
  }
  q.order(QStringLiteral("code"), backend::Order::Desc).limit(12);
  const Json answer = co_await q.exec();
  co_return rowsOf<IsicActivity>(answer);
}

QCoro::Task<std::vector<PermissionInfo>> Api::permissions() const {
  auto q = client().from(QStringLiteral("permissions"));
  q.select().order(QStringLiteral("sort"), backend::Order::Asc);
  const Json answer = co_await q.exec();
  co_return rowsOf<PermissionInfo>(answer);
}

QCoro::Task<std::vector<RoleInfo>> Api::roles(QString tenantId) const {
  auto q = client().from(QStringLiteral("roles"));
  q.select(QStringLiteral("id, key, name, is_owner"))
      .eq(QStringLiteral("tenant_id"), tenantId)
      .order(QStringLiteral("created_at"), backend::Order::Asc);
  const Json answer = co_await q.exec();
  auto roles = rowsOf<RoleInfo>(answer);
  // Roles without a key, such as ones made by createRole, which sends none, share rank 3 with
  // unknown keys.
  auto rank = [](const RoleInfo& r) {
    const QString k = r.key.value_or(QString());
    return k == u"owner" ? 0 : k == u"manager" ? 1 : k == u"cashier" ? 2 : 3;
  };
  // The sort has to be stable: equal ranks then keep the creation order asked of the server. Roles
  // arriving as custom A, cashier, custom B, owner become owner, cashier, custom A, custom B.
  std::stable_sort(roles.begin(), roles.end(), [&](const RoleInfo& a, const RoleInfo& b) { return rank(a) < rank(b); });
  co_return roles;
}

QCoro::Task<std::vector<RolePermission>> Api::rolePermissions(QString roleId) const {
  const Json params = procParams({{"role", str(roleId)}});
  const Json answer = co_await rpc("role_permission_matrix", params);
  co_return rowsOf<RolePermission>(answer);
}

QCoro::Task<std::map<QString, QStringList>> Api::rolePermissionKeys(QStringList roleIds) const {
  std::map<QString, QStringList> out;
  // Nothing to look up, so no query is sent with an empty filter list.
  if (roleIds.isEmpty()) co_return out;
  std::vector<backend::FilterValue> ids;
  for (const auto& id : roleIds) ids.emplace_back(id);
  auto q = client().from(QStringLiteral("role_permissions"));
  q.select(QStringLiteral("role_id, permission_key")).in(QStringLiteral("role_id"), ids);
  const Json answer = co_await q.exec();
  // The map is filled from the rows found, so a role without any permission has no entry at all.
  // Look it up with find and treat a miss as an empty list.
  for (const auto& row : field::list(answer))
    out[field::reqText(row, "role_id")].append(field::reqText(row, "permission_key"));
  co_return out;
}

QCoro::Task<void> Api::setRolePermission(QString roleId, QString permissionKey, bool granted,
                                         std::optional<double> limit) const {
  auto q = client().from(QStringLiteral("role_permissions"));
  // A permission that is not granted is stored as the absence of a row, and its limit goes with
  // it. Granting writes the row anew, and without a limit it puts null over an earlier one.
  if (!granted) {
    q.remove().eq(QStringLiteral("role_id"), roleId).eq(QStringLiteral("permission_key"), permissionKey);
  } else {
    const Json row = {{"role_id", str(roleId)}, {"permission_key", str(permissionKey)},
                      {"limit_value", limit ? Json(*limit) : Json()}};
    // The conflict columns name the pair that identifies a row, so granting twice updates the one
    // row instead of adding a second.
    q.upsert(row, QStringLiteral("role_id,permission_key"));
  }
  co_await q.exec();
}

QCoro::Task<QString> Api::createRole(QString tenantId, QString name) const {
  const Json row = {{"tenant_id", str(tenantId)}, {"name", str(name.trimmed())}};
  auto q = client().from(QStringLiteral("roles"));
  q.insert(row).returning(QStringLiteral("id"));
  const Json answer = co_await q.exec();
  // The inserted row may come as a one-element array or as a bare object, and both are accepted.
  // An empty array is passed on as it is, because front() on it would be invalid.
  const Json& created = answer.is_array() && !answer.empty() ? answer.front() : answer;
  co_return field::reqText(created, "id");
}

QCoro::Task<void> Api::renameRole(QString roleId, QString name) const {
  const Json changes = {{"name", str(name.trimmed())}};
  auto q = client().from(QStringLiteral("roles"));
  q.update(changes).eq(QStringLiteral("id"), roleId);
  co_await q.exec();
}

QCoro::Task<void> Api::deleteRole(QString roleId) const {
  auto q = client().from(QStringLiteral("roles"));
  q.remove().eq(QStringLiteral("id"), roleId);
  co_await q.exec();
}

QCoro::Task<std::vector<StaffMember>> Api::staffMembers(QString tenantId) const {
  const Json params = procParams({{"tenant", str(tenantId)}});
  const Json answer = co_await rpc("staff_members", params);
  co_return rowsOf<StaffMember>(answer);
}

QCoro::Task<std::vector<MemberPermission>> Api::memberPermissions(QString memberId) const {
  const Json params = procParams({{"member", str(memberId)}});
  const Json answer = co_await rpc("staff_permission_matrix", params);
  co_return rowsOf<MemberPermission>(answer);
}

// An override has three states: no effect deletes the member's row, and any given effect writes
// it, replacing an earlier one for the same permission.
QCoro::Task<void> Api::setMemberOverride(QString memberId, QString permissionKey, std::optional<QString> effect,
                                         std::optional<double> limit) const {
  auto q = client().from(QStringLiteral("member_permissions"));
  if (!effect) {
    q.remove().eq(QStringLiteral("member_id"), memberId).eq(QStringLiteral("permission_key"), permissionKey);
  } else {
    const Json row = {{"member_id", str(memberId)},
                      {"permission_key", str(permissionKey)},
                      {"effect", str(*effect)},
                      {"limit_value", *effect == u"grant" && limit ? Json(*limit) : Json()}};
    q.upsert(row, QStringLiteral("member_id,permission_key"));
  }
  co_await q.exec();
}

// The changes are sent as they are, so their keys must be column names of members and any trimming
// is up to the caller.
QCoro::Task<void> Api::updateMember(QString memberId, Json changes) const {
  auto q = client().from(QStringLiteral("members"));
  q.update(changes).eq(QStringLiteral("id"), memberId);
  co_await q.exec();
}

// Goes through a server function and not a table insert, as it creates a sign-in with a password
// along with the member's details. The password is left untrimmed, matching signIn.
QCoro::Task<void> Api::createStaff(NewStaff s) const {
  const Json body = {{"tenant_id", str(s.tenantId)},       {"display_name", str(s.displayName.trimmed())},
                     {"email", str(s.email.trimmed())},    {"password", str(s.password)},
                     {"role_id", str(s.roleId)},           {"branch_id", orNull(s.branchId)}};
  const QString function = QStringLiteral("create-staff");
  co_await client().invoke(function, body);
}

namespace {
// Always gives an array, so an empty list is sent as [] and not as null.
Json textList(const QStringList& list) {
  Json out = Json::array();
  for (const auto& s : list) out.push_back(str(s));
  return out;
}
}  // namespace

QCoro::Task<ActivityChangePreview> Api::previewActivityChange(QString tenantId, std::optional<QString> isic,
                                                              QString primary, QStringList secondary) const {
  const Json params = procParams({{"tenant", str(tenantId)},
                                  {"primary", str(primary)},
                                  {"secondary", textList(secondary)},
                                  {"isic", orNull(isic)}});
  const Json answer = co_await rpc("preview_activity_change", params);
  co_return ActivityChangePreview::fromJson(answer);
}

// Sends the same four values as previewActivityChange plus seed, so keep the two parameter lists
// in step or the preview will describe a different change.
QCoro::Task<int> Api::applyActivityChange(QString tenantId, std::optional<QString> isic, QString primary,
                                          QStringList secondary, bool seed) const {
  const Json params = procParams({{"tenant", str(tenantId)},
                                  {"primary", str(primary)},
                                  {"secondary", textList(secondary)},
                                  {"isic", orNull(isic)},
                                  {"seed", seed}});
  const Json answer = co_await rpc("apply_activity_change", params);
  // A missing count is taken as 0. The clamp keeps the narrowing to int well defined: -3 gives 0,
  // and a value above the int range gives its maximum.
  const long long added = field::integer(field::at(answer, "starter_items")).value_or(0);
  co_return int(std::clamp<long long>(added, 0, std::numeric_limits<int>::max()));
}

QCoro::Task<SetupChecklist> Api::setupChecklist(QString tenantId) const {
  const Json params = procParams({{"tenant", str(tenantId)}});
  const Json answer = co_await rpc("setup_checklist", params);
  co_return SetupChecklist::fromJson(answer);
}

QCoro::Task<std::vector<Announcement>> Api::announcements() const {
  auto q = client().from(QStringLiteral("platform_announcements"));
  q.select().order(QStringLiteral("starts_at"), backend::Order::Desc).limit(100);
  const Json answer = co_await q.exec();
  co_return rowsOf<Announcement>(answer);
}

QCoro::Task<void> Api::saveAnnouncement(QString body, std::optional<QDateTime> endsAt, std::optional<QString> id,
                                        QString level, QString title) const {
  // An update writes all four columns, so an omitted end or a blank body clears what was stored.
  // Callers editing an announcement must pass the values they want to keep.
  const Json row = {{"title", str(title)},
                    {"body", blankAsNull(body)},
                    {"level", str(level)},
                    {"ends_at", endsAt ? Json(str(isoUtc(*endsAt))) : Json()}};
  auto q = client().from(QStringLiteral("platform_announcements"));
  if (id) q.update(row).eq(QStringLiteral("id"), *id);
  else q.insert(row);
  co_await q.exec();
}

QCoro::Task<void> Api::endAnnouncement(QString id) const {
  const Json params = procParams({{"id", str(id)}});
  co_await rpc("admin_end_announcement", params);
}

QCoro::Task<std::vector<AdminTenant>> Api::adminTenants() const {
  const Json answer = co_await rpc("admin_tenants");
  co_return rowsOf<AdminTenant>(answer);
}

QCoro::Task<std::vector<Json>> Api::adminActivity(std::optional<QDateTime> before) const {
  // Without an instant p_before is still sent, as null. One call asks for at most 100 entries.
  const Json params = procParams({{"before", before ? Json(str(isoUtc(*before))) : Json()}, {"limit", 100}});
  const Json answer = co_await rpc("admin_activity", params);
  co_return field::list(answer);
}

QCoro::Task<Json> Api::adminPlatformUsage() const {
  const Json answer = co_await rpc("admin_platform_usage");
  co_return field::map(answer);
}

// A placeholder that must be overridden with the real client when the container is built. Reading
// it, or apiProvider which depends on it, before that ends in this exception.
const reactive::Provider<backend::Client*> backendClientProvider([](reactive::Ref&) -> backend::Client* {
  throw std::logic_error("the backend client is given to the container at start");
});

const reactive::Provider<Api> apiProvider([](reactive::Ref& ref) { return Api(ref.watch(backendClientProvider)); });

}  // namespace dm
