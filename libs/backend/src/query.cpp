/*
 * Collects a table query call by call and turns it into HTTP requests for a PostgREST gateway. The
 * setters only record state: the last call that picks a kind wins, while filters and sort columns
 * add up. request() builds the URL, headers and body from that state without changing it. exec()
 * sends one such request; execPages() works on a copy and moves its offset from page to page,
 * guided by the Content-Range of the answers. The client is held by plain pointer and must outlive
 * every task started here.
 */
#include "dm/backend/query.h"

#include "dm/backend/client.h"

#include <QRegularExpression>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace dm::backend {

// A JSON string is taken without its quotes, which dump() would have kept as part of the compared
// text. Other values use their JSON text, so 5 gives 5 and true gives true.
FilterValue::FilterValue(const Json& j) {
  if (j.is_null())
    null_ = true;
  else if (j.is_string())
    text_ = qstr(j.get<std::string>());
  else
    text_ = qstr(j.dump());
}

QByteArray encodeQueryValue(const QString& value) {
  // Parentheses, commas and '*' stay readable: the gateway decodes the value before parsing it,
  // so they mean the same either way. Everything else outside the unreserved set is encoded.
  return QUrl::toPercentEncoding(value, "(),*");
}

QString inList(const std::vector<FilterValue>& values) {
  QStringList items;
  for (const auto& v : values) {
    if (v.isNull()) {
      items << "null";
      continue;
    }
    QString t = v.text();
    // A bare comma or parenthesis inside a value would split the item or end the list, so such
    // values are quoted: 1 and a,b give (1,"a,b").
    if (t.contains(QRegularExpression(R"re([,()"\\])re"))) {
      // Backslashes are doubled first. In the other order, the backslashes just added before the
      // quotes would be doubled too.
      t.replace("\\", "\\\\").replace("\"", "\\\"");
      t = "\"" + t + "\"";
    }
    items << t;
  }
  return "(" + items.join(',') + ")";
}

QueryBuilder::QueryBuilder(Client* client, QString table) : client_(client), table_(std::move(table)) {}

QueryBuilder& QueryBuilder::select(const QString& columns) {
  kind_ = Kind::Select;
  columns_ = columns;
  return *this;
}

QueryBuilder& QueryBuilder::insert(Json rows) {
  kind_ = Kind::Insert;
  body_ = std::move(rows);
  return *this;
}

QueryBuilder& QueryBuilder::update(Json changes) {
  kind_ = Kind::Update;
  body_ = std::move(changes);
  return *this;
}

QueryBuilder& QueryBuilder::upsert(Json rows, const QString& onConflict) {
  kind_ = Kind::Upsert;
  body_ = std::move(rows);
  onConflict_ = onConflict;
  return *this;
}

QueryBuilder& QueryBuilder::remove() {
  kind_ = Kind::Delete;
  return *this;
}

QueryBuilder& QueryBuilder::eq(const QString& column, const FilterValue& value) {
  // In SQL a comparison with null is not true even for null, so a null value becomes an is.null
  // test.
  filters_.emplace_back(column, value.isNull() ? QString("is.null") : "eq." + value.text());
  return *this;
}

QueryBuilder& QueryBuilder::in(const QString& column, const std::vector<FilterValue>& values) {
  filters_.emplace_back(column, "in." + inList(values));
  return *this;
}

QueryBuilder& QueryBuilder::like(const QString& column, const QString& pattern) {
  filters_.emplace_back(column, "like." + pattern);
  return *this;
}

QueryBuilder& QueryBuilder::ilike(const QString& column, const QString& pattern) {
  filters_.emplace_back(column, "ilike." + pattern);
  return *this;
}

QueryBuilder& QueryBuilder::isNull(const QString& column) {
  filters_.emplace_back(column, "is.null");
  return *this;
}

// Each call adds a sort key after the earlier ones. Without a direction the key sorts descending,
// and nulls come last either way, as in name.asc.nullslast.
QueryBuilder& QueryBuilder::order(const QString& column, std::optional<Order> direction) {
  order_ << column + (direction.value_or(Order::Desc) == Order::Asc ? ".asc" : ".desc") + ".nullslast";
  return *this;
}

QueryBuilder& QueryBuilder::limit(int rows) {
  limit_ = rows;
  return *this;
}

QueryBuilder& QueryBuilder::offset(qint64 rows) {
  offset_ = rows;
  return *this;
}

QueryBuilder& QueryBuilder::single() {
  single_ = true;
  return *this;
}

QueryBuilder& QueryBuilder::returning(const QString& columns) {
  returning_ = columns;
  return *this;
}

QueryBuilder& QueryBuilder::timeout(std::chrono::milliseconds limit) {
  timeout_ = limit;
  return *this;
}

