#pragma once

#include <functional>
#include <memory>
#include <string>

#include <dm/devbackend/state.h>
#include <dm/json.h>

namespace dm::devbackend {

// The seeded demo store "أسواق النخلة", with branches B1 and B2.
inline constexpr const char* kDemoTenant = "d0000001-0000-4000-8000-000000000001";

// A server procedure: named parameters in, any JSON out; failures throw PgError.
using Procedure = std::function<Json(ProcContext&, const Json& params)>;

// One row written through the REST gateway, as a table's own rules see it: inside the write's
// transaction, after the table's access rules (AccessCheck) and before the row changes. A rule
// refuses by throwing PgError and may write other tables (the activity log); whatever it wrote
// goes back with the row when the write fails.
struct RowChange {
  enum class Op { Insert, Update, Delete };
  Op op;
  const Json* before = nullptr;  // the stored row; null for an insert
  Json* after = nullptr;         // the row as it will be stored; null for a delete
  const Json* columns = nullptr;  // what the request wrote (insert, update); null for a delete
};
using RowRule = std::function<void(ProcContext&, const std::string& table, RowChange& change)>;

struct Options {
  int port = 0;                      // 0 picks a free port
  std::string host = "127.0.0.1";
  std::string seedDir;               // empty: the seed folder of the source tree
  std::string publicKey = "dev-public-key";
  int tokenLifetimeS = 3600;         // access-token lifetime
  bool autoconfirm = false;          // sign-up answers a session at once, without a confirmation e-mail
  bool printMail = false;            // print the links of "sent" e-mails on stdout (the program does)
  int products = 0;                  // generated products added to the demo store's seed (see generateProducts)
  int customers = 0;                 // generated customers added to the demo store's seed (generateCustomers)
  // A year of the demo store's sales history with about this many documents, in place of the
  // hundred days of `salesHistory` (which it implies); sales name and owe the generated customers.
  int invoices = 0;
  // The most rows one table read answers, as the hosted gateway's max-rows: a read asking for more
  // (or for no limit) gets its first `maxRows` rows, and its Content-Range says which. 0: no cap.
  int maxRows = 0;
  // About a hundred days of the demo store's sales, expenses and B1's cash sessions up to the
  // clock's hour, made again at every reset (the program's default; tests ask for it).
  bool salesHistory = false;
  // The backend's clock, moved by this many seconds at every start and reset (a test that needs a
  // given hour of the day; advanceClock moves it further until the next reset).
  std::int64_t clockOffsetS = 0;
};

// The development backend: auth service, REST gateway over in-memory tables, procedures, storage,
// the "create-staff" function and a control interface for tests, served over plain HTTP.
class Server {
public:
  explicit Server(Options options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and serves on a background thread; returns once the port is open. Throws when the
  // port cannot be bound or the seed cannot be read.
  void start();
  // Binds and serves on the calling thread until stop().
  void run();
  void stop();

  int port() const;
  std::string baseUrl() const;  // "http://127.0.0.1:<port>"
  std::string publicKey() const;

  // Control, the same as the HTTP "/__dev" interface.
  void reset();  // state back to the seed; scripts, kept client-id answers and log cleared
  // The next calls of a target: a procedure ("create_sale"), a REST table ("rest:products"), an auth,
  // storage or function path ("auth:token", "storage:product-images", "function:create-staff").
  // {"procedure": target, "times": N (1), and any of: "reply" (+"status"), "error", "delay_ms",
  //  "drop", "delay_reply_ms", "drop_after"}; README.md says what each does.
  void script(const Json& spec);
  // The next `times` calls of `target` run, then the connection closes without their answer.
  void dropReplyAfterRunning(const std::string& target, int times = 1);
  // The next `times` calls of `target` close the connection before running: nothing happens.
  void dropBeforeRunning(const std::string& target, int times = 1);
  // The next `times` calls of `target` run, then their answer waits `ms` milliseconds.
  void delayReply(const std::string& target, int ms, int times = 1);
  // Adds `count` generated products with barcodes, categories and stock in every branch to a store
  // (the demo store by default); answers what was made. Kept until the next reset.
  Json generateProducts(int count, const std::string& tenantId = kDemoTenant);
  Json requestLog() const;
  void clearLog();
  Json mail() const;                   // e-mails sent: [{"to","type","token_hash","link",...}]
  void setTokenLifetime(int seconds);
  void setMaxRows(int rows);  // Options::maxRows from now on, until the next reset
  void advanceClock(std::int64_t seconds);
  // The recurring schedules due today run (runDueRecurring).
  Json runDueRecurring();
  // The simulated WhatsApp gateway of a store (waControl).
  Json waControl(const Json& spec);

  // Procedures by name; a later registration of the same name replaces the earlier one.
  void registerProcedure(const std::string& name, Procedure procedure);
  // A table's rule for the rows written through the REST gateway; one per table.
  void registerRowRule(const std::string& table, RowRule rule);

  // Direct access to the state under the server's lock (test set-up and checks).
  void withState(const std::function<void(State&)>& fn);
  Json rows(const std::string& table) const;

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

// The procedures every store uses (sessions, store context, store creation).
void registerCoreProcedures(const std::function<void(const std::string&, Procedure)>& add);
// The back office's procedures: staff and roles, business activity, setup checklist, review queue,
// audit trail, documents' e-invoicing state and the platform operators' console.
void registerFoundationProcedures(const std::function<void(const std::string&, Procedure)>& add);
// The operator console: seed rows timed from now ("@now-20d" texts, the server's snapshots, the
// operators' activity), applied after every seed load; and the audit rows of announcement writes.
void seedPlatform(State& state);
void registerPlatformTriggers();
// Documents after the sale and customer accounts: invoice list, credit and debit notes,
// payments, statements, credit reminders and recurring invoices.
void registerInvoiceProcedures(const std::function<void(const std::string&, Procedure)>& add);
// Runs the recurring schedules that are due by the backend's clock: a schedule that asks for
// review waits for approval, any other issues its invoice (or keeps the failure as its error).
// Answers {"issued", "waiting", "failed"}.
Json runDueRecurring(State& state);
// The store's settings and staff: module and payment-method switches, and the rules of the
// tables they write through the gateway (store row, branches, roles, grants, members, exceptions).
void registerSettingsProcedures(const std::function<void(const std::string&, Procedure)>& add,
                                const std::function<void(const std::string&, RowRule)>& addRule);
// Documents and printing: the e-invoicing worker's answer for one document, {"invoice_id",
// "status" ("reported" by default)}; a reported or cleared document without a QR text gets one.
// Answers the row.
Json setInvoiceZatca(State& state, const Json& spec);
// The till's procedures: the online sale, sales documents, the cash drawer and price quotes.
void registerSalesProcedures(const std::function<void(const std::string&, Procedure)>& add);
// The catalogue's procedures: costs, stock changes and history, store barcodes, imports, product
// models, starter items; and the stock movement that a REST write of a stock row records.
void registerCatalogueProcedures(const std::function<void(const std::string&, Procedure)>& add);
// The catalogue's rules of the rows written through the gateway: a product's VAT rate follows the
// category it is written with, unless the write names the rate too.
void registerCatalogueRules(const std::function<void(const std::string&, RowRule)>& addRule);
// The WhatsApp gateway's procedures ("wa_status", "wa_link", "wa_unlink", "wa_chat_list",
// "wa_chat_messages", "wa_mark_read", "wa_send", "wa_message_states").
void registerWhatsAppProcedures(const std::function<void(const std::string&, Procedure)>& add);
// The WhatsApp seed's "@now" times, applied after every seed load.
void seedWhatsApp(State& state);
// Drives a store's simulated gateway: {"action": "scan" ("phone", "name"), "gateway_down"
// ("seen_ago_s"), "gateway_up", "logged_out", "fail", "incoming" ("phone", "name", "kind", "body",
// "media_name", "media_mime", "media_size", "bytes" with "base64"), "stall" ("on"),
// "not_on_whatsapp" ("phone"), "limits" ("per_minute", "new_per_day") or "state"; "tenant_id"
// (the demo store)}. Answers the session's state (an incoming message: its "id" and "media_path").
// Throws std::invalid_argument for a control that does not apply.
Json waControl(State& state, const Json& spec);

// Offline selling and e-invoicing units: the offline form of "create_sale" (wrapped around the
// online form registered before it, when there is one), tills, the server's time, the tills' own
// units and the store's e-invoicing console, with a simulated e-invoicing worker.
void registerOfflineProcedures(const std::function<void(const std::string&, Procedure)>& add,
                               const std::function<Procedure(const std::string&)>& registered);

}  // namespace dm::devbackend
