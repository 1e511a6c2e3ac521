#pragma once

// The one object through which the application talks to its hosted backend. Each area adds its
// own members beside these (SalesApi, ZatcaApi, ...); all follow the same conventions: procedure
// parameters named "p_" + name with absent values sent as null, table reads with explicit
// columns and stated orderings, and the read-through cache for the reads a till needs offline.

#include "data/management_models.h"
#include "data/models.h"
#include "data/sales_models.h"
#include "data/store_context.h"
#include "dm/backend/client.h"
#include "dm/json.h"
#include "dm/reactive/reactive.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QString>

#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace dm {

// Procedure parameters: each name gets "p_" in front; values are sent as given (null included).
Json procParams(std::initializer_list<std::pair<const char*, Json>> params);
// JSON null for none, else the text.
Json orNull(const std::optional<QString>& text);
// A trimmed text, or null when it is blank.
Json blankAsNull(const QString& text);
// Instants as UTC ISO 8601 text.
QString isoUtc(const QDateTime& instant);

class Api {
public:
  explicit Api(backend::Client* client = nullptr) : client_(client), bound_(client != nullptr) {}
  backend::Client& client() const;
  bool operator==(const Api& o) const { return client_.data() == o.client_.data() && bound_ == o.bound_; }

  // ---- read-through cache
  // "cache." + the signed-in user (or "anon") + "." + key.
  QString cacheKey(const QString& key) const;
  using Fetch = std::function<QCoro::Task<Json>(backend::Timeout)>;
  // Runs the read within LocalStore::wait(); an answer marks the system online and is stored;
  // a lost network marks it offline and answers the stored value when there is one.
  QCoro::Task<Json> cached(QString key, Fetch fetch) const;

  // The same for a list that can grow, read in pages. The answer is the pages' texts (JSON
  // arrays, not yet read): fresh from the backend, or the stored list as one page when the
  // network is lost. Fresh pages are kept with keep() once their rows have read well.
  using PagedFetch = std::function<QCoro::Task<std::vector<QByteArray>>(backend::Timeout)>;
  struct Pages {
    std::vector<QByteArray> texts;
    QString entry;       // where they are kept
    bool fresh = false;  // from the backend, not from the store
  };
  QCoro::Task<Pages> cachedPages(QString key, PagedFetch fetch) const;
  // Stores fresh pages as one list under their entry. The text is put together and written off
  // the calling thread; nothing waits for it.
  static void keep(Pages pages);

  // A procedure by name. (Arguments are plain values: GCC 12 mishandles temporaries with
  // destructors inside co_await expressions, so callers pass named values.)
  QCoro::Task<Json> rpc(const char* name) const;
  QCoro::Task<Json> rpc(const char* name, Json params) const;

  // ---- auth
  QCoro::Task<void> signIn(QString email, QString password) const;
  // True when the answer signs the user in at once; false when the e-mail must be confirmed.
  QCoro::Task<bool> signUp(QString email, QString password) const;
  QCoro::Task<void> resendSignUpEmail(QString email) const;
  QCoro::Task<void> signOut() const;
  QCoro::Task<void> updatePassword(QString password) const;
  QCoro::Task<void> sendPasswordReset(QString email) const;
  QCoro::Task<void> verifyRecovery(QString tokenHash) const;

  // ---- session reads (cached)
  QCoro::Task<std::vector<TenantSummary>> myTenants() const;
  QCoro::Task<std::optional<StoreContext>> myContext(QString tenantId) const;
  QCoro::Task<std::vector<BranchInfo>> branches(QString tenantId) const;

  // ---- stores, activities, roles, staff, platform
  struct NewTenant {
    std::optional<QString> activity;  // none: sent as null
    QString address;
    QString branchName;
    std::optional<QString> isic;
    QString name;
    QString ownerName;
    QStringList secondary;
    QString vatNumber;
    bool vatRegistered = true;
  };
  QCoro::Task<QString> createTenant(NewTenant t) const;
  QCoro::Task<std::vector<BusinessActivity>> businessActivities() const;
  QCoro::Task<std::vector<IsicActivity>> searchIsic(QString query) const;
  QCoro::Task<std::vector<PermissionInfo>> permissions() const;
  QCoro::Task<std::vector<RoleInfo>> roles(QString tenantId) const;
  QCoro::Task<std::vector<RolePermission>> rolePermissions(QString roleId) const;
  QCoro::Task<std::map<QString, QStringList>> rolePermissionKeys(QStringList roleIds) const;
  QCoro::Task<void> setRolePermission(QString roleId, QString permissionKey, bool granted,
                                      std::optional<double> limit) const;
  QCoro::Task<QString> createRole(QString tenantId, QString name) const;
  QCoro::Task<void> renameRole(QString roleId, QString name) const;
  QCoro::Task<void> deleteRole(QString roleId) const;
  QCoro::Task<std::vector<StaffMember>> staffMembers(QString tenantId) const;
  QCoro::Task<std::vector<MemberPermission>> memberPermissions(QString memberId) const;
  QCoro::Task<void> setMemberOverride(QString memberId, QString permissionKey, std::optional<QString> effect,
                                      std::optional<double> limit) const;
  QCoro::Task<void> updateMember(QString memberId, Json changes) const;
  struct NewStaff {
    std::optional<QString> branchId;
    QString displayName;
    QString email;
    QString password;
    QString roleId;
    QString tenantId;
  };
  QCoro::Task<void> createStaff(NewStaff s) const;
  QCoro::Task<ActivityChangePreview> previewActivityChange(QString tenantId, std::optional<QString> isic,
                                                           QString primary, QStringList secondary) const;
  QCoro::Task<int> applyActivityChange(QString tenantId, std::optional<QString> isic, QString primary,
                                       QStringList secondary, bool seed) const;
  QCoro::Task<SetupChecklist> setupChecklist(QString tenantId) const;
  QCoro::Task<std::vector<Announcement>> announcements() const;
  QCoro::Task<void> saveAnnouncement(QString body, std::optional<QDateTime> endsAt, std::optional<QString> id,
                                     QString level, QString title) const;
  QCoro::Task<void> endAnnouncement(QString id) const;
  QCoro::Task<std::vector<AdminTenant>> adminTenants() const;
  QCoro::Task<std::vector<Json>> adminActivity(std::optional<QDateTime> before) const;
  QCoro::Task<Json> adminPlatformUsage() const;

private:
  // Work that outlives the application's client (a read resumed after the window went) fails
  // as a cancelled request instead of reaching a client that is gone.
  QPointer<backend::Client> client_;
  bool bound_ = false;
};

// A rows answer: null gives no rows; anything but a list of objects fails with a TypeError.
template <typename T>
std::vector<T> rowsOf(const Json& answer) {
  std::vector<T> out;
  for (const auto& e : field::list(answer)) out.push_back(T::fromJson(e));
  return out;
}

// The initialised client; main gives it to the container as an override.
extern const reactive::Provider<backend::Client*> backendClientProvider;
extern const reactive::Provider<Api> apiProvider;

}  // namespace dm