HttpRequest QueryBuilder::request() const {
  QList<QByteArray> query;
  auto add = [&](const QString& name, const QString& value) {
    // Names and values are encoded apart, so an & or = inside either cannot be taken for a
    // separator. A filter on id for 5 becomes id=eq.5.
    query << QUrl::toPercentEncoding(name) + "=" + encodeQueryValue(value);
  };
  HttpRequest req;
  req.timeout = timeout_;
  bool wantsRows = false;
  switch (kind_) {
    case Kind::Select:
      req.method = "GET";
      // Spaces after commas are a writing habit, not part of the column names.
      add("select", QString(columns_).remove(' '));
      wantsRows = true;
      break;
    case Kind::Insert:
      req.method = "POST";
      if (!returning_.isEmpty()) {
        add("select", QString(returning_).remove(' '));
        req.setHeader("Prefer", "return=representation");
        wantsRows = true;
      } else {
        req.setHeader("Prefer", "return=minimal");
      }
      break;
    case Kind::Update:
      req.method = "PATCH";
      if (!returning_.isEmpty()) {
        add("select", QString(returning_).remove(' '));
        req.setHeader("Prefer", "return=representation");
        wantsRows = true;
      } else {
        req.setHeader("Prefer", "return=minimal");
      }
      break;
    case Kind::Upsert:
      req.method = "POST";
      add("on_conflict", QString(onConflict_).remove(' '));
      req.setHeader("Prefer", "resolution=merge-duplicates,return=minimal");
      break;
    case Kind::Delete:
      req.method = "DELETE";
      break;
  }
  // Each filter stays a parameter of its own, so two on the same column are both sent and a row
  // must meet both.
  for (const auto& [column, op] : filters_) add(column, op);
  if (!order_.isEmpty()) add("order", order_.join(','));
  if (limit_) add("limit", QString::number(*limit_));
  if (offset_) add("offset", QString::number(*offset_));
  // execPages() sets this on selects, whose case above sets no Prefer header that this one could
  // collide with.
  if (counted_) req.setHeader("Prefer", "count=exact");

  QByteArray url = client_->restUrl(encodePath(table_)).toEncoded();
  // The pieces are already percent-encoded, so they are joined as bytes and parsed in strict mode,
  // which refuses a malformed URL instead of repairing it.
  if (!query.isEmpty()) url += "?" + query.join('&');
  req.url = QUrl::fromEncoded(url, QUrl::StrictMode);

  // A lone inserted row with returning columns comes back as that row's object.
  const bool oneObject = single_ || (kind_ == Kind::Insert && wantsRows && body_.is_object());
  if (wantsRows) req.setHeader("Accept", oneObject ? "application/vnd.pgrst.object+json" : "application/json");
  if (kind_ != Kind::Select && kind_ != Kind::Delete) {
    req.setHeader("Content-Type", "application/json");
    req.body = bytes(body_);
  }
  return req;
}

// Reads headers such as 0-999/2500, which gives first 0, count 1000 and total 2500. A star for the
// total leaves it unset, and a star for the range leaves first and count at their defaults.
// Anything unreadable, negative or reversed gives nullopt, so a caller can tell a bad header from
// an empty page.
std::optional<RowsRange> parseContentRange(const QByteArray& header) {
  const qsizetype slash = header.indexOf('/');
  if (slash < 0) return std::nullopt;
  const QByteArray range = header.left(slash).trimmed(), total = header.mid(slash + 1).trimmed();
  RowsRange out;
  bool ok = true;
  if (total != "*") {
    out.total = total.toLongLong(&ok);
    if (!ok || *out.total < 0) return std::nullopt;
  }
  if (range == "*") return out;
  const qsizetype dash = range.indexOf('-');
  // Position 0 is refused as well as a missing dash, since the text before the dash must hold the
  // first row's number.
  if (dash <= 0) return std::nullopt;
  bool firstOk = false, lastOk = false;
  const qint64 first = range.left(dash).toLongLong(&firstOk), last = range.mid(dash + 1).toLongLong(&lastOk);
  if (!firstOk || !lastOk || first < 0 || last < first) return std::nullopt;
  out.first = first;
  // Both ends are inclusive: 0-0 is one row.
  out.count = last - first + 1;
  return out;
}

