/*
 * Calls the backend's zatca procedures and shapes their answers, leaving most of them as JSON for
 * the caller. Two methods loop: waitForZatca asks for an invoice's state again until it is final
 * or time runs out, and zatcaArchive follows a cursor from page to page, handing the rows to a
 * callback. Pauses run on the default clock and resume through the Qt event loop. The providers at
 * the end offer three of the reads per tenant to the reactive layer.
 */
#include "data/zatca_api.h"

#include "dm/clock.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <memory>

namespace dm {
namespace r = reactive;

// Maps Arabic-Indic digits to ASCII by their offset from U+0660, so U+0663 becomes "3". Only the
// ends are trimmed; other characters, inner spaces included, go through unchanged.
QString otpForAuthority(const QString& typed) {
  QString out = typed.trimmed();
  for (QChar& c : out)
    if (c.unicode() >= 0x0660 && c.unicode() <= 0x0669) c = QChar(u'0' + (c.unicode() - 0x0660));
  return out;
}

namespace {

constexpr std::chrono::milliseconds kPollInterval(700);

// Resumes the awaiting coroutine after `delay` on the default clock. The resumption is posted to
// the event loop, so the timer is never destroyed from inside its own callback.
struct ClockPause {
  std::chrono::milliseconds delay;
  // Keeps the timer's handle for as long as the pause lives in the suspended coroutine.
  std::shared_ptr<TimerHandle> timer;
  // Suspends even for a zero delay, so a pause passes through the clock and the event loop every
  // time.
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> awaiting) {
    timer = defaultClock().start(delay, [awaiting] {
      // Needs a QCoreApplication with a running event loop; without one the awaiting coroutine
      // stays suspended.
      QMetaObject::invokeMethod(QCoreApplication::instance(), [awaiting] { awaiting.resume(); }, Qt::QueuedConnection);
    });
  }
  void await_resume() noexcept {}
};

}  // namespace

QCoro::Task<void> waitOnClock(std::chrono::milliseconds delay) {
  ClockPause pause{delay, nullptr};
  co_await pause;
}

namespace {

// A state that is not standard is finished once it is signed. A standard one is not: signed alone
// keeps the polling going until it is cleared, rejected or failed.
bool finalState(const ZatcaState& s) {
  return (!s.standard && s.isSigned()) || s.status == u"cleared" || s.status == u"rejected" || s.status == u"failed";
}

}  // namespace

QCoro::Task<std::optional<ZatcaState>> ZatcaApi::invoiceZatca(QString invoiceId) const {
  const Json params = procParams({{"invoice", str(invoiceId)}});
  const Json answer = co_await api_.rpc("invoice_zatca", params);
  if (!answer.is_object()) co_return std::nullopt;
  co_return ZatcaState::fromJson(answer);
}

QCoro::Task<std::optional<ZatcaState>> ZatcaApi::waitForZatca(QString invoiceId, std::chrono::milliseconds limit) const {
  // Fixed once before the loop, so the time spent in requests counts against the limit as well as
  // the pauses.
  const std::int64_t deadline = defaultClock().elapsedMs() + limit.count();
  for (;;) {
    std::optional<ZatcaState> state = co_await invoiceZatca(invoiceId);
    // The deadline is checked after an answer, so even a limit of 0 asks once. Running out of time
    // returns the latest state instead of failing, and the caller must look at whether it is
    // final. With a limit of 2000 ms and instant answers, the requests fall at 0, 700, 1400 and
    // 2100 ms, and the last one ends the wait.
    if (!state || finalState(*state) || defaultClock().elapsedMs() >= deadline) co_return state;
    ClockPause pause{kPollInterval, nullptr};
    co_await pause;
  }
}

QCoro::Task<Json> ZatcaApi::zatcaStatus(QString tenantId) const {
  const Json params = procParams({{"tenant", str(tenantId)}});
  const Json answer = co_await api_.rpc("zatca_status", params);
  co_return field::map(answer);
}

QCoro::Task<void> ZatcaApi::zatcaRegisterBranch(QString tenantId, QString branchId, QString env, QString otp) const {
  // The code may have been typed with Arabic digits, so it is converted before it is sent; the
  // renewal below does the same.
  const Json params = procParams(
      {{"tenant", str(tenantId)}, {"branch", str(branchId)}, {"env", str(env)}, {"otp", str(otpForAuthority(otp))}});
  co_await api_.rpc("zatca_register_branch", params);
}

QCoro::Task<void> ZatcaApi::zatcaRequestRenewal(QString unitId, QString otp) const {
  const Json params = procParams({{"unit", str(unitId)}, {"otp", str(otpForAuthority(otp))}, {"csr", Json()}});
  co_await api_.rpc("zatca_request_renewal", params);
}

