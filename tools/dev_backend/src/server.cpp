/*
 * Runs an HTTP server that answers REST, sign-in, storage and function calls from one in-memory
 * State. Impl::handle() logs a request and hands it to route(), which calls answer(): that picks
 * the family by path prefix, checks the API key, takes a queued Script, locks the state and
 * dispatches. Paths under /__dev/ go to control() instead. The constructor registers the
 * procedures and rules, loads the seed from disk and applies it; a reset applies the loaded copy
 * again. Where both locks are needed, the state lock `mu` is taken before `logMu`, and scripted
 * waits happen with neither held.
 */
#include <dm/devbackend/server.h>

#include <httplib.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <shared_mutex>
#include <thread>
#include <tuple>

#include "auth.h"
#include "crypto.h"
#include "idempotency.h"
#include "rest.h"
#include "seed_generator.h"

#ifndef DM_DEV_BACKEND_SEED_DIR
// The fallback when the build sets no folder and Options::seedDir is empty. Being relative, it is
// looked up from the working directory of the process.
#define DM_DEV_BACKEND_SEED_DIR "seed"
#endif

namespace dm::devbackend {

// Implemented in functions.cpp.
Json callFunction(State& state, const Caller& caller, const std::string& name, const Json& body);
// These registrars take the `add` callback that the constructor binds to registerProcedure(), so
// each procedure lands in Impl::procedures under its name.
void registerDisplayProcedures(const std::function<void(const std::string&, Procedure)>& add);
void registerReportProcedures(const std::function<void(const std::string&, Procedure)>& add);
void seedReports(State& state, int documents);
void registerInventoryProcedures(const std::function<void(const std::string&, Procedure)>& add);

namespace {

namespace fs = std::filesystem;

// The answer families, each with its own error shape.
enum class Family { Rest, Auth, Storage, Function, Other };

// A storage failure: HTTP `status`, body {"statusCode": text, "error", "message"}.
struct StorageError : std::runtime_error {
  // The two codes may differ: checkObjectAccess() refuses with HTTP 400 while the body carries
  // "403". `message` goes to the base class and comes back through what().
  StorageError(int status, std::string statusCode, std::string error, const std::string& message)
      : std::runtime_error(message), status(status), statusCode(std::move(statusCode)), error(std::move(error)) {}
  int status;
  std::string statusCode, error;
};

// The closed list of buckets. checkBucket() answers 404 for other names, before storageCall()
// looks the name up in a way that would create it.
const std::set<std::string> kBuckets{"product-images", "store-logos", "wa-media"};
// Chat media stays private: it is only reached through signed addresses.
const std::set<std::string> kPublicBuckets{"product-images", "store-logos"};
// The largest object a bucket takes, in bytes.
const std::map<std::string, std::size_t> kBucketLimits{{"product-images", 524288}};

// What a bucket takes, where it says: its largest object, the content types it keeps and the
// permission a member needs to write or remove objects under the store's folder ("<tenant>/"),
// which must name a store.
struct BucketRules {
  // 0 sets no limit in checkUpload().
  std::size_t maxBytes = 0;
  // Empty accepts every content type. Otherwise the upload's whole Content-Type must equal one of
  // these.
  std::set<std::string> types;
  // Empty leaves writing to checkObjectAccess() alone; see mayWriteObject().
  std::string writePermission;
};
// 524288 bytes are 512 KiB: an upload of exactly that size passes and one byte more is refused. A
// bucket without an entry here has no rules of this kind; product-images has its size limit in
// kBucketLimits.
const std::map<std::string, BucketRules> kBucketRules{
    {"store-logos", {524288, {"image/png", "image/jpeg"}, "settings.manage"}},
};

// Procedures that only read the tables: they run beside each other and beside the table reads. (A
// write from one of them would throw: see ReadScope.) The heavy reads of a large store are here;
// procedures that work a simulation forward from the clock (WhatsApp, e-invoicing) are not.
const std::set<std::string> kReadingProcedures{
    "low_stock",       "list_invoices",   "period_report",      "period_invoices",     "period_purchases",
    "period_expenses", "sales_dashboard", "cash_summary",       "cash_overview",       "cash_session_report",
    "customer_statement", "stock_history", "product_costs",     "list_audit_events",   "review_summary",
    "setup_checklist", "list_counts",     "list_expenses",      "list_purchases",      "list_transfers",
    "list_purchase_orders"};

// What the next calls of one procedure, REST table or service path do instead of, or besides, running.
struct Script {
  // Sent as it stands in place of running the call. `hasReply` is kept apart because a JSON null
  // is a valid reply.
  Json reply;
  bool hasReply = false;
  // An object with "status" and either "body", sent unchanged, or "code", "message", "details" and
  // "hint", put into the family's shape. It wins over `reply` when a script holds both.
  Json error;
  bool hasError = false;
  int status = 200;
  int delayMs = 0;         // wait before the call runs
  bool drop = false;       // close the connection before the call runs: nothing happens
  int delayReplyMs = 0;    // the call runs, then its answer waits
  bool dropAfter = false;  // the call runs, then the connection closes without its answer
  // How many matching calls the script serves before the next one in the queue takes over.
  int times = 1;
};

// How one request ended besides its answer.
struct Outcome {
  bool drop = false;  // close the connection without an answer
  bool ran = false;   // the call ran before its answer was dropped
};

// A client that gave up waiting (its time limit) has closed its end by the time its answer is written:
// that write must fail, not end the process. Threads started from here inherit the mask.
void blockSigpipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// The content type stays at HttpAnswer's default, application/json.
HttpAnswer jsonAnswer(int status, const Json& body) {
  HttpAnswer a;
  a.status = status;
  a.body = body.dump();
  return a;
}

// Builds an error body in the shape a client of that family parses. `details` and `hint` reach the
// body in the default (REST) shape alone. Storage repeats the HTTP status as text, so 404 gives
// "statusCode": "404"; a StorageError whose two codes differ is therefore shaped in answer()
// instead.
HttpAnswer shaped(Family family, int status, const std::string& code, const std::string& message,
                  const Json& details = nullptr, const Json& hint = nullptr) {
  switch (family) {
    case Family::Auth:
      return jsonAnswer(status, Json{{"code", status}, {"error_code", code}, {"msg", message}});
    case Family::Storage:
      return jsonAnswer(status, Json{{"statusCode", std::to_string(status)}, {"error", code}, {"message", message}});
    case Family::Function:
      return jsonAnswer(status, Json{{"error", code}, {"message", message}});
    default:
      return jsonAnswer(status, Json{{"code", code}, {"message", message}, {"details", details}, {"hint", hint}});
  }
}

// Binary mode and the stream-buffer iterator keep every byte, whitespace and line ends included,
// since images are read through here too.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Percent-encodes byte by byte and keeps "/" so that the folders of an object path survive. A
// space (0x20) becomes "%20"; a two-byte UTF-8 letter D9 85 becomes "%D9%85".
std::string encodePath(const std::string& path) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because bytes above 0x7F would be negative in a signed char: std::isalnum must not
  // be given those, and c >> 4 would index before the digits.
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out.push_back(char(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
  return out;
}

}  // namespace

// Everything the Server owns. The seed members are filled once by loadSeed() and only copied from
// afterwards, so a reset needs no disk access. `procedures`, `rules` and the token secret are not
// part of the seed and outlast a reset.
struct Server::Impl {
  Options opt;
  // Guards everything below but the log, the scripts and the HTTP server: a write holds it alone
  // (Writing), the REST gateway's table reads share it (Reading).
  mutable std::shared_mutex mu;
  // Read once at construction. Being set is what counts, so even DUNMORA_DEV_TIMING=0 turns the
  // timing lines on.
  const bool timing = std::getenv("DUNMORA_DEV_TIMING") != nullptr;
  mutable std::mutex logMu;  // the request log and the scripts
  State state;
  Json seedUsers = Json::array();
  Json seedSchema = Json::object();
  // One entry per row file, in file-name order: an object from table name to its list of rows.
  std::vector<Json> seedTables;
  // Seeded storage objects: "storage/<bucket>/<path>" under the seed folder.
  std::vector<std::tuple<std::string, std::string, State::Object>> seedObjects;
  std::map<std::string, Procedure> procedures;
  std::map<std::string, RowRule> rules;
  // Queues by script key, served from the front. Keys are a procedure's bare name, "rest:<table>",
  // "auth:<first path part>", "storage:<bucket>" or "function:<name>", as answer() builds them.
  std::map<std::string, std::deque<Script>> scripts;  // under logMu
  Json log = Json::array();  // under logMu
  AuthConfig auth;
  int maxRows = 0;  // Options::maxRows, changed by the control interface until a reset
  ReadCache readCache;

