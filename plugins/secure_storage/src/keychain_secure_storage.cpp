#include "dm/secure_storage.h"

#include <qt6keychain/keychain.h>

#include <coroutine>
#include <memory>

namespace dm {

namespace {

struct DeleteLater {
  void operator()(QObject* o) const { o->deleteLater(); }
};
template <typename J>
using JobPtr = std::unique_ptr<J, DeleteLater>;

// Suspends until the job reports its end. The connection is made before the job starts, so
// an end that comes at once is not missed.
struct JobFinished {
  QKeychain::Job& job;
  const KeychainSecureStorage::JobStarter& starter;

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    QObject::connect(
        &job, &QKeychain::Job::finished, &job, [h](QKeychain::Job*) { h.resume(); }, Qt::SingleShotConnection);
    starter(job);  // nothing of this awaiter is touched afterwards: the coroutine may be gone
  }
  void await_resume() const noexcept {}
};

template <typename J>
JobPtr<J> makeJob(const QString& service, const QString& key) {
  JobPtr<J> job(new J(service));
  job->setAutoDelete(false);
  // A secret is kept in the protected store or not at all, never in a plain settings file.
  job->setInsecureFallback(false);
  job->setKey(key);
  return job;
}

QString reason(const QKeychain::Job& job) {
  const QString text = job.errorString();
  QString code;
  switch (job.error()) {
    case QKeychain::NoError: code = QStringLiteral("no error"); break;
    case QKeychain::EntryNotFound: code = QStringLiteral("entry not found"); break;
    case QKeychain::CouldNotDeleteEntry: code = QStringLiteral("could not delete entry"); break;
    case QKeychain::AccessDeniedByUser: code = QStringLiteral("access denied by user"); break;
    case QKeychain::AccessDenied: code = QStringLiteral("access denied"); break;
    case QKeychain::NoBackendAvailable: code = QStringLiteral("no keychain available"); break;
    case QKeychain::NotImplemented: code = QStringLiteral("not implemented"); break;
    case QKeychain::OtherError: code = QStringLiteral("keychain error"); break;
  }
  return text.isEmpty() ? code : code + QStringLiteral(" (") + text + u')';
}

}  // namespace

KeychainSecureStorage::KeychainSecureStorage(QString service, JobStarter starter)
    : service_(std::move(service)), starter_(std::move(starter)) {
  if (!starter_) starter_ = [](QKeychain::Job& job) { job.start(); };
}

QCoro::Task<std::optional<QByteArray>> KeychainSecureStorage::read(QString key) {
  auto job = makeJob<QKeychain::ReadPasswordJob>(service_, key);
  JobFinished finished{*job, starter_};
  co_await finished;
  switch (job->error()) {
    case QKeychain::NoError: co_return job->binaryData();
    case QKeychain::EntryNotFound: co_return std::nullopt;
    default: throw SecureStorageError(SecureStorageError::Op::Read, key, reason(*job));
  }
}

QCoro::Task<void> KeychainSecureStorage::write(QString key, QByteArray value) {
  auto job = makeJob<QKeychain::WritePasswordJob>(service_, key);
  job->setBinaryData(value);
  JobFinished finished{*job, starter_};
  co_await finished;
  if (job->error() != QKeychain::NoError) throw SecureStorageError(SecureStorageError::Op::Write, key, reason(*job));
}

QCoro::Task<void> KeychainSecureStorage::remove(QString key) {
  auto job = makeJob<QKeychain::DeletePasswordJob>(service_, key);
  JobFinished finished{*job, starter_};
  co_await finished;
  // Gone already is what was asked for.
  if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
    throw SecureStorageError(SecureStorageError::Op::Remove, key, reason(*job));
}

}  // namespace dm
