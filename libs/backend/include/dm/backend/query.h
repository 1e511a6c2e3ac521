#pragma once

// Table reads and writes through the REST gateway, written as a small fluent builder:
//   co_await client.from("products").select("id,name,branch_stock(quantity,branch_id)")
//       .eq("tenant_id", t).order("name", Order::Asc).limit(50).exec();

#include "dm/backend/http.h"
#include "dm/json.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <vector>

namespace dm::backend {

class Client;

enum class Order { Asc, Desc };

// How a list that can grow is read: in pages of `rows` rows, the first one alone (it tells the
// total), then up to `inFlight` at once. A gateway that answers fewer rows than asked (its own
// cap) is followed at its own page size. The network layer opens a few connections to a host and
// queues the rest, so pages asked for together go out back to back, without a wait between them.
struct Paging {
  int rows = 4000;
  int inFlight = 16;
};

// What a rows answer's "Content-Range" says: the index of its first row and how many it holds
// (0 for "*"), and the total when the gateway counted ("*" gives none).
struct RowsRange {
  qint64 first = 0;
  qint64 count = 0;
  std::optional<qint64> total;
};
// Nothing when the header is missing or does not read.
std::optional<RowsRange> parseContentRange(const QByteArray& header);

// A value compared by a filter: text, number, boolean or null (null compares with "is.null").
class FilterValue {
public:
  FilterValue(const QString& s) : text_(s) {}
  FilterValue(const char* s) : text_(QString::fromUtf8(s)) {}
  FilterValue(const std::string& s) : text_(QString::fromStdString(s)) {}
  FilterValue(int v) : text_(QString::number(v)) {}
  FilterValue(qint64 v) : text_(QString::number(v)) {}
  FilterValue(double v) : text_(QString::fromStdString(Json(v).dump())) {}
  FilterValue(bool v) : text_(v ? "true" : "false") {}
  FilterValue(std::nullptr_t) : null_(true) {}
  FilterValue(const Json& j);

  const QString& text() const { return text_; }
  bool isNull() const { return null_; }

private:
  QString text_;
  bool null_ = false;
};

class QueryBuilder {
public:
  QueryBuilder(Client* client, QString table);

  // The operation. A builder without one selects "*".
  QueryBuilder& select(const QString& columns = "*");
  QueryBuilder& insert(Json rows);
  QueryBuilder& update(Json changes);
  QueryBuilder& upsert(Json rows, const QString& onConflict);
  QueryBuilder& remove();

  // Filters; all must hold.
  QueryBuilder& eq(const QString& column, const FilterValue& value);
  QueryBuilder& in(const QString& column, const std::vector<FilterValue>& values);
  QueryBuilder& like(const QString& column, const QString& pattern);
  QueryBuilder& ilike(const QString& column, const QString& pattern);
  QueryBuilder& isNull(const QString& column);

  // Each call adds one column to the ordering, nulls last; no direction means descending.
  QueryBuilder& order(const QString& column, std::optional<Order> direction = std::nullopt);
  QueryBuilder& limit(int rows);
  QueryBuilder& offset(qint64 rows);
  // Exactly one row is wanted: the answer is that row's object (0 or several rows fail with
  // the gateway's "PGRST116").
  QueryBuilder& single();
  // Insert: answer these columns of the new row (one object for a single row).
  QueryBuilder& returning(const QString& columns);
  QueryBuilder& timeout(std::chrono::milliseconds limit);

  // The request this builder sends, before the client adds its keys.
  HttpRequest request() const;
  // Runs it: a select answers its rows (or the single object), a write without returning null.
  // Update and delete without any filter are refused (std::logic_error) rather than touching
  // every row of the table.
  QCoro::Task<Json> exec() const;
  // Every row of a select, read in pages: the answer is each page's body (a JSON array text, not
  // yet read) in order, so the caller reads them where and how it likes. The ordering is made
  // total with "id" when the caller's does not end in it already, so no row is read twice or
  // missed between pages. Any page's failure fails the whole read, after the pages already
  // asked for have come back.
  QCoro::Task<std::vector<QByteArray>> execPages(Paging paging = {}) const;

private:
  enum class Kind { Select, Insert, Update, Upsert, Delete };

  Client* client_;
  QString table_;
  Kind kind_ = Kind::Select;
  QString columns_ = "*";
  Json body_;
  QString onConflict_;
  QString returning_;
  std::vector<std::pair<QString, QString>> filters_;  // column, "op.value" (not yet encoded)
  QStringList order_;
  std::optional<int> limit_;
  std::optional<qint64> offset_;
  bool counted_ = false;  // asks the gateway for the total ("Prefer: count=exact")
  bool single_ = false;
  Timeout timeout_;
};

// Percent-encodes one query value the way the gateway reads it back ('+' and '%' encoded).
QByteArray encodeQueryValue(const QString& value);
// "a,b" -> "(a,b)" with each element quoted when it holds a comma, parenthesis, quote or
// backslash.
QString inList(const std::vector<FilterValue>& values);

}  // namespace dm::backend