  httplib::Server http;
  std::thread thread;
  int port = 0;
  std::mutex waitMu;
  std::condition_variable waitCv;
  // Guarded by waitMu. stop() sets it so that pause() ends early.
  bool stopping = false;

  // The state held alone; work done outside a call is settled when it ends (see State::settle).
  struct Writing {
    // Takes a const Impl so that const members such as Server::mail() can use it too; the cast
    // gives them the writable state that settle() needs. The destructor's body runs before the
    // members are destroyed, so settle() still happens under the lock.
    explicit Writing(const Impl& impl) : lock(impl.mu), state(const_cast<State&>(impl.state)) {}
    ~Writing() { state.settle(); }
    std::unique_lock<std::shared_mutex> lock;
    State& state;
  };
  // The state shared with other readers, which may read it at the same time and change nothing.
  struct Reading {
    // `scope` is declared after `lock` and so ends first: the read scope covers no moment without
    // the lock. restCall() asks ReadScope::active() to tell which of the two holders it runs
    // under.
    explicit Reading(const Impl& impl) : lock(impl.mu) {}
    std::shared_lock<std::shared_mutex> lock;
    ReadScope scope;
  };

  // Reads the seed folder into memory and touches no State; applySeed() does that. Problems
  // surface as std::runtime_error naming the file or folder, which lets the constructor fail
  // before anything is served.
  void loadSeed() {
    const fs::path dir = opt.seedDir.empty() ? fs::path(DM_DEV_BACKEND_SEED_DIR) : fs::path(opt.seedDir);
    if (!fs::is_directory(dir)) throw std::runtime_error("seed folder not found: " + dir.string());
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".json") files.push_back(e.path());
    // A directory lists its files in no fixed order. Sorting gives the accounts and rows the same
    // order on every machine.
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
      Json j;
      try {
        j = parseJson(readFile(f));
      } catch (const Json::exception& e) {
        throw std::runtime_error(f.string() + ": " + e.what());
      }
      // Each area keeps its own files: "users*.json" accounts, "schema*.json" table rules, any
      // other file rows. A table's rules live in one file only.
      const std::string name = f.filename().string();
      // rfind(text, 0) == 0 tests for a prefix: it looks for a match at position 0 and nowhere
      // later.
      if (name.rfind("users", 0) == 0) {
        if (!j.is_array()) throw std::runtime_error(f.string() + ": accounts must be a list");
        for (Json& u : j) seedUsers.push_back(std::move(u));
      } else if (name.rfind("schema", 0) == 0) {
        if (!j.is_object()) throw std::runtime_error(f.string() + ": table rules must be an object");
        for (auto& [table, rules] : j.items()) {
          if (seedSchema.contains(table)) throw std::runtime_error(f.string() + ": rules of " + table + " given twice");
          seedSchema[table] = rules;
        }
      } else {
        seedTables.push_back(j);
      }
    }
    try {
      // Checked once all schema files are merged, so the check sees the complete set of rules.
      AccessCheck::checkRules(seedSchema);
    } catch (const std::invalid_argument& e) {
      throw std::runtime_error(dir.string() + ": " + e.what());
    }
    const fs::path storage = dir / "storage";
    if (fs::is_directory(storage))
      for (const auto& bucket : fs::directory_iterator(storage)) {
        // Files lying directly in "storage" belong to no bucket and are passed over.
        if (!bucket.is_directory()) continue;
        for (const auto& e : fs::recursive_directory_iterator(bucket.path())) {
          if (!e.is_regular_file()) continue;
          const std::string ext = e.path().extension().string();
          State::Object o;
          o.bytes = readFile(e.path());
          o.contentType = ext == ".png" ? "image/png" : ext == ".jpg" || ext == ".jpeg" ? "image/jpeg" : "application/octet-stream";
          // The path is taken relative to the bucket's folder, with forward slashes on every
          // platform: storage/store-logos/abc/logo.png becomes bucket "store-logos", path
          // "abc/logo.png", the form request paths have.
          seedObjects.emplace_back(bucket.path().filename().string(),
                                   fs::relative(e.path(), bucket.path()).generic_string(), std::move(o));
        }
      }
  }

