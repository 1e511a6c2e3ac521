#pragma once

#include "dm/backend/client.h"
#include "dm/json.h"
#include "dm/test/async.h"

#include <QByteArray>
#include <QDateTime>

#include <exception>
#include <optional>
#include <string>

namespace dm::test {

// An unsigned token with the given claims: the client reads claims without verifying.
inline QString fakeJwt(const Json& claims) {
  auto part = [](const Json& j) {
    return QByteArray::fromStdString(j.dump()).toBase64(QByteArray::Base64UrlEncoding |
                                                        QByteArray::OmitTrailingEquals);
  };
  return QString::fromLatin1(part(Json{{"alg", "HS256"}, {"typ", "JWT"}}) + "." + part(claims) + ".c2ln");
}

// A session answer of the auth service for user "u-1" expiring `expiresIn` seconds after `now`.
inline std::string sessionJson(const QString& access, const QString& refresh, qint64 now, qint64 expiresIn = 3600,
                               const char* aal = "aal1") {
  Json user{{"id", "u-1"}, {"email", "owner@example.test"}, {"identities", Json::array({{{"id", "i-1"}, {"provider", "email"}}})}};
  return Json{{"access_token", str(fakeJwt(Json{{"sub", "u-1"}, {"exp", now + expiresIn}, {"aal", aal}, {"tag", str(access)}}))},
              {"token_type", "bearer"},
              {"expires_in", expiresIn},
              {"expires_at", now + expiresIn},
              {"refresh_token", str(refresh)},
              {"user", user}}
      .dump();
}

// A coroutine started now and watched until it ends; lets a test move a fake clock meanwhile.
template <typename T>
class Pending {
public:
  explicit Pending(QCoro::Task<T> task) : state_(std::make_shared<State>()) {
    keeper_ = drive(std::move(task), state_);
  }
  bool done() const { return state_->done; }
  bool wait(std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    return waitUntil([this] { return state_->done; }, deadline);
  }
  T get() {
    if (!wait()) throw DeadlineExceeded("pending call did not end");
    if (state_->error) std::rethrow_exception(state_->error);
    return std::move(*state_->value);
  }
  // The failure's text, or "" when it succeeded.
  std::string errorText() {
    if (!wait()) return "<not finished>";
    if (!state_->error) return "";
    try {
      std::rethrow_exception(state_->error);
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  std::exception_ptr error() {
    wait();
    return state_->error;
  }

private:
  struct State {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
  };
  static QCoro::Task<> drive(QCoro::Task<T> t, std::shared_ptr<State> s) {
    try {
      s->value.emplace(co_await std::move(t));
    } catch (...) {
      s->error = std::current_exception();
    }
    s->done = true;
  }
  std::shared_ptr<State> state_;
  QCoro::Task<> keeper_;
};

// void tasks as Pending<bool>.
inline QCoro::Task<bool> asBool(QCoro::Task<> t) {
  co_await std::move(t);
  co_return true;
}

template <typename E, typename T>
E expectThrows(QCoro::Task<T> task) {
  try {
    if constexpr (std::is_void_v<T>)
      run(std::move(task));
    else
      (void)run(std::move(task));
  } catch (const E& e) {
    return e;
  }
  throw std::runtime_error("expected an exception of the given type");
}

}  // namespace dm::test
