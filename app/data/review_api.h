#pragma once

// The review queue's calls and the calls other areas make of it: the activity log, closing a
// review, and the two questions the session asks about the signed-in user.

#include "data/api.h"

#include <QCoro/QCoroTask>

namespace dm {

struct TillStatus {
  QString id, code;
  std::optional<QString> label;
  QString branchName, branchCode;
  long long lastNumber = 0;
  std::optional<QDateTime> lastSeenAt;
  std::vector<long long> missing;
  static TillStatus fromJson(const Json& j);
};

struct ReviewSummary {
  long long openReviews = 0;
  long long missing = 0;
  std::vector<TillStatus> devices;
  static ReviewSummary fromJson(const Json& j);
};

// "INV-" + branch code + "-" + till code + "-" + the number padded to 6 digits.
QString tillInvoiceNumber(const QString& branchCode, const QString& tillCode, long long n);

class ReviewApi {
public:
  explicit ReviewApi(Api api) : api_(api) {}

  struct AdminStatus {
    bool aal2 = false;
    bool listed = false;
  };

  QCoro::Task<std::vector<AuditEvent>> auditEvents(QString tenantId, std::optional<QDateTime> before) const;
  // The same page, before an instant given as the server's own text (AuditEvent::createdAtText),
  // which keeps the microseconds that a QDateTime would drop.
  QCoro::Task<std::vector<AuditEvent>> auditEventsBefore(QString tenantId, std::optional<QString> before) const;
  // Never fails: a lost activity entry is not reported.
  QCoro::Task<void> logActivity(QString tenantId, QString action, Json details, std::optional<QString> entityId) const;
  QCoro::Task<InvoiceDoc> resolveReview(QString invoiceId, std::optional<QString> note) const;
  QCoro::Task<ReviewSummary> reviewSummary(QString tenantId) const;
  // False on any failure, and without a signed-in session (then no call is made).
  QCoro::Task<bool> mustChangePassword() const;
  QCoro::Task<AdminStatus> platformAdminStatus() const;

private:
  Api api_;
};

}  // namespace dm