  // State back to the seed. Called with `mu` held (or before serving).
  void applySeed() {
    // Replaces the whole State and fills it in order of need: clock and schema, file rows,
    // objects, generated rows, accounts, then the seeders that build on them. Tables come before
    // the generators because generateProducts() and generateCustomers() throw for a store that is
    // not yet in "tenants".
    state = State();
    state.clockOffsetS = opt.clockOffsetS;
    state.schema = seedSchema;
    for (const Json& file : seedTables)
      for (auto it = file.begin(); it != file.end(); ++it) {
        // Two files may name the same table: the rows of the later one are appended.
        Rows& rows = state.table(it.key());
        // Iterates by value so that filling in an id and moving the row away leave the loaded seed
        // as it was. A row without an id therefore gets a new one at every reset.
        for (Json row : it.value()) {
          if (!row.contains("id")) row["id"] = State::newId();
          rows.push_back(std::move(row));
        }
      }
    // A copy as well, for the same reason; std::move below empties the copy and not seedObjects.
    // Objects are stamped with the time of this call, not with their file's time.
    for (auto [bucket, path, object] : seedObjects) {
      object.createdAt = state.nowIso();
      state.buckets[bucket][path] = std::move(object);
    }
    // Generated products (--products) belong to the seed, so a reset brings them back too.
    if (opt.products > 0) dm::devbackend::generateProducts(state, opt.products, kDemoTenant);
    // Customers come before seedReports() further down, which writes the sales history.
    if (opt.customers > 0) dm::devbackend::generateCustomers(state, opt.customers, kDemoTenant);
    for (const Json& su : seedUsers) {
      // Creates the account under an id of its own. The seed's fixed id, if it gives one, is put
      // in place at the end of the loop body.
      User& u = createUser(state, su.at("email").get<std::string>(), su.at("password").get<std::string>(),
                           su.value("confirmed", true));
      const std::string id = su.value("id", u.id);
      u.userMetadata = su.value("user_metadata", Json::object());
      u.platformAdmin = su.value("platform_admin", false);
      u.mustChangePassword = su.value("must_change_password", false);
      for (const Json& f : su.value("factors", Json::array())) {
        Factor factor;
        factor.id = f.value("id", State::newId());
        factor.friendlyName = f.value("friendly_name", "");
        // The seed writes the secret in base32 and the Factor holds the decoded bytes.
        factor.secret = crypto::base32Decode(f.value("secret", "")).value_or("");
        factor.status = f.value("status", "verified");
        factor.createdAt = u.createdAt;
        u.factors.push_back(factor);
      }
      // state.users is keyed by id, so changing the id means moving the entry. `u` refers into the
      // map and is gone after the erase, hence the copy beforehand.
      if (id != u.id) {
        User copy = u;
        state.users.erase(u.id);
        copy.id = id;
        state.users[id] = copy;
      }
    }
    seedPlatform(state);
    seedWhatsApp(state);
    // `salesHistory` alone calls the seeder with a document count of 0; a positive `invoices` is
    // enough without the flag.
    if (opt.salesHistory || opt.invoices > 0) seedReports(state, opt.invoices);
    // Tables the schema names but the seed leaves empty exist, so that reading them adds nothing.
    for (auto it = state.schema.begin(); it != state.schema.end(); ++it) state.tables.try_emplace(it.key());
    // The constructor calls this without a Writing, so the state has to be settled here. In a
    // reset, the Writing settles it once more when it ends.
    state.settle();
  }

  // Seed state, no scripts, empty log, the configuration the server started with. Called with `mu` held.
  void resetAll() {
    // Tokens signed before a reset keep a valid signature, as auth.jwtSecret is left alone. The
    // caller holds `mu` and logMu is taken inside it; code that took them the other way round
    // could deadlock with this.
    applySeed();
    {
      std::lock_guard lock(logMu);
      scripts.clear();
      log = Json::array();
    }
    auth.tokenLifetimeS = opt.tokenLifetimeS;
    auth.autoconfirm = opt.autoconfirm;
    maxRows = opt.maxRows;
  }

  // Checks the whole spec before queueing, so a refused script leaves nothing behind. For example
  // {"procedure": "rest:products", "delay_ms": 200, "times": 2} holds up the next two requests to
  // that table and then lets them run. Takes logMu but not the state lock, so a script can be
  // queued while a call is running.
  void addScript(const Json& spec) {
    if (!spec.is_object() || !spec.contains("procedure") || !spec["procedure"].is_string())
      throw std::invalid_argument("a script needs \"procedure\"");
    Script s;
    if (spec.contains("reply")) {
      s.reply = spec["reply"];
      s.hasReply = true;
      // "status" at the top level belongs to a reply. An error carries its own inside the "error"
      // object.
      s.status = spec.value("status", 200);
    }
    if (spec.contains("error")) {
      if (!spec["error"].is_object()) throw std::invalid_argument("\"error\" must be an object");
      s.error = spec["error"];
      s.hasError = true;
    }
    s.delayMs = spec.value("delay_ms", 0);
    s.drop = spec.value("drop", false);
    s.delayReplyMs = spec.value("delay_reply_ms", 0);
    s.dropAfter = spec.value("drop_after", false);
    s.times = spec.value("times", 1);
    if (s.times < 1) throw std::invalid_argument("\"times\" must be at least 1");
    if (s.delayMs < 0 || s.delayReplyMs < 0) throw std::invalid_argument("a delay cannot be negative");
    // `drop` cannot be joined with the controls that act after the call, because with it there is
    // no call to follow.
    if (s.drop && (s.dropAfter || s.delayReplyMs > 0))
      throw std::invalid_argument("\"drop\" closes the connection before the call runs: nothing follows it");
    // Explicit zeros count as nothing asked: {"procedure": "x", "delay_ms": 0} is refused like a
    // spec with no control at all.
    if (!s.hasReply && !s.hasError && !s.drop && s.delayMs <= 0 && !s.dropAfter && s.delayReplyMs <= 0)
      throw std::invalid_argument(
          "a script needs \"reply\", \"error\", \"delay_ms\", \"drop\", \"delay_reply_ms\" or \"drop_after\"");
    std::lock_guard lock(logMu);
    scripts[spec["procedure"].get<std::string>()].push_back(s);
  }

  // Hands out a copy of the front script and uses up one of its times: with times 2, the first
  // call leaves 1, the second reaches 0 and removes it. An emptied queue stays in the map, which
  // is why empty() is tested as well as the key.
  std::optional<Script> takeScript(const std::string& key) {
    std::lock_guard lock(logMu);
    auto it = scripts.find(key);
    if (it == scripts.end() || it->second.empty()) return std::nullopt;
    Script s = it->second.front();
    if (--it->second.front().times == 0) it->second.pop_front();
    return s;
  }

