/*
 * Wraps the audit, review and account procedures and turns their answers into structs. Failures
 * are handled in two ways: the audit, review and summary calls let errors reach the caller, while
 * logActivity drops them and the two questions about the signed-in user fall back to "no". The
 * numbers of a summary pass through one strict reader, so a badly typed field fails the whole
 * summary.
 */
#include "data/review_api.h"

#include <cmath>

namespace dm {
using namespace field;

namespace {
// Null counts as 0, but text such as "12" throws. A number with a fraction is cut toward zero:
// 12.9 gives 12 and -12.9 gives -12.
long long wholeNumber(const Json& obj, const char* key) {
  const Json& v = at(obj, key);
  if (v.is_null()) return 0;
  if (!v.is_number()) throw TypeError(std::string("field \"") + key + "\": expected a number");
  return v.is_number_integer() ? v.get<long long>() : (long long)std::trunc(v.get<double>());
}
}  // namespace

TillStatus TillStatus::fromJson(const Json& j) {
  TillStatus t;
  t.id = reqText(j, "id");
  t.code = reqText(j, "code");
  t.label = optText(j, "label");
  t.branchName = text(j, "branch_name");
  t.branchCode = text(j, "branch_code");
  t.lastNumber = wholeNumber(j, "last_number");
  t.lastSeenAt = date(at(j, "last_seen_at"));
  const Json& missing = at(j, "missing");
  // Null leaves the list empty. One entry that is not a number fails this till and, through
  // ReviewSummary::fromJson, the whole summary.
  if (!missing.is_null()) {
    if (!missing.is_array()) throw TypeError("field \"missing\": expected a list");
    for (const auto& n : missing) {
      if (!n.is_number()) throw TypeError("field \"missing\": expected numbers");
      t.missing.push_back(n.is_number_integer() ? n.get<long long>() : (long long)std::trunc(n.get<double>()));
    }
  }
  return t;
}

ReviewSummary ReviewSummary::fromJson(const Json& j) {
  if (!j.is_object()) throw TypeError("review summary: expected an object");
  ReviewSummary s;
  s.openReviews = wholeNumber(j, "open_reviews");
  s.missing = wholeNumber(j, "missing");
  for (const auto& d : list(at(j, "devices"))) s.devices.push_back(TillStatus::fromJson(d));
  return s;
}

// Branch "B1", till "T2" and 42 give "INV-B1-T2-000042". A number longer than six digits is kept
// whole, so 1234567 is not cut.
QString tillInvoiceNumber(const QString& branchCode, const QString& tillCode, long long n) {
  return QStringLiteral("INV-") + branchCode + u'-' + tillCode + u'-' + QString::number(n).rightJustified(6, u'0');
}

QCoro::Task<std::vector<AuditEvent>> ReviewApi::auditEvents(QString tenantId, std::optional<QDateTime> before) const {
  std::optional<QString> text;
  if (before) text = isoUtc(*before);
  QCoro::Task<std::vector<AuditEvent>> page = auditEventsBefore(tenantId, text);
  co_return co_await std::move(page);
}

// The limit is fixed at 100, so a caller reaches older entries by calling again with an earlier
// `before`.
QCoro::Task<std::vector<AuditEvent>> ReviewApi::auditEventsBefore(QString tenantId, std::optional<QString> before) const {
  const Json params = procParams({{"tenant", str(tenantId)}, {"before", orNull(before)}, {"limit", 100}});
  const Json answer = co_await api_.rpc("list_audit_events", params);
  if (!answer.is_array()) throw TypeError("list_audit_events: expected a list");
  co_return rowsOf<AuditEvent>(answer);
}

QCoro::Task<void> ReviewApi::logActivity(QString tenantId, QString action, Json details,
                                         std::optional<QString> entityId) const {
  // The parameters are built inside the try as well, so a failure there is swallowed like a failed
  // call.
  try {
    const Json params = procParams(
        {{"tenant", str(tenantId)}, {"action", str(action)}, {"entity_id", orNull(entityId)}, {"details", details}});
    co_await api_.rpc("log_activity", params);
  } catch (...) {
    // An activity entry that cannot be written is not worth interrupting the user for.
  }
}

QCoro::Task<InvoiceDoc> ReviewApi::resolveReview(QString invoiceId, std::optional<QString> note) const {
  const Json params = procParams({{"invoice", str(invoiceId)}, {"note", orNull(note)}});
  const Json answer = co_await api_.rpc("resolve_invoice_review", params);
  co_return InvoiceDoc::fromJson(answer);
}

QCoro::Task<ReviewSummary> ReviewApi::reviewSummary(QString tenantId) const {
  const Json params = procParams({{"tenant", str(tenantId)}});
  const Json answer = co_await api_.rpc("review_summary", params);
  co_return ReviewSummary::fromJson(answer);
}

// Only a JSON true counts; 1 or the text "true" gives false.
QCoro::Task<bool> ReviewApi::mustChangePassword() const {
  if (!api_.client().auth().currentSession()) co_return false;
  try {
    const Json answer = co_await api_.rpc("must_change_password");
    co_return answer.is_boolean() && answer.get<bool>();
  } catch (...) {
    co_return false;
  }
}

// The status is returned only once both flags are read. If reading the second throws, the first is
// discarded with it and both come back false.
QCoro::Task<ReviewApi::AdminStatus> ReviewApi::platformAdminStatus() const {
  if (!api_.client().auth().currentSession()) co_return AdminStatus{};
  try {
    const Json answer = co_await api_.rpc("platform_admin_status");
    if (!answer.is_object()) co_return AdminStatus{};
    AdminStatus s;
    s.listed = field::boolean(answer, "listed");
    s.aal2 = field::boolean(answer, "aal2");
    co_return s;
  } catch (...) {
    co_return AdminStatus{};
  }
}

}  // namespace dm