QCoro::Task<QString> ZatcaApi::zatcaOpenIncident(QString tenantId, QString cause, QString description,
                                                 QDateTime startedAt) const {
  const Json params = procParams({{"tenant", str(tenantId)},
                                  {"branch", Json()},
                                  {"started_at", str(isoUtc(startedAt))},
                                  {"cause", str(cause)},
                                  {"description", blankAsNull(description)}});
  const Json answer = co_await api_.rpc("zatca_open_incident", params);
  // The identifier is required: an answer without it fails the call, though the request has
  // already been made.
  co_return field::reqText(answer, "id");
}

QCoro::Task<void> ZatcaApi::zatcaUpdateIncident(QString incidentId, QString stage, QString ref) const {
  const Json params = procParams(
      {{"incident", str(incidentId)}, {"stage", str(stage)}, {"ref", blankAsNull(ref)}, {"ended_at", Json()}});
  co_await api_.rpc("zatca_update_incident", params);
}

QCoro::Task<Json> ZatcaApi::zatcaIncidentDraft(QString tenantId, std::optional<QString> branchId) const {
  const Json params = procParams({{"tenant", str(tenantId)}, {"branch", orNull(branchId)}});
  const Json answer = co_await api_.rpc("zatca_incident_draft", params);
  co_return field::map(answer);
}

QCoro::Task<std::vector<Json>> ZatcaApi::zatcaIncidents(QString tenantId) const {
  const Json params = procParams({{"tenant", str(tenantId)}});
  const Json answer = co_await api_.rpc("zatca_incidents", params);
  co_return field::list(answer);
}

QCoro::Task<std::optional<Json>> ZatcaApi::zatcaAlerts(QString tenantId) const {
  const Json params = procParams({{"tenant", str(tenantId)}});
  const Json answer = co_await api_.rpc("zatca_alerts", params);
  // None tells the caller that there was no usable answer, which differs from an empty object.
  if (!answer.is_object()) co_return std::nullopt;
  co_return answer;
}

QCoro::Task<void> ZatcaApi::zatcaArchive(QString tenantId, QDate from, QDate to, ArchivePage page) const {
  // Both halves of the cursor start as null, which asks for the first page. They are later
  // replaced together, since they describe one position.
  Json after, afterId;
  const QString dayForm = QStringLiteral("yyyy-MM-dd");
  for (;;) {
    const Json params = procParams({{"tenant", str(tenantId)},
                                    {"from", str(from.toString(dayForm))},
                                    {"to", str(to.toString(dayForm))},
                                    {"branch", Json()},
                                    {"after", after},
                                    {"after_id", afterId},
                                    {"limit", 200}});
    const Json answer = co_await api_.rpc("zatca_archive", params);
    const Json reply = field::map(answer);
    const std::vector<Json> rows = field::list(field::at(reply, "items"));
    // The callback is not called for an empty page, but such a page does not end the walk either;
    // a cursor beside it is still followed. A false from the callback stops before another request
    // is made.
    if (!rows.empty() && !page(rows)) co_return;
    const Json& next = field::at(reply, "next");
    if (!next.is_object()) co_return;
    // The cursor goes back as text whatever its type.
    const auto asText = [](const Json& v) { return v.is_string() ? v : Json(v.dump()); };
    after = asText(field::at(next, "after"));
    afterId = asText(field::at(next, "after_id"));
  }
}

QCoro::Task<void> ZatcaApi::zatcaTurnOff(QString tenantId) const {
  const Json params = procParams({{"tenant", str(tenantId)}});
  co_await api_.rpc("zatca_turn_off", params);
}

// Watching apiProvider ties the result to the current Api, so a change there reads the status
// anew. The ZatcaApi is a local of this coroutine, and awaiting here, instead of returning the
// inner task, keeps it alive until the request ends. The two providers below rely on the same
// pattern.
const r::FutureProviderFamily<Json, QString> zatcaStatusProvider(
    [](r::Ref& ref, const QString& tenantId) -> QCoro::Task<Json> {
      const ZatcaApi zatca(ref.watch(apiProvider));
      co_return co_await zatca.zatcaStatus(tenantId);
    },
    r::Lifetime::AutoDispose);

const r::FutureProviderFamily<std::optional<Json>, QString> zatcaAlertsProvider(
    [](r::Ref& ref, const QString& tenantId) -> QCoro::Task<std::optional<Json>> {
      const ZatcaApi zatca(ref.watch(apiProvider));
      co_return co_await zatca.zatcaAlerts(tenantId);
    },
    r::Lifetime::AutoDispose);

const r::FutureProviderFamily<std::vector<Json>, QString> zatcaIncidentsProvider(
    [](r::Ref& ref, const QString& tenantId) -> QCoro::Task<std::vector<Json>> {
      const ZatcaApi zatca(ref.watch(apiProvider));
      co_return co_await zatca.zatcaIncidents(tenantId);
    },
    r::Lifetime::AutoDispose);

}  // namespace dm