  // Waits `ms` unless the server stops first.
  void pause(int ms) {
    // Callers hold no state lock here: answer() waits before taking one and route() after it is
    // released, so a scripted delay holds up its own request and not the others. The predicate
    // also covers a stop that came before the wait began.
    std::unique_lock lock(waitMu);
    waitCv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping; });
  }

  // Picks the most readable form for the log: null for an empty body, parsed JSON where it parses
  // whatever the Content-Type says, the text itself for text types, and otherwise just the size,
  // so an image of 2048 bytes shows as "<2048 bytes>".
  static Json bodyForLog(const httplib::Request& req) {
    if (req.body.empty()) return nullptr;
    if (Json j = parseJsonOrDiscarded(req.body); !j.is_discarded()) return j;
    const std::string type = req.get_header_value("Content-Type");
    if (type.rfind("text/", 0) == 0) return req.body;
    return "<" + std::to_string(req.body.size()) + " bytes>";
  }

  Json logEntry(const httplib::Request& req) {
    Json headers = Json::object();
    for (const auto& [k, v] : req.headers) {
      // The HTTP library adds these entries to the headers itself; the client did not send them.
      if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
      std::string key;
      // Lower case gives a header one key in the log however the client wrote it. A header sent
      // twice keeps its last value.
      for (char c : k) key.push_back(char(std::tolower(static_cast<unsigned char>(c))));
      headers[key] = v;
    }
    // The query is logged as sent, still percent-encoded, whereas `path` is already decoded:
    // "/rest/v1/items?name=eq.a%20b" gives "name=eq.a%20b".
    const auto q = req.target.find('?');
    return Json{{"method", req.method},
                {"path", req.path},
                {"query", q == std::string::npos ? std::string() : req.target.substr(q + 1)},
                {"headers", headers},
                {"body", bodyForLog(req)}};
  }

  // Control calls branch off first, so they appear neither in the log nor in the reach of scripts.
  // Other requests are logged before they run, which keeps the log in order of arrival and shows a
  // call still under way as an entry without "status".
  void handle(const httplib::Request& req, httplib::Response& res) {
    if (req.path.rfind("/__dev/", 0) == 0) return control(req, res);
    std::size_t index;
    {
      Json entry = logEntry(req);
      std::lock_guard lock(logMu);
      index = log.size();
      log.push_back(std::move(entry));
    }
    Outcome outcome;
    HttpAnswer a;
    const auto started = std::chrono::steady_clock::now();
    try {
      a = route(req, outcome);
    } catch (const std::exception& e) {
      // Catches what answer() does not shape for a family, such as a JSON type error inside a
      // procedure, so that the client gets a 500 in the REST shape.
      a = jsonAnswer(500, Json{{"code", "XX000"}, {"message", e.what()}, {"details", nullptr}, {"hint", nullptr}});
    }
    if (timing) {
      // DUNMORA_DEV_TIMING=1: one line a request on stderr, to see where a slow screen waits.
      const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
      std::fprintf(stderr, "%s %s %d %zu bytes %.1f ms\n", req.method.c_str(), req.target.c_str(), a.status,
                   a.body.size(), ms);
    }
    {
      std::lock_guard lock(logMu);
      // The log can have been emptied by a reset or a DELETE while the call ran, so the index is
      // checked before use.
      if (index < log.size()) {
        Json& entry = log[index];
        // A dropped request has no status the client saw. If the call did run, "ran_status" tells
        // what it would have answered.
        entry["status"] = outcome.drop ? Json("dropped") : Json(a.status);
        if (outcome.ran) entry["ran_status"] = a.status;
        if (a.replayed) entry["replayed"] = true;
      }
    }
    if (outcome.drop) {
      // The status line and headers go out, promising a body that never comes, and the connection
      // closes: the client sees it end mid-answer, a network error. Closing before the first byte
      // would not do: an HTTP client may silently send the request again on a fresh connection.
      res.status = 200;
      res.set_content_provider(64, "application/json",
                               [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
      return;
    }
    res.status = a.status;
    for (const auto& [k, v] : a.headers) res.set_header(k, v);
    // 16 << 10 is 16384 bytes; a body of exactly that size still takes the plain way below.
    if (a.body.size() > (std::size_t(16) << 10)) {
      // A large answer (a page of a catalogue) goes out from its own text rather than from a copy,
      // and uncompressed: the HTTP library would compress a plain body with brotli at its highest
      // quality, about a second for each megabyte, which on loopback only makes every list slow.
      auto body = std::make_shared<const std::string>(std::move(a.body));
      res.set_content_provider(body->size(), a.contentType,
                               [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 // The library asks for pieces by offset. The length is cut to
                                 // what is left: of 20000 bytes, a request at offset 16384 gets at
                                 // most 3616. The shared pointer in the capture keeps the text
                                 // alive after handle() has returned.
                                 return sink.write(body->data() + offset, std::min(length, body->size() - offset));
                               });
    } else if (!a.body.empty()) {
      res.set_content(a.body, a.contentType);
    }
  }

  // Wraps answer() so that the after-the-call controls act once its state lock is released. With
  // both set, the wait comes first and the connection closes after it. `script` stays empty when
  // none was queued or the request was refused before the lookup.
  HttpAnswer route(const httplib::Request& req, Outcome& outcome) {
    std::optional<Script> script;
    HttpAnswer a = answer(req, outcome, script);
    if (!script || outcome.drop) return a;
    // The controls that act once the call has run.
    if (script->delayReplyMs > 0) pause(script->delayReplyMs);
    if (script->dropAfter) outcome.drop = outcome.ran = true;
    return a;
  }

  // Works in a fixed order: family and script key from the path, API key, script, state lock,
  // dispatch. The locks live inside the try block, so an exception has already released them when
  // its answer is shaped.
  HttpAnswer answer(const httplib::Request& req, Outcome& outcome, std::optional<Script>& script) {
    const std::string& p = req.path;
    Family family = Family::Other;
    std::string sub, scriptKey;
    bool needsKey = true;
    if (p.rfind("/rest/v1/", 0) == 0) {
      family = Family::Rest;
      sub = p.substr(9);
      // A procedure is scripted under its bare name and a table with a prefix: "rpc/low_stock"
      // gives "low_stock", "products" gives "rest:products".
      scriptKey = sub.rfind("rpc/", 0) == 0 ? sub.substr(4) : "rest:" + sub;
    } else if (p.rfind("/auth/v1/", 0) == 0) {
      family = Family::Auth;
      sub = p.substr(9);
      // Only the first path part counts: "factors/123/verify" is scripted as "auth:factors".
      // Without a slash, find() gives npos and the whole text is taken.
      scriptKey = "auth:" + sub.substr(0, sub.find('/'));
      needsKey = !(req.method == "GET" && sub == "verify");
    } else if (p.rfind("/storage/v1/", 0) == 0) {
      family = Family::Storage;
      sub = p.substr(12);
      static const std::regex bucketRe(R"(object/(?:(?:public|authenticated|sign)/)?([^/]+).*)");
      std::smatch m;
      // The mode word is skipped if present, so "object/sign/wa-media/a/b.png" and
      // "object/wa-media/a/b.png" share the key "storage:wa-media".
      if (std::regex_match(sub, m, bucketRe)) scriptKey = "storage:" + m[1].str();
      // The address that signing returns carries a token and no API key, so a GET on it has to
      // pass without one; public objects are read by plain address too.
      needsKey = !(req.method == "GET" && (sub.rfind("object/public/", 0) == 0 || sub.rfind("object/sign/", 0) == 0));
    } else if (p.rfind("/functions/v1/", 0) == 0) {
      family = Family::Function;
      sub = p.substr(14);
      scriptKey = "function:" + sub;
    } else {
      return jsonAnswer(404, Json{{"message", "no route for " + req.method + " " + p}});
    }

    if (needsKey) {
      // The header wins; the query parameter is looked at when the header is missing or empty.
      std::string key = req.get_header_value("apikey");
      if (key.empty()) key = req.has_param("apikey") ? req.get_param_value("apikey") : "";
      if (key.empty())
        return jsonAnswer(401, Json{{"message", "No API key found in request"},
                                    {"hint", "No `apikey` request header or url param was found."}});
      if (key != opt.publicKey) return jsonAnswer(401, Json{{"message", "Invalid API key"}});
    }

    // Taken after the key check, so a request refused for its key does not use up a script meant
    // for the next real call.
    script = takeScript(scriptKey);
    if (const auto& s = script) {
      // The delay comes first and combines with whatever follows: a drop, an error, a reply or the
      // real call.
      if (s->delayMs > 0) pause(s->delayMs);
      if (s->drop) {
        outcome.drop = true;
        return {};
      }
      if (s->hasError) {
        const Json& e = s->error;
        const int status = e.value("status", 400);
        // A "body" goes out exactly as given, and the script's code, message, details and hint are
        // then ignored.
        if (e.contains("body")) return jsonAnswer(status, e["body"]);
        return shaped(family, status, e.value("code", family == Family::Rest ? "P0001" : "error"),
                      e.value("message", ""), e.value("details", Json()), e.value("hint", Json()));
      }
      if (s->hasReply) return jsonAnswer(s->status, s->reply);
    }

    try {
      // Table reads and procedures that only read share the state with each other; everything else
      // has it alone.
      if (family == Family::Rest && (((req.method == "GET" || req.method == "HEAD") && sub.rfind("rpc/", 0) != 0) ||
                                     (sub.rfind("rpc/", 0) == 0 && kReadingProcedures.count(sub.substr(4))))) {
        // For example GET /rest/v1/products and POST /rest/v1/rpc/low_stock come this way. A
        // procedure missing from kReadingProcedures runs alone, even when called with GET.
        Reading lock(*this);
        return restCall(req, sub);
      }
      Writing lock(*this);
      switch (family) {
        case Family::Rest: return restCall(req, sub);
        case Family::Auth:
          return handleAuth(state, auth, req.method, sub, req.params, req.body, req.get_header_value("Authorization"));
        case Family::Storage: return storageCall(req, sub);
        case Family::Function: return functionCall(req, sub);
        default: break;
      }
    } catch (const PgError& e) {
      return shaped(family, e.status, e.code, e.what(), e.details, e.hint);
    } catch (const AuthError& e) {
      return shaped(family, e.status, e.errorCode, e.what());
    } catch (const StorageError& e) {
      return jsonAnswer(e.status, Json{{"statusCode", e.statusCode}, {"error", e.error}, {"message", e.what()}});
    }
    return jsonAnswer(404, Json{{"message", "not found"}});
  }

  // Expired and undecodable tokens are refused with different codes, so a client can tell when a
  // new token would help. Other kinds of bearer go on with the caller that readBearer() made.
  Caller restCaller(const httplib::Request& req) {
    const Bearer b = readBearer(state, auth, req.get_header_value("Authorization"));
    if (b.kind == Bearer::Expired) throw PgError(401, "PGRST303", "JWT expired");
    if (b.kind == Bearer::Invalid) throw PgError(401, "PGRST301", "JWT could not be decoded or its signature is invalid");
    return b.caller;
  }

  // Serves procedures ("rpc/<name>") and tables alike. The caller is worked out first, so a bad
  // token is reported before an unknown procedure or a bad body.
  HttpAnswer restCall(const httplib::Request& req, const std::string& sub) {
    const Caller caller = restCaller(req);
    if (sub.rfind("rpc/", 0) == 0) {
      const std::string name = sub.substr(4);
      auto it = procedures.find(name);
      if (it == procedures.end())
        throw PgError(404, "PGRST202", "Could not find the function public." + name + " in the schema cache",
                      "Searched for the function public." + name + " with the given parameters");
      Json params = Json::object();
      if (req.method == "GET") {
        // Values from a query string arrive as text: limit=5 is passed as "5". A repeated name
        // keeps its last value.
        for (const auto& [k, v] : req.params) params[k] = v;
      } else if (!req.body.empty()) {
        // An empty body counts as no parameters. Valid JSON that is not an object, such as a list,
        // is refused like broken JSON because procedures take named parameters.
        params = parseJsonOrDiscarded(req.body);
        if (params.is_discarded() || !params.is_object()) throw PgError(400, "PGRST102", "Empty or invalid json");
      }
      if (ReadScope::active()) {
        // A procedure that only reads: no transaction to keep, nothing to answer again.
        ProcContext ctx{state, caller};
        return jsonAnswer(200, it->second(ctx, params));
      }
      // The transaction is opened inside the function given to callOnce(), so an answer that
      // callOnce() already holds needs no transaction.
      return callOnce(state, caller, name, params, [&] {
        // A procedure runs as one transaction.
        return inTransaction(state, [&] {
          ProcContext ctx{state, caller};
          return jsonAnswer(200, it->second(ctx, params));
        });
      });
    }
    RestRequest r;
    r.method = req.method;
    r.table = sub;
    r.params = req.params;
    r.body = req.body;
    // A substring search, since Accept may list other types or parameters beside this one.
    r.single = req.get_header_value("Accept").find("application/vnd.pgrst.object+json") != std::string::npos;
    r.prefer = req.get_header_value("Prefer");
    r.rules = &rules;
    // The conversion cannot wrap: the constructor, setMaxRows() and the config route all refuse
    // negative values.
    r.maxRows = std::size_t(maxRows);
    if (r.method == "GET" || r.method == "HEAD") r.cache = &readCache;
    return handleRest(state, caller, r);
  }

  // Objects under a store's folder ("<tenant id>/...") belong to its members.
  void checkObjectAccess(const Caller& caller, const std::string& path) {
    // The first path part names the store: "abc/x.png" gives "abc", and a path without a slash is
    // itself that part. A store the caller cannot see is refused with the same answer as a caller
    // who is not signed in.
    if (!caller.signedIn())
      throw StorageError(400, "403", "Unauthorized", "new row violates row-level security policy");
    const std::string first = path.substr(0, path.find('/'));
    if (state.findById("tenants", first) && !state.visible("tenants", Json{{"id", first}}, caller))
      throw StorageError(400, "403", "Unauthorized", "new row violates row-level security policy");
  }

  // Whether the bucket's own rules let the caller write or remove `path` (no rules: yes).
  bool mayWriteObject(const std::string& bucket, const Caller& caller, const std::string& path) {
    // For store-logos, "abc/logo.png" needs an existing store "abc" and the caller's
    // settings.manage in it, while a bare "logo.png" is refused for having no folder. Answers yes
    // or no instead of throwing, because a delete skips such objects where an upload fails.
    const auto rules = kBucketRules.find(bucket);
    if (rules == kBucketRules.end() || rules->second.writePermission.empty()) return true;
    const auto slash = path.find('/');
    const std::string tenant = path.substr(0, slash);
    return slash != std::string::npos && state.findById("tenants", tenant) &&
           state.can(tenant, caller.userId, rules->second.writePermission);
  }

  // The bucket's own rules for an upload: who, how large and of which type.
  void checkUpload(const std::string& bucket, const Caller& caller, const std::string& path, const std::string& bytes,
                   const std::string& type) {
    // Permission, size and type are tested in this order and the first failure decides the answer.
    // These refusals have HTTP status 400, with the specific code in the body.
    if (!mayWriteObject(bucket, caller, path))
      throw StorageError(400, "403", "Unauthorized", "new row violates row-level security policy");
    const auto rules = kBucketRules.find(bucket);
    if (rules == kBucketRules.end()) return;
    const BucketRules& r = rules->second;
    if (r.maxBytes && bytes.size() > r.maxBytes)
      throw StorageError(400, "413", "Payload too large", "The object exceeded the maximum allowed size");
    if (!r.types.empty() && !r.types.count(type))
      throw StorageError(400, "415", "invalid_mime_type", "mime type " + type + " is not supported");
  }

  static void checkBucket(const std::string& bucket) {
    if (!kBuckets.count(bucket)) throw StorageError(404, "404", "Bucket not found", "Bucket not found");
  }

  // Also serves as the existence check when an address is signed. Uses find() and at(), so asking
  // for a missing object creates nothing.
  HttpAnswer objectBytes(const std::string& bucket, const std::string& path) {
    auto b = state.buckets.find(bucket);
    if (b == state.buckets.end() || !b->second.count(path))
      throw StorageError(404, "404", "not_found", "Object not found");
    const State::Object& o = b->second.at(path);
    HttpAnswer a;
    a.body = o.bytes;
    a.contentType = o.contentType;
    if (!o.cacheControl.empty()) a.headers.emplace("Cache-Control", o.cacheControl);
    return a;
  }

  // Tries the address with a mode word first. The plain pattern would match it as well and take
  // the word for the bucket: "object/public/product-images/a.png" would become bucket "public". A
  // mode joined with another method falls through to the 404 at the end.
  HttpAnswer storageCall(const httplib::Request& req, const std::string& sub) {
    static const std::regex withMode(R"(object/(public|authenticated|sign)/([^/]+)/(.+))");
    static const std::regex plain(R"(object/([^/]+)(?:/(.+))?)");
    std::smatch m;
    if (std::regex_match(sub, m, withMode)) {
      const std::string mode = m[1], bucket = m[2], path = m[3];
      checkBucket(bucket);
      if (mode == "public" && req.method == "GET") {
        // A private bucket answers as if the object did not exist.
        if (!kPublicBuckets.count(bucket)) throw StorageError(400, "404", "not_found", "Object not found");
        return objectBytes(bucket, path);
      }
      if (mode == "authenticated" && req.method == "GET") {
        const Bearer b = readBearer(state, auth, req.get_header_value("Authorization"));
        checkObjectAccess(b.caller, path);
        return objectBytes(bucket, path);
      }
      if (mode == "sign" && req.method == "POST") {
        const Bearer b = readBearer(state, auth, req.get_header_value("Authorization"));
        checkObjectAccess(b.caller, path);
        objectBytes(bucket, path);  // must exist
        const Json body = req.body.empty() ? Json::object() : parseJsonOrDiscarded(req.body);
        if (!body.is_object()) throw StorageError(400, "400", "Bad Request", "the body is not a JSON object");
        const auto given = body.find("expiresIn");
        // Seconds. Absent or not a whole number gives 60; 300 asked at second 1000 expires at
        // 1300.
        const int expiresIn = given != body.end() && given->is_number_integer() ? given->get<int>() : 60;
        // The claim holds the path unencoded, while the address below carries it encoded. The
        // server decodes the path of the later GET, so the two compare equal there.
        const std::string token =
            crypto::jwtSign(Json{{"url", bucket + "/" + path}, {"iat", state.nowS()}, {"exp", state.nowS() + expiresIn}},
                            auth.jwtSecret);
        return jsonAnswer(200, Json{{"signedURL", "/object/sign/" + bucket + "/" + encodePath(path) + "?token=" + token}});
      }
      if (mode == "sign" && req.method == "GET") {
        // The token stands in for a signed-in caller and is bound to one object: made for
        // "wa-media/a/1.png", it does not open "wa-media/a/2.png".
        const auto claims = crypto::jwtVerify(req.get_param_value("token"), auth.jwtSecret);
        if (!claims || claims->value("url", "") != bucket + "/" + path)
          throw StorageError(400, "400", "InvalidJWT", "invalid signature");
        // The expiry second itself is already too late, and a missing "exp" reads as 0 and so
        // counts as expired.
        if (claims->value("exp", std::int64_t(0)) <= state.nowS())
          throw StorageError(400, "400", "InvalidJWT", "jwt expired");
        return objectBytes(bucket, path);
      }
    } else if (std::regex_match(sub, m, plain)) {
      // An unmatched second group gives an empty path, meaning the bucket as a whole; the delete
      // with a list of names uses that form.
      const std::string bucket = m[1], path = m[2];
      checkBucket(bucket);
      const Bearer b = readBearer(state, auth, req.get_header_value("Authorization"));
      if (b.kind == Bearer::Expired) throw StorageError(400, "403", "Unauthorized", "jwt expired");
      // Adds the bucket's empty map on first use. That changes the state, which is allowed as
      // storage calls run under a Writing.
      auto& objects = state.buckets[bucket];
      if ((req.method == "POST" || req.method == "PUT") && !path.empty()) {
        checkObjectAccess(b.caller, path);
        const bool upsert = req.get_header_value("x-upsert") == "true";
        const bool exists = objects.count(path) > 0;
        // POST creates and replaces only with "x-upsert: true"; PUT replaces and needs the object
        // to exist.
        if (req.method == "POST" && exists && !upsert)
          throw StorageError(400, "409", "Duplicate", "The resource already exists");
        if (req.method == "PUT" && !exists) throw StorageError(404, "404", "not_found", "Object not found");
        // This limit is answered with HTTP 413, unlike the size rule in checkUpload().
        if (const auto limit = kBucketLimits.find(bucket);
            limit != kBucketLimits.end() && req.body.size() > limit->second)
          throw StorageError(413, "413", "Payload too large", "The object exceeded the maximum allowed size");
        std::string type = req.get_header_value("Content-Type");
        if (type.empty()) type = "application/octet-stream";
        checkUpload(bucket, b.caller, path, req.body, type);
        // The values follow the member order of State::Object. Replacing an object renews its
        // owner and creation time along with its bytes.
        objects[path] = {req.body, type, req.get_header_value("cache-control"), b.caller.userId, state.nowIso()};
        return jsonAnswer(200, Json{{"Key", bucket + "/" + path}, {"Id", State::newId()}});
      }
      if (req.method == "GET" && !path.empty()) {
        checkObjectAccess(b.caller, path);
        return objectBytes(bucket, path);
      }
      if (req.method == "DELETE") {
        std::vector<std::string> paths;
        if (!path.empty()) {
          paths.push_back(path);
        } else {
          const Json body = parseJsonOrDiscarded(req.body);
          // Despite the name, "prefixes" holds full object paths: "abc/" removes nothing unless an
          // object has exactly that name. Entries that are not text are skipped.
          if (!body.is_object() || !body.contains("prefixes") || !body["prefixes"].is_array())
            throw StorageError(400, "400", "Bad Request", "body must have required property 'prefixes'");
          for (const Json& x : body["prefixes"])
            if (x.is_string()) paths.push_back(x.get<std::string>());
        }
        // All paths are checked before the first is removed, so one refused path leaves every
        // object in place.
        for (const std::string& x : paths) checkObjectAccess(b.caller, x);
        Json removed = Json::array();
        for (const std::string& x : paths) {
          // Objects the bucket's rules keep from the caller are left alone, as rows a policy hides.
          auto it = mayWriteObject(bucket, b.caller, x) ? objects.find(x) : objects.end();
          if (it == objects.end()) continue;
          // The record is built before the erase, which invalidates `it`.
          removed.push_back(Json{{"name", x},
                                 {"bucket_id", bucket},
                                 {"owner", it->second.owner},
                                 {"created_at", it->second.createdAt},
                                 {"metadata", {{"size", it->second.bytes.size()}, {"mimetype", it->second.contentType}}}});
          objects.erase(it);
        }
        // Deleting one named object that is missing or kept back is a 404. A list that matches
        // nothing succeeds with an empty list.
        if (!path.empty() && removed.empty()) throw StorageError(404, "404", "not_found", "Object not found");
        return jsonAnswer(200, path.empty() ? removed : Json{{"message", "Successfully deleted"}});
      }
    }
    throw StorageError(404, "404", "not_found", "no storage route for " + req.method + " " + sub);
  }

  // Functions need a signed-in user's token. That is tested before the method and the body, so a
  // call with several mistakes gets the 401.
  HttpAnswer functionCall(const httplib::Request& req, const std::string& name) {
    const Bearer b = readBearer(state, auth, req.get_header_value("Authorization"));
    if (b.kind != Bearer::User) return jsonAnswer(401, Json{{"code", 401}, {"message", "Invalid JWT"}});
    if (req.method != "POST") return jsonAnswer(405, Json{{"error", "method_not_allowed"}});
    const Json body = req.body.empty() ? Json::object() : parseJsonOrDiscarded(req.body);
    if (body.is_discarded())
      return jsonAnswer(400, Json{{"error", "invalid_json"}, {"message", "the body is not JSON"}});
    // Accounts are put back by hand when the function throws, beside what inTransaction() undoes,
    // and the exception goes on to answer() for shaping. The price is a copy of all accounts for
    // each call.
    const auto users = state.users;
    try {
      return inTransaction(state, [&] { return jsonAnswer(200, callFunction(state, b.caller, name, body)); });
    } catch (...) {
      state.users = users;
      throw;
    }
  }

  // The control interface for tests, under "/__dev/". An empty body counts as {}. Exceptions
  // thrown by a route become a 400 with their message, so checks here can simply throw.
  void control(const httplib::Request& req, httplib::Response& res) {
    const auto reply = [&](int status, const Json& body) {
      res.status = status;
      // A null body means no content at all, as the 204 needs.
      if (!body.is_null()) res.set_content(body.dump(), "application/json");
    };
    const Json body = req.body.empty() ? Json::object() : parseJsonOrDiscarded(req.body);
    if (body.is_discarded() || !body.is_object()) return reply(400, Json{{"message", "the body is not a JSON object"}});
    // Drops the 7 characters of "/__dev/": "/__dev/reset" gives "reset".
    const std::string what = req.path.substr(7);
    try {
      if (req.method == "POST" && what == "reset") {
        // Waits for running calls to let go of the state, so a reset falls between calls and not
        // inside one.
        Writing lock(*this);
        resetAll();
        return reply(200, Json::object());
      }
      if (req.method == "POST" && what == "script") {
        addScript(body);
        return reply(200, Json::object());
      }
      if (what == "log" && req.method == "GET") {
        std::lock_guard lock(logMu);
        return reply(200, log);
      }
      if (what == "log" && req.method == "DELETE") {
        std::lock_guard lock(logMu);
        log = Json::array();
        return reply(204, nullptr);
      }
      if (what == "mail" && req.method == "GET") {
        Writing lock(*this);
        return reply(200, state.mail);
      }
      if (what == "config" && req.method == "POST") {
        Writing lock(*this);
        // Only the settings named in the body change, and the answer lists all of them, so an
        // empty object reads the current values. The clock step adds up: 3600 sent twice moves it
        // by 7200 seconds.
        if (body.contains("token_lifetime_s")) auth.tokenLifetimeS = body["token_lifetime_s"].get<int>();
        if (body.contains("advance_clock_s")) state.clockOffsetS += body["advance_clock_s"].get<std::int64_t>();
        if (body.contains("autoconfirm")) auth.autoconfirm = body["autoconfirm"].get<bool>();
        if (body.contains("max_rows")) {
          const int rows = body["max_rows"].get<int>();
          if (rows < 0) throw std::invalid_argument("\"max_rows\" cannot be negative");
          maxRows = rows;
        }
        return reply(200, Json{{"token_lifetime_s", auth.tokenLifetimeS},
                               {"clock_offset_s", state.clockOffsetS},
                               {"autoconfirm", auth.autoconfirm},
                               {"max_rows", maxRows}});
      }
      if (req.method == "POST" && what == "seed_products") {
        const int count = body.value("count", 0);
        // A missing "count" reads as 0 and is refused here, before the state is locked.
        if (count < 1 || count > kMaxGeneratedProducts)
          throw std::invalid_argument("\"count\" must be between 1 and " + std::to_string(kMaxGeneratedProducts));
        Writing lock(*this);
        return reply(200,
                     dm::devbackend::generateProducts(state, count, body.value("tenant_id", std::string(kDemoTenant))));
      }
      if (req.method == "POST" && what == "zatca") {
        Writing lock(*this);
        return reply(200, setInvoiceZatca(state, body));
      }
      if (what == "wa" && req.method == "POST") {
        Writing lock(*this);
        return reply(200, dm::devbackend::waControl(state, body));
      }
      if (what == "run_recurring" && req.method == "POST") {
        Writing lock(*this);
        return reply(200, dm::devbackend::runDueRecurring(state));
      }
      if (what.rfind("table/", 0) == 0 && req.method == "GET") {
        Reading lock(*this);
        const std::string table = what.substr(6);
        if (!state.hasTable(table)) return reply(404, Json{{"message", "no table " + table}});
        // Uses at(), which cannot add a table; that matters because other readers may be in the
        // state at the same time.
        return reply(200, Json(state.tables.at(table)));
      }
    } catch (const std::exception& e) {
      return reply(400, Json{{"message", e.what()}});
    }
    reply(404, Json{{"message", "no control route " + req.method + " " + req.path}});
  }

  // Sends every path to handle(), which does its own routing; the library passes HEAD requests to
  // the Get handler. Port 0 takes a free port, so `port` and the base URL are known only after
  // this.
  int bind() {
    const auto h = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
    http.Get(".*", h);
    http.Post(".*", h);
    http.Put(".*", h);
    http.Patch(".*", h);
    http.Delete(".*", h);
    http.Options(".*", h);
    const int p = opt.port == 0 ? http.bind_to_any_port(opt.host) : (http.bind_to_port(opt.host, opt.port) ? opt.port : -1);
    if (p <= 0) throw std::runtime_error("cannot listen on " + opt.host + ":" + std::to_string(opt.port));
    port = p;
    auth.baseUrl = "http://" + opt.host + ":" + std::to_string(port);
    return p;
  }
};

// Checks the options before any work. Procedures registered later replace earlier ones of the same
// name, so the order of the registrars matters. The seed comes last and is applied without a lock,
// as no other thread exists yet.
Server::Server(Options options) : impl_(std::make_unique<Impl>()) {
  if (options.products < 0 || options.products > kMaxGeneratedProducts)
    throw std::invalid_argument("products: at most " + std::to_string(kMaxGeneratedProducts));
  if (options.maxRows < 0) throw std::invalid_argument("maxRows cannot be negative");
  if (options.customers < 0 || options.customers > kMaxGeneratedCustomers)
    throw std::invalid_argument("customers: at most " + std::to_string(kMaxGeneratedCustomers));
  if (options.invoices < 0 || options.invoices > kMaxGeneratedInvoices)
    throw std::invalid_argument("invoices: at most " + std::to_string(kMaxGeneratedInvoices));
  impl_->opt = std::move(options);
  // Made afresh for each Server, so tokens of another instance or an earlier run do not verify
  // here.
  impl_->auth.jwtSecret = crypto::randomBytes(32);
  impl_->auth.publicKey = impl_->opt.publicKey;
  impl_->auth.tokenLifetimeS = impl_->opt.tokenLifetimeS;
  impl_->auth.autoconfirm = impl_->opt.autoconfirm;
  impl_->maxRows = impl_->opt.maxRows;
  impl_->auth.printMail = impl_->opt.printMail;
  registerCoreProcedures([this](const std::string& name, Procedure p) { registerProcedure(name, std::move(p)); });
  registerFoundationProcedures([this](const std::string& name, Procedure p) { registerProcedure(name, std::move(p)); });
  registerDisplayProcedures([this](const std::string& name, Procedure p) { registerProcedure(name, std::move(p)); });
  registerReportProcedures([this](const std::string& name, Procedure p) { registerProcedure(name, std::move(p)); });
  registerPlatformTriggers();
  registerInvoiceProcedures([this](const std::string& name, Procedure p) { registerProcedure(name, std::move(p)); });
  registerSettingsProcedures([this](const std::string& name, Procedure p) { registerProcedure(name, std::move(p)); },
                             [this](const std::string& table, RowRule r) { registerRowRule(table, std::move(r)); });
  registerSalesProcedures([this](const std::string& name, Procedure p) { registerProcedure(name, std::move(p)); });
  registerCatalogueProcedures([this](const std::string& name, Procedure p) { registerProcedure(name, std::move(p)); });
  registerCatalogueRules([this](const std::string& table, RowRule r) { registerRowRule(table, std::move(r)); });
  registerInventoryProcedures([this](const std::string& name, Procedure p) { registerProcedure(name, std::move(p)); });
  registerWhatsAppProcedures([this](const std::string& name, Procedure p) { registerProcedure(name, std::move(p)); });
  // The second callback looks up a procedure registered so far and gives an empty one for an
  // unknown name. count() comes first because operator[] alone would add the name.
  registerOfflineProcedures([this](const std::string& name, Procedure p) { registerProcedure(name, std::move(p)); },
                            [this](const std::string& name) { return impl_->procedures.count(name) ? impl_->procedures[name] : Procedure(); });
  impl_->loadSeed();
  impl_->applySeed();
}

// The thread must be joined before Impl goes away: it uses Impl, and destroying a joinable
// std::thread ends the process.
Server::~Server() { stop(); }

// Binds on the calling thread, so a port in use throws from here, and port() and baseUrl() are
// right on return. The wait for the accept loop lasts about a second at most: 500 rounds of 2 ms.
void Server::start() {
  impl_->bind();
  impl_->thread = std::thread([this] {
    blockSigpipe();
    impl_->http.listen_after_bind();
  });
  // stop() before the accept loop runs would be lost, so wait for it.
  for (int i = 0; i < 500 && !impl_->http.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Like start() but serves on the calling thread and returns once another thread calls stop().
void Server::run() {
  impl_->bind();
  blockSigpipe();  // the calling thread serves, and starts the connection threads
  impl_->http.listen_after_bind();
}

// Wakes scripted waits first; otherwise the join could last as long as the longest delay. The flag
// is set under waitMu so that a pause() about to sleep cannot miss it. A second call, as from the
// destructor, finds no thread left to join.
void Server::stop() {
  {
    std::lock_guard lock(impl_->waitMu);
    impl_->stopping = true;
  }
  impl_->waitCv.notify_all();
  impl_->http.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int Server::port() const { return impl_->port; }
std::string Server::baseUrl() const { return impl_->auth.baseUrl; }
std::string Server::publicKey() const { return impl_->opt.publicKey; }

void Server::reset() {
  Impl::Writing lock(*impl_);
  impl_->resetAll();
}

void Server::script(const Json& spec) { impl_->addScript(spec); }

// `target` is a script key as described at Impl::scripts, for example "rest:products". The call
// takes effect and the client sees a network error, the case in which it has to decide whether to
// send again.
void Server::dropReplyAfterRunning(const std::string& target, int times) {
  script({{"procedure", target}, {"drop_after", true}, {"times", times}});
}

// The counterpart: the client sees the same network error, but nothing was run.
void Server::dropBeforeRunning(const std::string& target, int times) {
  script({{"procedure", target}, {"drop", true}, {"times", times}});
}

void Server::delayReply(const std::string& target, int ms, int times) {
  script({{"procedure", target}, {"delay_reply_ms", ms}, {"times", times}});
}

Json Server::generateProducts(int count, const std::string& tenantId) {
  Impl::Writing lock(*impl_);
  return dm::devbackend::generateProducts(impl_->state, count, tenantId);
}

// Returns a copy, so the caller can go through it while requests keep adding entries.
Json Server::requestLog() const {
  std::lock_guard lock(impl_->logMu);
  return impl_->log;
}

void Server::clearLog() {
  std::lock_guard lock(impl_->logMu);
  impl_->log = Json::array();
}

Json Server::mail() const {
  Impl::Writing lock(*impl_);
  return impl_->state.mail;
}

// Lasts until a reset, which goes back to the value in the options; the same holds for
// setMaxRows() and advanceClock().
void Server::setTokenLifetime(int seconds) {
  Impl::Writing lock(*impl_);
  impl_->auth.tokenLifetimeS = seconds;
}

void Server::setMaxRows(int rows) {
  if (rows < 0) throw std::invalid_argument("maxRows cannot be negative");
  Impl::Writing lock(*impl_);
  impl_->maxRows = rows;
}

void Server::advanceClock(std::int64_t seconds) {
  Impl::Writing lock(*impl_);
  impl_->state.clockOffsetS += seconds;
}

Json Server::waControl(const Json& spec) {
  Impl::Writing lock(*impl_);
  return dm::devbackend::waControl(impl_->state, spec);
}

Json Server::runDueRecurring() {
  Impl::Writing lock(*impl_);
  return dm::devbackend::runDueRecurring(impl_->state);
}

// Takes the state lock, so it may be called while serving, but not from inside a procedure or
// withState(), which hold that lock already.
void Server::registerProcedure(const std::string& name, Procedure procedure) {
  Impl::Writing lock(*impl_);
  impl_->procedures[name] = std::move(procedure);
}

void Server::registerRowRule(const std::string& table, RowRule rule) {
  Impl::Writing lock(*impl_);
  impl_->rules[table] = std::move(rule);
}

// `fn` runs with the state held alone. Calling rows(), reset() or another member that locks the
// state from inside it would lock the same mutex twice on one thread.
void Server::withState(const std::function<void(State&)>& fn) {
  Impl::Writing lock(*impl_);
  fn(impl_->state);
  // A test may have written `State::tables` directly: nothing derived from them is kept.
  impl_->state.settleAll();
}

// Looks the table up with find(), since a shared holder must not add one; an unknown table gives
// an empty list.
Json Server::rows(const std::string& table) const {
  Impl::Reading lock(*impl_);
  auto it = impl_->state.tables.find(table);
  return it == impl_->state.tables.end() ? Json::array() : Json(it->second);
}

}  // namespace dm::devbackend
