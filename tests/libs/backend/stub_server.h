/*
 * Answers requests from routes that a test registers while the server is already running. One
 * dispatcher takes each request, logs it and looks up its handler under a mutex, then runs the
 * handler with that mutex released. Tests read copies of the log from their own thread. Stalled
 * handlers wait on a second mutex and a flag, so holding one back does not block the log or other
 * routes; the destructor sets the flag before it stops the server.
 */
#pragma once

// A tiny HTTP server on a free loopback port, run in its own thread, for transport cases that
// the development backend does not stage: bodies of our choosing, stalls, closed connections.

#include <httplib.h>

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dm::test {

struct StubRequest {
  std::string method, path, query, body;
  std::multimap<std::string, std::string> headers;
  // Header names compare without regard to case; with repeated headers the first match is
  // returned, and a missing one gives an empty string.
  std::string header(const std::string& name) const {
    for (const auto& [k, v] : headers)
      if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    return {};
  }
};

class StubServer {
public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  StubServer() {
    auto dispatch = [this](const httplib::Request& req, httplib::Response& res) {
      // Copied out under the lock and called after it: a stalled handler run inside would block
      // log(), count() and on() until its release.
      Handler h;
      {
        std::lock_guard lock(mutex_);
        StubRequest r{req.method, req.path, queryOf(req), req.body, {}};
        for (const auto& [k, v] : req.headers) r.headers.emplace(k, v);
        log_.push_back(std::move(r));
        // The key leaves out the query, so "GET /a?x=1" finds the route "GET /a". A request
        // without a route is logged too, then answered with 404.
        auto it = handlers_.find(req.method + " " + req.path);
        if (it != handlers_.end()) h = it->second;
      }
      if (h)
        h(req, res);
      else
        res.status = 404;
    };
    server_.Get(".*", dispatch);
    server_.Post(".*", dispatch);
    server_.Put(".*", dispatch);
    server_.Patch(".*", dispatch);
    server_.Delete(".*", dispatch);
    // Binding here, before the thread starts, makes the port known by the time the constructor
    // returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only reaches a running loop.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~StubServer() {
    // Release comes first: a handler still stalling would hold up the shutdown until its ten
    // seconds ran out.
    release();
    server_.stop();
    thread_.join();
  }

  QString base() const { return QString("http://127.0.0.1:%1").arg(port_); }
  int port() const { return port_; }

  // "POST /rest/v1/rpc/x" -> handler.
  void on(const std::string& route, Handler h) {
    std::lock_guard lock(mutex_);
    // A second registration for the same route replaces the first; a request already dispatched
    // keeps its own copy of the old handler.
    handlers_[route] = std::move(h);
  }
  void json(const std::string& route, int status, const std::string& body) {
    on(route, [status, body](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    });
  }
  // The handler blocks until release() (or 10 s), then answers `body`.
  void stall(const std::string& route, const std::string& body) {
    on(route, [this, body](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(stallMutex_);
      stallCv_.wait_for(lock, std::chrono::seconds(10), [this] { return released_.load(); });
      res.set_content(body, "application/json");
    });
  }
  void release() {
    // The flag is never cleared, so routes stalled after a release answer at once.
    released_ = true;
    stallCv_.notify_all();
  }

  std::vector<StubRequest> log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }
  size_t count(const std::string& method, const std::string& path) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& r : log_) n += (r.method == method && r.path == path);
    return n;
  }

private:
  static std::string queryOf(const httplib::Request& req) {
    // httplib keeps the raw target; the part after '?' is what the client wrote.
    const auto q = req.target.find('?');
    return q == std::string::npos ? std::string() : req.target.substr(q + 1);
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, Handler> handlers_;
  std::vector<StubRequest> log_;
  std::mutex stallMutex_;
  std::condition_variable stallCv_;
  std::atomic<bool> released_{false};
};

}  // namespace dm::test