namespace {

// The request is taken by value so that it lives in the coroutine across the awaits, and exec()
// can pass a temporary and return.
QCoro::Task<Json> run(Client* client, HttpRequest req) {
  HttpResponse res = co_await client->send(std::move(req));
  co_return co_await Client::gatewayAnswerAsync(std::move(res));
}

struct Page {
  QByteArray body;
  RowsRange range;
};

// One page: a failure answer throws as any gateway call does; a success must say which rows it
// holds, since the next pages are counted from it.
QCoro::Task<Page> fetchPage(Client* client, HttpRequest req) {
  HttpResponse res = co_await client->send(std::move(req));
  // A page asked past the end (rows went while the list was read) holds nothing.
  if (res.status == 416) co_return Page{QByteArray("[]"), RowsRange{}};
  if (!res.ok()) Client::gatewayAnswer(res);  // throws the gateway's error
  const auto range = parseContentRange(res.contentRange);
  if (!range) throw BadAnswerError("ClientException: FormatException: a page of rows without a readable Content-Range");
  co_return Page{std::move(res.body), *range};
}

}  // namespace

// Reads a whole select and returns the raw JSON bodies in row order, unparsed; no rows give an
// empty vector. The first page goes alone, to learn the total and the real page size. With 1000
// rows asked, a gateway cap of 500 and 1200 rows in all, it brings 500 and the rest are read at
// offsets 500 and 1000. A limit or offset set earlier is overwritten in the copy.
QCoro::Task<std::vector<QByteArray>> QueryBuilder::execPages(Paging paging) const {
  if (kind_ != Kind::Select || single_) throw std::logic_error("only a select of rows is read in pages");
  const int asked = std::max(1, paging.rows);
  QueryBuilder q = *this;
  // Pages are separate queries, so rows that tie on the sort keys could be repeated or missed
  // between them. Sorting by id last breaks such ties.
  if (q.order_.isEmpty() || !(q.order_.last().startsWith(QLatin1String("id.")))) q.order(QStringLiteral("id"), Order::Asc);
  Client* client = client_;

  std::vector<QByteArray> pages;
  q.limit_ = int(asked);
  q.offset_ = 0;
  q.counted_ = true;
  HttpRequest firstRequest = q.request();
  Page first = co_await fetchPage(client, std::move(firstRequest));
  // The exact count is asked for once; later pages need only their rows.
  q.counted_ = false;
  const qint64 step = first.range.count;
  if (step == 0) co_return pages;
  pages.push_back(std::move(first.body));
  if (!first.range.total) {
    // A gateway that does not count: page after page until one comes back short.
    for (qint64 at = step;;) {
      q.offset_ = at;
      HttpRequest nextRequest = q.request();
      Page next = co_await fetchPage(client, std::move(nextRequest));
      // When the rows fill the last page exactly, only an empty page shows the end: 1000 rows in
      // steps of 500 take a third request.
      if (next.range.count == 0) break;
      pages.push_back(std::move(next.body));
      if (next.range.count < step) break;
      at += next.range.count;
    }
    co_return pages;
  }
  // The gateway's own cap may be below what was asked: its first page tells the real size.
  const qint64 total = *first.range.total;
  std::vector<qint64> offsets;
  for (qint64 at = step; at < total; at += step) offsets.push_back(at);
  std::exception_ptr failed;
  // One batch is finished before the next starts: ten offsets with inFlight 4 go as 4, 4 and 2. A
  // failure keeps further batches from starting.
  for (size_t from = 0; from < offsets.size() && !failed; from += size_t(std::max(1, paging.inFlight))) {
    const size_t to = std::min(offsets.size(), from + size_t(std::max(1, paging.inFlight)));
    std::vector<QCoro::Task<Page>> running;
    running.reserve(to - from);
    for (size_t i = from; i < to; ++i) {
      q.offset_ = offsets[i];
      // The request is built at once and handed over by value, so moving the offset for the next
      // page does not touch those already running.
      running.push_back(fetchPage(client, q.request()));
    }
    // Every page asked for is awaited, also after one failed: none is left running on its own.
    for (auto& task : running) {
      try {
        // Tasks are awaited in the order they were started, so the pages keep row order whichever
        // answer arrives first.
        Page page = co_await std::move(task);
        if (!failed && page.range.count > 0) pages.push_back(std::move(page.body));
      } catch (...) {
        // The first failure is the one kept; it is rethrown after the loop, and the pages already
        // read are dropped with it.
        if (!failed) failed = std::current_exception();
      }
    }
  }
  if (failed) std::rethrow_exception(failed);
  co_return pages;
}

// An update or delete without a filter would reach the whole table, so it is refused before
// anything is sent. This is a plain function, not a coroutine: the refusal is thrown by the call
// itself rather than on await, and the request is complete before the builder can go away.
QCoro::Task<Json> QueryBuilder::exec() const {
  if ((kind_ == Kind::Update || kind_ == Kind::Delete) && filters_.empty())
    throw std::logic_error("update or delete of table '" + table_.toStdString() + "' without a filter");
  return run(client_, request());
}

}  // namespace dm::backend
